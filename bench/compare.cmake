# The grid compared with the previous period against the grid alone.
add_executable(bench_compare ${CMAKE_CURRENT_LIST_DIR}/bench_compare.cpp)
target_link_libraries(bench_compare PRIVATE rphost rpdemodb Qt6::Sql)
target_compile_definitions(bench_compare PRIVATE
  RP_VEDRIN4_MODULE="$<TARGET_FILE:VEDRIN4>"
  RP_BENCH_DIR="${CMAKE_BINARY_DIR}/bench")
set_target_properties(bench_compare PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(bench_compare VEDRIN4 reportfw_chart)
