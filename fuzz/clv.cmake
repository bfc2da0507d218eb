# Line-data documents: record bytes, formats, carriage controls and views
# through the viewer's pages and line text.
qel_fuzz(fuzz_clv SOURCES ${CMAKE_CURRENT_LIST_DIR}/clv_fuzz.cpp LIBS qel_clv)
