/*
 * qelxportsrv.h - the server half of the archive wire.
 *
 * A host program answers network clients with it: it accepts a client,
 * reads each request (ArcXPORT_ServerRequestGet), has the client/server API
 * perform it against the local archive on a session of connection type 1
 * (ArcXPORT_ServerRequestProcess) and sends the final response
 * (ArcXPORT_ServerResponseSend). Query results, documents and data blocks
 * stream out through responders while the operation runs, paced by the
 * client's acknowledgements; uploads and bulk operations stream in.
 *
 * The state of one served connection (ArcXPortPri) hangs off the serving
 * session's con_info.u.local.net.pri_srvr. The wire side is the record
 * stream (cs/xport/qelxport.h) and the envelopes (cs/xport/qelxportreq.h); the
 * framing follows the client driver (cs/xport/qelxportclnt.h):
 *   - every request of a sequence (uploads, bulk operations) is its own
 *     envelope; the first carries the server part. The client ends its
 *     message after the req_ack-th request since the last acknowledgement
 *     (the first request counts) and waits for an XPORT_ACK response, sent
 *     here as a message of its own; the next message takes the next
 *     transaction id. No acknowledgement follows the last request;
 *   - every resp_ack-th counted response of a stream waits for the
 *     client's XPORT_ACK request, which comes under the next transaction
 *     id; the rest of the stream goes out under that id. An XPORT_CANCEL in
 *     its place cancels the operation, and the final response then carries
 *     the code XPORT_CANCEL;
 *   - bulk retrieval ends with a data response without data, bulk search
 *     with the id -1, record streams with a null record (115: the id -1).
 *
 * The serving session is the host's: its flag words, client flags, ids and
 * security id come from its own configuration and its own logon, never from
 * the server part of a request (which only sets the protocol levels of the
 * stream; its client flags can only refuse a logon). A session that serves
 * a client has flags1 0x8 set. Before a logon has succeeded on the
 * connection only the codes 0 (version), 3 (logon), 4 (logoff), 5
 * (disconnect), 108 (unified logon) and 109 (support) are served; any other
 * is answered ARCCS_PERMISSIONS and the connection is marked to close. A
 * host that keeps logons (ArcXPortLogonStore) lets a later connection go on
 * under a logon it keeps: from level 2219 on, a request whose server id is
 * the token of a kept logon makes that logon again from the server's own
 * records (the password was checked when it was kept); a logoff ends it.
 *
 * Codes: every code the client sends is served, 25 (folder group add) as
 * its siblings 26 and 27; 1 alone is ARCCS_LOGIC_ERROR; 94, 98 and codes
 * above 121 do not decode.
 *
 * Every length and count of a request is checked by the codecs before
 * anything is allocated (xdr/qelxdr.h caps); a request that cannot be
 * decoded fails ArcXPORT_ServerRequestGet, and the host ends that
 * connection. Request and response buffers carry passwords (ones-
 * complemented only, as the protocol requires) and are never logged.
 *
 * Host functions (pri_cb of the session is its own callback data while one
 * runs):
 *   resp_ack_func  (srvr, cb_arg): waits for the client's acknowledgement;
 *                  0, or nonzero when it did not come (ArcXPORT_ServerAckWait
 *                  does the waiting).
 *   req_recv_func  (srvr, cb_arg): the request has been read in full (given
 *                  once per request).
 *   resp_func      (srvr, cb_arg): sends out_resp (normally by calling
 *                  ArcXPORT_ServerResponseSend); 0 or an ArcCS code.
 *
 * Threads: one request at a time per served connection; the local server
 * keeps process-wide state, so a host serves each client in a process of
 * its own (or one at a time).
 *
 * Layer: cs/, library qel_xportsrv, above the client/server API.
 */
#ifndef QELXPORTSRV_H
#define QELXPORTSRV_H

#include <stddef.h>
#include <stdint.h>

#include "cs/xport/qelxportreq.h"
#include "inc/qelcs.h"
#include "xdr/qelxdr.h"

