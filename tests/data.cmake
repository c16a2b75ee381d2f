# The framework's data side: data set, database access, dialect, data rights.

# Test fixtures other areas link too (rp_add_test(... LIBS rptestsupport)):
# a throw-away PostgreSQL server, a server that never answers.
add_library(rptestsupport STATIC
  ${CMAKE_CURRENT_LIST_DIR}/support/pgserver.h
  ${CMAKE_CURRENT_LIST_DIR}/support/pgserver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/silentlistener.h)
target_include_directories(rptestsupport PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(rptestsupport PUBLIC ReportFw::ReportFw Qt6::Core)

rp_add_test(tst_dataset SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dataset.cpp LABELS data)
rp_add_test(tst_database SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_database.cpp
            LIBS rptestsupport rprankingfixture vedrin4_objects LABELS data postgresql)
# The test server itself: it ends with the process that started it.
rp_add_test(tst_pgserver SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pgserver.cpp LIBS rptestsupport LABELS data postgresql)
