/*
 * qel3wcgi.h - the CGI program qel3wcgi: one HTTP request per process.
 *
 * QelWWW_CgiMain is the whole program (the executable's main only calls
 * it): with an option it is a small command-line tool ("-e" and "-d" print
 * the Base64 encoding or decoding of their argument, "-v" the version);
 * without one it reads "qelwww.ini" from the program's own directory,
 * starts the message catalog, the code-page layer and client services,
 * reads the request from the CGI environment (the body of a POST from
 * standard input, the query string of a GET), runs the action through the
 * web engine and writes the response to standard output. Standard output
 * carries only the HTTP response; diagnostics go to standard error or the
 * web log.
 *
 * The request body: CONTENT_LENGTH is a decimal number of bytes. A text
 * that holds no number reads nothing (the request text is then empty). A
 * negative number, a number followed by anything but blanks, and a number
 * above QELCGI_MAX_BODY are refused with row 505 ("No arguments
 * specified") and the status 400 (malformed) or 413 (too large), and the
 * body is not read. Otherwise standard input is read until that many
 * bytes have come or it ends; a shorter body is processed as far as it
 * came.
 */
#ifndef QEL3WCGI_H
#define QEL3WCGI_H

#include <stddef.h>

/* The largest request body read (a build setting). */
#ifndef QEL_CGI_MAX_BODY
#define QEL_CGI_MAX_BODY 16777216
#endif
#define QELCGI_MAX_BODY static_cast<unsigned long long>(QEL_CGI_MAX_BODY)

/* The options of the command line: each takes an argument. */
#define QELCGI_OPTIONS "v:e:d:"

/* How a CONTENT_LENGTH value reads (QelCGI_ContentLength). */
typedef enum _QelCgiLength {
    QELCGI_LENGTH_OK = 0,       /* *length is the number of bytes to read */
    QELCGI_LENGTH_BAD = 1,      /* negative or with trailing junk: 400 */
    QELCGI_LENGTH_TOO_LARGE = 2 /* above the cap (or beyond 64 bits): 413 */
} QelCgiLength;

/* Reads a CONTENT_LENGTH value against cap. */
QelCgiLength QelCGI_ContentLength(const char *text, unsigned long long cap,
                                  unsigned long long *length);

/* Writes the usage text with the program name to standard error and ends
 * the process with exit code 1. */
[[noreturn]] void QelWWW_Usage(const char *program);

/* The program; answers the exit code. */
int QelWWW_CgiMain(int argc, char **argv);

#endif /* QEL3WCGI_H */
