# The wildcard matcher of utils/ (LIKE comparisons on stored field values).
qel_fuzz(fuzz_utils_substring SOURCES ${CMAKE_CURRENT_LIST_DIR}/utils_substring_fuzz.cpp LIBS qel_utils)
