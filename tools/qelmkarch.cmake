# The sample-archive builder: a library (the end-to-end tests, the demo and
# the benchmark build archives with it in their own processes) and the
# qelmkarch program. It is a tool over the API, outside the layer table: its
# include tree holds only its own header, as "tools/qelmkarch.h".
set(QEL_MKARCH_TREE ${CMAKE_BINARY_DIR}/include/qel_mkarch)
file(MAKE_DIRECTORY ${QEL_MKARCH_TREE}/tools)
file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/qelmkarch.h ${QEL_MKARCH_TREE}/tools/qelmkarch.h
     SYMBOLIC)
add_library(qel_mkarch STATIC ${CMAKE_CURRENT_SOURCE_DIR}/qelmkarch.cpp)
target_include_directories(qel_mkarch PUBLIC ${QEL_MKARCH_TREE})
target_link_libraries(qel_mkarch PUBLIC qel_csapi)
add_executable(qelmkarch ${CMAKE_CURRENT_SOURCE_DIR}/qelmkarchm.cpp)
target_link_libraries(qelmkarch PRIVATE qel_mkarch)
