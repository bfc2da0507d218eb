/*
 * qelxportclnt.cpp - the client request driver.
 *
 * A call runs in four steps: the connection (made on first use), the
 * arguments taken into the request envelope by the code's argument row, the
 * exchange (one request, or a sequence; then one response or a stream of
 * them, with acknowledgements and the cancel exchange), and the disconnect
 * rules. Request and response buffers are never logged: they carry
 * passwords.
 */
#include "cs/xport/qelxportclnt.h"

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mutex>

#include "cs/xport/qelxport.h"
#include "cs/xport/qelxportargs.h"

namespace
{

/* ---- connection fields, shared with ArcXPORT_ClientCancel ---------------------------- */

ArcConnectNetwork &net(ArcServer *s)
{
    return s->con_info.u.net;
}

ArcXDR *stream_of(ArcServer *s)
{
    return static_cast<ArcXDR *>(__atomic_load_n(&net(s).pri_clnt, __ATOMIC_SEQ_CST));
}

std::mutex *mutex_of(ArcServer *s)
{
    return static_cast<std::mutex *>(__atomic_load_n(&net(s).cancel_mutex, __ATOMIC_SEQ_CST));
}

void publish(ArcServer *s, ArcXDR *xdrs, std::mutex *m)
{
    __atomic_store_n(&net(s).pri_clnt, static_cast<void *>(xdrs), __ATOMIC_SEQ_CST);
    __atomic_store_n(&net(s).cancel_mutex, static_cast<void *>(m), __ATOMIC_SEQ_CST);
}

ArcXportXDR *xp_of(ArcXDR *xdrs)
{
    return static_cast<ArcXportXDR *>(xdrs->resv1);
}

/* Cancels are serialised process-wide, so that the in-progress bit of a
 * connection is held by one cancel at a time and teardown, which waits for
 * the bit to clear, never destroys a mutex that a cancel still uses. */
std::mutex g_cancel_guard;

/* Waits in one-second sleeps while a cancel is in progress, then destroys
 * the connection's mutex (already unpublished). */
void retire_mutex(ArcServer *srvr, std::mutex *m)
{
    while ((ArcCS_Flags1Get(srvr) & ARC_FLAGS1_CANCEL_SENDING) != 0)
        sleep(1);
    delete m;
}

/* Unbinds, destroys and frees the stream; ARCCS_CONVERTER when destroying
 * fails. The caller holds the mutex. */
ArcCS drop_stream(ArcServer *srvr, ArcXDR *xdrs, bool created)
{
    ArcCS        rc = ARCCS_OKAY;
    ArcXportXDR *xp = xp_of(xdrs);
    ArcXPORTP_TermFunc(&xp->funcs);
    if (created && !ArcXPORTP_XDRDestroy(xdrs, srvr->os_clnt.cp))
        rc = ARCCS_CONVERTER;
    ArcXPORTP_XDRFree(xdrs);
    publish(srvr, nullptr, mutex_of(srvr));
    return rc;
}

/* Sets up the connection; the call is marked active already. */
ArcCS connect(ArcServer *srvr)
{
    ArcXDR *xdrs = ArcXPORTP_XDRAllocate();
    if (xdrs == nullptr)
        return ARCCS_MEMORY;
    std::mutex *m = new (std::nothrow) std::mutex;
    if (m == nullptr) {
        ArcXPORTP_XDRFree(xdrs);
        return ARCCS_MEMORY;
    }
    m->lock();
    publish(srvr, xdrs, m);

    ArcXportXDR *xp = xp_of(xdrs);
    ArcCS        rc = ARCCS_OKAY;
    bool         created = false;
    bool         connected = false;
    if (ArcCS_IsCancelled(srvr)) {
        rc = ARCCS_CANCEL;
    } else if (!ArcXPORTP_XDRCreate(xdrs, srvr->iconv_startup_hndl, srvr->os_clnt.cp,
                                    XPORT_NETWORK_CP)) {
        rc = ARCCS_CONVERTER;
    } else {
        created = true;
        rc = static_cast<ArcCS>(ArcXPORTP_InitFunc(&srvr->con_info, &xp->funcs, 0));
    }
    if (rc == ARCCS_OKAY) {
        /* Without the mutex, so that a cancel can break the connect. */
        m->unlock();
        void *com = nullptr;
        rc = xp->funcs.clnt_connect(&com, &srvr->con_info, srvr->msg_hndlr);
        m->lock();
        xp->com_pri = com;
        connected = rc == ARCCS_OKAY;
        if (ArcCS_IsCancelled(srvr)) {
            if (connected)
                xp->funcs.clnt_disconnect(com);
            rc = ARCCS_CANCEL;
        }
    }
    if (rc == ARCCS_OKAY) {
        m->unlock();
        return ARCCS_OKAY;
    }
    drop_stream(srvr, xdrs, created);
    publish(srvr, nullptr, nullptr);
    m->unlock();
    retire_mutex(srvr, m);
    return rc;
}

/* Closes the connection; the call's result after it. */
ArcCS disconnect(ArcServer *srvr, ArcCS rc)
{
    std::mutex *m = mutex_of(srvr);
    ArcXDR     *xdrs = stream_of(srvr);
    if (m == nullptr || xdrs == nullptr)
        return rc;
    m->lock();
    ArcXportXDR *xp = xp_of(xdrs);
    if (xp->funcs.clnt_disconnect != nullptr &&
        xp->funcs.clnt_disconnect(xp->com_pri) == ARCCS_OKAY && ArcCS_IsCancelled(srvr))
        rc = ARCCS_CANCEL;
    ArcCS drc = drop_stream(srvr, xdrs, true);
    if (rc == ARCCS_OKAY)
        rc = drc;
    publish(srvr, nullptr, nullptr);
    m->unlock();
    retire_mutex(srvr, m);
    return rc;
}

/* ---- the call ---------------------------------------------------------------------- */

/* The acknowledgement windows of a shape and whether its requests may be
 * compressed: responses the server sends before it waits for an XPORT_ACK,
 * and requests the client sends before it waits for one (more of them when
 * the requests are compressed). Uploads are never compressed here: their
 * data is compressed by its own type. */
struct Pace {
    uint32_t resp_ack;
    uint32_t req_ack;
    uint32_t req_ack_compressed;
    bool     compress;
};
const Pace paces[] = {
    {0, 0, 0, true},       /* single */
    {0, 0, 0, true},       /* stream */
    {0, 0, 0, true},       /* ids */
    {25, 0, 0, true},      /* document query */
    {2, 0, 0, true},       /* download */
    {2, 0, 0, true},       /* storage-manager data */
    {0, 2, 2, false},      /* upload */
    {2, 50, 2500, true},   /* bulk retrieval */
    {2, 50, 2500, true},   /* bulk print */
    {100, 50, 2500, true}, /* bulk search */
    {0, 0, 0, true},       /* unified logon */
};
static_assert(sizeof paces / sizeof paces[0] == XPORT_SHAPE_UNIFIED + 1, "a pace per shape");

struct Call {
    ArcServer              *srvr = nullptr;
    ArcXDR                 *xdrs = nullptr;
    ArcXportXDR            *xp = nullptr;
    const ArcXPortCallForm *form = nullptr; /* the code's call form (cs/xport/qelxportargs.h) */
    ArcXPortShape           shape = XPORT_SHAPE_SINGLE;
    const ArcXPortTake     *takes = nullptr; /* the form's, unless its special drops them */
    uint8_t                 ntakes = 0;
    ArcXPortRequest         req;
    ArcXPortResponse        resp;
    bool                    new_conn = false;
    bool                    close = false;
    bool                    cancelled = false;

