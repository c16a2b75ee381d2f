# The host executable's window and module loading.
# Its screen is a laptop's 1366x768, so that the windows are seen to fit one.
rp_add_test(tst_hostwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_hostwindow.cpp LIBS rphost rppdftext LABELS host
            ENV "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_LIST_DIR}/fixtures/screen-1366x768.json")
add_dependencies(tst_hostwindow reporthost VEDRIN4 BADFORM NOENTRY BADFMT)
# Sign-in and rights in the window and in batch alike, and big reports in their windows.
rp_add_test(tst_access SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_access.cpp LIBS rphost rprankingfixture reportfw_chart Qt6::Charts Qt6::Sql LABELS host e2e)
add_dependencies(tst_access reporthost VEDRIN4)
set_tests_properties(tst_access PROPERTIES TIMEOUT 300)

# What a batch run loads, and the stages it can be stopped after for timing.
rp_add_test(tst_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_startup.cpp LABELS host)
add_dependencies(tst_startup reporthost VEDRIN4 reportfw_chart)

# What every batch output holds: cost figures by the cost right, decimals
# within reach, CSV texts no formula, files their formats read, terminals
# shown no controls, workbook texts within a cell.
rp_add_test(tst_outputs SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_outputs.cpp LIBS rprankingfixture rppdftext Qt6::Sql LABELS host e2e)
add_dependencies(tst_outputs reporthost VEDRIN4 reportfw_chart)
set_tests_properties(tst_outputs PROPERTIES TIMEOUT 300)

# Report requests served one after another in one process, against single runs.
rp_add_test(tst_request SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_request.cpp LIBS rphost rpdemodb rppdftext LABELS host e2e)
add_dependencies(tst_request reporthost VEDRIN4 reportfw_chart)
# reporthost serve over HTTP, a child server on a loopback port.
find_package(Qt6 REQUIRED COMPONENTS Network Sql)
rp_add_test(tst_serve SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_serve.cpp LIBS rptestsupport Qt6::Network Qt6::Sql LABELS host e2e)
add_dependencies(tst_serve reporthost VEDRIN4 reportfw_chart)
set_tests_properties(tst_serve PROPERTIES TIMEOUT 300)
# The server under faults: stopped by a signal, its database or a shard
# restarted under load, full disks, a client that stops reading.
rp_add_test(tst_servefaults SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_servefaults.cpp LIBS rptestsupport Qt6::Network Qt6::Sql LABELS host e2e faults postgresql)
add_dependencies(tst_servefaults reporthost VEDRIN4 reportfw_chart)
set_tests_properties(tst_servefaults PROPERTIES TIMEOUT 600)
# The server's parts without a socket: the sign-in slow-down, the language.
rp_add_test(tst_serverparts SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_serverparts.cpp LIBS reportfw_server LABELS host)
# The runner processes of serve, driven as the server drives them.
rp_add_test(tst_runnerpool SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_runnerpool.cpp LIBS reportfw_server LABELS host e2e)
add_dependencies(tst_runnerpool reporthost VEDRIN4 reportfw_chart)

# Delivery plans run end to end against a mail server on loopback.
rp_add_test(tst_deliver SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_deliver.cpp LIBS rpdeliver rpdemodb rppdftext Qt6::Sql LABELS host e2e)
add_dependencies(tst_deliver reporthost VEDRIN4 reportfw_chart)
set_tests_properties(tst_deliver PROPERTIES TIMEOUT 300)
