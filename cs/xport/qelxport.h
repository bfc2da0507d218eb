/*
 * qelxport.h - the transport: communication module binding and the record
 * stream.
 *
 * The transport never touches a network interface itself. It talks to a
 * communication module through a table of 16 functions (ArcComFuncs,
 * cs/xport/qelcom.h), bound
 * per connection by ArcXPORTP_InitFunc: a connection that names no module
 * gets the built-in TCP/IP module (cs/xport/qelsock.h), whose functions carry the
 * entry-point names below; a named module is a shared library loaded from an
 * absolute path inside the installation directory, and nowhere else.
 *
 * Between an XDR stream (xdr/qelxdr.h) and the module sits the record
 * stream (ArcXportXDR, hung off the stream's resv1). On the way out it cuts
 * each message into records of at most 8,192 bytes, stamps each with the
 * message's transaction id and compresses the message ('O', zlib) when that
 * is allowed and worth it; on the way in it reassembles and decompresses the
 * records of the awaited transaction and drops the records of earlier ones.
 *
 * Wire records, all numbers big-endian:
 *
 *   plain       0  transaction id
 *               4  record length, this 8-byte header included
 *               8  message bytes
 *
 *   compressed  0  0xFFFFFFFF (marks a compressed record)
 *               4  record length, this 20-byte header included
 *               8  transaction id
 *              12  compression type letter in the low byte
 *              16  flags: 0x1 continuation, 0x2 last record of the stream
 *              20  compressed bytes
 *
 * A received length above 8,192 or below its header's size is a transfer
 * failure; nothing is ever allocated from a peer's length.
 *
 * Layer: cs/, above xdr/ and comp/; used by the request envelopes, the
 * client request driver and the server half. Ownership: a stream made by
 * ArcXPORTP_XDRAllocate is freed with ArcXPORTP_XDRFree; a bound table is
 * released with ArcXPORTP_TermFunc.
 */
#ifndef QELXPORT_H
#define QELXPORT_H

#include <stddef.h>
#include <stdint.h>

#include "comp/qelcomp.h"
#include "cs/xport/qelcom.h"
#include "inc/qelcs.h"
#include "xdr/qelxdr.h"

/* ---- the record stream ------------------------------------------------------------ */

/* Record sizes: the limit in either form, the two header sizes, and the
 * compressed buffer's room for the compressor to overrun a record. */
enum {
    ARCXPORT_RECORD_MAX = 8192,
    ARCXPORT_PLAIN_HDR = 8,
    ARCXPORT_COMP_HDR = 20,
    ARCXPORT_COMP_BUF_MAX = 8320
};

/* The marker word of a compressed record and its flag bits. */
#define ARCXPORT_COMP_MARKER 0xFFFFFFFFu
enum {
    ARCXPORT_FLAG_CONTINUATION = 0x1u, /* the stream began in an earlier record */
    ARCXPORT_FLAG_LAST = 0x2u          /* the last record of the stream */
};

typedef struct ArcXportXDR {
    /* input side */
    uint32_t          in_id;            /* transaction id of the record at hand */
    int               in_done;          /* 1 fetch a record; -1 just fetched; 0 used up */
    size_t            in_size;          /* ready message bytes left */
    size_t            in_index;         /* where they start in in_ptr */
    int               in_is_compressed; /* the record's letter denotes compression */
    size_t            in_buf_max;       /* 8,192 */
    char             *in_buf;           /* decompressed output, on first need */
    size_t            in_comp_bytes;    /* bytes of the current record received */
    size_t            in_comp_max;      /* 8,192 */
    char             *in_comp_buf;      /* the received record */
    uint32_t          in_comp_hsize;    /* record length from its header */
    size_t            in_comp_size;     /* payload not yet handed to the decompressor */
    size_t            in_comp_index;    /* payload offset: 8 plain, 20 compressed */
    ArcCompressType   in_comp_type;     /* 'N' for a plain record */
    ArcCompressHandle in_comp_hndl;
    char             *in_ptr;   /* in_buf or in_comp_buf */
    uint32_t          in_flags; /* the compressed record's flags */

    /* output side */
    uint32_t          out_id;          /* the message being written or awaited */
    size_t            out_size;        /* room left in out_buf */
    size_t            out_index;       /* fill position; starts at 8 */
    size_t            out_buf_max;     /* 8,192 */
    char             *out_buf;         /* the plain-message buffer */
    int               out_do_compress; /* the message is being compressed */
    size_t            out_comp_bytes;  /* bytes of the pending record already sent */
    size_t            out_comp_index;  /* length of the pending compressed record */
    size_t            out_comp_max;    /* 8,320 */
    char             *out_comp_buf;    /* compressed records, on first need */
    ArcCompressType   out_comp_type;   /* 'O' for a new message; 'N' once it goes plain */
    ArcCompressHandle out_comp_hndl;
    char             *out_ptr;   /* the record being sent */
    uint32_t          out_flags; /* flags of the compressed record being filled */

    /* shared */
    void       *com_pri; /* the module's connection handle */
    int         mod_2114;
    int         mod_2208;
    int         mod_2209;
    int         mod_2210;
    int         mod_2219;
    int         mod_7100;
    int         allow_compression;
    ArcComFuncs funcs;

    /* kept by the reader: the decompressed stream in progress */
    int      in_comp_open;    /* a compressed stream was started and has not ended */
    uint32_t in_comp_open_id; /* the transaction it belongs to */
    int      in_flushing;     /* the last record's input is used up: flushing */
} ArcXportXDR;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- module binding ---------------------------------------------------------------- */

