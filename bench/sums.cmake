# What sums to the cent cost: SQLite's sum() against the host's, and
# PostgreSQL's double precision columns against numeric ones.
add_executable(bench_sums ${CMAKE_CURRENT_LIST_DIR}/bench_sums.cpp)
target_link_libraries(bench_sums PRIVATE rphost rpdemodb rptestsupport Qt6::Sql)
target_compile_definitions(bench_sums PRIVATE
  RP_VEDRIN4_MODULE="$<TARGET_FILE:VEDRIN4>"
  RP_BENCH_DIR="${CMAKE_BINARY_DIR}/bench")
set_target_properties(bench_sums PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(bench_sums VEDRIN4 reportfw_chart)
