qel_bench(bench_layout SOURCES ${CMAKE_SOURCE_DIR}/bench/bench_layout.cpp LIBS qel_iconv)
