# Logical views read from outside view texts (public and private), through
# the view builder and the document's view calls.
qel_fuzz(fuzz_logview SOURCES ${CMAKE_CURRENT_LIST_DIR}/lv_fuzz.cpp LIBS qel_csv)
