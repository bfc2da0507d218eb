# Hit callbacks into a real VM per second: a session-API search of the
# generated 100,000-statement archive with a HitCallback per hit, beside the
# same search through client services with a C callback, in the same run.
if(TARGET qel_jni AND QEL_JAVA_BIN)
  get_filename_component(qel_jdk_bin ${QEL_JAVA_BIN} DIRECTORY)
  get_filename_component(qel_jdk_home ${qel_jdk_bin} DIRECTORY)
  find_library(QEL_LIBJVM jvm PATHS ${qel_jdk_home}/lib/server NO_DEFAULT_PATH)
  if(QEL_LIBJVM)
    set(qel_bench_classes ${CMAKE_CURRENT_BINARY_DIR}/jniclasses)
    set(qel_bench_java ${CMAKE_CURRENT_LIST_DIR}/java/com/zel/vamo/yb/bench/BenchFolder.java)
    add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/jniclasses.stamp
      COMMAND ${QEL_JAVAC_BIN} -Xlint:all -Werror -d ${qel_bench_classes} ${qel_bench_java}
      COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_CURRENT_BINARY_DIR}/jniclasses.stamp
      DEPENDS ${qel_bench_java} VERBATIM)
    add_custom_target(qel_bench_jni_classes DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/jniclasses.stamp)
    qel_bench(bench_jni SOURCES ${CMAKE_CURRENT_LIST_DIR}/jni_bench.cpp
              LIBS qel_jni qel_mkarch ${QEL_LIBJVM})
    add_dependencies(bench_jni qel_bench_jni_classes)
    get_filename_component(qel_libjvm_dir ${QEL_LIBJVM} DIRECTORY)
    set_target_properties(bench_jni PROPERTIES BUILD_RPATH ${qel_libjvm_dir})
    target_compile_definitions(bench_jni PRIVATE QEL_BENCH_CLASSES="${qel_bench_classes}")
  endif()
endif()
