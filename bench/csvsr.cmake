# Saving and restoring a sealed session image and its folder-name image,
# beside a plain copy of the same bytes.
qel_bench(bench_csvsr SOURCES ${CMAKE_CURRENT_LIST_DIR}/csvsr_bench.cpp LIBS qel_csvsr qel_sec)
# Saving and restoring a sealed document image with its notes, beside a
# plain copy of the same bytes.
qel_bench(bench_csvsrdc SOURCES ${CMAKE_CURRENT_LIST_DIR}/csvsrdc_bench.cpp LIBS qel_csvsr qel_sec)
