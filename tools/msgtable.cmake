# The built-in message table and the message catalogs.
#
# msgs/qelmsgs.dat is the one source of the message rows: the generator turns
# it into the table that msgs/qelmsgs.cpp includes and into the gencat source
# of the English catalog. The catalogs are staged as
# ${QEL_STAGE_BASE}locale/<language>/qel.cat, where the message module looks
# for them. When tests are built, a small catalog of the test language "tst"
# (tests/msgs/qel_tst.msg) is staged beside the English one; the install
# rule leaves it behind, so it never reaches a real installation.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(QEL_GENCAT gencat REQUIRED)

set(QEL_MSGS_GEN ${CMAKE_BINARY_DIR}/generated)
set(QEL_MSGS_DAT ${CMAKE_SOURCE_DIR}/msgs/qelmsgs.dat)
add_custom_command(
  OUTPUT ${QEL_MSGS_GEN}/qelmsgs_table.inc ${QEL_MSGS_GEN}/qel_enu.msg
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/gen_msgtable.py
          ${QEL_MSGS_DAT} ${QEL_MSGS_GEN}/qelmsgs_table.inc ${QEL_MSGS_GEN}/qel_enu.msg
  DEPENDS ${QEL_MSGS_DAT} ${CMAKE_SOURCE_DIR}/tools/gen_msgtable.py
  COMMENT "Generating the message table and the English catalog source"
  VERBATIM)
add_custom_target(qel_msgs_table DEPENDS ${QEL_MSGS_GEN}/qelmsgs_table.inc)
if(TARGET qel_msgs)
  add_dependencies(qel_msgs qel_msgs_table)
endif()

# qel_msgs_catalog(<language> <gencat source>): stage one catalog. gencat
# merges into an existing catalog, so the old one is removed first.
set(QEL_MSGS_CATALOGS "")
function(qel_msgs_catalog lang source)
  set(dir ${QEL_STAGE_BASE}locale/${lang})
  add_custom_command(
    OUTPUT ${dir}/qel.cat
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${dir}/qel.cat
    COMMAND ${QEL_GENCAT} -o ${dir}/qel.cat ${source}
    DEPENDS ${source}
    COMMENT "Making the ${lang} message catalog"
    VERBATIM)
  set(QEL_MSGS_CATALOGS ${QEL_MSGS_CATALOGS} ${dir}/qel.cat PARENT_SCOPE)
endfunction()

qel_msgs_catalog(enu ${QEL_MSGS_GEN}/qel_enu.msg)
if(QEL_TESTS)
  qel_msgs_catalog(tst ${CMAKE_SOURCE_DIR}/tests/msgs/qel_tst.msg)
endif()
add_custom_target(qel_msgs_catalogs ALL DEPENDS ${QEL_MSGS_CATALOGS})
