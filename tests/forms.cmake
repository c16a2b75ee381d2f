# Forms: layouts, the condition form, saved conditions, conditions and statements.
rp_add_test(tst_layout SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_layout.cpp LABELS forms)
rp_add_test(tst_conditionform SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_conditionform.cpp LIBS vedrin4_objects rpdemodb LABELS forms)
add_dependencies(tst_conditionform BADFORM)
rp_add_test(tst_condstore SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_condstore.cpp LIBS vedrin4_objects LABELS forms)
rp_add_test(tst_statement SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_statement.cpp LIBS vedrin4_objects LABELS forms)
# The condition form's start: chart button, year-month masks, amount caption.
rp_add_test(tst_formstart SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_formstart.cpp LIBS vedrin4_objects rpdemodb LABELS forms)
