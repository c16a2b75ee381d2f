# Framework core: utility routines and the message catalogue.
rp_add_test(tst_utils SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_utils.cpp LABELS core)
rp_add_test(tst_messages SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_messages.cpp LABELS core)
# Passwords kept as digests, and signing a user in to a company database.
rp_add_test(tst_signin SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_signin.cpp LIBS rpdemodb LABELS core)
# The one writer of output files: what it refuses, its temporaries.
add_executable(wholefile_writer ${CMAKE_CURRENT_LIST_DIR}/support/wholefilewriter.cpp)
target_link_libraries(wholefile_writer PRIVATE ReportFw::ReportFw)
set_target_properties(wholefile_writer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
rp_add_test(tst_wholefile SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_wholefile.cpp LABELS core)
target_compile_definitions(tst_wholefile PRIVATE RP_WHOLEFILE_WRITER="$<TARGET_FILE:wholefile_writer>")
add_dependencies(tst_wholefile wholefile_writer)
# Every .ts of the tree complete and as lupdate makes it; the framework's
# translator in each language.
find_package(Qt6 REQUIRED COMPONENTS LinguistTools)
rp_add_test(tst_translations SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_translations.cpp LIBS vedrin4_objects LABELS core)
target_compile_definitions(tst_translations PRIVATE RP_LUPDATE="$<TARGET_FILE:Qt6::lupdate>")
