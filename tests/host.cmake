# The host executable's window and module loading.
# Its screen is a laptop's 1366x768, so that the windows are seen to fit one.
rp_add_test(tst_hostwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_hostwindow.cpp LIBS rphost rppdftext LABELS host
            ENV "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_LIST_DIR}/fixtures/screen-1366x768.json")
add_dependencies(tst_hostwindow reporthost VEDRIN4 BADFORM NOENTRY)
