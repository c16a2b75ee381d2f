# A run under faults in the host window and in batch: the server stopped
# mid-statement, Cancel at each stage of a run.
rp_add_test(tst_runfaults SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_runfaults.cpp
            LIBS rphost rptestsupport Qt6::Sql LABELS faults postgresql e2e)
add_dependencies(tst_runfaults reporthost VEDRIN4)
set_tests_properties(tst_runfaults PROPERTIES TIMEOUT 600)

# Output files that cannot be written (batch and windows), and no printer.
rp_add_test(tst_outputfaults SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_outputfaults.cpp LIBS vedrin4_objects reportfw_chart LABELS faults)
add_dependencies(tst_outputfaults reporthost VEDRIN4)
set_tests_properties(tst_outputfaults PROPERTIES TIMEOUT 300)
