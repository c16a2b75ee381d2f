# The host executable's window and module loading.
rp_add_test(tst_hostwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_hostwindow.cpp LIBS rphost rppdftext LABELS host)
add_dependencies(tst_hostwindow reporthost VEDRIN4 BADFORM NOENTRY)
# What a batch run loads, and the stages it can be stopped after for timing.
rp_add_test(tst_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_startup.cpp LABELS host)
add_dependencies(tst_startup reporthost VEDRIN4 reportfw_chart)
