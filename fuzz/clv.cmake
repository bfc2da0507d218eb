# Line-data documents: record bytes, formats, carriage controls and views
# through the viewer's pages and line text.
qel_fuzz(fuzz_clv SOURCES ${CMAKE_CURRENT_LIST_DIR}/clv_fuzz.cpp LIBS qel_clv)
# Find expressions: random token lists on one fixed line.
qel_fuzz(fuzz_clvexp SOURCES ${CMAKE_CURRENT_LIST_DIR}/clvexp_fuzz.cpp LIBS qel_clv)
