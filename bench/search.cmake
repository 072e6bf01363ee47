add_bench(bench_search SOURCES ${CMAKE_CURRENT_LIST_DIR}/search_bench.cpp
    LIBS vexorin_search vexorin_testsupport Qt6::Test)
target_include_directories(bench_search PRIVATE ${FIREBIRD_INCLUDE_DIR})
target_compile_definitions(bench_search PRIVATE VEXORIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(bench_search vexorin_fixed_files)
