# Output files that cannot be written (batch and windows), and no printer.
rp_add_test(tst_outputfaults SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_outputfaults.cpp LIBS vedrin4_objects LABELS faults)
add_dependencies(tst_outputfaults reporthost VEDRIN4)
set_tests_properties(tst_outputfaults PROPERTIES TIMEOUT 300)
