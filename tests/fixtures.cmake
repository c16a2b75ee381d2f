# Fixture modules for the module-loading tests, kept out of build/bin so the
# host does not list them.
add_library(BADFORM MODULE ${CMAKE_CURRENT_LIST_DIR}/fixtures/badform/badform.cpp
                           ${CMAKE_CURRENT_LIST_DIR}/fixtures/badform/badform_layouts.qrc)
add_library(NOENTRY MODULE ${CMAKE_CURRENT_LIST_DIR}/fixtures/badform/noentry.cpp)
add_library(BADFMT MODULE ${CMAKE_CURRENT_LIST_DIR}/fixtures/badform/badformat.cpp)
foreach(m BADFORM NOENTRY BADFMT)
  target_link_libraries(${m} PRIVATE ReportFw::ReportFw)
  set_target_properties(${m} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fixtures
                                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endforeach()
