# The lines behind one salesperson's figure, on the largest company.
add_executable(bench_lines ${CMAKE_CURRENT_LIST_DIR}/bench_lines.cpp)
target_link_libraries(bench_lines PRIVATE rphost rpdemodb Qt6::Sql)
target_compile_definitions(bench_lines PRIVATE
  RP_VEDRIN4_MODULE="$<TARGET_FILE:VEDRIN4>"
  RP_BENCH_DIR="${CMAKE_BINARY_DIR}/bench")
set_target_properties(bench_lines PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(bench_lines VEDRIN4 reportfw_chart)
