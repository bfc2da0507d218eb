# The large-object descriptor reader (bytes of a stored document).
qel_fuzz(fuzz_lob SOURCES ${CMAKE_CURRENT_LIST_DIR}/lob_fuzz.cpp LIBS qel_csrec)
