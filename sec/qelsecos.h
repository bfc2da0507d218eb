/*
 * qelsecos.h - the platform half of the security handshake: the handle.
 *
 * A token is 256 bytes: byte 44 holds a one-byte platform code and a
 * terminated text starts at byte 121. Included by sec/qelsec.cpp only (and by
 * its tests); callers see ArcSecurityHandle as an opaque pointer.
 */
#ifndef QELSECOS_H
#define QELSECOS_H

#include "os/qelos.h"

#define ARCSECURITY_TOKEN_SIZE 256
#define ARCSECURITY_TOKEN_PLATFORM 44 /* offset of the platform code */
#define ARCSECURITY_TOKEN_TEXT 121    /* offset of the terminated text */

/* A handle is one heap block (malloc), freed by ArcSECURITY_Term. */
struct _ArcSecurityOSHandlePri {
    char      eye[4];                      /* "SECH": marks a handle */
    int       done;                        /* the handshake step is finished */
    ArcOSType os_type;                     /* this side's platform */
    char      buf[ARCSECURITY_TOKEN_SIZE]; /* this side's token */
};

#endif /* QELSECOS_H */
