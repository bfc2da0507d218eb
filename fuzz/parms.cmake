# Application parameter texts: the finders, the getters and the in-place
# editors within a fixed capacity.
qel_fuzz(fuzz_parms SOURCES ${CMAKE_CURRENT_LIST_DIR}/parms_fuzz.cpp LIBS qel_csbase)
