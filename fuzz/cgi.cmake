# The CGI program's readings of outside text: the CONTENT_LENGTH value and
# the headers that tell a cross-site request.
qel_fuzz(fuzz_cgi_headers SOURCES ${CMAKE_CURRENT_LIST_DIR}/cgi_headers_fuzz.cpp LIBS qel_cgi)
