/*
 * qelxportsrvr.cpp - processing one request: the frame around the
 * operation, and the responders, data senders and receivers that the
 * operation calls back while it runs (their user data is the state, which
 * the session's pri_cb points at for the length of the request).
 *
 * Sending (resp_skip): 1 leaves the message open (record streams batch
 * their responses), 0 sends the response as a message of its own, -1 ends
 * the open message with it (or sends it alone when none is open). A
 * response that is counted for acknowledgement and reaches the window
 * waits for the client's XPORT_ACK; an open message is ended first, so the
 * client always has what it must acknowledge.
 */
#include <stdlib.h>
#include <string.h>

#include "cs/api/qelcsapi.h"
#include "cs/xport/qelxport.h"
#include "cs/srv/qelxportsrv.h"
#include "cs/srv/qelxportsrvp.h"

namespace
{

ArcXPortPri *srv_Of(void *pri_cb)
{
    return static_cast<ArcXPortPri *>(pri_cb);
}

/* The session's own callback data for the length of a host callback. */
class HostCall
{
  public:
    explicit HostCall(ArcXPortPri *p) : p_(p), saved_(p->srvr->pri_cb)
    {
        p->srvr->pri_cb = p->pri_cb;
    }
    ~HostCall() { p_->srvr->pri_cb = saved_; }
    HostCall(const HostCall &) = delete;
    HostCall &operator=(const HostCall &) = delete;

  private:
    ArcXPortPri *p_;
    void        *saved_;
};

/* A connection that failed, or a client that broke the framing: nothing
 * more goes out during this request, and the operation is stopped. */
void srv_Break(ArcXPortPri *p)
{
    p->broken = 1;
    ArcCS_Cancel(p->srvr);
}

bool srv_Stopped(const ArcXPortPri *p)
{
    return p->broken || p->cancelled || p->resp_failed;
}

/* The pieces of a data block: at most resp_buf_size bytes each, and never
 * more than a peer's decoder accepts in one block. */
size_t srv_Piece(const ArcXPortPri *p)
{
    size_t n = p->resp_buf_size;
    if (n == 0 || n > ARCXDR_MAX_DATA_BYTES)
        n = ARCXDR_MAX_DATA_BYTES;
    return n;
}

/* Sends buf in pieces, each as a response of its own built by fill. */
template <class Fill>
int srv_Pieces(ArcXPortPri *p, char *buf, size_t len, Fill fill)
{
    size_t step = srv_Piece(p);
    for (size_t at = 0; at < len && !srv_Stopped(p); at += step) {
        size_t           n = len - at < step ? len - at : step;
        ArcXPortResponse r;
        ArcXPORTP_SrvBlank(&r, p->req.func);
        fill(r.parms.doc_get, buf + at, n);
        if (ArcXPORTP_SrvSend(p, &r, 0) != ARCCS_OKAY || ArcXPORTP_SrvCounted(p) != 0)
            break;
    }
    return 1; /* the buffer goes back to the operation */
}

/* Sends the acknowledgement of a sequence as a message of its own. */
bool srv_Ack(ArcXPortPri *p)
{
    ArcXPortResponse r;
    ArcXPORTP_SrvBlank(&r, XPORT_ACK);
    return ArcXPORTP_SrvSend(p, &r, 0) == ARCCS_OKAY;
}

/* Reads the next request of a sequence (code func), acknowledging as the
 * client paces it: after every ack_req-th request that is not the last.
 * last tells whether a request ends the sequence. false when the sequence
 * cannot go on (the operation is stopped). */
template <class Last>
bool srv_NextOfSequence(ArcXPortPri *p, ArcApplGroup *group, Last last)
{
    if (p->recv_done || p->broken)
        return false;
    if (p->recv_count == 1 && !p->recv_next && p->ack_req == 1) {
        /* A window of one: the first request alone fills it. */
        if (!srv_Ack(p)) {
            srv_Break(p);
            return false;
        }
        p->recv_next = 1;
    }
    ArcXPortRequest *r = &p->active_req;
    if (ArcXPORTP_SrvRead(p, r, p->recv_next, group) != ARCCS_OKAY || r->func != p->req.func) {
        /* The client broke off or sent something else: the data that was
         * to come is lost, so the operation must not finish with what it
         * has. */
        ArcXPORTP_SrvFreeRequest(r);
        p->recv_done = 1;
        srv_Break(p);
        return false;
    }
    ++p->recv_count;
    p->recv_next = 0;
    if (last(*r)) {
        p->recv_done = 1;
        ArcXPORTP_SrvNotice(p);
        return true;
    }
    if (p->ack_req != 0 && p->recv_count % p->ack_req == 0) {
        if (!srv_Ack(p)) {
            srv_Break(p);
            return false;
        }
        p->recv_next = 1;
    }
    return true;
}

} // namespace

