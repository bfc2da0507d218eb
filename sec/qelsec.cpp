/*
 * qelsec.cpp - hooks of the security handshake (unified login).
 */
#include "qelsec.h"
#include "qelsecos.h"

#include <cstdlib>

extern "C" {

int ArcSECURITY_Init(ArcSecurityHandle *hndl_ptr)
{
    if (hndl_ptr != nullptr)
        *hndl_ptr = nullptr;
    return 1;
}

void ArcSECURITY_Term(ArcSecurityHandle hndl)
{
    free(hndl);
}

int ArcSECURITY_Client(ArcSecurityHandle hndl, const char *, size_t, char **outbuf,
                       size_t *outbuf_size, int *done)
{
    if (outbuf == nullptr || outbuf_size == nullptr || done == nullptr)
        return 1;
    if (hndl != nullptr && hndl->done == 0) {
        hndl->done = 1;
        *outbuf = hndl->buf;
        *outbuf_size = sizeof hndl->buf;
        return 0;
    }
    *done = 1;
    *outbuf = nullptr;
    *outbuf_size = 0;
    return hndl != nullptr ? 0 : 1;
}

int ArcSECURITY_Server(ArcSecurityHandle, const char *, size_t, char **outbuf, size_t *outbuf_size,
                       int *done)
{
    /* No token can prove a user here: the handshake has no secret. */
    if (done != nullptr)
        *done = 1;
    if (outbuf != nullptr)
        *outbuf = nullptr;
    if (outbuf_size != nullptr)
        *outbuf_size = 0;
    return 1;
}

} // extern "C"
