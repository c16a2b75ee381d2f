# The grid view: its rows, class by basis, exports, Cancel and the batch's grid outputs.
rp_add_test(tst_grid SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_grid.cpp LIBS vedrin4_objects Qt6::Sql LABELS grid e2e)
add_dependencies(tst_grid reporthost VEDRIN4)
set_tests_properties(tst_grid PROPERTIES TIMEOUT 300)
# The grid's share columns on a hand-made company, and --grid-columns.
rp_add_test(tst_share SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_share.cpp LIBS vedrin4_objects rprankingfixture Qt6::Sql LABELS grid e2e)
add_dependencies(tst_share reporthost VEDRIN4)
# The lines behind a row's figure, opened from the grid window on a hand-made company.
rp_add_test(tst_lineswindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_lineswindow.cpp LIBS vedrin4_objects rprankingfixture Qt6::Sql LABELS grid e2e)
add_dependencies(tst_lineswindow reporthost VEDRIN4)
# The grid compared with another period on a hand-made company, SQLite and
# PostgreSQL, the chart's second series, and --compare.
rp_add_test(tst_compare SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_compare.cpp LIBS vedrin4_objects reportfw_chart rptestsupport rprankingfixture Qt6::Sql LABELS grid e2e postgresql)
add_dependencies(tst_compare reporthost VEDRIN4)
