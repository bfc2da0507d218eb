# The INI reader and writer over heap text.
qel_fuzz(profile_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/profile_fuzz.cpp LIBS qel_profile)
