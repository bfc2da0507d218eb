# LZW against ncompress at 16 bits and type 'O' against zlib called directly.
qel_bench(bench_comp SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/comp_bench.cpp
          ${CMAKE_SOURCE_DIR}/tests/comp/comp_support.cpp LIBS qel_comp ZLIB::ZLIB)
target_include_directories(bench_comp PRIVATE ${CMAKE_SOURCE_DIR}/tests/comp ${CMAKE_SOURCE_DIR}/tests)

# The front end as a whole process (file in, chunks out), timed by the
# benchmark beside the peer programs.
add_executable(comp_run ${CMAKE_CURRENT_SOURCE_DIR}/comp_run.cpp)
target_link_libraries(comp_run PRIVATE qel_comp)
add_dependencies(bench_comp comp_run)
target_compile_definitions(bench_comp PRIVATE QEL_COMP_RUN="$<TARGET_FILE:comp_run>")
