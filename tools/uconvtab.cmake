# Conversion tables: uconvgen writes one "uconvtab/<code set name>" file per
# code page, host pages from ICU's CCSID tables and the others from the C
# library's iconv, and a comments-only "qelcpcs.cfg", below the staged locale
# directory. uconvdump checks and dumps a table.
find_package(ICU REQUIRED COMPONENTS uc data)
add_executable(uconvgen ${CMAKE_CURRENT_SOURCE_DIR}/uconvgen.cpp)
target_link_libraries(uconvgen PRIVATE ICU::uc ICU::data)
add_executable(uconvdump ${CMAKE_CURRENT_SOURCE_DIR}/uconvdump.cpp)
target_link_libraries(uconvdump PRIVATE qel_iconv)

set(QEL_UCONV_PAGES
  37 273 277 278 280 284 285 297 500 819 850 858 912 915 920 923 1047
  1140 1141 1142 1143 1144 1145 1146 1147 1148 1250 1251 1252 1253 1254 1255 1256
  420 424 856 862 864 916 1046 1089
  932 943 954 970 964 1383
  930 939 933 935 937 1390 1399)
set(QEL_UCONV_PAGES ${QEL_UCONV_PAGES} PARENT_SCOPE)

set(QEL_LOCALE_STAGE ${QEL_STAGE_BASE}locale)
set(stamps "")
foreach(cp IN LISTS QEL_UCONV_PAGES)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/uconvtab/${cp}.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND uconvgen ${QEL_LOCALE_STAGE} ${cp}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS uconvgen
    COMMENT "Conversion table of CCSID ${cp}"
    VERBATIM)
  list(APPEND stamps ${stamp})
endforeach()
add_custom_command(OUTPUT ${QEL_LOCALE_STAGE}/qelcpcs.cfg
  COMMAND uconvgen ${QEL_LOCALE_STAGE} --config
  DEPENDS uconvgen
  VERBATIM)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/uconvtab)
add_custom_target(uconvtab ALL DEPENDS ${stamps} ${QEL_LOCALE_STAGE}/qelcpcs.cfg)
