# The demo company database generator (the PostgreSQL case starts its own
# throw-away server, and skips where none is installed).
rp_add_test(tst_demodb SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_demodb.cpp LIBS rpdemodb rptestsupport rprankingfixture vedrin4_objects
            LABELS demodb postgresql)
