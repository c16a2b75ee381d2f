# The host executable's window and module loading.
rp_add_test(tst_hostwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_hostwindow.cpp LIBS rphost rppdftext LABELS host)
add_dependencies(tst_hostwindow reporthost VEDRIN4 BADFORM NOENTRY)
