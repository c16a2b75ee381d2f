# reporthost serve under load (wrk over loopback), against the engine alone.
find_package(Qt6 REQUIRED COMPONENTS Network Sql)
add_executable(bench_serve ${CMAKE_CURRENT_LIST_DIR}/bench_serve.cpp)
target_link_libraries(bench_serve PRIVATE rpdemodb ReportFw::ReportFw Qt6::Network Qt6::Sql)
target_compile_definitions(bench_serve PRIVATE
  RP_REPORTHOST="$<TARGET_FILE:reporthost>"
  RP_BENCH_DIR="${CMAKE_BINARY_DIR}/bench")
set_target_properties(bench_serve PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(bench_serve reporthost VEDRIN4 reportfw_chart)
