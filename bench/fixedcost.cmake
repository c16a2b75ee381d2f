# The host's fixed cost of a batch run and its stages, against `sqlite3` on
# the same file.
add_executable(bench_fixedcost ${CMAKE_CURRENT_LIST_DIR}/bench_fixedcost.cpp ${CMAKE_CURRENT_LIST_DIR}/figure.h)
target_link_libraries(bench_fixedcost PRIVATE Qt6::Core)
target_compile_definitions(bench_fixedcost PRIVATE RP_REPORTHOST="$<TARGET_FILE:reporthost>"
                                                  RP_FLOOR="$<TARGET_FILE:bench_fixedcost_floor>")
set_target_properties(bench_fixedcost PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(bench_fixedcost reporthost VEDRIN4 bench_fixedcost_floor)
# Qt alone doing what the batch run needs of it, as the floor beside the host.
add_executable(bench_fixedcost_floor ${CMAKE_CURRENT_LIST_DIR}/fixedcost_floor.cpp)
target_link_libraries(bench_fixedcost_floor PRIVATE Qt6::Widgets Qt6::Sql)
# Not named bench_*: the bench suite runs those, and this one only runs under bench_fixedcost.
set_target_properties(bench_fixedcost_floor PROPERTIES OUTPUT_NAME fixedcost_floor RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
