# What a delivered copy costs: 100 recipients in one deliver process against
# 100 run processes.
add_executable(bench_deliver ${CMAKE_CURRENT_LIST_DIR}/bench_deliver.cpp)
target_link_libraries(bench_deliver PRIVATE rpdeliver rpdemodb Qt6::Sql)
target_compile_definitions(bench_deliver PRIVATE
  RP_VEDRIN4_MODULE="$<TARGET_FILE:VEDRIN4>"
  RP_REPORTHOST="$<TARGET_FILE:reporthost>"
  RP_BENCH_DIR="${CMAKE_BINARY_DIR}/bench")
set_target_properties(bench_deliver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(bench_deliver reporthost VEDRIN4 reportfw_chart)
