# The ranking's chart: the condition form's request, the chart window, and
# reporthost writing the chart to files.
rp_add_test(tst_chart SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_chart.cpp
            LIBS vedrin4_objects reportfw_chart rprankingfixture rppdftext LABELS chart)
add_dependencies(tst_chart reporthost VEDRIN4)
