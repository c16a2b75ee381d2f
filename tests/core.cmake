# Framework core: utility routines and the message catalogue.
rp_add_test(tst_utils SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_utils.cpp LABELS core)
rp_add_test(tst_messages SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_messages.cpp LABELS core)
# Passwords kept as digests, and signing a user in to a company database.
rp_add_test(tst_signin SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_signin.cpp LIBS rpdemodb LABELS core)
