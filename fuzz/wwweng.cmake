# The web engine's request set-up: request text, Cookie header and user
# agent through QelWWW_InitSession with a fixed configuration.
qel_fuzz(fuzz_www_session SOURCES ${CMAKE_CURRENT_LIST_DIR}/www_session_fuzz.cpp LIBS qel_www)
if(TARGET uconvtab)
  add_dependencies(fuzz_www_session uconvtab)
endif()