/* ---- sending and counting ------------------------------------------------------------- */

void ArcXPORTP_SrvBlank(ArcXPortResponse *r, int32_t func)
{
    memset(r, 0, sizeof *r);
    r->rc = ARCCS_OKAY;
    r->func = static_cast<ArcXPortFunc>(func);
}

ArcCS ArcXPORTP_SrvSend(ArcXPortPri *p, ArcXPortResponse *r, int skip)
{
    if (srv_Stopped(p))
        return ARCCS_CANCEL;
    p->out_resp = r;
    p->resp_skip = skip;
    int rc;
    {
        HostCall h(p);
        rc = p->resp_func != nullptr ? p->resp_func(p->srvr, p->cb_arg)
                                     : ArcXPORT_ServerResponseSend(p->srvr);
    }
    p->out_resp = &p->resp;
    p->resp_skip = -2;
    if (rc != 0) {
        srv_Break(p);
        return rc == ARCCS_CONVERTER ? ARCCS_CONVERTER : ARCCS_CONNECT;
    }
    return ARCCS_OKAY;
}

int ArcXPORTP_SrvCounted(ArcXPortPri *p)
{
    if (p->ack_resp == 0 || ++p->ack_cnt % p->ack_resp != 0)
        return 0;
    if (!p->resp_init) {
        /* The client must see what it is to acknowledge. */
        if (!ArcXPORTP_XDREndRecord(p->xdrs)) {
            p->resp_failed = 1;
            srv_Break(p);
            return 1;
        }
        p->resp_init = 1;
    }
    int rc;
    {
        HostCall h(p);
        rc = p->resp_ack_func != nullptr ? p->resp_ack_func(p->srvr, p->cb_arg)
                                         : ArcXPORT_ServerAckWait(p->srvr, p->cb_arg);
    }
    if (rc != 0) {
        if (!p->cancelled)
            srv_Break(p);
        return 1;
    }
    return 0;
}

void ArcXPORTP_SrvNotice(ArcXPortPri *p)
{
    if (p->req_recv_done)
        return;
    p->req_recv_done = 1;
    if (p->req_recv_func != nullptr) {
        HostCall h(p);
        p->req_recv_func(p->srvr, p->cb_arg);
    }
}

void ArcXPORTP_SrvBorrow(ArcXPortPri *p, void **member)
{
    for (void **&b : p->borrowed)
        if (b == nullptr || b == member) {
            b = member;
            return;
        }
}

/* ---- responders ------------------------------------------------------------------------- */

int ArcXPORTP_SrvRecord(void *pri_cb, void *record)
{
    ArcXPortPri            *p = srv_Of(pri_cb);
    const ArcXPortCallForm *f = ArcXPORTP_CallForm(p->req.func);
    if (f == nullptr || f->slot == XPORT_NO_MEMBER || srv_Stopped(p))
        return 1;
    /* Everything else is clear: the folder stream's count of folders to
     * come is 0 in every entry. */
    ArcXPortResponse r;
    ArcXPORTP_SrvBlank(&r, p->req.func);
    char *slot = reinterpret_cast<char *>(&r.parms) + f->slot;
    memcpy(slot, &record, sizeof record);
    if (ArcXPORTP_SrvSend(p, &r, 1) == ARCCS_OKAY)
        ArcXPORTP_SrvCounted(p);
    return 1; /* the record goes back to the operation, which frees it */
}

int ArcXPORTP_SrvDocument(void *pri_cb, ArcDoc *doc)
{
    ArcXPortPri *p = srv_Of(pri_cb);
    if (srv_Stopped(p))
        return 1;
    ArcXPortResponse r;
    ArcXPORTP_SrvBlank(&r, p->u.doc_query.func);
    r.parms.doc_query.appl_grp = p->u.doc_query.appl_grp;
    r.parms.doc_query.doc = doc;
    if (ArcXPORTP_SrvSend(p, &r, 0) == ARCCS_OKAY)
        ArcXPORTP_SrvCounted(p);
    return 1;
}