/* The largest data block per response when a request names none. */
enum { XPORT_SRV_RESP_BUF_DEFAULT = 32767 };

typedef int (*ArcXPortServerAckFunc)(ArcServer *srvr, void *cb_arg);
typedef void (*ArcXPortServerRecvFunc)(ArcServer *srvr, void *cb_arg);
typedef int (*ArcXPortServerRespFunc)(ArcServer *srvr, void *cb_arg);

/* The in-process variant's byte functions (ArcXPORT_ServerSpecialInit). */
typedef size_t (*ArcXPortServerRecv)(void *com, char *buf, size_t len);
typedef size_t (*ArcXPortServerSend)(void *com, const char *buf, size_t len);

/* Where a host keeps the logons of its connections, so that a client that
 * reconnects (disconnect mode, or a node session of the same server) goes
 * on under its logon. A logon is kept under a random token that the server
 * hands out as the logon's server id (level 2219 and newer) and that the
 * client sends in every request; the logon is then made again from the
 * server's own records for the user id kept with the token. Each function
 * answers 0 on success. */
typedef struct ArcXPortLogonStore {
    void *pri;
    int (*keep)(void *pri, const unsigned char *token, size_t token_len, const char *userid);
    /* userid: XPORT_USERID_SIZE bytes */
    int (*find)(void *pri, const unsigned char *token, size_t token_len, char *userid);
    void (*drop)(void *pri, const unsigned char *token, size_t token_len);
} ArcXPortLogonStore;

/* How ArcXPORT_ServerServe serves a connection. */
typedef struct ArcXPortServeOptions {
    int32_t max_level;  /* 0: every level; else the newest level accepted (for tests) */
    int     disconnect; /* the client closes after each request (response flag 0x1) */
} ArcXPortServeOptions;

/* The handle response of a bulk retrieval kept until its document's data
 * (or the next handle) comes. */
typedef struct ArcXPortPriHandle {
    int        pending;
    uint32_t   off;
    uint32_t   len;
    ArcAnnType ann_type;
    int32_t    id;
} ArcXPortPriHandle;

/* Per-request working data. */
typedef union ArcXPortPriWork {
    struct {
        ArcApplGroup *appl_grp; /* types the documents of the answers */
        int32_t       func;
    } doc_query; /* document queries and bulk prints */
    struct {
        unsigned char comp_type; /* the letter of the data responses */
        int32_t       func;
    } download;
    struct {
        int32_t func;
    } query; /* folder queries and storage retrievals */
    struct {
        ArcXPortPriHandle hndl;
        ArcApplGroup     *appl_grp; /* the group that types the documents that follow */
        unsigned char     comp_type;
        int32_t           func;
        int               reset;  /* bulk search: the first found response resets the count */
        ArcApplGroup    **groups; /* the groups handed to the operation, one per group id */
        uint32_t          groups_num;
    } bulk; /* bulk retrieval, print and search */
} ArcXPortPriWork;

