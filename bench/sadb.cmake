# The segment index of the local archive (load and searches through the
# keyed-file layer) against SQLite on the same rows and queries.
find_package(SQLite3 REQUIRED)
qel_bench(bench_sadb SOURCES ${CMAKE_CURRENT_LIST_DIR}/sadb_bench.cpp LIBS qel_sadb SQLite::SQLite3)
