# Load speed of the demo company database generator.
add_executable(bench_demodb ${CMAKE_CURRENT_LIST_DIR}/bench_demodb.cpp)
target_link_libraries(bench_demodb PRIVATE rpdemodb)
set_target_properties(bench_demodb PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
