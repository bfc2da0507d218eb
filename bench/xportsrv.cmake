# The main road's search and retrieval over the network road on loopback
# through the test host, beside the local road in the same run, over a
# generated 100,000-statement sample archive.
qel_bench(bench_xportsrv SOURCES ${CMAKE_CURRENT_LIST_DIR}/xportsrv_bench.cpp LIBS qel_mkarch)
target_compile_definitions(bench_xportsrv PRIVATE QEL_SRVHOST="$<TARGET_FILE:qelsrvhost>")
add_dependencies(bench_xportsrv qelsrvhost)
target_include_directories(bench_xportsrv PRIVATE ${CMAKE_SOURCE_DIR}/tests)
