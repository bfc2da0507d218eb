# Conversion speed and peak memory against the C library's iconv (need the
# installed tables).
qel_bench(bench_iconv SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/iconv_bench.cpp LIBS qel_iconv)
add_dependencies(bench_iconv uconvtab)
add_executable(bench_iconv_peak ${CMAKE_CURRENT_SOURCE_DIR}/iconv_peak.cpp)
target_link_libraries(bench_iconv_peak PRIVATE qel_iconv)
add_dependencies(bench_iconv_peak uconvtab)
