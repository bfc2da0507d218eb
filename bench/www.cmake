# File conversion of the web engine against the C library's iconv on the
# same file in the same run (needs the installed tables).
qel_bench(bench_www_convert SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/www_convert_bench.cpp
          LIBS qel_wwwbase)
add_dependencies(bench_www_convert uconvtab)
