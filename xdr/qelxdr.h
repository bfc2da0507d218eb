/*
 * qelxdr.h - the XDR stream and its primitive codecs.
 *
 * Every value that crosses the wire to an archive server is written and read
 * through one ArcXDR stream. A stream runs in one of three directions: encode,
 * decode or free. One codec per type serves all three: it writes a value,
 * reads it into caller memory (allocating what is missing), or releases what an
 * earlier decode allocated. The stream moves no bytes itself: its owner (the
 * transport's record stream, or any other sink) supplies get_bytes and
 * put_bytes. The stream also carries the code-page conversion between the
 * local page and the peer page for all text, the code scheme that hides
 * selected strings, and the protocol-level bits that the record codecs of
 * cs/rec/qelxdrcs.h test.
 *
 * Layer: above iconv/ and os/; used by cs/ (record codecs, transport).
 *
 * Wire units are big-endian XDR: every scalar takes a multiple of 4 bytes,
 * 16-bit values are widened to 4 (sign- or zero-extended), 64-bit values go
 * high word first, opaque data is padded with zero bytes to a multiple of 4.
 *
 * Codec convention: a codec answers 1 for success and 0 for failure; a failure
 * stops the enclosing codec at once. Memory that a failed decode allocated
 * stays attached to the record and is released by running the record's codec
 * in free mode (ArcXDR_Free), which tolerates partly filled records because
 * every pointer is either null or owned.
 *
 * Decoding never allocates on a peer's word alone: string lengths, opaque and
 * data lengths and array counts are checked against a cap first.
 *
 * Also here: big-endian number helpers for byte images in memory
 * (ArcXDR_Get* / ArcXDR_Put*) and the base-16 floating-point converters.
 */
#ifndef QELXDR_H
#define QELXDR_H

#include <stddef.h>
#include <stdint.h>

#include "iconv/qeliconv.h"

typedef enum ArcXDROps { ARCXDR_OP_ENCODE = 0, ARCXDR_OP_DECODE = 1, ARCXDR_OP_FREE = 2 } ArcXDROps;

/* How strings are hidden on the wire: none, or each unit complemented. */
typedef enum _ArcXDRCodeScheme {
    ARCXDR_CS_NONE = 0,
    ARCXDR_CS_ONES_COMPLEMENT = 1
} _ArcXDRCodeScheme;

typedef struct ArcXDR ArcXDR;

/* Byte functions of the stream's owner. get_bytes answers nonzero only when
 * exactly cnt bytes were delivered; put_bytes nonzero on success. */
typedef int (*ArcXDRGetBytesFunc)(ArcXDR *xdrs, char *addr, size_t cnt);
typedef int (*ArcXDRPutBytesFunc)(ArcXDR *xdrs, const char *addr, size_t cnt);

typedef struct _ArcXDRPri {
    int             norm_is_unicode; /* nonzero: the peer page is UCS-2 */
    ArcIconvRC      hndl_rc;         /* result of the last conversion, open or close */
    ArcIconvHandle *ntoh_hndl;       /* peer page -> local page; null: no conversion */
    ArcIconvHandle *hton_hndl;       /* local page -> peer page; null: no conversion */
} _ArcXDRPri;

struct ArcXDR {
    ArcXDROps          x_op;
    _ArcXDRCodeScheme  x_cs;
    ArcXDRGetBytesFunc get_bytes;
    ArcXDRPutBytesFunc put_bytes;
    _ArcXDRPri         pri;
    void              *resv1; /* the owner's byte-stream state */
    void              *resv2; /* ArcApplGroup that types document field values */
    uint32_t           resv3; /* protocol-level bits (cs/rec/qelxdrcs.h) */
};

/* A codec: stream, object and one extra word (a capacity for strings, -1 when
 * called through the pointer, reference and array helpers, else ignored). */
typedef int (*arcxdr_proc_t)(ArcXDR *xdrs, void *objp, long extra);

/* Caps on what a peer may make the decoder allocate. */
enum {
    ARCXDR_MAX_STRING_BYTES = 16 * 1024 * 1024, /* one string, unbounded capacity */
    ARCXDR_MAX_DATA_BYTES = 64 * 1024 * 1024,   /* one data block */
    ARCXDR_MAX_ARRAY = 65535                    /* elements of one array */
};

