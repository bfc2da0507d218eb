# One whole process of the local road (logon, folder open, one search,
# logoff) on a generated 100,000-statement archive, beside the same program
# stopping after its start-up.
add_executable(proc_run ${CMAKE_CURRENT_LIST_DIR}/proc_run.cpp)
target_link_libraries(proc_run PRIVATE qel_csapi)
qel_bench(bench_proc SOURCES ${CMAKE_CURRENT_LIST_DIR}/proc_bench.cpp LIBS qel_mkarch)
add_dependencies(bench_proc proc_run)
target_compile_definitions(bench_proc PRIVATE QEL_PROC_RUN="$<TARGET_FILE:proc_run>")
