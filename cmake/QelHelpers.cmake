# Helpers shared by every folder.
#
# qel_library(<folder> SOURCES ... [DEPS ...])
#   One static library per Layout folder, named qel_<folder>. Its headers are
#   found as "<folder>/name.h" and also directly by name (the folder is on the
#   include path of everything that links it). DEPS are the qel_ targets (or
#   system libraries) of the layers it calls; only downward links are allowed.
#
# qel_gtest(<name> SOURCES ... [LIBS ...])
#   A GoogleTest executable whose cases run as separate CTest tests.
#
# qel_fuzz(<name> SOURCES ... [LIBS ...])
#   A libFuzzer target; its seed corpus is fuzz/corpus/<name>/. CTest runs
#   the target once over that corpus (fuzz.<name>, regression), and then
#   for QEL_FUZZ_BUDGET seconds from it (fuzzbudget.<name>), so that new
#   paths are tried on every run; the inputs of the last such run (and the
#   input of a crash) stay in the build tree, in fuzzwork/<name>/.
#
# qel_bench(<name> SOURCES ... [LIBS ...])
#   A Google Benchmark executable.

set_property(GLOBAL PROPERTY QEL_ALL_LIBS "")

set(QEL_FUZZ_BUDGET 20 CACHE STRING "Seconds each fuzz target runs beyond its corpus under CTest (0: none)")

function(qel_library folder)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  set(tgt qel_${folder})
  add_library(${tgt} STATIC ${A_SOURCES})
  target_include_directories(${tgt} PUBLIC
    ${CMAKE_SOURCE_DIR}
    ${CMAKE_SOURCE_DIR}/${folder}
    ${CMAKE_BINARY_DIR}/generated)
  # A project layer that has no sources yet has no target: leave it out.
  set(deps "")
  foreach(d IN LISTS A_DEPS)
    if(d MATCHES "^qel_" AND NOT TARGET ${d})
      continue()
    endif()
    list(APPEND deps ${d})
  endforeach()
  if(deps)
    target_link_libraries(${tgt} PUBLIC ${deps})
  endif()
  set_property(GLOBAL APPEND PROPERTY QEL_ALL_LIBS ${tgt})
endfunction()

function(qel_gtest name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "QEL_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp")
endfunction()

function(qel_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} Threads::Threads)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
  if(EXISTS ${corpus})
    add_test(NAME fuzz.${name} COMMAND ${name} -runs=0 ${corpus})
    set_tests_properties(fuzz.${name} PROPERTIES ENVIRONMENT "QEL_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp")
    if(QEL_FUZZ_BUDGET GREATER 0)
      add_test(NAME fuzzbudget.${name}
        COMMAND ${CMAKE_COMMAND} -DTARGET=$<TARGET_FILE:${name}> -DCORPUS=${corpus}
                -DWORK=${CMAKE_BINARY_DIR}/fuzzwork/${name} -DBUDGET=${QEL_FUZZ_BUDGET}
                -P ${CMAKE_SOURCE_DIR}/cmake/qelfuzzbudget.cmake)
      set_tests_properties(fuzzbudget.${name} PROPERTIES
        ENVIRONMENT "QEL_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp"
        TIMEOUT 600)
    endif()
  endif()
endfunction()

function(qel_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark Threads::Threads)
endfunction()
