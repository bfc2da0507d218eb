# The host text of a client-services logon turned into a connection record.
qel_fuzz(fuzz_csvhost SOURCES ${CMAKE_CURRENT_LIST_DIR}/csvsess_fuzz.cpp LIBS qel_csvlg)
