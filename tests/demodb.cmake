# The demo company database generator.
rp_add_test(tst_demodb SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_demodb.cpp LIBS rpdemodb LABELS demodb)
