/*
 * qelsec.h - hooks of the security handshake (unified login).
 *
 * In a unified login a client proves the identity of its operating-system
 * user to the server instead of sending a password: the client step makes a
 * token, the server step checks it. This platform cannot make or check such
 * a token: ArcSECURITY_Init refuses, so a unified login fails, and the server
 * step refuses every token, since the handshake holds no secret and accepting
 * one would leave the login unchecked. The client/server API calls these
 * hooks; the platform handle lives in qelsecos.h.
 */
#ifndef QELSEC_H
#define QELSEC_H

#include <stddef.h>

typedef struct _ArcSecurityOSHandlePri *ArcSecurityHandle;

#ifdef __cplusplus
extern "C" {
#endif

/* Stores a null handle in *hndl_ptr and answers 1 (not available here). */
int ArcSECURITY_Init(ArcSecurityHandle *hndl_ptr);
/* Frees the handle (null allowed). */
void ArcSECURITY_Term(ArcSecurityHandle hndl);

/* The client step; inbuf is not read. At the first call on a handle it marks
 * the handle finished and hands out the handle's 256-byte token (*outbuf,
 * *outbuf_size = 256, *done unchanged) and answers 0; later calls set
 * *done = 1, *outbuf = null, *outbuf_size = 0 and answer 0. Without a handle
 * there is no token: *done = 1, nothing handed out, answer 1. */
int ArcSECURITY_Client(ArcSecurityHandle hndl, const char *inbuf, size_t inbuf_size, char **outbuf,
                       size_t *outbuf_size, int *done);

/* The server step: sets *done = 1, *outbuf = null, *outbuf_size = 0 and
 * answers 1 for every token. */
int ArcSECURITY_Server(ArcSecurityHandle hndl, const char *inbuf, size_t inbuf_size, char **outbuf,
                       size_t *outbuf_size, int *done);

#ifdef __cplusplus
}
#endif

#endif /* QELSEC_H */
