# The where-clause reader of the local segment index (condition texts).
qel_fuzz(fuzz_sadb_where SOURCES ${CMAKE_CURRENT_LIST_DIR}/sadb_where_fuzz.cpp LIBS qel_sadb)
