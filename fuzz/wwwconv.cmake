# The web engine's readers of converter and document text: the e-mail
# index, archive-document records and Metacode resource blocks.
qel_fuzz(fuzz_www_pages SOURCES ${CMAKE_CURRENT_LIST_DIR}/www_pages_fuzz.cpp LIBS qel_www)
if(TARGET uconvtab)
  add_dependencies(fuzz_www_pages uconvtab)
endif()
# The main road's readers of request text: signed document ids and "_sql".
qel_fuzz(fuzz_www_mainroad SOURCES ${CMAKE_CURRENT_LIST_DIR}/www_mainroad_fuzz.cpp LIBS qel_www)
if(TARGET uconvtab)
  add_dependencies(fuzz_www_mainroad uconvtab)
endif()
