/*
 * qelcsvsri.h - saved-state images: the scaffolding every public save and
 * restore call of an image shares (internal to com/sr).
 *
 * A save call checks its arguments, finds the caller's session (and the
 * record the image is of), writes the image twice with the image's writer
 * (its length, then its bytes) and seals it. A restore call checks its
 * arguments, finds the session (unless the image makes one), opens the
 * sealed image and hands the plain bytes to the image's reader; the plain
 * bytes are wiped and freed by the frame before it returns, so a reader
 * keeps nothing of them. What the reader built is taken over by the call.
 */
#ifndef QELCSVSRI_H
#define QELCSVSRI_H

#include "com/lg/qelcsvi.h"

struct ArcKey;

/* The record of session pS that a save writes (pOf is the caller's handle
 * of it), or null: CSV_IMAGE_NOT_LISTED. */
typedef const void *(*CsImgSaveFind)(CommonServerInternalServer *pS, void *pOf);
/* Writes the image of pS and the found record rec (null when no finder). */
typedef void (*CsImgSaveWrite)(CsImageWriter *w, const CommonServerInternalServer *pS,
                               const void *rec);

/* A public save call: *pLength zeroed (when given); CSV_IMAGE_BAD_ARGS for
 * a null key, file name or pLength, a null buffer with a size, or (with a
 * finder) a null pOf; CSV_IMAGE_NOT_LISTED when pCsvServer is not a live
 * session or find answers null; else as CsImgSaveSealed for the image
 * write gives. */
CsvImageRC CsImgSaveSession(CsvServer *pCsvServer, void *pOf, CsImgSaveFind find,
                            CsImgSaveWrite write, const struct ArcKey *pKey, const char *kind,
                            const char *pFileName, unsigned char *pBuffer, size_t Size,
                            size_t *pLength);

/* Checks what a restore needs before its image is opened (the caller's
 * handles in ctx): 0 gives CSV_IMAGE_NOT_LISTED. */
typedef int (*CsImgRestoreFind)(CommonServerInternalServer *pS, void *ctx);
/* Reads the plain image p (len bytes) into ctx for session pS (null when
 * the image makes the session): 1 only for an image read whole, else 0
 * with nothing left allocated. */
typedef int (*CsImgRestoreRead)(const unsigned char *p, size_t len, CommonServerInternalServer *pS,
                                void *ctx);

/* A public restore call up to the read: CSV_IMAGE_BAD_ARGS for a null key,
 * file name or image; with ppS, CSV_IMAGE_NOT_LISTED when pCsvServer is not
 * a live session (else *ppS is it) or find (may be null) answers 0; without
 * ppS no session is looked up and read gets null; CSV_IMAGE_REFUSED when
 * the image does not open for kind and the file name or read answers 0;
 * else CSV_IMAGE_OKAY. */
CsvImageRC CsImgRestoreSession(CsvServer *pCsvServer, CommonServerInternalServer **ppS,
                               CsImgRestoreFind find, CsImgRestoreRead read, void *ctx,
                               const struct ArcKey *pKey, const char *kind, const char *pFileName,
                               const unsigned char *pImage, size_t Length);

/* The session's migration server of that name (case-insensitive; the last
 * match wins), or null for an empty name or no session: an image names the
 * migration server a record comes from, and the restore finds it again. */
ArcMigrServer *CsImgMigrServer(CommonServerInternalServer *pS, const char *name);

#endif /* QELCSVSRI_H */
