# The host's fixed cost of a batch run and its stages, against `sqlite3` on
# the same file.
add_executable(bench_fixedcost ${CMAKE_CURRENT_LIST_DIR}/bench_fixedcost.cpp ${CMAKE_CURRENT_LIST_DIR}/figure.h)
target_link_libraries(bench_fixedcost PRIVATE Qt6::Core)
target_compile_definitions(bench_fixedcost PRIVATE RP_REPORTHOST="$<TARGET_FILE:reporthost>")
set_target_properties(bench_fixedcost PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(bench_fixedcost reporthost VEDRIN4)
