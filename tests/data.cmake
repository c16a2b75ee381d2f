# The framework's data side: data set, database access, dialect, data rights.

rp_add_test(tst_dataset SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dataset.cpp LABELS data)
rp_add_test(tst_database SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_database.cpp
            LIBS rptestsupport rprankingfixture vedrin4_objects LABELS data postgresql)
# The test server itself: it ends with the process that started it.
rp_add_test(tst_pgserver SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pgserver.cpp LIBS rptestsupport LABELS data postgresql)