#ifdef __cplusplus
extern "C" {
#endif

/* ---- stream life ---------------------------------------------------------------- */

/* cp 0: no conversion, text travels as single-byte strings. Otherwise opens
 * local cp -> normalized_cp and back; answers 1 when both are open. */
int ArcXDR_Create(ArcXDR *xdrs, ArcIconvStartupHandle iconv_startup_hndl, ArcIconvCP cp,
                  ArcIconvCP normalized_cp);
int ArcXDR_Destroy(ArcXDR *xdrs, ArcIconvCP cp);
int ArcXDR_Reset(ArcXDR *xdrs);
/* Runs proc on objp in a free-mode stream without group and level bits. */
void ArcXDR_Free(arcxdr_proc_t proc, void *objp);

/* ---- primitive codecs (1 success, 0 failure; free mode does nothing unless said) - */

int ArcXDR_void(ArcXDR *xdrs, void *objp, long extra);
int ArcXDR_short(ArcXDR *xdrs, int16_t *sp);
int ArcXDR_u_short(ArcXDR *xdrs, uint16_t *usp);
int ArcXDR_int(ArcXDR *xdrs, int32_t *ip);
int ArcXDR_u_int(ArcXDR *xdrs, uint32_t *up);
int ArcXDR_long(ArcXDR *xdrs, int32_t *lp);
int ArcXDR_u_long(ArcXDR *xdrs, uint32_t *ulp);
/* 4 bytes on the wire; encoding a value above 32 bits fails. */
int ArcXDR_size_t(ArcXDR *xdrs, size_t *sp);
int ArcXDR_int64(ArcXDR *xdrs, int64_t *llp);
int ArcXDR_double(ArcXDR *xdrs, double *dp);
int ArcXDR_float(ArcXDR *xdrs, float *fp);
/* One local character as one 2-byte peer unit. */
int ArcXDR_char(ArcXDR *xdrs, char *cp);
int ArcXDR_u_char(ArcXDR *xdrs, unsigned char *ucp);
/* cnt raw bytes plus zero padding to a multiple of 4. */
int ArcXDR_opaque(ArcXDR *xdrs, char *cp, size_t cnt);
/* A string in the fixed buffer str of max_size bytes (terminator included).
 * Encoding sends the text up to its terminator (failing when the buffer holds
 * none); decoding fails when the text does not fit; free mode frees nothing. */
int ArcXDR_opaque_string(ArcXDR *xdrs, char *str, long max_size);
/* A string through a pointer. Decoding allocates when *cpp is null (caller
 * frees in free mode); into a non-null *cpp it writes at most maxsize bytes,
 * terminator included, and fails with maxsize < 0 (no bound is known). */
int ArcXDR_string(ArcXDR *xdrs, char **cpp, long maxsize);
/* Count as u_short, then each element by elproc. Decoding allocates the array
 * zeroed when *addrp is null; free mode frees it and nulls *addrp. */
int ArcXDR_array(ArcXDR *xdrs, void **addrp, uint16_t *sizep, unsigned maxsize, size_t elsize,
                 arcxdr_proc_t elproc, long elproc_size);
/* A 4-byte flag (1 null, anything else present), then the object. */
int ArcXDR_pointer(ArcXDR *xdrs, void **pp, size_t size, arcxdr_proc_t proc);
/* The object, no flag; decoding allocates size zeroed bytes when *pp is null. */
int ArcXDR_reference(ArcXDR *xdrs, void **pp, size_t size, arcxdr_proc_t proc);

/* Reads cnt bytes and their padding into a new buffer of cnt + extra bytes
 * (caller frees); the buffer grows as the bytes arrive. Null on failure. */
char *ArcXDRP_OpaqueAlloc(ArcXDR *xdrs, size_t cnt, size_t extra);

/* ---- big-endian helpers for byte images (no stream; any alignment) -------------- */

int16_t  ArcXDR_GetShort(const void *addr);
uint16_t ArcXDR_GetUnsignedShort(const void *addr);
int32_t  ArcXDR_GetInt(const void *addr);
uint32_t ArcXDR_GetUnsignedInt(const void *addr);
int32_t  ArcXDR_GetLong(const void *addr);
uint32_t ArcXDR_GetUnsignedLong(const void *addr);
int64_t  ArcXDR_GetBigInt(const void *addr);
float    ArcXDR_GetFloat(const void *addr);
double   ArcXDR_GetDouble(const void *addr);

void ArcXDR_PutShort(int16_t value, void *addr);
void ArcXDR_PutUnsignedShort(uint16_t value, void *addr);
void ArcXDR_PutInt(int32_t value, void *addr);
void ArcXDR_PutUnsignedInt(uint32_t value, void *addr);
void ArcXDR_PutLong(int32_t value, void *addr);
void ArcXDR_PutUnsignedLong(uint32_t value, void *addr);
void ArcXDR_PutBigInt(int64_t value, void *addr);
void ArcXDR_PutFloat(float value, void *addr);
void ArcXDR_PutDouble(double value, void *addr);

/* ---- base-16 floating point (sign, 7-bit exponent excess 64, fraction) ---------- */

/* 24-bit fraction: 0x41100000 is 1.0f. */
float fLxtoIEEE(uint32_t hex);
/* 56-bit fraction: 0x4110000000000000 is 1.0. */
double dLxtoIEEE(uint64_t hex);

#ifdef __cplusplus
}
#endif

#endif /* QELXDR_H */
