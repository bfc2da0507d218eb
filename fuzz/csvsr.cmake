# The server image of a saved session below its seal, rebuilt into a record.
qel_fuzz(fuzz_csvsrv SOURCES ${CMAKE_CURRENT_LIST_DIR}/csvsr_fuzz.cpp LIBS qel_csvsr)
# The folder-name image below its seal, rebuilt into folder-list records.
qel_fuzz(fuzz_csvfnm SOURCES ${CMAKE_CURRENT_LIST_DIR}/csvsrfn_fuzz.cpp LIBS qel_csvsr)
# The folder image below its seal, rebuilt into a definition and a CsvFolder.
qel_fuzz(fuzz_csvfld SOURCES ${CMAKE_CURRENT_LIST_DIR}/csvsrfl_fuzz.cpp LIBS qel_csvsr)
# The document image below its seal, with its large-object part.
qel_fuzz(fuzz_csvdoc SOURCES ${CMAKE_CURRENT_LIST_DIR}/csvsrdc_fuzz.cpp LIBS qel_csvsr)
# The printer (first byte even) and print-option (odd) images below their seal.
qel_fuzz(fuzz_csvprt SOURCES ${CMAKE_CURRENT_LIST_DIR}/csvsrpr_fuzz.cpp LIBS qel_csvsr)