    /* the slots the arguments fill */
    void              *record = nullptr; /* the caller's record, written by the results */
    void              *out = nullptr;
    void              *out2 = nullptr;
    char              *slot = nullptr; /* the response member of each streamed result */
    ArcXPortRecordCB   result_cb = nullptr;
    ArcXPortDataCB     data_cb = nullptr;
    ArcXPortSourceCB   source_cb = nullptr;
    ArcXPortHandleCB   handle_cb = nullptr;
    ArcXPortExchangeCB exch_cb = nullptr;
    ArcMigrServer     *migr = nullptr;
    ArcApplGroup      *group = nullptr; /* types the documents of responses */
    size_t             extra = 0;
    ArcDoc            *doc = nullptr;
    unsigned char     *comp = nullptr; /* the upload description's compression type */

    ArcDoc        *work_doc = nullptr;
    ArcXPortDecomp decomp;
    uint32_t       resp_count = 0;

    Call()
    {
        memset(&req, 0, sizeof req);
        memset(&resp, 0, sizeof resp);
        memset(&decomp, 0, sizeof decomp);
    }
};

void *load_ptr(const char *at)
{
    void *p;
    memcpy(&p, at, sizeof p);
    return p;
}

void store_ptr(char *at, const void *p)
{
    memcpy(at, &p, sizeof p);
}

ArcCS xfer_rc(const Call &c)
{
    return c.xdrs->pri.hndl_rc != ARCICONV_OKAY ? ARCCS_CONVERTER : ARCCS_CONNECT;
}

void begin_msg(Call &c)
{
    ArcXPORTP_XDRNewRecord(c.xdrs, c.xp->out_id + 1);
}

bool put_req(Call &c, ArcXPortRequest *r)
{
    c.xdrs->x_op = ARCXDR_OP_ENCODE;
    return ArcXPORTP_XDRRequest(c.xdrs, r, 0) != 0;
}

ArcCS send_single(Call &c, ArcXPortRequest *r)
{
    begin_msg(c);
    if (!put_req(c, r) || !ArcXPORTP_XDREndRecord(c.xdrs))
        return xfer_rc(c);
    return ARCCS_OKAY;
}

/* A request of the driver's own: acknowledgement or cancel. */
ArcCS send_control(Call &c, ArcXPortFunc func)
{
    ArcXPortRequest r;
    memset(&r, 0, sizeof r);
    r.arc_srvr = c.srvr;
    r.func = func;
    r.resp_buf_size = 0xFFFFFFFFu;
    return send_single(c, &r);
}

/* Releases what the last response decoded. The working document of a
 * query is the driver's and is kept. */
void clear_resp(Call &c, ArcXPortResponse *resp, ArcApplGroup *group)
{
    if (c.shape == XPORT_SHAPE_DOC_QUERY)
        resp->parms.doc_query.doc = nullptr;
    uint32_t f = static_cast<uint32_t>(resp->func);
    if (f <= XPORT_FUNC_MAX && f != XPORT_INSTALL && f != XPORT_INSTALL1) {
        if (f == XPORT_DOC_QUERY || f == XPORT_DOC_QUERY1 || f == XPORT_DOC_QUERY2)
            resp->parms.doc_query.appl_grp = group;
        ArcXDR_Free(ArcXPORTP_XDRResponse, resp);
    }
    memset(resp, 0, sizeof *resp);
}

bool decode_resp(Call &c, ArcXPortResponse *resp, bool first)
{
    if (first && !ArcXPORTP_XDRSkipRecord(c.xdrs))
        return false;
    c.xdrs->x_op = ARCXDR_OP_DECODE;
    return ArcXPORTP_XDRResponse(c.xdrs, resp, 0) != 0;
}

ArcCS cancel_exchange(Call &c)
{
    int   d = 0;
    ArcCS rc = ArcXPORTP_CancelRequest(c.srvr, c.group, &d);
    c.cancelled = true;
    if (d)
        c.close = true;
    return rc;
}

/* Reads the next response into c.resp. */
ArcCS read_resp(Call &c, bool first)
{
    if (ArcCS_IsCancelled(c.srvr)) {
        if (c.xp->funcs.cancel != nullptr)
            c.xp->funcs.cancel(c.xp->com_pri);
        return cancel_exchange(c);
    }
    clear_resp(c, &c.resp, c.group);
    if (c.shape == XPORT_SHAPE_DOC_QUERY) {
        if (ArcCS_DocAllocate(c.group, &c.work_doc, c.extra, ARC_DOC_ALLOC_METHOD_CREATE) !=
            ARCCS_OKAY)
            return ARCCS_MEMORY;
        c.resp.parms.doc_query.appl_grp = c.group;
        c.resp.parms.doc_query.doc = c.work_doc;
    }
    if (!decode_resp(c, &c.resp, first)) {
        if (ArcCS_IsCancelled(c.srvr)) {
            /* A cancel broke the transfer: the stream's state is unknown. */
            c.cancelled = true;
            c.close = true;
            return ARCCS_CANCEL;
        }
        if (c.new_conn)
            c.close = true;
        return xfer_rc(c);
    }
    if ((c.resp.flags & XPORT_RESP_FLAG_DISCONNECT) != 0)
        c.close = true;
    memcpy(c.srvr->srvr_msg, c.resp.srvr_msg, sizeof c.srvr->srvr_msg);
    c.srvr->srvr_msg[sizeof c.srvr->srvr_msg - 1] = 0;
    uint32_t f = static_cast<uint32_t>(c.resp.func);
    if (f > XPORT_FUNC_MAX || f == XPORT_ACK || f == XPORT_CANCEL || f == XPORT_INSTALL ||
        f == XPORT_INSTALL1)
        return ARCCS_FAILED;
    /* Results are read by the request's code: an answer of another code
     * holds other records in their places. */
    if (c.resp.func != c.req.func)
        return ARCCS_FAILED;
    return ARCCS_OKAY;
}

/* Reads the acknowledgement of a sequence. */
ArcCS read_ack(Call &c)
{
    ArcXPortResponse r;
    memset(&r, 0, sizeof r);
    bool  ok = decode_resp(c, &r, true);
    ArcCS rc =
        !ok ? xfer_rc(c) : (r.rc == ARCCS_OKAY && r.func == XPORT_ACK ? ARCCS_OKAY : ARCCS_FAILED);
    if (ok && (r.flags & XPORT_RESP_FLAG_DISCONNECT) != 0)
        c.close = true;
    clear_resp(c, &r, nullptr);
    return rc;
}

/* Besides success, a code may take the answer of one other result (a logon
 * that must change its password, a user refused for its password). */
bool accepted(const Call &c, ArcCS rc)
{
    return rc == ARCCS_OKAY || (c.form->also_taken != ARCCS_OKAY && rc == c.form->also_taken);
}

/* ---- taking results over (the take rows of the call form) ------------------------------ */

char *take_to(Call &c, const ArcXPortTake &t)
{
    switch (t.to) {
    case XPORT_TO_RECORD:
        return static_cast<char *>(c.record);
    case XPORT_TO_OUT:
        return static_cast<char *>(c.out);
    case XPORT_TO_OUT2:
        return static_cast<char *>(c.out2);
    case XPORT_TO_SERVER:
        return reinterpret_cast<char *>(c.srvr);
    case XPORT_TO_REQ:
        return static_cast<char *>(load_ptr(reinterpret_cast<char *>(&c.req.parms) + t.req));
    }
    return nullptr;
}

/* Walks the take rows over the response just read. */
void take_rows(Call &c)
{
    for (uint8_t i = 0; i < c.ntakes; ++i) {
        const ArcXPortTake &t = c.takes[i];
        char               *to = take_to(c, t);
        if (to == nullptr)
            continue; /* the caller gave no record or output for it */
        char *from = reinterpret_cast<char *>(&c.resp.parms) + t.from;
        switch (t.kind) {
        case XPORT_TAKE_COPY:
            memcpy(to + t.at, from, t.size);
            break;
        case XPORT_TAKE_DEREF: {
            const void *rec = load_ptr(from);
            if (rec != nullptr)
                memcpy(to + t.at, rec, t.size);
            break;
        }
        case XPORT_TAKE_HAND:
            store_ptr(to + t.at, load_ptr(from));
            store_ptr(from, nullptr);
            break;
        }
    }
}

/* ---- the specials of the call forms ---------------------------------------------------- */

/* The logon's security id and system record become the connection's. */
void take_login(Call &c, ArcCS)
{
    ArcServer         *s = c.srvr;
    ArcXPortRespLogin &l = c.resp.parms.login;
    if (l.sec_id != nullptr) {
        l.sec_id->usr_time_out = l.user.time_out;
        if (s->sec_id != nullptr)
            ArcXDR_Free(ArcXDR_ArcSecId, s->sec_id);
        free(s->sec_id);
        s->sec_id = l.sec_id;
        l.sec_id = nullptr;
    }
    if (l.system != nullptr) {
        if (s->system != nullptr)
            ArcXDR_Free(ArcXDR_ArcSystem, s->system);
        free(s->system);
        s->system = l.system;
        l.system = nullptr;
    }
}

/* A user added or changed: copied back on success only; the password
 * result (also on ARCCS_PERMISSIONS) stays inside its enumeration. */
void take_user(Call &c, ArcCS rc)
{
    ArcXPortRespRecord &r = c.resp.parms.user_add;
    if (rc == ARCCS_OKAY && r.user != nullptr && c.record != nullptr)
        *static_cast<ArcUser *>(c.record) = *r.user;
    if (c.out != nullptr)
        *static_cast<ArcPasswdRC *>(c.out) =
            r.passwd_rc >= ARC_PASSWD_OKAY && r.passwd_rc <= ARC_PASSWD_USEREXIT
                ? static_cast<ArcPasswdRC>(r.passwd_rc)
                : ARC_PASSWD_USEREXIT;
}

/* A group change answers the connection's new security-id text. */
void take_ids(Call &c, ArcCS)
{
    ArcXPortRespRecord &r = c.resp.parms.user_add;
    if (c.srvr->sec_id != nullptr) {
        free(c.srvr->sec_id->ids);
        c.srvr->sec_id->ids = r.ids;
        r.ids = nullptr;
    }
}

/* A document added answers its handle, which replaces the caller's; the old
 * handle's extra text is the caller's to lose. */
void take_handle(Call &c, ArcCS)
{
    ArcDocHandle *h = c.req.parms.doc_add.handle;
    if (h != nullptr) {
        free(h->extra_info);
        *h = c.resp.parms.doc_add.hndl;
        c.resp.parms.doc_add.hndl.extra_info = nullptr;
    }
}

/* The documents of a query's answers are typed by its group: no group, no
 * query. */
ArcCS need_group(Call &c)
{
    return c.group != nullptr ? ARCCS_OKAY : ARCCS_FAILED;
}

/* A note query with a result callback is answered by a stream of notes and
 * leaves the handle alone; without one, by one answer that marks the
 * handle with the notes type. */
ArcCS ann_stream(Call &c)
{
    if (c.result_cb != nullptr) {
        c.shape = XPORT_SHAPE_STREAM;
        c.takes = nullptr;
        c.ntakes = 0;
    }
    return ARCCS_OKAY;
}

/* The handlers of each special: after the arguments, and after the answer's
 * take rows. */
struct Special {
    ArcCS (*prep)(Call &c);
    void (*take)(Call &c, ArcCS rc);
};
const Special specials[] = {
    {nullptr, nullptr},     /* none */
    {nullptr, take_login},  /* login */
    {nullptr, take_user},   /* user */
    {nullptr, take_ids},    /* ids */
    {nullptr, take_handle}, /* handle */
    {need_group, nullptr},  /* need group */
    {ann_stream, nullptr},  /* note stream */
};
static_assert(sizeof specials / sizeof specials[0] == XPORT_SPECIAL_COUNT, "a handler per special");

/* Results of a single response (rc accepted). */
void take_single(Call &c, ArcCS rc)
{
    take_rows(c);
    void (*take)(Call &, ArcCS) = specials[c.form->special].take;
    if (take != nullptr)
        take(c, rc);
}

/* The letter of a downloaded block. */
ArcCompressType letter_of(const Call &c, unsigned char comp_type)
{
    if (comp_type == 0 && (c.form->flags & XPORT_FORM_LETTER0_AS_IS) != 0)
        return 'D';
    return comp_type;
}

/* ---- streams ------------------------------------------------------------------------ */

/* One response of a stream: 1 when it ends the stream, 0 when more follow
 * (counted for acknowledgements), 2 when more follow uncounted; negative
 * values are failures (-ArcCS). */
int on_stream(Call &c)
{
    switch (c.shape) {
    case XPORT_SHAPE_STREAM: {
        take_rows(c);
        void *rec = load_ptr(c.slot);
        if (rec == nullptr)
            return 1;
        if (c.form->migr != XPORT_NO_MEMBER)
            store_ptr(static_cast<char *>(rec) + c.form->migr, c.migr);
        if (c.result_cb == nullptr || c.result_cb(c.srvr->pri_cb, rec) == 0)
            store_ptr(c.slot, nullptr); /* the callback keeps it */
        return 0;
    }
    case XPORT_SHAPE_IDS: {
        int32_t id;
        memcpy(&id, c.slot, sizeof id);
        if (id == -1)
            return 1;
        if (c.result_cb != nullptr)
            c.result_cb(c.srvr->pri_cb, &id);
        return 0;
    }
    case XPORT_SHAPE_DOC_QUERY: {
        ArcDoc *d = c.resp.parms.doc_query.doc;
        if (d == nullptr)
            return 1;
        if ((c.form->flags & XPORT_FORM_NO_LOCATION) != 0)
            d->location = 0;
        ArcDoc *copy = d;
        ArcCS   rc = ArcCS_DocAllocate(c.group, &copy, c.extra, ARC_DOC_ALLOC_METHOD_DUPLICATE);
        if (rc != ARCCS_OKAY)
            return -static_cast<int>(rc);
        if (c.result_cb == nullptr || c.result_cb(c.srvr->pri_cb, copy) != 0)
            ArcCS_DocFree(c.group, copy);
        return 0;
    }
    case XPORT_SHAPE_DOWNLOAD: {
        ArcXPortRespData &d = c.resp.parms.doc_get;
        if (c.doc != nullptr && c.doc->handle != nullptr)
            c.doc->handle->annot = d.ann_type;
        take_rows(c);
        ArcCS rc = ArcXPORTP_DecompressData(&c.decomp, letter_of(c, d.comp_type), &d.buf, d.size,
                                            d.size == 0);
        if (rc != ARCCS_OKAY)
            return -static_cast<int>(rc);
        return d.size == 0 ? 1 : 0;
    }
    case XPORT_SHAPE_SM_DATA: {
        ArcXPortRespData &d = c.resp.parms.doc_get;
        if (d.size == 0)
            return 1;
        if (c.data_cb != nullptr && c.data_cb(c.srvr->pri_cb, d.buf, d.size) == 0)
            d.buf = nullptr;
        return 0;
    }
    case XPORT_SHAPE_BULK_SEARCH: {
        ArcXPortRespData &d = c.resp.parms.doc_get;
        if (d.id == -1)
            return 1;
        ArcXPortBulkHit hit = {0, 0, 0, d.id, d.found};
        if (c.result_cb != nullptr)
            c.result_cb(c.srvr->pri_cb, &hit);
        return 0;
    }
    case XPORT_SHAPE_BULK_PRINT:
        return 1;
    case XPORT_SHAPE_BULK: {
        ArcXPortRespData &d = c.resp.parms.doc_get;
        if (d.handle != 0 || d.size == 0) {
            /* A document's handle, or the end: the running document ends. */
            if (c.decomp.started) {
                char *none = nullptr;
                ArcCS rc = ArcXPORTP_DecompressData(&c.decomp, c.decomp.type, &none, 0, 1);
                memset(&c.decomp, 0, sizeof c.decomp);
                c.decomp.data_cb = c.data_cb;
                c.decomp.pri_cb = c.srvr->pri_cb;
                if (rc != ARCCS_OKAY)
                    return -static_cast<int>(rc);
            }
            if (d.handle == 0)
                return 1;
            ArcXPortBulkHit hit = {d.off, d.len, d.ann_type, d.id, 0};
            if (c.result_cb != nullptr)
                c.result_cb(c.srvr->pri_cb, &hit);
            c.resp_count = 0;
            return 2;
        }
        ArcCS rc =
            ArcXPORTP_DecompressData(&c.decomp, letter_of(c, d.comp_type), &d.buf, d.size, 0);
        return rc != ARCCS_OKAY ? -static_cast<int>(rc) : 0;
    }
    default:
        return 1;
    }
}

/* Reads the responses of the exchange. first: the first is positioned. */
ArcCS run_responses(Call &c, bool first)
{
    for (;;) {
        ArcCS rc = read_resp(c, first);
        first = false;
        if (rc != ARCCS_OKAY)
            return rc;
        rc = c.resp.rc;
        if (!accepted(c, rc))
            return rc;
        if (c.shape == XPORT_SHAPE_SINGLE || c.shape == XPORT_SHAPE_UPLOAD) {
            take_single(c, rc);
            return rc;
        }
        int r = on_stream(c);
        if (r < 0)
            return static_cast<ArcCS>(-r);
        if (r == 1)
            return rc;
        if (r == 0 && c.req.resp_ack != 0 && ++c.resp_count % c.req.resp_ack == 0) {
            ArcCS arc = send_control(c, XPORT_ACK);
            if (arc != ARCCS_OKAY)
                return arc;
            first = true;
        }
    }
}

/* ---- sequences ---------------------------------------------------------------------- */

struct Seq {
    uint32_t since = 0; /* requests since the last acknowledgement */
    bool     open = false;
};

ArcCS seq_put(Call &c, Seq &s, ArcXPortRequest *r, bool last)
{
    if (ArcCS_IsCancelled(c.srvr)) {
        c.cancelled = true;
        return ARCCS_CANCEL;
    }
    if (!s.open) {
        begin_msg(c);
        s.open = true;
    }
    if (!put_req(c, r))
        return xfer_rc(c);
    ++s.since;
    bool ack = !last && c.req.req_ack != 0 && s.since >= c.req.req_ack;
    if (ack || last) {
        if (!ArcXPORTP_XDREndRecord(c.xdrs))
            return xfer_rc(c);
        s.open = false;
    }
    if (ack) {
        s.since = 0;
        return read_ack(c);
    }
    return ARCCS_OKAY;
}

/* The three upload parameter structs open with the same members: the marker
 * (1 the description, 0 a data block), the block's length and the block; a
 * data request is written through that common head. */
static_assert(offsetof(ArcXPortReqDocAdd, doc) == offsetof(ArcXPortReqSM, obj) &&
                  offsetof(ArcXPortReqDocAdd, doc) == offsetof(ArcXPortReqSysLog, msg) &&
                  offsetof(ArcXPortReqDocAdd, buf_len) == offsetof(ArcXPortReqSM, buf_len) &&
                  offsetof(ArcXPortReqDocAdd, buf_len) == offsetof(ArcXPortReqSysLog, buf_len) &&
                  offsetof(ArcXPortReqDocAdd, buf) == offsetof(ArcXPortReqSM, buf) &&
                  offsetof(ArcXPortReqDocAdd, buf) == offsetof(ArcXPortReqSysLog, buf),
              "the upload parameters share their head");

/* The data request of an upload: a copy of the description without server
 * part, marked as data. */
void data_request(Call &c, ArcXPortRequest *d, char *buf, size_t len)
{
    *d = c.req;
    d->arc_srvr = nullptr;
    d->parms.doc_add.doc = 0;
    d->parms.doc_add.buf = buf;
    d->parms.doc_add.buf_len = static_cast<uint32_t>(len);
}

ArcCS run_upload(Call &c)
{
    char  *in = nullptr;
    size_t in_len = 0;
    int    in_free = 0;
    void  *pri_cb = c.srvr->pri_cb;
    if (c.source_cb != nullptr)
        in_free = c.source_cb(pri_cb, &in, &in_len);

    unsigned char  *type = c.comp;
    ArcCompressType data_type = ARC_COMP_NONE;
    if (*type == ARC_COMP_NOT_CHOSEN) {
        *type = ARC_COMP_LZW_12;
        data_type = ARC_COMP_LZW_12;
        if (c.source_cb != nullptr && !ArcCOMP_DoICompressWithSize(ARC_COMP_LZW_12, in_len)) {
            *type = ARC_COMP_NOT_CHOSEN;
            data_type = ARC_COMP_NONE;
        }
    }

    Seq   s;
    ArcCS rc = seq_put(c, s, &c.req, c.source_cb == nullptr);
    if (rc != ARCCS_OKAY || c.source_cb == nullptr) {
        if (in_free)
            free(in);
        return rc != ARCCS_OKAY ? rc : run_responses(c, true);
    }

    ArcCompressHandle h = nullptr;
    char             *out = nullptr;
    if (data_type != ARC_COMP_NONE) {
        out = static_cast<char *>(malloc(XPORT_DATA_BUF_SIZE));
        if (out == nullptr || ArcCOMP_CompressInit(ARC_COMP_NOT_CHOSEN, data_type, 0, 0, nullptr,
                                                   &h) != ARC_COMP_RC_OKAY) {
            free(out);
            if (in_free)
                free(in);
            return out == nullptr ? ARCCS_MEMORY : ARCCS_FAILED;
        }
    }
    ArcXPortRequest d;
    bool            ending = in_len == 0;
    while (rc == ARCCS_OKAY) {
        if (h == nullptr) {
            if (ending)
                break;
            if (in_len > UINT32_MAX) {
                /* A data request carries a 32-bit length: the block cannot
                 * go out whole, and the message it belongs to stays
                 * unfinished, so the connection goes too. */
                rc = ARCCS_FAILED;
                c.close = true;
                break;
            }
            data_request(c, &d, in, in_len);
            rc = seq_put(c, s, &d, false);
        } else {
            size_t    got = 0;
            ArcCompRC crc = ArcCOMP_CompressData(
                h, reinterpret_cast<unsigned char *>(in), ending ? 0 : in_len,
                reinterpret_cast<unsigned char *>(out), XPORT_DATA_BUF_SIZE, &got);
            if (crc == ARC_COMP_RC_OUTPUT_FULL) {
                data_request(c, &d, out, got);
                rc = seq_put(c, s, &d, false);
                continue;
            }
            if (crc == ARC_COMP_RC_FINISHED)
                break;
            if (crc != ARC_COMP_RC_NEED_INPUT || ending) {
                rc = ArcCS_ConvertCompRC(crc);
                if (rc == ARCCS_OKAY)
                    rc = ARCCS_FAILED;
                break;
            }
        }
        /* More input. */
        if (in_free)
            free(in);
        in = nullptr;
        in_len = 0;
        in_free = c.source_cb(pri_cb, &in, &in_len);
        ending = in_len == 0;
    }
    if (in_free)
        free(in);
    if (h != nullptr)
        ArcCOMP_CompressTerm(h);
    free(out);
    if (rc != ARCCS_OKAY)
        return rc;
    data_request(c, &d, nullptr, 0);
    rc = seq_put(c, s, &d, true);
    return rc != ARCCS_OKAY ? rc : run_responses(c, true);
}

ArcCS run_bulk(Call &c)
{
    Seq   s;
    ArcCS rc = seq_put(c, s, &c.req, false);
    if (rc != ARCCS_OKAY)
        return rc;
    ArcXPortRequest r;
    ArcApplGroup   *last_grp = nullptr;
    ArcAppl        *last_appl = nullptr;
    bool            app_too = c.shape != XPORT_SHAPE_BULK; /* print and search send it */
    for (;;) {
        ArcXPortBulkItem item = {nullptr, nullptr, nullptr, 0};
        if (c.handle_cb == nullptr || c.handle_cb(c.srvr->pri_cb, &item) != 0) {
            c.cancelled = true;
            return ARCCS_CANCEL;
        }
        r = c.req;
        r.arc_srvr = nullptr;
        ArcXPortReqBulk &b = r.parms.doc_bulk_process;
        b.call = 0;
        bool new_grp = item.appl_grp != nullptr &&
                       (last_grp == nullptr || last_grp->agid != item.appl_grp->agid);
        bool new_appl = app_too && item.appl != nullptr &&
                        (last_appl == nullptr || last_appl->aid != item.appl->aid);
        b.new_ag = (new_grp || new_appl) ? 1 : 0;
        b.appl_grp = item.appl_grp != nullptr ? item.appl_grp : last_grp;
        b.appl = b.new_ag ? item.appl : nullptr;
        b.doc = item.doc;
        b.id = item.id;
        if (b.new_ag) {
            last_grp = b.appl_grp;
            last_appl = item.appl;
        }
        c.group = last_grp;
        rc = seq_put(c, s, &r, item.doc == nullptr);
        if (rc != ARCCS_OKAY || item.doc == nullptr)
            break;
    }
    return rc != ARCCS_OKAY ? rc : run_responses(c, true);
}

ArcCS run_unified(Call &c)
{
    ArcCS rc = send_single(c, &c.req);
    bool  first = true;
    while (rc == ARCCS_OKAY) {
        rc = read_resp(c, first);
        first = false;
        if (rc != ARCCS_OKAY)
            break;
        rc = c.resp.rc;
        if (rc != ARCCS_OKAY)
            break;
        ArcXPortUnified &u = c.resp.parms.unified_login;
        if (u.data == 0) {
            if (c.out != nullptr)
                memcpy(c.out, u.userid, sizeof u.userid);
            break;
        }
        char  *next = nullptr;
        size_t next_len = 0;
        if (c.exch_cb == nullptr || c.exch_cb(c.srvr, u.buf, u.size, &next, &next_len) != 0) {
            rc = ARCCS_FAILED;
            break;
        }
        ArcXPortRequest r;
        memset(&r, 0, sizeof r);
        r.arc_srvr = c.srvr;
        r.func = XPORT_SERVER_UNIFIED_LOGIN;
        r.resp_buf_size = 0xFFFFFFFFu;
        r.parms.unified_login.data = 1;
        r.parms.unified_login.buf = next;
        r.parms.unified_login.size = static_cast<uint32_t>(next_len);
        rc = send_single(c, &r);
        free(next);
        first = true;
    }
    return rc;
}

/* ---- arguments (the argument rows of the call form) ------------------------------------- */

ArcDateType date_words(va_list &ap)
{
    uint32_t lo = va_arg(ap, uint32_t);
    uint32_t hi = va_arg(ap, uint32_t);
    return static_cast<ArcDateType>((static_cast<uint64_t>(hi) << 32) | lo);
}

/* An int into its member of 1, 2 or 4 bytes. */
void store_int(char *member, uint16_t size, int v)
{
    if (size == 1) {
        unsigned char b = static_cast<unsigned char>(v);
        memcpy(member, &b, 1);
    } else if (size == 2) {
        uint16_t h = static_cast<uint16_t>(v);
        memcpy(member, &h, 2);
    } else {
        int32_t w = v;
        memcpy(member, &w, 4);
    }
}

void fill_slot(Call &c, ArcXPortSlot slot, void *v, char *member)
{
    switch (slot) {
    case XPORT_SLOT_RECORD:
        c.record = v;
        break;
    case XPORT_SLOT_OUT:
        c.out = v;
        break;
    case XPORT_SLOT_OUT2:
        c.out2 = v;
        break;
    case XPORT_SLOT_MIGR:
        c.migr = static_cast<ArcMigrServer *>(v);
        break;
    case XPORT_SLOT_GROUP:
        c.group = static_cast<ArcApplGroup *>(v);
        break;
    case XPORT_SLOT_DOC:
        c.doc = static_cast<ArcDoc *>(v);
        break;
    case XPORT_SLOT_COMP:
        c.comp = reinterpret_cast<unsigned char *>(member);
        break;
    case XPORT_SLOT_RESULT:
        c.result_cb = reinterpret_cast<ArcXPortRecordCB>(v);
        break;
    case XPORT_SLOT_DATA:
        c.data_cb = reinterpret_cast<ArcXPortDataCB>(v);
        break;
    case XPORT_SLOT_SOURCE:
        c.source_cb = reinterpret_cast<ArcXPortSourceCB>(v);
        break;
    case XPORT_SLOT_HANDLE:
        c.handle_cb = reinterpret_cast<ArcXPortHandleCB>(v);
        break;
    case XPORT_SLOT_EXCHANGE:
        c.exch_cb = reinterpret_cast<ArcXPortExchangeCB>(v);
        break;
    case XPORT_SLOT_NONE:
    case XPORT_SLOT_EXTRA: /* taken as a size_t by its kind */
    case XPORT_SLOT_COUNT:
        break;
    }
}

/* Takes one variable argument as its row says. */
void take_arg(Call &c, const ArcXPortArg &a, va_list &ap)
{
    char *member =
        a.off != XPORT_NO_MEMBER ? reinterpret_cast<char *>(&c.req.parms) + a.off : nullptr;
    void *v = nullptr;
    switch (a.kind) {
    case XPORT_ARG_INT:
        store_int(member, a.size, va_arg(ap, int));
        break;
    case XPORT_ARG_U32: {
        uint32_t u = va_arg(ap, uint32_t);
        memcpy(member, &u, sizeof u);
        break;
    }
    case XPORT_ARG_DATE: {
        ArcDateType d = date_words(ap);
        memcpy(member, &d, sizeof d);
        break;
    }
    case XPORT_ARG_PTR:
        v = va_arg(ap, void *);
        if (member != nullptr)
            store_ptr(member, v);
        break;
    case XPORT_ARG_TEXT: {
        const char *t = va_arg(ap, const char *);
        strncpy(member, t != nullptr ? t : "", a.size - 1u); /* the request is zeroed */
        break;
    }
    case XPORT_ARG_SIZE:
        c.extra = va_arg(ap, size_t);
        break;
    case XPORT_ARG_ROWS: {
        uint32_t *rows = va_arg(ap, uint32_t *);
        v = rows;
        if (rows != nullptr) {
            if (member != nullptr)
                memcpy(member, rows, sizeof *rows); /* sent, then zeroed before the call */
            *rows = 0;
        }
        break;
    }
    case XPORT_ARG_CB: {
        v = va_arg(ap, void *);
        if (member != nullptr) {
            int32_t given = v != nullptr;
            memcpy(member, &given, sizeof given);
        }
        break;
    }
    case XPORT_ARG_MARK: {
        int32_t one = 1;
        memcpy(member, &one, sizeof one);
        break;
    }
    }
    fill_slot(c, a.slot, v, member);
}

/* Takes the arguments of func into the call by its call form: 0, or
 * ARCCS_FAILED for a code that is not sent (94, 98, above 121) or that its
 * special refuses. */
ArcCS take_args(Call &c, int func, va_list &ap)
{
    const ArcXPortCallForm *f = ArcXPORTP_CallForm(func);
    if (f == nullptr)
        return ARCCS_FAILED;
    c.form = f;
    c.shape = f->shape;
    c.takes = f->takes;
    c.ntakes = f->ntakes;
    if (f->slot != XPORT_NO_MEMBER)
        c.slot = reinterpret_cast<char *>(&c.resp.parms) + f->slot;
    if ((f->flags & XPORT_FORM_NO_SERVER) != 0)
        c.req.arc_srvr = nullptr;
    for (uint8_t i = 0; i < f->nargs; ++i)
        take_arg(c, f->args[i], ap);
    ArcCS (*prep)(Call &) = specials[f->special].prep;
    return prep != nullptr ? prep(c) : ARCCS_OKAY;
}

/* The wire code: the lower-level forms a server without the levels needs. */
int wire_func(const Call &c, int func)
{
    uint32_t f1 = ArcCS_Flags1Get(c.srvr);
    uint32_t f2 = ArcCS_Flags2Get(c.srvr);
    bool     l2114 = (f1 & ARC_FLAGS1_LEVEL_2114) != 0;
    if (func == XPORT_DOC_QUERY2 && (f2 & ARC_FLAGS2_LEVEL_22014) == 0)
        func = XPORT_DOC_QUERY1;
    if ((func == XPORT_DOC_QUERY2 || func == XPORT_DOC_QUERY1) && !l2114)
        func = XPORT_DOC_QUERY;
    if (func == XPORT_DOC_GET1 && !l2114)
        func = XPORT_DOC_GET;
    if (func == XPORT_DOC_LOAD1 && c.req.parms.doc_delete.doc_array == nullptr && !l2114)
        func = XPORT_DOC_LOAD;
    if (func == XPORT_FOLDER_QUERY1 && (f2 & ARC_FLAGS2_LEVEL_2219) == 0)
        func = XPORT_FOLDER_QUERY;
    return func;
}

/* The codes whose failure leaves a connection that must not be reused (a
 * refused version or logon) close it. */
bool closes_on_failure(const Call &c, ArcCS rc)
{
    return rc != ARCCS_OKAY && (c.form->flags & XPORT_FORM_CLOSE_ON_FAILURE) != 0 &&
           !accepted(c, rc);
}

ArcCS run_call(Call &c, int qel_func, va_list &ap)
{
    ArcServer *srvr = c.srvr;
    c.req.arc_srvr = srvr;
    c.req.resp_buf_size = 0xFFFFFFFFu;
    ArcCS rc = take_args(c, qel_func, ap);
    if (rc != ARCCS_OKAY)
        return rc;
    c.req.func = static_cast<ArcXPortFunc>(wire_func(c, qel_func));
    bool disc_mode = (ArcCS_Flags1Get(srvr) & ARC_FLAGS1_DISCONNECT) != 0;

    {
        std::mutex                 *m = mutex_of(srvr);
        std::lock_guard<std::mutex> g(*m);
        if (c.xp->funcs.flags != nullptr)
            c.xp->funcs.flags(c.xp->com_pri, ArcCS_Flags1Get(srvr), ArcCS_Flags2Get(srvr),
                              srvr->msg_hndlr);
    }
    const Pace &pace = paces[c.shape];
    bool        compress = pace.compress && (ArcCS_Flags1Get(srvr) & 0xC0000000u) == 0x40000000u;
    ArcXPORTP_XDRCompression(c.xdrs, compress);
    c.req.resp_ack = pace.resp_ack;
    c.req.req_ack = compress ? pace.req_ack_compressed : pace.req_ack;
    c.decomp.data_cb = c.data_cb;
    c.decomp.pri_cb = srvr->pri_cb;

    switch (c.shape) {
    case XPORT_SHAPE_UPLOAD:
        rc = run_upload(c);
        break;
    case XPORT_SHAPE_BULK:
    case XPORT_SHAPE_BULK_PRINT:
    case XPORT_SHAPE_BULK_SEARCH:
        rc = run_bulk(c);
        break;
    case XPORT_SHAPE_UNIFIED:
        rc = run_unified(c);
        break;
    default:
        rc = send_single(c, &c.req);
        if (rc == ARCCS_OKAY)
            rc = run_responses(c, true);
        else if (c.new_conn)
            c.close = true;
        break;
    }
    if ((rc == ARCCS_CONNECT || rc == ARCCS_CONVERTER) && c.new_conn)
        c.close = true;
    if (disc_mode || c.cancelled || closes_on_failure(c, rc))
        c.close = true;
    return rc;
}

} // namespace

