/*
 * qelxportclnt.h - the client request driver of the archive wire.
 *
 * ArcXPORT_ClientRequest is the one door through which the client/server
 * API talks to a network archive server. One call performs one operation:
 * it connects on first use, encodes the request (or the sequence of
 * requests of an upload or bulk operation), reads the response or stream of
 * responses, copies results into the caller's records or hands them to the
 * caller's callbacks, acknowledges long response streams, honours a cancel
 * from another thread and decides whether the connection survives.
 *
 * Per connection (con_info.u.net of the ArcServer): pri_clnt is the XDR
 * stream with its record stream, null while disconnected; cancel_mutex
 * orders connect, disconnect and cancel; active marks a running call (a
 * second call gets ARCCS_IN_PROGRESS at once). active, pri_clnt and
 * cancel_mutex are read and written atomically, since ArcXPORT_ClientCancel
 * may run on any thread.
 *
 * Callbacks get the connection's pri_cb first.
 *   record callbacks  (pri_cb, record): nonzero lets the driver free the
 *                     record; 0 keeps it (the callback owns it).
 *   data callbacks    (pri_cb, buffer, length): the same rule; (null, 0)
 *                     means that no data arrived.
 *   source callbacks  (pri_cb, &buffer, &length): fill both; answer 1 when
 *                     the driver must free the buffer after use; length 0
 *                     ends the data.
 *   handle callbacks  (pri_cb, ArcXPortBulkItem *): fill the next item of a
 *                     bulk operation; nonzero cancels the call. An item
 *                     without a document is the last.
 *   exchange callback (srvr, block, length, &next, &next_length) of the
 *                     unified logon: nonzero refuses the round.
 *
 * The same argument rows, with what each code takes from its answers, are
 * data in cs/xport/qelxportargs.h, which the driver walks.
 *
 * The variable arguments of each code, in order (pointers unless said; a
 * "cb" is one of the callbacks above, "int" an int, "u32" a uint32_t, a date
 * two u32 words, low first):
 *   0 version (int)                     1, 2, 4, 5, 109 none
 *   3 userid, passwd, ArcUser *out, char **migr_out
 *   6 ArcUser *, ArcPasswdRC *out       7 ArcUser *
 *   8 ArcUser *, new password, new_pass (int), ArcPasswdRC *out
 *   9, 13 usr, grp, agid (int), fid (int), result cb
 *   10, 11 ArcGroup *    12 ArcGroup *, prev_owner_id (int)
 *   14, 15 ArcGroup *, ArcUser *
 *   16, 18 ArcFolder *   17 fid   19, 121 ArcMigrServer *, ids, app_grp, fold,
 *          query_type (int), u32 *count_out, result cb
 *   20 fid, ids, ArcFolder **out        21, 23 ArcFolder *, id    22 fid, id
 *   24 fid, result cb                   25 fid, agid, aid, fld_num, ArcFolAgFld *
 *   26 fid, agid, aid                   27 fid, agid, fld_num, ArcFolAgFld *
 *   28, 30 ArcApplGroup *, sid          29 ArcApplGroup *
 *   31 get_all, ids, app_grp, fid, result cb      32 agid, ids, ArcApplGroup **out
 *   33, 35 agid, ArcIdApplGroup *, id   34 agid, id   36 agid, result cb
 *   37 agid, id, ArcIdApplGroup **out   38, 40 agid, ArcAppl *   39 agid, aid
 *   41, 43 agid, aid, ArcIdAppl *, id   42 agid, aid, id   44 agid, aid, result cb
 *   45 agid, aid, id, ArcIdAppl **out   46, 47, 48 ArcStorageNode *, sid
 *   49, 50, 51 ArcStorageSet *          52 result cb   53 sid, ArcStorageSet **out
 *   54, 95, 96 ArcApplGroup *, snode_pri, snode_sec, ArcDocList *, ArcDocHandle *,
 *          seg_date (two u32), comp_type (int), new_comp_type (int), source cb
 *   55 ArcApplGroup *, ArcDoc *         56 ArcApplGroup *, orig, upd
 *   57, 103 ArcApplGroup *, ArcDocList *, ArcDocArray *, ArcSegment *, ArcLoad *,
 *          u32 *rows (in and out)
 *   58 ArcApplGroup *, ArcLoad *, u32 *rows_out
 *   59, 100, 112 ArcApplGroup *, sql, ArcDBSeg *, ArcTextSearch *,
 *          ArcAnnSearch *, search_type (int), ann_type (int), extra (size_t),
 *          result cb (documents, made by ArcCS_DocAllocate)
 *   60, 101 ArcApplGroup *, ArcAppl *, ArcStorageNode *, ArcDoc *, ArcResHandle *,
 *          doc_type (int), comp_type (int), ann_type (int), data cb
 *   61 ArcApplGroup *, ArcDoc *, char **opts_out
 *   62 ArcApplGroup *, ArcStorageNode *, comp_type (int), ArcResHandle *, data cb
 *   63 ArcResHandle *   64 agid, rid, ArcResHandle **out   65 agid, result cb
 *   66 agid, int32_t *out   67, 68, 99 ArcApplGroup *, ArcDoc *, ArcAnn *
 *   69 agid, ArcDocHandle *, result cb or null
 *   70, 71 ArcNamedQuery *   72 uid, fid, name   73 fid, ArcMigrServer *, result cb
 *   74 sql, result cb   75, 76, 77 ArcPrinter *   78, 82 result cb
 *   79, 80, 81 ArcPrinterOptions *   83 ArcSystem *   84 ArcSystem **out
 *   85 int32_t *out   86 agid, char out[12]
 *   87 ArcApplGroup *, snode_pri, snode_sec, sm_mask (int), name, comp_type (int),
 *          new_comp_type (int), exp_date (two u32), u32 *stored_out, source cb
 *   88 ArcApplGroup *, snode_pri, snode_sec, sm_mask (int), name, off (u32),
 *          len (u32), data cb
 *   89 ArcApplGroup *, ArcStorageNode *, ArcLoad *   90 ArcLoad *
 *   91 msg_num (int), flds_num (int), ArcMsgField *, ArcDocHandle *, comp_type (int),
 *          source cb or null
 *   92, 97 recompress (int), ann_type (int), handle cb, result cb (ArcXPortBulkHit),
 *          data cb
 *   93 ArcPrinter *, options, notes, handle cb
 *   102 ArcApplGroup *, snode_pri, snode_sec, sm_mask (int), ArcDoc *, name,
 *          off (u32), len (u32), ArcDocLocation *out, char **info_out or null
 *   104 ArcTextSearch *, handle cb, result cb (ArcXPortBulkHit)
 *   105 ArcApplGroup *, mask (u32), date (two u32)   106 ArcApplGroup *, table_name
 *   107 ArcApplGroupList *, all_appl_grps (int), mask (u32), date (two u32),
 *          min_percent, max_percent, max_threshold (ints)
 *   108 userid, char out[129], exchange cb
 *   110 str, int32_t *out   111 file, data cb   113, 114 ArcPrinter *, ArcUser *, ArcGroup *
 *   115 ArcPrinter *, result cb (int32_t ids)   116 get_user_id (int), int32_t *out
 *   117, 119 ArcUser *, owner ArcUser *, owner ArcGroup *, perms (u32)
 *   118 ArcUser *, owner ArcUser *, owner ArcGroup *
 *   120 id, result cb
 *
 * Sequences (uploads, bulk): the first request carries the server part; the
 * following requests go without one, in the same message, until req_ack
 * requests have been written since the last acknowledgement. Then the
 * message ends, the client reads an XPORT_ACK response, and the next
 * requests go in a new message under the next transaction id. The final
 * response comes under the id of the last message.
 *
 * Layer: cs/, above the envelopes (cs/xport/qelxportreq.h), the record stream and
 * the module binding (cs/xport/qelxport.h); used by the client/server API.
 */
