# The web engine's request set-up: request text, Cookie header and user
# agent through QelWWW_InitSession with a fixed configuration.
qel_fuzz(fuzz_www_session SOURCES ${CMAKE_CURRENT_LIST_DIR}/www_session_fuzz.cpp LIBS qel_www)
if(TARGET uconvtab)
  add_dependencies(fuzz_www_session uconvtab)
endif()
# The restore road over damaged state files: a session's four state files
# restored with the engine's own key, always to "log on again".
qel_fuzz(fuzz_www_restore SOURCES ${CMAKE_CURRENT_LIST_DIR}/www_restore_fuzz.cpp LIBS qel_www)
if(TARGET uconvtab)
  add_dependencies(fuzz_www_restore uconvtab)
endif()
