/*
 * fdio.h - whole transfers on a socket for the scripted peers and raw
 * clients of the tests, in the form of a communication module's recv and
 * send slots (com points at the socket's descriptor): each call moves all
 * len bytes or stops at the first failure or end, and answers what it moved.
 */
#ifndef QEL_TEST_FDIO_H
#define QEL_TEST_FDIO_H

#include <cstddef>

#include <sys/socket.h>
#include <sys/types.h>

inline size_t TestFdRecvAll(void *com, char *buf, size_t len)
{
    int    fd = *static_cast<int *>(com);
    size_t done = 0;
    while (done < len) {
        ssize_t n = recv(fd, buf + done, len - done, 0);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

inline size_t TestFdSendAll(void *com, const char *buf, size_t len)
{
    int    fd = *static_cast<int *>(com);
    size_t done = 0;
    while (done < len) {
        ssize_t n = send(fd, buf + done, len - done, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

#endif /* QEL_TEST_FDIO_H */
