# The request and response envelopes of the archive wire.
qel_fuzz(fuzz_xport_envelope SOURCES ${CMAKE_CURRENT_LIST_DIR}/xport_envelope_fuzz.cpp LIBS qel_xport)
target_include_directories(fuzz_xport_envelope PRIVATE ${CMAKE_SOURCE_DIR}/tests)
