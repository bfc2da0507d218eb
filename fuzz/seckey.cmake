# The installation key's openers over arbitrary sealed and signed values.
qel_fuzz(fuzz_seckey SOURCES ${CMAKE_CURRENT_LIST_DIR}/seckey_fuzz.cpp LIBS qel_sec)
