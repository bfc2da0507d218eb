# The layout road against glibc iconv (needs the installed tables).
qel_bench(bench_layout SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_layout.cpp LIBS qel_iconv)
add_dependencies(bench_layout uconvtab)
