# What a report request costs in a warm process, against the engine alone.
add_executable(bench_request ${CMAKE_CURRENT_LIST_DIR}/bench_request.cpp)
target_link_libraries(bench_request PRIVATE rphost rpdemodb Qt6::Sql)
target_compile_definitions(bench_request PRIVATE
  RP_VEDRIN4_MODULE="$<TARGET_FILE:VEDRIN4>"
  RP_BENCH_DIR="${CMAKE_BINARY_DIR}/bench")
set_target_properties(bench_request PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(bench_request VEDRIN4 reportfw_chart)
