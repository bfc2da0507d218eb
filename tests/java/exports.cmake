cmake_policy(SET CMP0057 NEW)
# Fails unless every dynamic symbol that LIB defines is a native method of
# QelWWWInterface, and the 23 methods are all there.
execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(found "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" name "${line}")
  if(NOT name MATCHES "^Java_com_zel_vamo_yb_QelWWWInterface_[A-Za-z0-9]+$")
    message(FATAL_ERROR "exported beyond the JNI methods: ${name}")
  endif()
  list(APPEND found ${name})
endforeach()
foreach(m initialize terminate main encodeString decodeString apiInitialize apiTerminate
          apiSetAppName apiLogon apiLogoff apiChgPwd apiSetSingleNodeLogin cancel
          apiGetFolders apiOpenFolder apiCloseFolder apiSearchWithSQL apiSearchWithCriteria
          apiGetDocId apiGetNoteStatus apiBulkRetrieval apiGetServerPrinters api)
  if(NOT "Java_com_zel_vamo_yb_QelWWWInterface_${m}" IN_LIST found)
    message(FATAL_ERROR "not exported: ${m}")
  endif()
endforeach()
message(STATUS "exports: ${found}")
