# The grid inside a process and its exports as a user's whole run of reporthost.
add_executable(bench_grid ${CMAKE_CURRENT_LIST_DIR}/bench_grid.cpp)
target_link_libraries(bench_grid PRIVATE vedrin4_objects Qt6::Sql)
target_compile_definitions(bench_grid PRIVATE
  RP_REPORTHOST="$<TARGET_FILE:reporthost>"
  RP_BENCH_DIR="${CMAKE_BINARY_DIR}/bench")
set_target_properties(bench_grid PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(bench_grid reporthost VEDRIN4)
