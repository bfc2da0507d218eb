# CGI requests per second under lighttpd at 8 clients: a qel3wcgi logon on
# the sample archive beside the hello-world CGI program, in the same run.
# The site is built and served by tests/cgi/qelsite.py.
if(TARGET qel3wcgi AND TARGET qelcgihello)
  qel_bench(bench_cgi SOURCES ${CMAKE_CURRENT_LIST_DIR}/cgi_bench.cpp)
  add_dependencies(bench_cgi qel3wcgi qelcgihello qelcgiinst qelmkarch)
  target_compile_definitions(bench_cgi PRIVATE
    QEL_PYTHON="/usr/bin/python3"
    QEL_SITE_PY="${CMAKE_SOURCE_DIR}/tests/cgi/qelsite.py"
    QEL_WWWCGI="$<TARGET_FILE:qel3wcgi>"
    QEL_CGI_HELLO="$<TARGET_FILE:qelcgihello>"
    QEL_CGI_INST="$<TARGET_FILE:qelcgiinst>"
    QEL_MKARCH="$<TARGET_FILE:qelmkarch>")
endif()
