# The tests' WebDriver client, against headless Chromium and a site the test serves.
rp_add_test(tst_webdriver SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_webdriver.cpp LIBS Qt6::Gui LABELS browser)
set_tests_properties(tst_webdriver PROPERTIES TIMEOUT 300)

# reporthost serve in headless Chromium: the pages against the batch command,
# by right, in both languages and at a screen's and a phone's width.
rp_add_test(tst_browser SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_browser.cpp LIBS Qt6::Gui Qt6::Sql rppdftext LABELS browser e2e)
add_dependencies(tst_browser reporthost VEDRIN4 reportfw_chart)
set_tests_properties(tst_browser PROPERTIES TIMEOUT 600)
