# LZW against ncompress at 16 bits and type 'O' against zlib called directly.
qel_bench(bench_comp SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/comp_bench.cpp
          ${CMAKE_SOURCE_DIR}/tests/comp/comp_support.cpp LIBS qel_comp ZLIB::ZLIB)
target_include_directories(bench_comp PRIVATE ${CMAKE_SOURCE_DIR}/tests/comp ${CMAKE_SOURCE_DIR}/tests)
