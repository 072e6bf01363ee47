add_bench(bench_report SOURCES ${CMAKE_CURRENT_LIST_DIR}/report_bench.cpp
    LIBS vexorin_reportengine vexorin_testsupport vexorin_benchsupport)
