# The ranking on real databases: the report's objects in process, and the
# reporthost executable end to end.

# Fixture rows and the ranking worked out from rows without SQL.
add_library(rprankingfixture STATIC
  ${CMAKE_CURRENT_LIST_DIR}/support/rankingfixture.h
  ${CMAKE_CURRENT_LIST_DIR}/support/rankingfixture.cpp)
target_include_directories(rprankingfixture PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(rprankingfixture PUBLIC rpdemodb Qt6::Core Qt6::Sql)

rp_add_test(tst_ranking SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ranking.cpp
            LIBS vedrin4_objects rptestsupport rprankingfixture LABELS ranking postgresql)

rp_add_test(tst_reporthost SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_reporthost.cpp
            LIBS rptestsupport rprankingfixture vedrin4_objects LABELS ranking postgresql e2e)
add_dependencies(tst_reporthost reporthost VEDRIN4 BADFORM NOENTRY BADFMT)
set_tests_properties(tst_reporthost PROPERTIES TIMEOUT 600)

# The lines behind a figure on the demo company.
rp_add_test(tst_lines SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_lines.cpp
            LIBS vedrin4_objects rptestsupport rpdemodb LABELS ranking postgresql)

# A company over several PostgreSQL servers (postgres_fdw between throw-away
# servers of the test's own).
rp_add_test(tst_shards SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_shards.cpp
            LIBS vedrin4_objects rptestsupport rprankingfixture LABELS ranking postgresql e2e)
add_dependencies(tst_shards reporthost VEDRIN4)
set_tests_properties(tst_shards PROPERTIES TIMEOUT 600)
# Sums to the cent: SQLite's sum() on the host's connections against the
# engine's own, and the ranking of a demo company of 10,000,000 sales lines,
# made once per run in a temporary folder, on both engines against the same
# sums in integer cents. Making the company takes minutes.
rp_add_test(tst_sums SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sums.cpp
            LIBS vedrin4_objects rptestsupport rpdemodb LABELS ranking postgresql)
set_tests_properties(tst_sums PROPERTIES TIMEOUT 1800)
