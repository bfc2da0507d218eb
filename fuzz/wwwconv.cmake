# The web engine's readers of converter and document text: the e-mail
# index, archive-document records and Metacode resource blocks.
qel_fuzz(fuzz_www_pages SOURCES ${CMAKE_CURRENT_LIST_DIR}/www_pages_fuzz.cpp LIBS qel_www)
if(TARGET uconvtab)
  add_dependencies(fuzz_www_pages uconvtab)
endif()
