# Conversion speed against the C library's iconv (needs the installed tables).
qel_bench(bench_iconv SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/iconv_bench.cpp LIBS qel_iconv)
add_dependencies(bench_iconv uconvtab)
