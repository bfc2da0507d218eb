# The server half's request decoding and dispatch over an in-process
# connection and a small local archive (run against the staged
# installation, like the test programs).
qel_fuzz(fuzz_xportsrv SOURCES ${CMAKE_CURRENT_LIST_DIR}/xportsrv_fuzz.cpp
         ${CMAKE_SOURCE_DIR}/tests/testbase.cpp LIBS qel_xportsrv)
target_include_directories(fuzz_xportsrv BEFORE PRIVATE ${CMAKE_BINARY_DIR}/generated/test)