/* ---- entry points --------------------------------------------------------------------- */

ArcCS ArcXPORTP_DecompressData(ArcXPortDecomp *d, ArcCompressType comp_type, char **block,
                               size_t len, int finish)
{
    if (!d->started && len > 0) {
        d->started = 1;
        d->type = comp_type;
        if (comp_type != ARC_COMP_NONE && comp_type != ARC_COMP_NOT_CHOSEN) {
            d->buf = static_cast<char *>(malloc(XPORT_DATA_BUF_SIZE));
            if (d->buf == nullptr)
                return ARCCS_MEMORY;
            ArcCompRC crc =
                ArcCOMP_CompressInit(comp_type, ARC_COMP_NOT_CHOSEN, 0, 0, nullptr, &d->hndl);
            if (crc != ARC_COMP_RC_OKAY)
                return ArcCS_ConvertCompRC(crc) == ARCCS_OKAY ? ARCCS_FAILED
                                                              : ArcCS_ConvertCompRC(crc);
        }
    }
    ArcCS rc = ARCCS_OKAY;
    if (d->hndl == nullptr) {
        /* Plain blocks go on as they are. */
        if (len > 0) {
            d->delivered = 1;
            if (d->data_cb != nullptr && d->data_cb(d->pri_cb, *block, len) == 0)
                *block = nullptr;
        }
    } else {
        bool ending = len == 0;
        for (;;) {
            size_t    got = 0;
            ArcCompRC crc = ArcCOMP_CompressData(d->hndl, reinterpret_cast<unsigned char *>(*block),
                                                 len, reinterpret_cast<unsigned char *>(d->buf),
                                                 XPORT_DATA_BUF_SIZE, &got);
            if (crc == ARC_COMP_RC_OUTPUT_FULL) {
                if (got == 0)
                    continue;
                d->delivered = 1;
                if (d->data_cb != nullptr && d->data_cb(d->pri_cb, d->buf, got) == 0) {
                    d->buf = static_cast<char *>(malloc(XPORT_DATA_BUF_SIZE));
                    if (d->buf == nullptr) {
                        rc = ARCCS_MEMORY;
                        break;
                    }
                }
                continue;
            }
            if (crc == ARC_COMP_RC_NEED_INPUT && !ending)
                break;
            if (crc == ARC_COMP_RC_FINISHED)
                break;
            rc = ArcCS_ConvertCompRC(crc);
            if (rc == ARCCS_OKAY)
                rc = ARCCS_FAILED;
            break;
        }
    }
    if (finish) {
        if (rc == ARCCS_OKAY && !d->delivered && d->data_cb != nullptr)
            d->data_cb(d->pri_cb, nullptr, 0);
        if (d->hndl != nullptr)
            ArcCOMP_CompressTerm(d->hndl);
        d->hndl = nullptr;
        free(d->buf);
        d->buf = nullptr;
    }
    return rc;
}

