# What reporthost adds to the ranking statement, on SQLite and PostgreSQL.
# Starts its own throw-away PostgreSQL server from the tests' support library.
add_executable(bench_ranking ${CMAKE_CURRENT_LIST_DIR}/bench_ranking.cpp)
target_link_libraries(bench_ranking PRIVATE rptestsupport Qt6::Core)
target_compile_definitions(bench_ranking PRIVATE
  RP_REPORTHOST="$<TARGET_FILE:reporthost>"
  RP_BENCH_DIR="${CMAKE_BINARY_DIR}/bench")
set_target_properties(bench_ranking PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(bench_ranking reporthost VEDRIN4)
