add_bench(bench_deadline SOURCES ${CMAKE_CURRENT_LIST_DIR}/deadline_bench.cpp
    LIBS vexorin_data vexorin_testsupport Qt6::Core)
target_compile_definitions(bench_deadline PRIVATE VEXORIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