int ArcXPORTP_SrvAnnotation(void *pri_cb, ArcAnn *ann)
{
    ArcXPortPri *p = srv_Of(pri_cb);
    if (srv_Stopped(p))
        return 1;
    ArcXPortResponse r;
    ArcXPORTP_SrvBlank(&r, XPORT_ANN_QUERY);
    r.parms.ann_add.ann = ann;
    r.parms.ann_add.ann_type = 'Y';
    if (ArcXPORTP_SrvSend(p, &r, 1) == ARCCS_OKAY)
        ArcXPORTP_SrvCounted(p);
    return 1;
}

void ArcXPORTP_SrvPrinterId(void *pri_cb, ArcId id)
{
    ArcXPortPri *p = srv_Of(pri_cb);
    if (srv_Stopped(p))
        return;
    ArcXPortResponse r;
    ArcXPORTP_SrvBlank(&r, XPORT_PRINTER_ID_QUERY);
    r.parms.user_add.id = id;
    if (ArcXPORTP_SrvSend(p, &r, 1) == ARCCS_OKAY)
        ArcXPORTP_SrvCounted(p);
}

void ArcXPORTP_SrvFound(void *pri_cb, unsigned long id, int found)
{
    ArcXPortPri *p = srv_Of(pri_cb);
    if (srv_Stopped(p))
        return;
    if (p->u.bulk.reset) {
        /* The responses of the search are counted from here. */
        p->u.bulk.reset = 0;
        p->ack_cnt = 0;
    }
    ArcXPortResponse r;
    ArcXPORTP_SrvBlank(&r, XPORT_DOC_BULK_SEARCH);
    r.parms.doc_get.found = found;
    r.parms.doc_get.id = static_cast<int32_t>(id);
    if (ArcXPORTP_SrvSend(p, &r, 0) == ARCCS_OKAY)
        ArcXPORTP_SrvCounted(p);
}

/* ---- data senders ----------------------------------------------------------------------- */

int ArcXPORTP_SrvData(void *pri_cb, char *buf, size_t len)
{
    ArcXPortPri  *p = srv_Of(pri_cb);
    unsigned char letter = p->u.download.comp_type;
    bool          doc = p->req.func == XPORT_DOC_GET || p->req.func == XPORT_DOC_GET1;
    return srv_Pieces(p, buf, len, [&](ArcXPortRespData &d, char *piece, size_t n) {
        d.comp_type = letter;
        if (doc)
            d.ann_type = 'U';
        d.buf = piece;
        d.size = static_cast<uint32_t>(n);
    });
}

int ArcXPORTP_SrvSMData(void *pri_cb, char *buf, size_t len)
{
    return srv_Pieces(srv_Of(pri_cb), buf, len, [](ArcXPortRespData &d, char *piece, size_t n) {
        d.buf = piece;
        d.size = static_cast<uint32_t>(n);
    });
}

namespace
{

/* The pending handle response of a bulk retrieval, sent with skip. */
ArcCS srv_SendHandle(ArcXPortPri *p, int skip)
{
    ArcXPortPriHandle &h = p->u.bulk.hndl;
    if (!h.pending)
        return ARCCS_OKAY;
    h.pending = 0;
    ArcXPortResponse r;
    ArcXPORTP_SrvBlank(&r, p->req.func);
    r.parms.doc_get.handle = 1;
    r.parms.doc_get.off = h.off;
    r.parms.doc_get.len = h.len;
    r.parms.doc_get.ann_type = h.ann_type;
    r.parms.doc_get.id = h.id;
    return ArcXPORTP_SrvSend(p, &r, skip);
}

} // namespace

ArcCS ArcXPORTP_SrvBulkFlush(ArcXPortPri *p)
{
    return srv_SendHandle(p, 1);
}

void ArcXPORTP_SrvBulkHandle(void *pri_cb, unsigned long off, unsigned long len, int ann_type,
                             unsigned long id)
{
    ArcXPortPri *p = srv_Of(pri_cb);
    if (srv_Stopped(p))
        return;
    /* A document without data: its handle goes out before the next. */
    ArcXPORTP_SrvBulkFlush(p);
    ArcXPortPriHandle &h = p->u.bulk.hndl;
    h.pending = 1;
    h.off = static_cast<uint32_t>(off);
    h.len = static_cast<uint32_t>(len);
    h.ann_type = static_cast<ArcAnnType>(ann_type);
    h.id = static_cast<int32_t>(id);
    /* Only data responses are counted, from each handle on. */
    p->ack_cnt = 0;
}

