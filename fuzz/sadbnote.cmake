# The note records and the named-query files of a local archive's per-user
# store (bytes of a file).
qel_fuzz(fuzz_sadb_note SOURCES ${CMAKE_CURRENT_LIST_DIR}/sadb_note_fuzz.cpp LIBS qel_sadb)
