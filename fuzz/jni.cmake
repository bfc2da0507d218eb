# The Java bridge: texts handed to the VM as modified UTF-8.
if(TARGET qel_jni)
  qel_fuzz(fuzz_jni_utf8 SOURCES ${CMAKE_CURRENT_LIST_DIR}/jni_utf8_fuzz.cpp LIBS qel_jni)
endif()