void ArcXPORTP_SrvBulkComp(void *pri_cb, int type)
{
    srv_Of(pri_cb)->u.bulk.comp_type = static_cast<unsigned char>(type);
}

int ArcXPORTP_SrvBulkData(void *pri_cb, char *buf, size_t len)
{
    ArcXPortPri *p = srv_Of(pri_cb);
    if (len == 0 || srv_Stopped(p))
        return 1;
    /* The document's handle ends the message it shares. */
    if (srv_SendHandle(p, -1) != ARCCS_OKAY)
        return 1;
    unsigned char letter = p->req.func == XPORT_DOC_BULK_PROCESS1 ? p->u.bulk.comp_type : 0;
    return srv_Pieces(p, buf, len, [&](ArcXPortRespData &d, char *piece, size_t n) {
        d.handle = 0;
        d.buf = piece;
        d.size = static_cast<uint32_t>(n);
        d.comp_type = letter;
    });
}

/* ---- receivers -------------------------------------------------------------------------- */

/* What the upload receiver answers: 0 with a block that stays its own (or
 * with none at the end of the data), or this to stop the operation. */
constexpr int kUploadStop = 2;

/* The upload parameter structs share their head (the marker, the block's
 * length and the block; the client driver pins it): a data request of any
 * upload is read through doc_add. */
int ArcXPORTP_SrvUpload(void *pri_cb, char **data, size_t *len)
{
    ArcXPortPri *p = srv_Of(pri_cb);
    free(p->recv_block);
    p->recv_block = nullptr;
    *data = nullptr;
    *len = 0;
    bool ok = srv_NextOfSequence(p, nullptr, [](const ArcXPortRequest &r) {
        return r.parms.doc_add.doc != 0 || r.parms.doc_add.buf_len == 0;
    });
    if (!ok)
        return p->recv_done && !p->broken ? 0 : kUploadStop;
    ArcXPortReqDocAdd &d = p->active_req.parms.doc_add;
    if (d.doc != 0) {
        /* A second description inside the data. */
        ArcXPORTP_SrvFreeRequest(&p->active_req);
        srv_Break(p);
        return kUploadStop;
    }
    if (d.buf_len != 0) {
        p->recv_block = d.buf;
        *data = d.buf;
        *len = d.buf_len;
        d.buf = nullptr;
        d.buf_len = 0;
    }
    ArcXPORTP_SrvFreeRequest(&p->active_req);
    return 0;
}

namespace
{

/* One document of a bulk request, read as the receivers of bulk retrieval,
 * print and search share it. What is handed over belongs to the operation
 * (a session serving a client): the document, and a group or application
 * sent with it. The group that types the documents that follow stays the
 * first one handed over for its group id, since the operation may free a
 * second copy of a group it already holds. false at the end of the run or
 * when it cannot go on (*stop nonzero). */
struct BulkItem {
    ArcApplGroup *appl_grp;
    ArcAppl      *appl;
    ArcDoc       *doc;
    int32_t       id;
};

bool srv_BulkItem(ArcXPortPri *p, BulkItem *item, int *stop)
{
    memset(item, 0, sizeof *item);
    *stop = 0;
    bool ok = srv_NextOfSequence(p, p->u.bulk.appl_grp, [](const ArcXPortRequest &r) {
        return r.parms.doc_bulk_process.call == 0 && r.parms.doc_bulk_process.doc == nullptr;
    });
    if (!ok) {
        *stop = p->recv_done && !p->broken ? 0 : 1;
        return false;
    }
    ArcXPortReqBulk &b = p->active_req.parms.doc_bulk_process;
    if (b.call != 0) {
        /* A second call inside the run. */
        ArcXPORTP_SrvFreeRequest(&p->active_req);
        srv_Break(p);
        *stop = 1;
        return false;
    }
    if (b.new_ag != 0 && b.appl_grp != nullptr) {
        ArcApplGroup *g = b.appl_grp;
        ArcApplGroup *first = nullptr;
        for (uint32_t i = 0; i < p->u.bulk.groups_num; ++i)
            if (p->u.bulk.groups[i]->agid == g->agid)
                first = p->u.bulk.groups[i];
        if (first == nullptr) {
            ArcApplGroup **more = static_cast<ArcApplGroup **>(
                realloc(p->u.bulk.groups, (p->u.bulk.groups_num + 1) * sizeof *more));
            if (more == nullptr) {
                ArcXPORTP_SrvFreeRequest(&p->active_req);
                srv_Break(p);
                *stop = 1;
                return false;
            }
            p->u.bulk.groups = more;
            more[p->u.bulk.groups_num++] = g;
            first = g;
        }
        p->u.bulk.appl_grp = first;
        item->appl_grp = g;
        item->appl = b.appl;
        b.appl = nullptr;
    }
    item->doc = b.doc;
    item->id = b.id;
    b.doc = nullptr;
    b.appl_grp = nullptr;
    b.new_ag = 0;
    ArcXPORTP_SrvFreeRequest(&p->active_req);
    return true;
}

} // namespace

