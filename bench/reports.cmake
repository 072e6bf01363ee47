add_bench(bench_report SOURCES ${CMAKE_CURRENT_LIST_DIR}/report_bench.cpp
    LIBS vexorin_reports vexorin_testsupport vexorin_benchsupport)
