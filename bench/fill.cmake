# Reading a large result into a data set and writing it as CSV, against
# `sqlite3 -csv` on the same file and statement.
add_executable(bench_fill ${CMAKE_CURRENT_LIST_DIR}/bench_fill.cpp)
target_link_libraries(bench_fill PRIVATE ReportFw::ReportFw Qt6::Sql)
target_compile_definitions(bench_fill PRIVATE RP_REPORTHOST="$<TARGET_FILE:reporthost>")
set_target_properties(bench_fill PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(bench_fill reporthost)