typedef struct ArcXPortPri {
    void                  *pri_cb;   /* the session's callback data while no request runs */
    ArcServer             *srvr;     /* the serving session */
    ArcXPortRequest        req;      /* the current request */
    ArcXPortResponse       resp;     /* the final response being built */
    ArcXPortRequest       *in_req;   /* the envelopes in use: normally req ... */
    ArcXPortResponse      *out_resp; /* ... and resp */
    ArcXDR                *xdrs;     /* the connection's stream with its record stream */
    uint32_t               ack_cnt;
    uint32_t               ack_resp; /* the request's resp_ack */
    uint32_t               ack_req;  /* the request's req_ack */
    ArcXPortServerAckFunc  resp_ack_func;
    ArcXPortServerRecvFunc req_recv_func;
    int                    req_recv_done;
    ArcXPortServerRespFunc resp_func;
    void                  *cb_arg;
    int                    resp_init;   /* the next response starts a message */
    int                    resp_skip;   /* 1 leave the message open, 0 own message, -1 end it */
    int                    resp_failed; /* later sends fail at once */
    int                    active;      /* a request is being processed */
    ArcXPortRequest        active_req;  /* a request read while another is processed */
    uint32_t               resp_flags;  /* XPORT_RESP_FLAG_* */
    uint32_t               resp_buf_size;
    char                   srvr_msg[XPORT_SRVR_MSG_SIZE];
    ArcXPortPriWork        u;

    /* kept by this module */
    int                logged_on;    /* a logon succeeded on this connection */
    int                cancelled;    /* an XPORT_CANCEL came in place of an acknowledgement */
    int                broken;       /* the connection failed or the client broke the framing */
    int                special;      /* the in-process variant: no module bound */
    ArcIconvCP         stream_cp;    /* the code page the stream was created with */
    uint32_t           recv_count;   /* requests of the sequence read so far (the first counts) */
    int                recv_next;    /* the next request of the sequence opens a new message */
    int                recv_done;    /* the sequence's last request has been read */
    char              *recv_block;   /* the data block handed to the operation last */
    int32_t            max_level;    /* the newest level accepted; 0 every level */
    ArcXPortLogonStore store;        /* the host's, or all null */
    char               clnt_id[286]; /* the client's name, for the system log */
    void             **borrowed[4];  /* response members that point at the session's own records */
} ArcXPortPri;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- setting up and ending ----------------------------------------------------------- */

/* Allocates the state, binds the module and creates the stream from the
 * session's server code page to the wire page. id 0 starts listening
 * (con_info.u.local.net: type 2, port, address); otherwise the accepted
 * client fd is adopted with both transaction ids at id. */
ArcCS ArcXPORT_ServerInit(ArcServer *srvr, uint32_t id, int fd);
/* srvr_term, destroys the stream, unbinds and frees the state. */
ArcCS ArcXPORT_ServerTerm(ArcServer *srvr);
/* The in-process variant: no module; the stream keeps the server page;
 * com_recv/com_send move the bytes of com_pri. The first request expected
 * carries id + 1. */
ArcCS ArcXPORT_ServerSpecialInit(ArcServer *srvr, void *com_pri, uint32_t id,
                                 ArcXPortServerRecv com_recv, ArcXPortServerSend com_send);
ArcCS ArcXPORT_ServerSpecialTerm(ArcServer *srvr);
/* Hands the client accepted on the listener srvr to thrd_srvr (with
 * request set, also the request already read). */
ArcCS ArcXPORT_ServerThreadInit(ArcServer *srvr, ArcServer *thrd_srvr, int request);
/* request set: clears the current request. Otherwise drops the client
 * (close: with the shutdown steps, else only forgets it); done also ends
 * the state. */
ArcCS ArcXPORT_ServerThreadTerm(ArcServer *srvr, int done, int close, int request);
/* Waits for and accepts the next client; its name is kept for the log. */
ArcCS ArcXPORT_ServerClientConnect(ArcServer *srvr);
/* Ends the accepted client: done with the shutdown steps, else closes it. */
ArcCS ArcXPORT_ServerClientDisconnect(ArcServer *srvr, int done);
/* Closes the listening socket. */
ArcCS ArcXPORT_ServerDisconnect(ArcServer *srvr);
/* Clears the response flags and starts the record stream afresh (both
 * sides, both transaction ids 0), keeping the stream's code pages. */
void ArcXPORT_ServerRequestInit(ArcServer *srvr);
void ArcXPORT_ServerRequestTerm(ArcServer *srvr);
/* Tells the module the session's flag words; 0. */
int ArcXPORT_ServerFlags(ArcServer *srvr);
/* Only for a session serving a client (flags1 0x8), else 0: the id of the
 * last request read into *id (when given), and the module's info on the
 * client (its name into clnt_id, ARCCOM_CLNT_ID_SIZE bytes, when that is
 * given and empty). */
int ArcXPORT_ServerClientInfo(ArcServer *srvr, uint32_t *id, int *fd, char *clnt_id);

/* ---- requests and responses ---------------------------------------------------------- */