int ArcXPORTP_SrvBulkDoc(void *pri_cb, ArcApplGroup **appl_grp, ArcDoc **doc, unsigned long *id)
{
    BulkItem item; /* retrieval sends no application */
    int      stop = 0;
    srv_BulkItem(srv_Of(pri_cb), &item, &stop);
    *appl_grp = item.appl_grp;
    *doc = item.doc;
    *id = static_cast<unsigned long>(static_cast<uint32_t>(item.id));
    return stop;
}

int ArcXPORTP_SrvBulkPrintDoc(void *pri_cb, ArcApplGroup **appl_grp, ArcAppl **appl, ArcDoc **doc)
{
    BulkItem item;
    int      stop = 0;
    srv_BulkItem(srv_Of(pri_cb), &item, &stop);
    *appl_grp = item.appl_grp;
    *appl = item.appl;
    *doc = item.doc;
    return stop;
}

int ArcXPORTP_SrvBulkSearchDoc(void *pri_cb, ArcApplGroup **appl_grp, ArcAppl **appl, ArcDoc **doc,
                               unsigned long *id)
{
    BulkItem item;
    int      stop = 0;
    srv_BulkItem(srv_Of(pri_cb), &item, &stop);
    *appl_grp = item.appl_grp;
    *appl = item.appl;
    *doc = item.doc;
    *id = static_cast<unsigned long>(static_cast<uint32_t>(item.id));
    return stop;
}

int ArcXPORTP_SrvExchangeRecv(void *pri_cb, char **inbuf, size_t *inbuf_size)
{
    ArcXPortPri *p = srv_Of(pri_cb);
    *inbuf = nullptr;
    *inbuf_size = 0;
    if (p->broken)
        return 1;
    ArcXPortRequest *r = &p->active_req;
    if (ArcXPORTP_SrvRead(p, r, 1, nullptr) != ARCCS_OKAY ||
        r->func != XPORT_SERVER_UNIFIED_LOGIN || r->parms.unified_login.data == 0) {
        ArcXPORTP_SrvFreeRequest(r);
        p->broken = 1;
        return 1;
    }
    *inbuf = r->parms.unified_login.buf;
    *inbuf_size = r->parms.unified_login.size;
    r->parms.unified_login.buf = nullptr;
    r->parms.unified_login.size = 0;
    ArcXPORTP_SrvFreeRequest(r);
    return 0;
}

int ArcXPORTP_SrvExchangeSend(void *pri_cb, char *outbuf, size_t outbuf_size)
{
    ArcXPortPri *p = srv_Of(pri_cb);
    if (outbuf_size > ARCXDR_MAX_DATA_BYTES)
        return 1;
    ArcXPortResponse r;
    ArcXPORTP_SrvBlank(&r, XPORT_SERVER_UNIFIED_LOGIN);
    r.parms.unified_login.data = 1;
    r.parms.unified_login.buf = outbuf;
    r.parms.unified_login.size = static_cast<uint32_t>(outbuf_size);
    return ArcXPORTP_SrvSend(p, &r, 0) == ARCCS_OKAY ? 0 : 1;
}

/* ---- processing a request --------------------------------------------------------------- */