ArcCS ArcXPORTP_CancelRequest(ArcServer *srvr, ArcApplGroup *appl_grp, int *disconnect)
{
    Call c;
    c.srvr = srvr;
    c.xdrs = stream_of(srvr);
    if (c.xdrs == nullptr)
        return ARCCS_CONNECT;
    c.xp = xp_of(c.xdrs);
    ArcCS rc = send_control(c, XPORT_CANCEL);
    if (rc != ARCCS_OKAY)
        return rc;
    bool first = true;
    for (;;) {
        ArcXPortResponse r;
        memset(&r, 0, sizeof r);
        r.parms.doc_query.appl_grp = appl_grp;
        if (!decode_resp(c, &r, first)) {
            clear_resp(c, &r, appl_grp);
            return xfer_rc(c);
        }
        first = false;
        bool done = r.func == XPORT_CANCEL;
        if (done && (r.flags & XPORT_RESP_FLAG_DISCONNECT) != 0 && disconnect != nullptr)
            *disconnect = 1;
        clear_resp(c, &r, appl_grp);
        if (done)
            return ARCCS_CANCEL;
    }
}

void ArcXPORT_ClientCancel(ArcServer *srvr)
{
    if (srvr == nullptr)
        return;
    std::lock_guard<std::mutex> guard(g_cancel_guard);
    ArcCS_Flags1Set(srvr, ARC_FLAGS1_CANCEL_SENDING);
    std::mutex *m = mutex_of(srvr);
    if (m != nullptr) {
        std::lock_guard<std::mutex> g(*m);
        ArcXDR                     *xdrs = stream_of(srvr);
        if (xdrs != nullptr) {
            ArcXportXDR *xp = xp_of(xdrs);
            xdrs->x_cs = ARCXDR_CS_NONE;
            if (xp->funcs.cancel != nullptr)
                xp->funcs.cancel(xp->com_pri);
        }
    }
    ArcCS_Flags1Clear(srvr, ARC_FLAGS1_CANCEL_SENDING);
}

