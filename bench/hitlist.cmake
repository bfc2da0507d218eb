# The sorted hit list of client services (insertion through the search
# callback and the re-sort) against std::stable_sort on the same records.
qel_bench(bench_hitlist SOURCES ${CMAKE_CURRENT_LIST_DIR}/hitlist_bench.cpp LIBS qel_csv)
