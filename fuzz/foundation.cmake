# The foundation's readers of outside text: the code-set map, the instance
# configuration merge, the numbered-list reader, the INI file road (locking,
# line ends, replacement) and message-text insert expansion.
qel_fuzz(fuzz_cpcs SOURCES ${CMAKE_CURRENT_LIST_DIR}/cpcs_fuzz.cpp LIBS qel_iconv)
qel_fuzz(fuzz_cfg_merge SOURCES ${CMAKE_CURRENT_LIST_DIR}/cfgmerge_fuzz.cpp LIBS qel_config)
qel_fuzz(fuzz_cfg_args SOURCES ${CMAKE_CURRENT_LIST_DIR}/cfgargs_fuzz.cpp LIBS qel_config)
qel_fuzz(fuzz_ini_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/inifile_fuzz.cpp LIBS qel_profile)
qel_fuzz(fuzz_msgs_expand SOURCES ${CMAKE_CURRENT_LIST_DIR}/msgsexpand_fuzz.cpp LIBS qel_msgs)
