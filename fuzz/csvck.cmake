# The check and conversion of folder search values (texts typed by users)
# and the today shorthand, over a folder with a field of every kind.
qel_fuzz(fuzz_csvck SOURCES ${CMAKE_CURRENT_LIST_DIR}/csvck_fuzz.cpp LIBS qel_csv)
