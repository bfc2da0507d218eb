# Document ids and hit records from outside (links, forms, the Java bridge)
# restored into a folder of the hit bed.
qel_fuzz(fuzz_csvid_buffer SOURCES ${CMAKE_CURRENT_LIST_DIR}/csvid_fuzz.cpp LIBS qel_csv)
target_compile_definitions(fuzz_csvid_buffer PRIVATE CSVID_FUZZ_BUFFER=1)
qel_fuzz(fuzz_csvid_record SOURCES ${CMAKE_CURRENT_LIST_DIR}/csvid_fuzz.cpp LIBS qel_csv)
