# Character classes, Arabic joining tables and single-byte page tables of the
# bidirectional layout engine, made from the Unicode data files, ICU's CCSID
# tables (host pages, through ICU's library) and glibc iconv(3), and compiled
# into qel_iconv.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QEL_UNICODE_DATA_DIR "/usr/share/unicode" CACHE PATH "Directory of UnicodeData.txt and ArabicShaping.txt")
set(QEL_LAYOUTTAB_CPP ${CMAKE_BINARY_DIR}/generated/qellayouttab.cpp)
add_custom_command(
  OUTPUT ${QEL_LAYOUTTAB_CPP}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_layouttab.py ${QEL_UNICODE_DATA_DIR} ${QEL_LAYOUTTAB_CPP}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_layouttab.py
          ${QEL_UNICODE_DATA_DIR}/UnicodeData.txt ${QEL_UNICODE_DATA_DIR}/ArabicShaping.txt
  COMMENT "Generating the layout engine tables"
  VERBATIM)
add_custom_target(qel_layouttab DEPENDS ${QEL_LAYOUTTAB_CPP})
