# Helpers shared by every folder.
#
# qel_library(<library> SOURCES ... [HEADERS ...]) is in cmake/QelLayers.cmake,
# beside the table of libraries and what each may link.
#
# qel_gtest(<name> SOURCES ... [LIBS ...])
#   A GoogleTest executable whose cases run as separate CTest tests. Every
#   test program is linked with tests/testbase.cpp, which points the
#   installation directories at the build's own staged installation, so the
#   tests pass whatever installation base the build was configured with.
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

set(QEL_FUZZ_BUDGET 20 CACHE STRING "Seconds each fuzz target runs beyond its corpus under CTest (0: none)")

function(qel_gtest name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${A_SOURCES} ${CMAKE_SOURCE_DIR}/tests/testbase.cpp)
  target_include_directories(${name} BEFORE PRIVATE ${CMAKE_BINARY_DIR}/generated/test)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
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
