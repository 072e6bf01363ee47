add_bench(bench_preview SOURCES ${CMAKE_CURRENT_LIST_DIR}/preview_bench.cpp
    LIBS vexorin_reports vexorin_testsupport vexorin_benchsupport Qt6::Test)
