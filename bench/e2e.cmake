# The main road's search and retrieval over a generated 100,000-statement
# sample archive on the local road, beside SQLite on the same rows.
find_package(SQLite3 REQUIRED)
qel_bench(bench_e2e SOURCES ${CMAKE_CURRENT_LIST_DIR}/e2e_bench.cpp LIBS qel_mkarch SQLite::SQLite3)
