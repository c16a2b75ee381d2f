# What reporthost adds to the ranking statement, on SQLite and PostgreSQL.
# Builds its own throw-away PostgreSQL server with the tests' fixture code.
add_executable(bench_ranking ${CMAKE_CURRENT_LIST_DIR}/bench_ranking.cpp
                             ${CMAKE_SOURCE_DIR}/tests/support/pgserver.h
                             ${CMAKE_SOURCE_DIR}/tests/support/pgserver.cpp)
target_include_directories(bench_ranking PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_ranking PRIVATE Qt6::Core)
target_compile_definitions(bench_ranking PRIVATE
  RP_REPORTHOST="$<TARGET_FILE:reporthost>"
  RP_BENCH_DIR="${CMAKE_BINARY_DIR}/bench")
set_target_properties(bench_ranking PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(bench_ranking reporthost VEDRIN4)
