# The transport record reader over received bytes.
qel_fuzz(xport_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/xport_fuzz.cpp LIBS qel_xport)
