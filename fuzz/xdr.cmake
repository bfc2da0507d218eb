# Decoders of the XDR stream and of the records a peer sends.
qel_fuzz(fuzz_xdr_primitives SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_xdr_primitives.cpp LIBS qel_xdr)
qel_fuzz(fuzz_xdr_doc SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_xdr_doc.cpp LIBS qel_xport)
qel_fuzz(fuzz_xdr_folder SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_xdr_folder.cpp LIBS qel_xport)
qel_fuzz(fuzz_xdr_applgroup SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_xdr_applgroup.cpp LIBS qel_xport)
foreach(t fuzz_xdr_primitives fuzz_xdr_doc fuzz_xdr_folder fuzz_xdr_applgroup)
  target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endforeach()