/* Reads the next request (into active_req while one is processed, else
 * into req) under the next transaction id. 0, ARCCS_CONVERTER or
 * ARCCS_CONNECT. */
ArcCS ArcXPORT_ServerRequestGet(ArcServer *srvr);
/* Performs the request in req. ign_req answers ARCCS_FAILED without running
 * it. *done (when given) is set when the host must close after this
 * request. ARCCS_CONNECT when the connection failed, else 0; the final
 * response (rc and results) is then sent by the host. */
ArcCS ArcXPORT_ServerRequestProcess(ArcServer *srvr, void *cb_arg, int ign_req,
                                    ArcXPortServerAckFunc  resp_ack_func,
                                    ArcXPortServerRecvFunc req_recv_func,
                                    ArcXPortServerRespFunc resp_func, int *done);
/* Encodes and sends out_resp as resp_skip says. 0, ARCCS_CONVERTER or
 * ARCCS_CONNECT. */
ArcCS ArcXPORT_ServerResponseSend(ArcServer *srvr);
void  ArcXPORT_ServerResponseFlags(ArcServer *srvr, uint32_t flags);
/* Marks out_resp as the answer to a cancel (code XPORT_CANCEL). */
void ArcXPORT_SetCancelResponse(ArcServer *srvr);
/* Copies the whole response envelope (pointers shared) into resp. */
void ArcXPORT_ServerResponseCopy(ArcServer *srvr, ArcXPortResponse *resp);
/* Copies pri's levels (fields and stream bits) and request envelope
 * (pointers shared) into srvr's state. */
void ArcXPORT_ServerRequestCopy(ArcServer *srvr, ArcXPortPri *pri);
/* Encodes in_req as one request message under out_id. */
ArcCS ArcXPORT_ServerRequestSend(ArcServer *srvr);
/* Advances in_id, under which the next responses go out. */
void       ArcXPORT_ServerRequestNextId(ArcServer *srvr);
ArcServer *ArcXPORT_ServerRequestServer(ArcServer *srvr);
/* The code of active_req while processing, else of req; -1 without state. */
int   ArcXPORT_GetCurrentFunc(ArcServer *srvr);
ArcCS ArcXPORT_ResponseGetRC(ArcServer *srvr);
/* Release the response envelope, or the request envelope in use. */
void ArcXPORT_ResponseFree(ArcServer *srvr);
void ArcXPORT_RequestFree(ArcServer *srvr);
/* resp_buf_size when func is one of the data senders, else 0 (pri: the
 * session's callback data while a request runs). */
uint32_t ArcXPORT_ServerResponseBufferSize(void *pri, ArcDataRetrieveFunc func);

/* What a host's resp_ack_func does: reads the next request and accepts an
 * XPORT_ACK; an XPORT_CANCEL cancels the operation. 0, ARCCS_CANCEL, or the
 * read's failure (ARCCS_FAILED for a request of another code). */
int ArcXPORT_ServerAckWait(ArcServer *srvr, void *cb_arg);

/* The state of a served session, or null. */
ArcXPortPri *ArcXPORT_ServerPri(ArcServer *srvr);

/* Where the logons of this connection are kept (store copied; null: none). */
void ArcXPORT_ServerLogonStore(ArcServer *srvr, const ArcXPortLogonStore *store);

/* Serves the connection of srvr (set up by ArcXPORT_ServerInit or a hand-
 * over) until it ends. The record stream starts afresh, so the first
 * request expected carries the id 1; each request is read, performed and
 * answered (a request that ends the connection, or every one with
 * opts->disconnect, with the flag that closes it); a request that cannot be
 * read is answered ARCCS_FAILED with that flag, and serving ends. Answers 0
 * when the connection was told to close, else the failure that ended it
 * (ARCCS_CONNECT also when the client simply went). */
ArcCS ArcXPORT_ServerServe(ArcServer *srvr, const ArcXPortServeOptions *opts);

#ifdef __cplusplus
}
#endif

#endif /* QELXPORTSRV_H */
