# Paging a 100 MB line-data document against read() of the same file; the
# generator makes the document in the build tree.
set(QEL_CLV_BENCH_FILE ${CMAKE_BINARY_DIR}/bench/clv100.ld)
add_custom_command(OUTPUT ${QEL_CLV_BENCH_FILE}
  COMMAND qelmkld --bench ${QEL_CLV_BENCH_FILE} 100
  DEPENDS qelmkld
  COMMENT "100 MB line-data document for the viewer benchmark"
  VERBATIM)
add_custom_target(bench_clv_data DEPENDS ${QEL_CLV_BENCH_FILE})
qel_bench(bench_clv SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/clv_bench.cpp LIBS qel_clv)
target_compile_definitions(bench_clv PRIVATE QEL_CLV_BENCH_FILE="${QEL_CLV_BENCH_FILE}")
add_dependencies(bench_clv bench_clv_data)
