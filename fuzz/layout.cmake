qel_fuzz(fuzz_layout SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_layout.cpp LIBS qel_iconv)
