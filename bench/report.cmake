# The printed ranking inside a process and as a user's whole run of reporthost.
add_executable(bench_report ${CMAKE_CURRENT_LIST_DIR}/bench_report.cpp)
target_link_libraries(bench_report PRIVATE vedrin4_objects Qt6::Sql)
target_compile_definitions(bench_report PRIVATE
  RP_REPORTHOST="$<TARGET_FILE:reporthost>"
  RP_BENCH_DIR="${CMAKE_BINARY_DIR}/bench")
set_target_properties(bench_report PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(bench_report reporthost VEDRIN4)
