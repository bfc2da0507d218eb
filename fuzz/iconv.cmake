# Conversion of arbitrary bytes through single-byte, double-byte and stateful
# EBCDIC tables (the installed tables of the build).
qel_fuzz(fuzz_iconv SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/iconv_fuzz.cpp LIBS qel_iconv)
add_dependencies(fuzz_iconv uconvtab)

# Arbitrary conversion table images through the table check and the engine.
qel_fuzz(fuzz_uctable SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/uctable_fuzz.cpp LIBS qel_iconv)