/* Binds funcs for connection info: the module named by u.local.net.dll_name
 * (type 1) or u.net.dll_name, the built-in one when that is null or
 * empty (a null name is pointed at the emptied dll_name_buf). server is 1
 * for the server side and host information. 0, or ARCCS_DLL with funcs
 * cleared and nothing loaded. */
int ArcXPORTP_InitFunc(ArcConnectInfo *info, ArcComFuncs *funcs, int server);
/* Releases the library held in funcs->pri. */
void ArcXPORTP_TermFunc(ArcComFuncs *funcs);
/* This host's name and address through the module of con_info (server
 * form): the module's result, or the binding's when binding fails. */
int ArcXPORT_HostInfo(ArcConnectInfo *con_info, char *name, char *name_addr);

/* ---- record stream ------------------------------------------------------------------ */

/* A zeroed ArcXDR with its record stream and both 8,192-byte buffers, or
 * null. Freed with ArcXPORTP_XDRFree. */
ArcXDR *ArcXPORTP_XDRAllocate(void);
/* ArcXDR_Create, then the record functions installed and both sides reset
 * (levels and allow_compression cleared). 1, or 0 when ArcXDR_Create fails. */
int  ArcXPORTP_XDRCreate(ArcXDR *xdrs, ArcIconvStartupHandle iconv_startup_hndl, ArcIconvCP cp,
                         ArcIconvCP network_cp);
int  ArcXPORTP_XDRDestroy(ArcXDR *xdrs, ArcIconvCP cp);
void ArcXPORTP_XDRFree(ArcXDR *xdrs);
void ArcXPORTP_XDRCompression(ArcXDR *xdrs, int compress);

/* Starts a message of transaction xact_id (also the id then awaited). */
void ArcXPORTP_XDRNewRecord(ArcXDR *xdrs, uint32_t xact_id);
/* The stream's put_bytes and get_bytes: 1, or 0 on any failure. */
int ArcXPORTP_XDRPutBytes(ArcXDR *xdrs, const char *addr, size_t len);
int ArcXPORTP_XDRGetBytes(ArcXDR *xdrs, char *addr, size_t len);
/* Sends what is left of the message and ends it: 1 or 0. */
int ArcXPORTP_XDREndRecord(ArcXDR *xdrs);
/* Makes the record of transaction out_id current, dropping the records of
 * other transactions: 1, or 0 when a receive fails. */
int ArcXPORTP_XDRSkipRecord(ArcXDR *xdrs);

/* The record layer under the byte functions (1 or 0). CompressRecord hands
 * on out_buf (done 1 at the end of the message; the first hand-on decides
 * plain or compressed for the whole message). FlushRecord sends the
 * pending record of len bytes, out_buf or out_comp_buf by out_ptr, writing
 * its header first when nothing of it has gone out; a failed send keeps
 * the count of what went out. GetRecord reads the next record into
 * in_comp_buf, completing one that an earlier failed call had begun, and
 * prepares its decompression when it belongs to transaction out_id. */
int ArcXPORTP_XDRCompressRecord(ArcXportXDR *xport_xdr, int done);
int ArcXPORTP_XDRFlushRecord(ArcXportXDR *xport_xdr, size_t len);
int ArcXPORTP_XDRGetRecord(ArcXportXDR *xport_xdr);

#ifdef __cplusplus
}
#endif

#endif /* QELXPORT_H */