ArcCS ArcXPORT_ClientRequest(ArcServer *srvr, int qel_func, ...)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    /* The busy mark first, atomically: a second caller fails at once and
     * touches nothing of the running call (not even the server message). */
    int *active = &net(srvr).active;
    if (__atomic_exchange_n(active, 1, __ATOMIC_SEQ_CST) != 0)
        return ARCCS_IN_PROGRESS;
    srvr->srvr_msg[0] = 0;

    Call c;
    c.srvr = srvr;
    ArcCS rc = ARCCS_OKAY;
    if (stream_of(srvr) == nullptr) {
        rc = connect(srvr);
        c.new_conn = true;
    }
    if (rc == ARCCS_OKAY) {
        c.xdrs = stream_of(srvr);
        c.xp = xp_of(c.xdrs);
        va_list ap;
        va_start(ap, qel_func);
        rc = run_call(c, qel_func, ap);
        va_end(ap);
        clear_resp(c, &c.resp, c.group);
        if (c.work_doc != nullptr)
            ArcCS_DocFree(c.group, c.work_doc);
        if (c.decomp.hndl != nullptr)
            ArcCOMP_CompressTerm(c.decomp.hndl);
        free(c.decomp.buf);
        if (c.close)
            rc = disconnect(srvr, rc);
    }
    __atomic_store_n(active, 0, __ATOMIC_SEQ_CST);
    return rc;
}
