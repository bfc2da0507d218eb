# Decoders of compressed data that arrives from servers and cache files.
qel_fuzz(comp_lzw_expand SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/comp_lzw_expand.cpp LIBS qel_comp)
qel_fuzz(comp_pipeline_expand SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/comp_pipeline_expand.cpp
         LIBS qel_comp)
