# The date text parser and formatter over arbitrary texts and formats.
qel_fuzz(fuzz_date SOURCES ${CMAKE_CURRENT_LIST_DIR}/date_fuzz.cpp LIBS qel_date)
