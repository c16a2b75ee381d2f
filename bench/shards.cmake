# The demo company over three PostgreSQL shards against one server, with
# partitionwise aggregation off and on. Starts its own throw-away servers.
add_executable(bench_shards ${CMAKE_CURRENT_LIST_DIR}/bench_shards.cpp)
target_link_libraries(bench_shards PRIVATE rptestsupport Qt6::Core)
target_compile_definitions(bench_shards PRIVATE RP_REPORTHOST="$<TARGET_FILE:reporthost>")
set_target_properties(bench_shards PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(bench_shards reporthost VEDRIN4)