#ifndef QELXPORTCLNT_H
#define QELXPORTCLNT_H

#include <stddef.h>
#include <stdint.h>

#include "comp/qelcomp.h"
#include "cs/xport/qelxportreq.h"
#include "inc/qelcs.h"

/* The buffer size of downloads and uploads. */
enum { XPORT_DATA_BUF_SIZE = 32767 };

/* The code page of the wire. */
enum { XPORT_NETWORK_CP = 13488 };

typedef int (*ArcXPortRecordCB)(void *pri_cb, void *record);
typedef int (*ArcXPortDataCB)(void *pri_cb, char *buf, size_t len);
typedef int (*ArcXPortSourceCB)(void *pri_cb, char **buf, size_t *len);
typedef int (*ArcXPortExchangeCB)(ArcServer *srvr, const char *in, size_t in_len, char **out,
                                  size_t *out_len);

/* One item of a bulk operation, filled by the handle callback. */
typedef struct ArcXPortBulkItem {
    ArcApplGroup *appl_grp;
    ArcAppl      *appl; /* 93 and 104 */
    ArcDoc       *doc;  /* null: no more items */
    int32_t       id;
} ArcXPortBulkItem;
typedef int (*ArcXPortHandleCB)(void *pri_cb, ArcXPortBulkItem *item);

/* One hit of a bulk retrieval (handle response) or bulk search, handed to
 * the result callback (never kept: the record lives on the driver's stack). */
typedef struct ArcXPortBulkHit {
    uint32_t   off;
    uint32_t   len;
    ArcAnnType ann_type;
    int32_t    id;
    int32_t    found;
} ArcXPortBulkHit;

/* The download decompressor: from the letter of the first block to 'N',
 * into XPORT_DATA_BUF_SIZE buffers handed to the data callback. */
typedef struct ArcXPortDecomp {
    int               started;
    ArcCompressType   type;
    ArcCompressHandle hndl;
    char             *buf;
    ArcXPortDataCB    data_cb;
    void             *pri_cb;
    int               delivered; /* some data reached the callback */
} ArcXPortDecomp;

#ifdef __cplusplus
extern "C" {
#endif

/* Performs one operation (qel_func an ArcXPortFunc, arguments above); an
 * ArcCS code. */
ArcCS ArcXPORT_ClientRequest(ArcServer *srvr, int qel_func, ...);

/* Breaks a running call from another thread. */
void ArcXPORT_ClientCancel(ArcServer *srvr);

/* The cancel exchange on a connection whose call was cancelled: sends
 * XPORT_CANCEL and reads up to its answer (documents typed by appl_grp).
 * *disconnect is set when the answer asks for it. ARCCS_CANCEL, or
 * ARCCS_CONVERTER / ARCCS_CONNECT when the exchange fails. */
ArcCS ArcXPORTP_CancelRequest(ArcServer *srvr, ArcApplGroup *appl_grp, int *disconnect);

/* Hands one downloaded block (letter comp_type) on. *block is the decoded
 * buffer; it is nulled when the callback kept it. len 0 with finish set ends
 * the transfer (flushing, or the one call with no data). An ArcCS code. */
ArcCS ArcXPORTP_DecompressData(ArcXPortDecomp *d, ArcCompressType comp_type, char **block,
                               size_t len, int finish);

#ifdef __cplusplus
}
#endif

#endif /* QELXPORTCLNT_H */
