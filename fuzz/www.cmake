# The web engine's decoders of request input: request text through the
# parser, Cookie headers through the cookie lookup, Base64 text.
qel_fuzz(fuzz_www_parse SOURCES ${CMAKE_CURRENT_LIST_DIR}/www_parse_fuzz.cpp LIBS qel_wwwbase)
qel_fuzz(fuzz_www_cookie SOURCES ${CMAKE_CURRENT_LIST_DIR}/www_cookie_fuzz.cpp LIBS qel_wwwbase)
qel_fuzz(fuzz_www_base64 SOURCES ${CMAKE_CURRENT_LIST_DIR}/www_base64_fuzz.cpp LIBS qel_wwwbase)
if(TARGET uconvtab)
  add_dependencies(fuzz_www_parse uconvtab)
  add_dependencies(fuzz_www_cookie uconvtab)
endif()
