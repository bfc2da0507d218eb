# Encoding and decoding of a document array, the largest message of a query.
qel_bench(bench_xdr SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_xdr.cpp LIBS qel_xport)
target_include_directories(bench_xdr PRIVATE ${CMAKE_SOURCE_DIR}/tests)
