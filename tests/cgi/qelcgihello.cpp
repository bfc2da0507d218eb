/*
 * qelcgihello - the smallest CGI program: answers every request with a
 * plain-text page naming the method, the number of body bytes it read and
 * the user it runs as.
 *
 * The web-server tests start it first to prove that a server runs CGI
 * programs at all (and wait for it to answer before they go on), and the
 * CGI benchmark measures it beside qel3wcgi as the cost of the server and
 * of one process start. It reads the request body as a CGI program must
 * (CONTENT_LENGTH bytes from standard input), so that a POST costs it what
 * it costs any program.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main()
{
    const char *method = getenv("REQUEST_METHOD");
    const char *length = getenv("CONTENT_LENGTH");
    long        want = length != nullptr ? strtol(length, nullptr, 10) : 0;
    long        got = 0;
    char        buf[4096];
    while (want > 0 && got < want) {
        size_t room = static_cast<size_t>(want - got) < sizeof buf ? static_cast<size_t>(want - got)
                                                                   : sizeof buf;
        ssize_t n = read(0, buf, room);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    printf("Content-Type: text/plain\r\n\r\nHello from CGI: method=%s body=%ld uid=%u\n",
           method != nullptr ? method : "", got, static_cast<unsigned>(geteuid()));
    return 0;
}
