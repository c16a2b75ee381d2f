# The report engine, and the ranking's printed report read back from its PDF.
add_library(rppdftext STATIC ${CMAKE_CURRENT_LIST_DIR}/support/pdftext.h ${CMAKE_CURRENT_LIST_DIR}/support/pdftext.cpp)
target_include_directories(rppdftext PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(rppdftext PUBLIC Qt6::Gui)

rp_add_test(tst_printreport SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_printreport.cpp
            LIBS vedrin4_objects rppdftext LABELS report)
add_dependencies(tst_printreport reporthost)

rp_add_test(tst_report SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_report.cpp LIBS rppdftext LABELS report)
