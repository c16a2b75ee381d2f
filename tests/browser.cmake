# The tests' WebDriver client, against headless Chromium and a site the test serves.
rp_add_test(tst_webdriver SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_webdriver.cpp LIBS Qt6::Gui LABELS browser)
set_tests_properties(tst_webdriver PROPERTIES TIMEOUT 300)
