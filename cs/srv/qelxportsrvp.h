/*
 * qelxportsrvp.h - what the files of the server half share (not installed
 * for other layers): reading and sending inside a request, the
 * acknowledgement count, the responders, data senders and receivers that
 * the operations call back, and the dispatch table.
 *
 * Files: qelxportsrv.cpp (state, requests and responses on the wire),
 * qelxportsrvr.cpp (processing a request: responders, senders, receivers),
 * qelxportsrvd.cpp (which operation each request code runs).
 *
 * Layer: qel_xportsrv only.
 */
#ifndef QELXPORTSRVP_H
#define QELXPORTSRVP_H

#include <stddef.h>
#include <stdint.h>

#include "cs/xport/qelxportargs.h"
#include "cs/srv/qelxportsrv.h"

/* ---- wire steps inside a request (qelxportsrv.cpp) ------------------------------------ */

/* The record stream of the state. */
ArcXportXDR *ArcXPORTP_SrvStream(ArcXPortPri *p);
/* Reads one request envelope into r (freed and cleared first). next_id:
 * the request opens a new message under the next transaction id (else it
 * continues the message at hand). group, when given, types the documents
 * of a bulk request that sends none of its own. 0, ARCCS_CONVERTER or
 * ARCCS_CONNECT. */
ArcCS ArcXPORTP_SrvRead(ArcXPortPri *p, ArcXPortRequest *r, int next_id, ArcApplGroup *group);
/* Releases what a decoded request holds and clears it. */
void ArcXPORTP_SrvFreeRequest(ArcXPortRequest *r);

/* ---- processing (qelxportsrvr.cpp) ------------------------------------------------------ */

/* Sends r through the host's resp_func with resp_skip skip; a failure
 * cancels the running operation. 0 or an ArcCS code. */
ArcCS ArcXPORTP_SrvSend(ArcXPortPri *p, ArcXPortResponse *r, int skip);
/* Counts a response for acknowledgement and waits for the client's at
 * every ack_resp-th; 0, or nonzero when the stream must stop. */
int ArcXPORTP_SrvCounted(ArcXPortPri *p);
/* A response of code func with everything else cleared. */
void ArcXPORTP_SrvBlank(ArcXPortResponse *r, int32_t func);
/* Gives the request-read notice once. */
void ArcXPORTP_SrvNotice(ArcXPortPri *p);
/* Marks a member of the final response as the session's own, so that it
 * is not freed with the response. */
void ArcXPORTP_SrvBorrow(ArcXPortPri *p, void **member);

/* Responders and senders (their user data is the state, through pri_cb). */
int  ArcXPORTP_SrvRecord(void *pri_cb, void *record);          /* record streams */
int  ArcXPORTP_SrvDocument(void *pri_cb, ArcDoc *doc);         /* document queries */
int  ArcXPORTP_SrvAnnotation(void *pri_cb, ArcAnn *ann);       /* note queries */
void ArcXPORTP_SrvPrinterId(void *pri_cb, ArcId id);           /* printer ids */
int  ArcXPORTP_SrvData(void *pri_cb, char *buf, size_t len);   /* downloads */
int  ArcXPORTP_SrvSMData(void *pri_cb, char *buf, size_t len); /* storage retrieval */
int  ArcXPORTP_SrvBulkData(void *pri_cb, char *buf, size_t len);
void ArcXPORTP_SrvBulkHandle(void *pri_cb, unsigned long off, unsigned long len, int ann_type,
                             unsigned long id);
void ArcXPORTP_SrvBulkComp(void *pri_cb, int type);
/* The pending handle response of a bulk retrieval goes out (skip 1). */
ArcCS ArcXPORTP_SrvBulkFlush(ArcXPortPri *p);
void  ArcXPORTP_SrvFound(void *pri_cb, unsigned long id, int found);

/* Receivers. */
int ArcXPORTP_SrvUpload(void *pri_cb, char **data, size_t *len);
int ArcXPORTP_SrvBulkDoc(void *pri_cb, ArcApplGroup **appl_grp, ArcDoc **doc, unsigned long *id);
int ArcXPORTP_SrvBulkPrintDoc(void *pri_cb, ArcApplGroup **appl_grp, ArcAppl **appl, ArcDoc **doc);
int ArcXPORTP_SrvBulkSearchDoc(void *pri_cb, ArcApplGroup **appl_grp, ArcAppl **appl, ArcDoc **doc,
                               unsigned long *id);
int ArcXPORTP_SrvExchangeRecv(void *pri_cb, char **inbuf, size_t *inbuf_size);
int ArcXPORTP_SrvExchangeSend(void *pri_cb, char *outbuf, size_t outbuf_size);

/* Whether the code is a bulk retrieval, print or search (the bulk part of
 * the working data is in use). */
int ArcXPORTP_SrvIsBulk(int32_t func);

/* ---- dispatch (qelxportsrvd.cpp) ------------------------------------------------------- */

/* How a request code is served. */
enum {
    XPORT_SRV_OPEN = 0x01,       /* served before a logon */
    XPORT_SRV_RECEIVES = 0x02,   /* a receiver reads further requests and gives the notice */
    XPORT_SRV_RECEIVES_IF = 0x04 /* ... only when the description says data follows */
};

typedef struct ArcXPortSrvRoute {
    int32_t func;
    uint8_t flags; /* XPORT_SRV_* */
    /* Runs the operation with the request's parameters, filling the final
     * response; *done set when the connection must close after it. */
    ArcCS (*run)(ArcXPortPri *p, int *done);
} ArcXPortSrvRoute;

/* A connection without a logon whose request carries the token of a logon
 * the host keeps goes on under that logon (made again from the server's
 * records); 1 when it does. */
int ArcXPORTP_SrvResume(ArcXPortPri *p);

/* The route of a request code, or null for a code that is not served. */
const ArcXPortSrvRoute *ArcXPORTP_SrvRoute(int32_t func);

/* Whether the request needs its receiver (data or documents follow). */
int ArcXPORTP_SrvReceives(const ArcXPortSrvRoute *route, const ArcXPortRequest *req);
/* Whether the route writes all its results itself (else they are taken
 * back by the take rows when the result is one the client takes). */
int ArcXPORTP_SrvOwnResults(const ArcXPortSrvRoute *route);

/* Fills the final response from the call form's take rows read the other
 * way round: what the client copies from the response into its record, its
 * ArcServer or the records its request points at, the server copies from
 * those into the response (record: the record that the client's results
 * are written into). Rows that go to the caller's outputs are filled by the
 * operation itself through ArcXPORTP_SrvOut. */
void ArcXPORTP_SrvTakeBack(ArcXPortPri *p, void *record);
/* The response member that the client hands to its first (which 0) or
 * second (1) output: where the operation writes that result. */
void *ArcXPORTP_SrvOut(ArcXPortPri *p, int which);

#endif /* QELXPORTSRVP_H */