ArcCS ArcXPORT_ServerRequestProcess(ArcServer *srvr, void *cb_arg, int ign_req,
                                    ArcXPortServerAckFunc  resp_ack_func,
                                    ArcXPortServerRecvFunc req_recv_func,
                                    ArcXPortServerRespFunc resp_func, int *done)
{
    ArcXPortPri *p = ArcXPORT_ServerPri(srvr);
    if (p == nullptr)
        return ARCCS_FAILED;
    int done_here = 0;

    /* The state of this request. */
    p->srvr = srvr;
    p->ack_cnt = 0;
    p->ack_resp = p->req.resp_ack;
    p->ack_req = p->req.req_ack;
    p->resp_ack_func = resp_ack_func;
    p->req_recv_func = req_recv_func;
    p->resp_func = resp_func;
    p->cb_arg = cb_arg;
    p->req_recv_done = 0;
    p->resp_skip = -2;
    p->resp_failed = 0;
    p->resp_init = 1;
    p->active = 1;
    p->cancelled = 0;
    p->broken = 0;
    p->resp_buf_size = p->req.resp_buf_size != 0
                           ? p->req.resp_buf_size
                           : static_cast<uint32_t>(XPORT_SRV_RESP_BUF_DEFAULT);
    p->srvr_msg[0] = '\0';
    p->recv_count = 1; /* the request itself opens a sequence */
    p->recv_next = 0;
    p->recv_done = 0;
    memset(&p->u, 0, sizeof p->u);

    /* Responses are compressed from level 2208 on, unless the server's own
     * settings turn it off. */
    ArcXportXDR *xp = ArcXPORTP_SrvStream(p);
    ArcXPORTP_XDRCompression(
        p->xdrs, xp->mod_2208 && (ArcCS_Flags1Get(srvr) & ARC_FLAGS1_COMPRESS_MISC_OFF) == 0);

    /* The request-read notice, unless a receiver gives it later. */
    const ArcXPortSrvRoute *route = ArcXPORTP_SrvRoute(p->req.func);
    bool                    receives = !ign_req && ArcXPORTP_SrvReceives(route, &p->req);
    if (!receives)
        ArcXPORTP_SrvNotice(p);

    /* The responders find the state through pri_cb. */
    p->pri_cb = srvr->pri_cb;
    srvr->pri_cb = p;
    ArcXPORTP_SrvBlank(&p->resp, p->req.func);

    /* Before a logon only the codes that lead to one run. */
    ArcCS rc;
    if (ign_req) {
        rc = ARCCS_FAILED;
    } else if (route == nullptr) {
        rc = ARCCS_LOGIC_ERROR;
    } else if (!p->logged_on && (route->flags & XPORT_SRV_OPEN) == 0 && !ArcXPORTP_SrvResume(p)) {
        rc = ARCCS_PERMISSIONS;
        done_here = 1;
    } else {
        rc = route->run(p, &done_here);
        const ArcXPortCallForm *f = ArcXPORTP_CallForm(p->req.func);
        bool                    taken = rc == ARCCS_OKAY ||
                     (f != nullptr && f->also_taken != ARCCS_OKAY && rc == f->also_taken);
        if (taken && !ArcXPORTP_SrvOwnResults(route))
            ArcXPORTP_SrvTakeBack(p, nullptr);
    }
    /* A sequence the operation left before its end: the rest of it is
     * unread, so the connection cannot go on. */
    if (receives && !p->recv_done)
        done_here = 1;
    free(p->recv_block);
    p->recv_block = nullptr;
    if (ArcXPORTP_SrvIsBulk(p->req.func)) {
        /* A document without data still has its handle to send. */
        if (!srv_Stopped(p))
            (void)ArcXPORTP_SrvBulkFlush(p);
        free(p->u.bulk.groups);
    }

    /* The request is done with: the host's own callback data again; an
     * answer to a cancel carries its code; a broken connection fails. */
    ArcXPORTP_SrvNotice(p);
    p->resp_skip = -2;
    p->active = 0;
    p->resp_failed = 0;
    srvr->pri_cb = p->pri_cb;
    p->out_resp = &p->resp;
    if (p->cancelled) {
        ArcXPORT_SetCancelResponse(srvr);
        rc = ARCCS_CANCEL;
        p->cancelled = 0;
    }
    if (p->broken) {
        rc = ARCCS_CONNECT;
        p->broken = 0;
    }

    /* A failed connection is answered as a failure (should the answer still
     * get through) and reported to the host, which closes. */
    ArcCS ret = ARCCS_OKAY;
    if (rc == ARCCS_CONNECT) {
        rc = ARCCS_FAILED;
        ret = ARCCS_CONNECT;
        done_here = 1;
    }
    p->resp.rc = rc;
    memcpy(p->srvr_msg, srvr->srvr_msg, sizeof p->srvr_msg);
    p->srvr_msg[sizeof p->srvr_msg - 1] = '\0';
    if (done != nullptr && done_here)
        *done = 1;
    return ret;
}
