# The chart inside a process and as a user's whole run of reporthost.
add_executable(bench_chart ${CMAKE_CURRENT_LIST_DIR}/bench_chart.cpp)
target_link_libraries(bench_chart PRIVATE ReportFw::ReportFw reportfw_chart Qt6::Sql)
target_compile_definitions(bench_chart PRIVATE
  RP_REPORTHOST="$<TARGET_FILE:reporthost>"
  RP_BENCH_DIR="${CMAKE_BINARY_DIR}/bench")
set_target_properties(bench_chart PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(bench_chart reporthost VEDRIN4)
