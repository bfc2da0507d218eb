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
#include "qelxportclnt.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mutex>

#include "cs/qelxport.h"

namespace
{

/* ---- connection fields, shared with ArcXPORT_ClientCancel ---------------------------- */

ArcConnectNetwork &net(ArcServer *s)
{
    // Picks the network member of the connection union, so srvr must hold a network connection;
    // for a local one the same bytes mean something else. The fields must start with active 0 and
    // both pointers null, as the settings code leaves them, because the driver reads a null stream
    // as "not connected yet".
    return s->con_info.u.net;
}

// The published stream, or null while there is no connection. The load is atomic because a cancel
// reads the field from another thread while the calling thread may be storing it.
ArcXDR *stream_of(ArcServer *s)
{
    return static_cast<ArcXDR *>(__atomic_load_n(&net(s).pri_clnt, __ATOMIC_SEQ_CST));
}

// The mutex that guards the stream against a cancel. It is read without any lock, since it is the
// lock; a null answer tells a cancel that there is nothing to break.
std::mutex *mutex_of(ArcServer *s)
{
    return static_cast<std::mutex *>(__atomic_load_n(&net(s).cancel_mutex, __ATOMIC_SEQ_CST));
}

// Stores both pointers, each atomically but not as a pair. Callers therefore hold the connection
// mutex around it: a cancel that already sees the new mutex has to wait for it before it looks at
// the stream.
void publish(ArcServer *s, ArcXDR *xdrs, std::mutex *m)
{
    __atomic_store_n(&net(s).pri_clnt, static_cast<void *>(xdrs), __ATOMIC_SEQ_CST);
    __atomic_store_n(&net(s).cancel_mutex, static_cast<void *>(m), __ATOMIC_SEQ_CST);
}

// The driver's private part of the stream: the transport's function table, its handle com_pri and
// the message number. It is reached through the stream, so it must not be used after the stream
// has been freed.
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
    // A cancel raises this bit before it loads the mutex pointer, so one that picked up the
    // pointer before it was unpublished is still seen here. The caller must have unlocked the
    // mutex first: the cancel may be blocked on it, and waiting with it held would never end.
    while ((ArcCS_Flags1Get(srvr) & ARC_FLAGS1_CANCEL_SENDING) != 0)
        sleep(1);
    delete m;
}

/* Unbinds, destroys and frees the stream; ARCCS_CONVERTER when destroying
 * fails. The caller holds the mutex. */
ArcCS drop_stream(ArcServer *srvr, ArcXDR *xdrs, bool created)
{
    // The order is fixed by where things live: the function table sits in the private part of the
    // stream, so it is unbound before the stream goes. A false created means the stream was
    // allocated but never set up, so the destroy step is left out.
    ArcCS        rc = ARCCS_OKAY;
    ArcXportXDR *xp = xp_of(xdrs);
    ArcXPORTP_TermFunc(&xp->funcs);
    if (created && !ArcXPORTP_XDRDestroy(xdrs, srvr->os_clnt.cp))
        rc = ARCCS_CONVERTER;
    ArcXPORTP_XDRFree(xdrs);
    // Takes the stream out of sight but leaves the mutex published, since the caller still holds
    // it and unpublishes it in a later step. Until this store the field names a freed stream,
    // which is why dropping needs the mutex: a cancel loads the stream only after locking.
    publish(srvr, nullptr, mutex_of(srvr));
    return rc;
}

/* Sets up the connection; the call is marked active already. */
ArcCS connect(ArcServer *srvr)
{
    // Builds the connection in stages: stream, mutex, conversion set-up, transport binding,
    // network connect. The flags created and connected record how far it got, so that the failure
    // path undoes just those stages. On success the stream and the mutex stay published for later
    // calls; on failure both are gone again.
    ArcXDR *xdrs = ArcXPORTP_XDRAllocate();
    if (xdrs == nullptr)
        return ARCCS_MEMORY;
    std::mutex *m = new (std::nothrow) std::mutex;
    if (m == nullptr) {
        ArcXPORTP_XDRFree(xdrs);
        return ARCCS_MEMORY;
    }
    // Locked before it is published, so a cancel that finds the mutex at once waits until the
    // stream is set up or the attempt has released the lock.
    m->lock();
    publish(srvr, xdrs, m);

    ArcXportXDR *xp = xp_of(xdrs);
    ArcCS        rc = ARCCS_OKAY;
    bool         created = false;
    bool         connected = false;
    // A cancel that came in before any network work ends the attempt here, with nothing but the
    // bare allocation to undo.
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
        // The handle goes into a local variable and is stored in the private part after the mutex
        // is held again, so a cancel does not read com_pri while it is being written.
        rc = xp->funcs.clnt_connect(&com, &srvr->con_info, srvr->msg_hndlr);
        m->lock();
        xp->com_pri = com;
        connected = rc == ARCCS_OKAY;
        // A cancel during the connect wins over either outcome. If the connect succeeded all the
        // same, the line is closed again first, as the failure path below frees the stream but
        // does not disconnect.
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
    // The result of dropping the stream is ignored on purpose: rc already holds the reason for the
    // failure, and a later ARCCS_CONVERTER would hide it.
    drop_stream(srvr, xdrs, created);
    // The mutex is unpublished while still held, then unlocked, then retired. After this store a
    // new cancel finds null, and retire_mutex waits for one that had already read the pointer.
    publish(srvr, nullptr, nullptr);
    m->unlock();
    retire_mutex(srvr, m);
    return rc;
}

/* Closes the connection; the call's result after it. */
ArcCS disconnect(ArcServer *srvr, ArcCS rc)
{
    // Closes the line, drops the stream and retires the mutex in the same order as a failed
    // connect. With nothing published the result passes through unchanged. The next request finds
    // a null stream and connects afresh.
    std::mutex *m = mutex_of(srvr);
    ArcXDR     *xdrs = stream_of(srvr);
    if (m == nullptr || xdrs == nullptr)
        return rc;
    m->lock();
    ArcXportXDR *xp = xp_of(xdrs);
    // When the transport closed properly but the session was cancelled meanwhile, the call counts
    // as cancelled, whatever rc was before.
    if (xp->funcs.clnt_disconnect != nullptr &&
        xp->funcs.clnt_disconnect(xp->com_pri) == ARCCS_OKAY && ArcCS_IsCancelled(srvr))
        rc = ARCCS_CANCEL;
    // A failure while destroying the stream is reported only for a call that had otherwise
    // succeeded: ARCCS_OKAY becomes ARCCS_CONVERTER, while ARCCS_FAILED stays ARCCS_FAILED.
    ArcCS drc = drop_stream(srvr, xdrs, true);
    if (rc == ARCCS_OKAY)
        rc = drc;
    publish(srvr, nullptr, nullptr);
    m->unlock();
    retire_mutex(srvr, m);
    return rc;
}

/* ---- the call ---------------------------------------------------------------------- */

enum Mode { M_SINGLE, M_STREAM, M_DOCQUERY, M_DOWNLOAD, M_SMDATA, M_UPLOAD, M_BULK, M_UNIFIED };

// The state of one request from argument reading to clean-up, kept on the stack of the entry
// point. take_args fills in the mode, the callbacks and the places for results; the exchange
// routines read them and set close and cancelled, which decide whether the connection outlives the
// call.
struct Call {
    ArcServer       *srvr = nullptr;
    ArcXDR          *xdrs = nullptr;
    ArcXportXDR     *xp = nullptr;
    // Results are sorted by this code, but the code on the wire is req.func, which wire_func may
    // have lowered for an older server. The two must not be mixed up.
    int              func = 0; /* the caller's code */
    Mode             mode = M_SINGLE;
    // Borrows the caller's records and texts through its pointers. Nothing in it is freed by the
    // driver, so the arguments must stay valid until the call returns.
    ArcXPortRequest  req;
    // Owns what the last decode allocated. A result that is to survive has to be moved out and its
    // field set to null, because clear_resp frees the rest.
    ArcXPortResponse resp;
    // Set when this call made the connection. A transfer failure then closes it again, whereas the
    // same failure on an older connection does not by itself set close.
    bool             new_conn = false;
    // A request to disconnect, gathered from several places during the call and acted on once at
    // its end, after the buffers of the call have been released.
    bool             close = false;
    bool             cancelled = false;

    // Untyped places for results. The code of the call decides the real type, so the casts in
    // take_single and on_stream have to match what take_args read for that code.
    void              *out = nullptr; /* pointer out */
    void              *out2 = nullptr;
    // Points at a field inside resp, not at a record. It stays valid across responses because
    // clear_resp zeroes resp in place, and after each decode it shows the new record, or null at
    // the end of the stream.
    void             **slot = nullptr; /* the response's record of a stream */
    ArcXPortRecordCB   result_cb = nullptr;
    ArcXPortDataCB     data_cb = nullptr;
    ArcXPortSourceCB   source_cb = nullptr;
    ArcXPortHandleCB   handle_cb = nullptr;
    ArcXPortExchangeCB exch_cb = nullptr;
    ArcMigrServer     *migr = nullptr;
    ArcApplGroup      *group = nullptr; /* types the documents of responses */
    // The driver's own document, into which the rows of a document query are decoded. It is handed
    // to ArcCS_DocAllocate before each response and freed once, at the end of the call.
    ArcDoc            *work_doc = nullptr;
    size_t             extra = 0;
    void              *record = nullptr; /* the caller's record, copied back */
    ArcDoc            *doc = nullptr;
    ArcDocHandle      *doc_hndl = nullptr;
    // Carries the decompression state from one data response to the next, since a compressed
    // object may be spread over many blocks.
    ArcXPortDecomp     decomp;
    // Counted responses so far; run_responses acknowledges when it reaches a multiple of the
    // window.
    uint32_t           resp_count = 0;

    Call()
    {
        // These three have no initialisers of their own. Zeroing them makes every argument that a
        // code does not set go out as null or 0, and lets clear_resp run on a response that was
        // never read.
        memset(&req, 0, sizeof req);
        memset(&resp, 0, sizeof resp);
        memset(&decomp, 0, sizeof decomp);
    }
};

ArcCS xfer_rc(const Call &c)
{
    // Tells the two causes of a broken transfer apart: if the stream's conversion handle recorded
    // an error, it was the text conversion, otherwise the connection. It is meaningful only right
    // after a stream call has failed.
    return c.xdrs->pri.hndl_rc != ARCICONV_OKAY ? ARCCS_CONVERTER : ARCCS_CONNECT;
}

void begin_msg(Call &c)
{
    // Opens a record under the number that follows out_id. Several requests can be written into
    // one record, so this is called once per record and not once per request.
    ArcXPORTP_XDRNewRecord(c.xdrs, c.xp->out_id + 1);
}

bool put_req(Call &c, ArcXPortRequest *r)
{
    // The same stream serves both directions, so the operation is set before every encode; it may
    // still stand at decode from the previous response.
    c.xdrs->x_op = ARCXDR_OP_ENCODE;
    return ArcXPORTP_XDRRequest(c.xdrs, r, 0) != 0;
}

ArcCS send_single(Call &c, ArcXPortRequest *r)
{
    // One request in a record of its own: open, encode, end. If the encode fails the record is not
    // ended, and the caller learns through xfer_rc whether conversion or connection was at fault.
    begin_msg(c);
    if (!put_req(c, r) || !ArcXPORTP_XDREndRecord(c.xdrs))
        return xfer_rc(c);
    return ARCCS_OKAY;
}

/* A request of the driver's own: acknowledgement or cancel. */
ArcCS send_control(Call &c, ArcXPortFunc func)
{
    // Uses a separate request, so that c.req keeps the code and the window sizes of the running
    // call. run_responses goes on reading both after it has sent an acknowledgement.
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
    // The pointer is cut before the free, so that the decoder's release does not reach work_doc.
    // The Call that ArcXPORTP_CancelRequest builds has mode M_SINGLE, so documents decoded there
    // are released like any other content.
    if (c.mode == M_DOCQUERY)
        resp->parms.doc_query.doc = nullptr;
    // The code comes from the wire and selects the union member to free. As an unsigned number a
    // negative code becomes very large and fails the range test, so an unknown answer is merely
    // zeroed and its bytes are not followed as pointers.
    uint32_t f = static_cast<uint32_t>(resp->func);
    if (f <= XPORT_FUNC_MAX && f != XPORT_INSTALL && f != XPORT_INSTALL1) {
        // A document's fields are laid out by its group, so the release needs the group just as
        // the decode did.
        if (f == XPORT_DOC_QUERY || f == XPORT_DOC_QUERY1 || f == XPORT_DOC_QUERY2)
            resp->parms.doc_query.appl_grp = group;
        ArcXDR_Free(ArcXPORTP_XDRResponse, resp);
    }
    // Leaves a blank response for the next decode and sets the stream slot to null, so an old
    // record cannot be taken for a new one.
    memset(resp, 0, sizeof *resp);
}

bool decode_resp(Call &c, ArcXPortResponse *resp, bool first)
{
    // Responses can share a record. The skip to the next record is made only when the caller says
    // that a new one begins: at the start of an exchange and after an acknowledgement.
    if (first && !ArcXPORTP_XDRSkipRecord(c.xdrs))
        return false;
    c.xdrs->x_op = ARCXDR_OP_DECODE;
    return ArcXPORTP_XDRResponse(c.xdrs, resp, 0) != 0;
}

ArcCS cancel_exchange(Call &c)
{
    int   d = 0;
    // Normally answers ARCCS_CANCEL, or a transfer error when the cancel could not be completed.
    // In both cases the call is marked cancelled, and run_call then closes the connection.
    ArcCS rc = ArcXPORTP_CancelRequest(c.srvr, c.group, &d);
    c.cancelled = true;
    if (d)
        c.close = true;
    return rc;
}

/* Reads the next response into c.resp. */
ArcCS read_resp(Call &c, bool first)
{
    // Tested before each read, so a long stream can be left between two responses. The transport
    // is told first, then the server is asked to stop and its remaining answers are drained.
    if (ArcCS_IsCancelled(c.srvr)) {
        if (c.xp->funcs.cancel != nullptr)
            c.xp->funcs.cancel(c.xp->com_pri);
        return cancel_exchange(c);
    }
    // Has to come before the decode, which would overwrite the pointers of the last response and
    // lose their memory. It also zeroes the group and document pointers, which is why they are set
    // again below for each row.
    clear_resp(c, &c.resp, c.group);
    if (c.mode == M_DOCQUERY) {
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
            // Closing is the only way on, because the next read could start in the middle of a
            // message.
            c.close = true;
            return ARCCS_CANCEL;
        }
        if (c.new_conn)
            c.close = true;
        return xfer_rc(c);
    }
    // The server may ask for a disconnect in any response, including one that carries a good
    // result. The wish is noted here and the result is still processed.
    if ((c.resp.flags & XPORT_RESP_FLAG_DISCONNECT) != 0)
        c.close = true;
    // Each response replaces the session's message, so after a stream the text of the last one
    // remains. The final byte is forced to zero because the field is copied as raw bytes and need
    // not arrive terminated.
    memcpy(c.srvr->srvr_msg, c.resp.srvr_msg, sizeof c.srvr->srvr_msg);
    c.srvr->srvr_msg[sizeof c.srvr->srvr_msg - 1] = 0;
    // The control codes and the codes above the maximum are refused here, before anyone reads a
    // union member on their account.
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
    // Decodes into a response of its own and leaves c.resp alone. Anything but a successful
    // XPORT_ACK ends the sequence with ARCCS_FAILED, so a more exact result that the server sends
    // at this point does not reach the caller.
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

bool accepted(const Call &c, ArcCS rc)
{
    // Some results other than ARCCS_OKAY still carry data. A login that demands a new password has
    // signed the user in, and a refused user add or update brings the password verdict. These go
    // on to take_single; other results return at once.
    return rc == ARCCS_OKAY || (c.func == XPORT_SERVER_LOGIN && rc == ARCCS_PASSWD_CHNG) ||
           ((c.func == XPORT_USER_ADD || c.func == XPORT_USER_UPDATE) && rc == ARCCS_PERMISSIONS);
}

/* ---- taking results over ------------------------------------------------------------ */

template <typename T>
void hand_out(Call &c, T **from)
{
    // Moves the record to the caller by clearing the response's pointer, so clear_resp no longer
    // frees it. Without a place to put it the pointer stays and the record is released with the
    // response. T comes from the response field, so the caller must have passed a matching T**.
    if (c.out != nullptr) {
        *static_cast<T **>(c.out) = *from;
        *from = nullptr;
    }
}

void copy_upd(char *userid, ArcDateType *date, const ArcXPortRespRecord &r)
{
    // The length is that of the response's field, so the caller's userid must be at least as
    // large.
    memcpy(userid, r.upd_userid, sizeof r.upd_userid);
    *date = r.upd_date;
}

void take_login(Call &c, ArcCS rc)
{
    // Moves the login answer into the session. Records that the session replaces are released
    // first, and the pointers taken over are cleared in the response so that they are not freed
    // with it.
    ArcServer         *s = c.srvr;
    ArcXPortRespLogin &l = c.resp.parms.login;
    (void)rc;
    if (c.record != nullptr)
        *static_cast<ArcUser *>(c.record) = l.user;
    s->msg_info = l.msg_info;
    if (l.sec_id != nullptr) {
        // The time-out arrives with the user record but is wanted in the security record, so it is
        // copied over before that record changes hands. If the server sends no security record,
        // the session keeps its old one.
        l.sec_id->usr_time_out = l.user.time_out;
        if (s->sec_id != nullptr)
            ArcXDR_Free(ArcXDR_ArcSecId, s->sec_id);
        // Two steps are needed: ArcXDR_Free releases what hangs on the record, and free then
        // releases the record itself. The system record below is replaced in the same way.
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
    s->os_srvr = l.os_srvr;
    s->support = l.support;
    memcpy(s->srvr_id, l.srvr_id, sizeof s->srvr_id);
    if (c.out != nullptr) {
        *static_cast<char **>(c.out) = l.migr_srvrs;
        // The list now belongs to the caller. If no place was given the pointer stays in the
        // response and is freed with it.
        l.migr_srvrs = nullptr;
    }
}

/* Results of a single response (rc accepted). */
void take_single(Call &c, ArcCS rc)
{
    // Most codes answer through this one union member. The document, annotation, storage and login
    // cases name their own member instead, and a new case has to pick the one its code is decoded
    // into.
    ArcXPortRespRecord &r = c.resp.parms.user_add;
    // Filters out calls without a record for just those codes whose cases below dereference
    // c.record untested. A code added to that group has to be added here as well.
    switch (c.func) {
    case XPORT_FOLDER_ADD:
    case XPORT_FOLDER_UPDATE:
    case XPORT_APPLGROUP_ADD:
    case XPORT_APPLGROUP_UPDATE:
    case XPORT_APPL_ADD:
    case XPORT_APPL_UPDATE:
    case XPORT_SNODE_ADD:
    case XPORT_SNODE_UPDATE:
    case XPORT_SSET_ADD:
    case XPORT_SSET_UPDATE:
    case XPORT_PRINTER_ADD:
    case XPORT_PRINTER_UPDATE:
    case XPORT_SYSTEM_UPDATE:
        if (c.record == nullptr)
            return; /* nothing to write the new id and updater into */
        break;
    default:
        break;
    }
    switch (c.func) {
    case XPORT_SERVER_LOGIN:
        take_login(c, rc);
        return;
    case XPORT_USER_ADD:
    case XPORT_USER_UPDATE:
        // The user record is copied back only on full success, while the password verdict is
        // handed over for ARCCS_PERMISSIONS too, since that is when the caller needs it.
        if (rc == ARCCS_OKAY && r.user != nullptr && c.record != nullptr)
            *static_cast<ArcUser *>(c.record) = *r.user;
        // The verdict is a number from the wire. One outside the enumeration is reported as
        // ARC_PASSWD_USEREXIT, so the caller's enum variable never receives an undefined value.
        if (c.out != nullptr)
            *static_cast<ArcPasswdRC *>(c.out) =
                r.passwd_rc >= ARC_PASSWD_OKAY && r.passwd_rc <= ARC_PASSWD_USEREXIT
                    ? static_cast<ArcPasswdRC>(r.passwd_rc)
                    : ARC_PASSWD_USEREXIT;
        return;
    case XPORT_GROUP_ADD:
    case XPORT_GROUP_UPDATE:
        if (r.group != nullptr && c.record != nullptr)
            *static_cast<ArcGroup *>(c.record) = *r.group;
        return;
    case XPORT_GROUP_DELETE:
    case XPORT_GROUP_ADD_USER:
    case XPORT_GROUP_DELETE_USER:
        // Changes to groups alter the ids the session acts under, so the server's new list
        // replaces the old one. Without a security record the list stays in the response and is
        // released there.
        if (c.srvr->sec_id != nullptr) {
            free(c.srvr->sec_id->ids);
            c.srvr->sec_id->ids = r.ids;
            r.ids = nullptr;
        }
        return;
    case XPORT_FOLDER_ADD:
        // The add codes set the new id and then fall through to the update case, because both
        // return the updater and the date. The same pattern repeats for groups, applications,
        // nodes, sets and printers.
        static_cast<ArcFolder *>(c.record)->fid = r.id;
        /* fall through */
    case XPORT_FOLDER_UPDATE: {
        ArcFolder *f = static_cast<ArcFolder *>(c.record);
        copy_upd(f->upd_userid, &f->upd_date, r);
        return;
    }
    case XPORT_APPLGROUP_ADD: {
        ArcApplGroup *g = static_cast<ArcApplGroup *>(c.record);
        g->agid = r.id;
        // The length is that of the caller's field. Besides the id, a new application group also
        // receives the name that the server made for it.
        memcpy(g->agid_name, r.agid_name, sizeof g->agid_name);
    }
        /* fall through */
    case XPORT_APPLGROUP_UPDATE: {
        ArcApplGroup *g = static_cast<ArcApplGroup *>(c.record);
        copy_upd(g->upd_userid, &g->upd_date, r);
        return;
    }
    case XPORT_APPL_ADD:
        static_cast<ArcAppl *>(c.record)->aid = r.id;
        /* fall through */
    case XPORT_APPL_UPDATE: {
        ArcAppl *a = static_cast<ArcAppl *>(c.record);
        copy_upd(a->upd_userid, &a->upd_date, r);
        return;
    }
    case XPORT_SNODE_ADD:
        static_cast<ArcStorageNode *>(c.record)->nid = r.nid;
        /* fall through */
    case XPORT_SNODE_UPDATE: {
        ArcStorageNode *n = static_cast<ArcStorageNode *>(c.record);
        copy_upd(n->upd_userid, &n->upd_date, r);
        return;
    }
    case XPORT_SSET_ADD:
        static_cast<ArcStorageSet *>(c.record)->sid = r.id;
        /* fall through */
    case XPORT_SSET_UPDATE: {
        ArcStorageSet *s = static_cast<ArcStorageSet *>(c.record);
        copy_upd(s->upd_userid, &s->upd_date, r);
        return;
    }
    case XPORT_PRINTER_ADD:
        static_cast<ArcPrinter *>(c.record)->pid = r.id;
        /* fall through */
    case XPORT_PRINTER_UPDATE: {
        ArcPrinter *p = static_cast<ArcPrinter *>(c.record);
        copy_upd(p->upd_userid, &p->upd_date, r);
        return;
    }
    case XPORT_SYSTEM_UPDATE: {
        ArcSystem *s = static_cast<ArcSystem *>(c.record);
        copy_upd(s->upd_userid, &s->upd_date, r);
        return;
    }
    case XPORT_FOLDER_GET_INFO:
        hand_out(c, &r.folder);
        return;
    case XPORT_APPLGROUP_GET_INFO:
        hand_out(c, &r.appl_grp);
        return;
    case XPORT_APPLGROUP_ID_GET_INFO:
        hand_out(c, &r.ag_id_info);
        return;
    case XPORT_APPL_ID_GET_INFO:
        hand_out(c, &r.appl_id_info);
        return;
    case XPORT_SSET_GET_INFO:
        hand_out(c, &r.sset);
        return;
    case XPORT_DOC_PRINTER_OPTIONS:
        hand_out(c, &c.resp.parms.doc_get.opts);
        return;
    case XPORT_RES_HANDLE_GET_INFO:
        hand_out(c, &r.hndl);
        return;
    case XPORT_SYSTEM_GET_INFO:
        hand_out(c, &r.system);
        return;
    case XPORT_RES_GET_ID:
    case XPORT_GET_CDID:
    case XPORT_STRING_LENGTH:
    case XPORT_USER_GROUP_GET_ID:
        if (c.out != nullptr)
            *static_cast<int32_t *>(c.out) = r.id;
        return;
    case XPORT_GET_LOAD_ID:
        // Copies the whole field, so the caller's buffer must be at least as large as load_id in
        // the response.
        if (c.out != nullptr)
            memcpy(c.out, r.load_id, sizeof r.load_id);
        return;
    case XPORT_SERVER_SUPPORT:
        c.srvr->support = r.support;
        return;
    case XPORT_DOC_LOAD:
    case XPORT_DOC_LOAD1: {
        ArcXPortRespDocAdd &d = c.resp.parms.doc_add;
        // The request still holds the caller's own segment and load records. The server's versions
        // are written back through those pointers, so no extra arguments are needed for them.
        if (c.req.parms.doc_delete.seg != nullptr)
            *c.req.parms.doc_delete.seg = d.seg;
        if (c.req.parms.doc_delete.load != nullptr)
            *c.req.parms.doc_delete.load = d.load;
        if (c.out != nullptr)
            *static_cast<uint32_t *>(c.out) = d.rows;
        return;
    }
    case XPORT_DOC_UNLOAD:
        if (c.out != nullptr)
            *static_cast<uint32_t *>(c.out) = c.resp.parms.doc_add.rows;
        return;
    case XPORT_DOC_ADD1:
    case XPORT_DOC_ADD2: {
        ArcDocHandle *h = c.req.parms.doc_add.handle;
        if (h != nullptr) {
            // The whole handle is overwritten, so its old text is freed first; it must therefore
            // be null or come from malloc. The new text moves to the caller, and the response's
            // pointer is cleared to prevent a second free.
            free(h->extra_info);
            *h = c.resp.parms.doc_add.hndl;
            c.resp.parms.doc_add.hndl.extra_info = nullptr;
        }
        return;
    }
    case XPORT_ANN_ADD: {
        ArcAnn          *a = c.req.parms.doc_delete.ann;
        ArcXPortRespAnn &s = c.resp.parms.ann_add;
        if (a != nullptr) {
            a->time_stamp = s.time;
            memcpy(a->table_name, s.table_name, sizeof a->table_name);
            a->doc_exp_date = s.doc_exp_date;
        }
        return;
    }
    case XPORT_ANN_QUERY:
        // Reached only by the form without a callback, which asks merely what annotations exist.
        // With a callback the call is a stream and on_stream delivers the annotations.
        if (c.doc_hndl != nullptr)
            c.doc_hndl->annot = c.resp.parms.ann_add.ann_type;
        return;
    case XPORT_SM_STORE:
        if (c.out != nullptr)
            *static_cast<uint32_t *>(c.out) = r.bytes_stored;
        return;
    case XPORT_SM_QUERY:
        if (c.out != nullptr)
            *static_cast<ArcDocLocation *>(c.out) = c.resp.parms.doc_get.location;
        // The server's text becomes the caller's property. If it is not wanted it stays in the
        // response and is freed there.
        if (c.out2 != nullptr) {
            *static_cast<char **>(c.out2) = c.resp.parms.doc_get.info;
            c.resp.parms.doc_get.info = nullptr;
        }
        return;
    default:
        return;
    }
}

/* ---- streams ------------------------------------------------------------------------ */

/* One response of a stream: 1 when it ends the stream, 0 when more follow
 * (counted for acknowledgements), 2 when more follow uncounted; negative
 * values are failures (-ArcCS). */
int on_stream(Call &c)
{
    // Each mode has its own sign for the end: a null record or document, an id of -1, or a block
    // of size 0. The ending response still passes through here, because a compressed object has to
    // be finished before the stream is left.
    switch (c.mode) {
    case M_STREAM: {
        if (c.func == XPORT_PRINTER_ID_QUERY) {
            // Printer ids are plain numbers, so there is no record to look at and c.slot is not
            // set for this code. The callback gets a pointer to a local variable and has to copy
            // the id.
            int32_t id = c.resp.parms.user_add.id;
            if (id == -1)
                return 1;
            if (c.result_cb != nullptr)
                c.result_cb(c.srvr->pri_cb, &id);
            return 0;
        }
        void *rec = *c.slot;
        // Done before the test for the end, so that the closing response can deliver a count as
        // well.
        if (c.func == XPORT_FOLDER_QUERY1 && c.out != nullptr)
            *static_cast<uint32_t *>(c.out) = c.resp.parms.user_add.remaining_folders;
        if (rec == nullptr)
            return 1;
        // Which server a record came from is known here and not taken from the response, so it is
        // stamped on before the callback sees the record.
        if (c.func == XPORT_FOLDER_QUERY || c.func == XPORT_FOLDER_QUERY1)
            static_cast<ArcFolder *>(rec)->migr_srvr = c.migr;
        if (c.func == XPORT_NAMED_QUERY_QUERY)
            static_cast<ArcNamedQuery *>(rec)->migr_srvr = c.migr;
        // A callback that answers nonzero leaves the record in the response, and the next
        // clear_resp frees it. Answering 0 makes the callback responsible for freeing it.
        if (c.result_cb == nullptr || c.result_cb(c.srvr->pri_cb, rec) == 0)
            *c.slot = nullptr; /* the callback keeps it */
        return 0;
    }
    case M_DOCQUERY: {
        ArcDoc *d = c.resp.parms.doc_query.doc;
        if (d == nullptr)
            return 1;
        if (c.func == XPORT_DOC_QUERY)
            d->location = 0;
        // The row was decoded into the working document, which the next response overwrites, so
        // the callback gets a duplicate. The variable goes in naming the source and comes back
        // naming the copy. A callback that answers nonzero has not kept the copy, and it is freed
        // here.
        ArcDoc *copy = d;
        ArcCS   rc = ArcCS_DocAllocate(c.group, &copy, c.extra, ARC_DOC_ALLOC_METHOD_DUPLICATE);
        if (rc != ARCCS_OKAY)
            return -static_cast<int>(rc);
        if (c.result_cb == nullptr || c.result_cb(c.srvr->pri_cb, copy) != 0)
            ArcCS_DocFree(c.group, copy);
        return 0;
    }
    case M_DOWNLOAD: {
        ArcXPortRespData &d = c.resp.parms.doc_get;
        if (c.doc != nullptr) {
            // The annotation state and the location travel with the data blocks and are written to
            // the caller's document each time, so the last block's values stand.
            if (c.doc->handle != nullptr)
                c.doc->handle->annot = d.ann_type;
            if (c.func == XPORT_DOC_GET1)
                c.doc->location = d.location;
        }
        // A file answer that names no compression type is handled as type 'D'. The letter counts
        // only on the first block that holds data, because ArcXPORTP_DecompressData fixes the type
        // there.
        ArcCompressType letter = c.func == XPORT_FILE_GET && d.comp_type == 0 ? 'D' : d.comp_type;
        // The address of the buffer pointer is passed so that a callback which keeps the block can
        // have it cleared in the response. The empty last block goes in with finish set, which
        // flushes and releases the decompressor.
        ArcCS rc = ArcXPORTP_DecompressData(&c.decomp, letter, &d.buf, d.size, d.size == 0);
        if (rc != ARCCS_OKAY)
            return -static_cast<int>(rc);
        return d.size == 0 ? 1 : 0;
    }
    case M_SMDATA: {
        ArcXPortRespData &d = c.resp.parms.doc_get;
        if (d.size == 0)
            return 1;
        // Storage data goes out exactly as received, with no decompression. A callback that
        // answers 0 keeps the buffer; otherwise it is freed with the response.
        if (c.data_cb != nullptr && c.data_cb(c.srvr->pri_cb, d.buf, d.size) == 0)
            d.buf = nullptr;
        return 0;
    }
    case M_BULK: {
        ArcXPortRespData &d = c.resp.parms.doc_get;
        if (c.func == XPORT_DOC_BULK_SEARCH) {
            if (d.id == -1)
                return 1;
            // A search reports an id and whether the text was found. The record lives on the
            // stack, so the callback must not hold on to its address.
            ArcXPortBulkHit hit = {0, 0, 0, d.id, d.found};
            if (c.result_cb != nullptr)
                c.result_cb(c.srvr->pri_cb, &hit);
            return 0;
        }
        if (c.func == XPORT_DOC_BULK_PRINT)
            return 1;
        // The server sends a handle, the blocks of that document, the next handle and so on, and
        // at last an empty block without a handle. No end mark follows a document: the next
        // handle, or the end of the stream, closes it.
        if (d.handle != 0 || d.size == 0) {
            /* A document's handle, or the end: the running document ends. */
            if (c.decomp.started) {
                char *none = nullptr;
                ArcCS rc = ArcXPORTP_DecompressData(&c.decomp, c.decomp.type, &none, 0, 1);
                // The finishing call has released buffer and codec, so zeroing loses nothing. The
                // callback and its context are wiped with the rest and must be set again, or the
                // next document's data would go nowhere.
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
            // Acknowledgements count the blocks within one document, and a handle itself is not
            // counted. With a window of 2, the series handle, block, handle, block, block is
            // acknowledged once, after the last block.
            c.resp_count = 0;
            return 2;
        }
        ArcCompressType letter = c.func == XPORT_DOC_BULK_PROCESS1 ? d.comp_type : 'D';
        ArcCS           rc = ArcXPORTP_DecompressData(&c.decomp, letter, &d.buf, d.size, 0);
        return rc != ARCCS_OKAY ? -static_cast<int>(rc) : 0;
    }
    default:
        return 1;
    }
}

/* Reads the responses of the exchange. first: the first is positioned. */
ArcCS run_responses(Call &c, bool first)
{
    // Reads until the end, a failure or a cancel. Single calls and uploads return after one
    // response. For streams, on_stream does the work and says whether another response is due.
    for (;;) {
        ArcCS rc = read_resp(c, first);
        first = false;
        if (rc != ARCCS_OKAY)
            return rc;
        // From here on rc is the server's own verdict; up to now it only said whether a response
        // could be read.
        rc = c.resp.rc;
        if (!accepted(c, rc))
            return rc;
        if (c.mode == M_SINGLE || c.mode == M_UPLOAD) {
            take_single(c, rc);
            return rc;
        }
        int r = on_stream(c);
        if (r < 0)
            return static_cast<ArcCS>(-r);
        if (r == 1)
            return rc;
        // With a window of 25 the 25th, 50th and 75th rows are acknowledged. The count moves only
        // for responses answered with 0, so the closing one and the bulk handles do not shift it.
        // The server starts a new record after an acknowledgement, hence first is set again.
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
    // The description of the call counts as a request too, so the first acknowledgement of an
    // upload comes one data block sooner than the later ones.
    uint32_t since = 0; /* requests since the last acknowledgement */
    // True while a record has been started but not ended; the next request is then appended to it.
    bool     open = false;
};

ArcCS seq_put(Call &c, Seq &s, ArcXPortRequest *r, bool last)
{
    // A cancel leaves a half-written message behind, so no cancel exchange is tried. Marking the
    // call cancelled makes run_call close the connection instead.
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
    // With a window of 2 the description and the first block share a record and are acknowledged,
    // then blocks two and three, and so on. The last request ends its record without waiting,
    // because the real response follows and run_responses reads it.
    bool ack = !last && c.req.req_ack != 0 && s.since >= c.req.req_ack;
    if (ack || last) {
        if (!ArcXPORTP_XDREndRecord(c.xdrs))
            return xfer_rc(c);
        s.open = false;
    }
    if (ack) {
        s.since = 0;
        // The counter is reset before the wait. The server's acknowledgement has to be read here,
        // or it would later be taken for the response of the call.
        return read_ack(c);
    }
    return ARCCS_OKAY;
}

/* The data request of an upload: a copy of the description without server
 * part, marked as data. */
void data_request(Call &c, ArcXPortRequest *d, char *buf, size_t len)
{
    *d = c.req;
    // The server part has already gone out with the description and is left off the data requests.
    // The copy is shallow, so group and node pointers are shared with c.req.
    d->arc_srvr = nullptr;
    switch (c.func) {
    case XPORT_SM_STORE:
        // The marker that take_args set to 1 for the description is 0 for data. The syslog and
        // document forms have markers of their own that work the same way.
        d->parms.sm_store.obj = 0;
        d->parms.sm_store.buf = buf;
        d->parms.sm_store.buf_len = static_cast<uint32_t>(len);
        break;
    case XPORT_SYSLOG_ADD:
        d->parms.syslog_add.msg = 0;
        d->parms.syslog_add.buf = buf;
        d->parms.syslog_add.buf_len = static_cast<uint32_t>(len);
        break;
    default:
        d->parms.doc_add.doc = 0;
        d->parms.doc_add.buf = buf;
        d->parms.doc_add.buf_len = static_cast<uint32_t>(len);
        break;
    }
}

unsigned char *desc_type(Call &c)
{
    // Answers a pointer into the request itself, because run_upload may have to change the
    // announced type before the description is sent.
    switch (c.func) {
    case XPORT_SM_STORE:
        return &c.req.parms.sm_store.comp_type;
    case XPORT_SYSLOG_ADD:
        return &c.req.parms.syslog_add.comp_type;
    default:
        return &c.req.parms.doc_add.comp_type;
    }
}

ArcCS run_upload(Call &c)
{
    // The first block is fetched before anything is sent: its length helps to decide whether to
    // compress, and that decision has to be announced in the description.
    char  *in = nullptr;
    size_t in_len = 0;
    int    in_free = 0;
    void  *pri_cb = c.srvr->pri_cb;
    if (c.source_cb != nullptr)
        in_free = c.source_cb(pri_cb, &in, &in_len);

    unsigned char  *type = desc_type(c);
    ArcCompressType data_type = ARC_COMP_NONE;
    // Only a caller that left the type open has its data compressed here. With a type given, the
    // data is taken to be in that form already and is passed on as it is, so data_type stays at
    // ARC_COMP_NONE.
    if (*type == ARC_COMP_NOT_CHOSEN) {
        *type = ARC_COMP_LZW_12;
        data_type = ARC_COMP_LZW_12;
        // The decision rests on the first block alone. If its size is not worth compressing, the
        // announcement is taken back and all the data goes out plain, later blocks included.
        if (c.source_cb != nullptr && !ArcCOMP_DoICompressWithSize(ARC_COMP_LZW_12, in_len)) {
            *type = ARC_COMP_NOT_CHOSEN;
            data_type = ARC_COMP_NONE;
        }
    }

    Seq   s;
    // Without a source the description is the whole message and is marked as the last request.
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
    // An empty block is the source's sign that there is no more. An object without any data skips
    // the plain branch and goes straight to the closing request.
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
            // Never marked as the last: whether more follows is not known until the source has
            // been asked again, so a separate empty request closes the sequence.
            rc = seq_put(c, s, &d, false);
        } else {
            // The compressor is called with the same block until it asks for more input, and each
            // full output buffer becomes one data request. Once the source has ended, it is called
            // with length 0 until it reports that it has finished.
            size_t    got = 0;
            ArcCompRC crc = ArcCOMP_CompressData(
                h, reinterpret_cast<unsigned char *>(in), ending ? 0 : in_len,
                reinterpret_cast<unsigned char *>(out), XPORT_DATA_BUF_SIZE, &got);
            if (crc == ARC_COMP_RC_OUTPUT_FULL) {
                data_request(c, &d, out, got);
                rc = seq_put(c, s, &d, false);
                // Goes round without fetching new input, because the current block has not been
                // used up yet.
                continue;
            }
            if (crc == ARC_COMP_RC_FINISHED)
                break;
            if (crc != ARC_COMP_RC_NEED_INPUT || ending) {
                rc = ArcCS_ConvertCompRC(crc);
                // A code of 0 would convert to success, but at this point it means neither
                // progress nor the end. It is turned into a failure so that a cut object is not
                // reported as stored.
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
        // The answer says for this block alone whether the driver has to free it, so the flag is
        // renewed with the pointer. A source may thus mix buffers of its own with allocated ones.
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
    // The empty data request tells the server that the object is complete. It ends the record and
    // is followed by the response.
    data_request(c, &d, nullptr, 0);
    rc = seq_put(c, s, &d, true);
    return rc != ARCCS_OKAY ? rc : run_responses(c, true);
}

ArcCS run_bulk(Call &c)
{
    // Sends the description, then one request for each document that the callback names. An item
    // without a document closes the list. Responses are read only after the whole list has gone
    // out; until then just acknowledgements come back.
    Seq   s;
    ArcCS rc = seq_put(c, s, &c.req, false);
    if (rc != ARCCS_OKAY)
        return rc;
    ArcXPortRequest r;
    ArcApplGroup   *last_grp = nullptr;
    ArcAppl        *last_appl = nullptr;
    bool            app_too = c.func == XPORT_DOC_BULK_PRINT || c.func == XPORT_DOC_BULK_SEARCH;
    for (;;) {
        ArcXPortBulkItem item = {nullptr, nullptr, nullptr, 0};
        if (c.handle_cb == nullptr || c.handle_cb(c.srvr->pri_cb, &item) != 0) {
            // The server is still waiting for the rest of the list, so breaking off means giving
            // up the connection; the cancelled mark brings that about.
            c.cancelled = true;
            return ARCCS_CANCEL;
        }
        r = c.req;
        r.arc_srvr = nullptr;
        ArcXPortReqBulk &b = r.parms.doc_bulk_process;
        b.call = 0;
        // Group definitions are sent only when they change, judged by agid and not by address.
        // Documents of the groups 5, 5, 7 set new_ag to 1, 0, 1.
        bool new_grp = item.appl_grp != nullptr &&
                       (last_grp == nullptr || last_grp->agid != item.appl_grp->agid);
        // The application matters for printing and searching only. There a new application within
        // the same group also causes the definitions to be sent again.
        bool new_appl = app_too && item.appl != nullptr &&
                        (last_appl == nullptr || last_appl->aid != item.appl->aid);
        b.new_ag = (new_grp || new_appl) ? 1 : 0;
        // An item may leave the group out and then belongs to the previous one. These pointers are
        // kept across callbacks and used again for the responses, so the caller's groups must live
        // until the call has ended.
        b.appl_grp = item.appl_grp != nullptr ? item.appl_grp : last_grp;
        b.appl = b.new_ag ? item.appl : nullptr;
        b.doc = item.doc;
        b.id = item.id;
        if (b.new_ag) {
            last_grp = b.appl_grp;
            last_appl = item.appl;
        }
        c.group = last_grp;
        // The item without a document is sent as well: it is the last request and ends the record.
        rc = seq_put(c, s, &r, item.doc == nullptr);
        if (rc != ARCCS_OKAY || item.doc == nullptr)
            break;
    }
    return rc != ARCCS_OKAY ? rc : run_responses(c, true);
}

ArcCS run_unified(Call &c)
{
    // A dialogue instead of a stream: each response either ends the login or brings a token, which
    // the callback turns into the next request.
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
        // A response without a token ends the exchange. The user id that the server settled on is
        // copied in full, so the caller's buffer must be as large as that field.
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
        // Built from scratch: later rounds carry the token and nothing of the first request's
        // arguments. The code has to stay the same, because read_resp compares the answers with
        // c.req.func.
        ArcXPortRequest r;
        memset(&r, 0, sizeof r);
        r.arc_srvr = c.srvr;
        r.func = XPORT_SERVER_UNIFIED_LOGIN;
        r.resp_buf_size = 0xFFFFFFFFu;
        r.parms.unified_login.data = 1;
        r.parms.unified_login.buf = next;
        r.parms.unified_login.size = static_cast<uint32_t>(next_len);
        rc = send_single(c, &r);
        // The callback's token is freed once it has been encoded, so it must come from malloc or
        // be null.
        free(next);
        first = true;
    }
    return rc;
}

/* ---- arguments by code -------------------------------------------------------------- */

ArcDateType date_words(va_list &ap)
{
    // A 64-bit date travels as two 32-bit arguments, low word first: 1 and 2 give 0x200000001.
    // They are read in separate statements because the order of evaluation within one expression
    // is not fixed. The list is taken by reference so that the caller's position moves on too.
    uint32_t lo = va_arg(ap, uint32_t);
    uint32_t hi = va_arg(ap, uint32_t);
    return static_cast<ArcDateType>((static_cast<uint64_t>(hi) << 32) | lo);
}

// Short forms that read from the variable named ap in the surrounding function. The type asked for
// must be the one passed after promotion, which is why small types are read as int and then cast.
// Callbacks are passed as void pointers.
#define ARG(T) va_arg(ap, T)
#define IARG() va_arg(ap, int)
#define UARG() va_arg(ap, uint32_t)
#define SARG() va_arg(ap, char *)
#define CB(T) reinterpret_cast<T>(va_arg(ap, void *))

/* Takes the arguments of func into the call: 0, or ARCCS_FAILED for a code
 * that is not sent. */
ArcCS take_args(Call &c, int func, va_list &ap)
{
    // The order of the reads below is the calling convention of each code. A variadic call is not
    // checked by the compiler, so a change here must be made at the callers too. Reading sets up
    // the request as well as the mode, callbacks and result places of the call.
    ArcXPortRequestParms &p = c.req.parms;
    switch (func) {
    case XPORT_VERSION:
        p.version.version = IARG();
        // Clears the server part that run_call had put in, so the version request goes out without
        // it.
        c.req.arc_srvr = nullptr;
        break;
    case XPORT_ACK:
    case XPORT_CANCEL:
    case XPORT_SERVER_LOGOFF:
    case XPORT_SERVER_DISCONNECT:
    case XPORT_SERVER_SUPPORT:
    case XPORT_GET_CDID:
    case XPORT_SYSTEM_GET_INFO:
        if (func == XPORT_GET_CDID || func == XPORT_SYSTEM_GET_INFO)
            c.out = ARG(void *);
        break;
    case XPORT_SERVER_LOGIN: {
        const char *u = SARG();
        const char *pw = SARG();
        // The request was zeroed beforehand, so copying at most one byte less than the field keeps
        // the text terminated. Longer texts are cut, and null becomes an empty text.
        strncpy(p.login.userid, u != nullptr ? u : "", sizeof p.login.userid - 1);
        strncpy(p.login.passwd, pw != nullptr ? pw : "", sizeof p.login.passwd - 1);
        c.record = ARG(ArcUser *);
        c.out = ARG(char **);
        break;
    }
    case XPORT_USER_ADD:
        p.user_add.user = ARG(ArcUser *);
        // Sent and written back through the same pointer: the caller's record is the input and
        // also receives the server's version.
        c.record = p.user_add.user;
        c.out = ARG(ArcPasswdRC *);
        break;
    case XPORT_USER_DELETE:
        p.user_add.user = ARG(ArcUser *);
        break;
    case XPORT_USER_UPDATE: {
        p.user_update.user = ARG(ArcUser *);
        c.record = p.user_update.user;
        const char *pw = SARG();
        strncpy(p.user_update.passwd, pw != nullptr ? pw : "", sizeof p.user_update.passwd - 1);
        p.user_update.new_pass = IARG();
        c.out = ARG(ArcPasswdRC *);
        break;
    }
    case XPORT_USER_QUERY:
    case XPORT_GROUP_QUERY:
        p.user_query.usr = SARG();
        p.user_query.grp = SARG();
        p.user_query.agid = IARG();
        p.user_query.fid = IARG();
        c.result_cb = CB(ArcXPortRecordCB);
        c.mode = M_STREAM;
        // The mode and the slot belong together: a record stream needs to know which field of the
        // response will hold its record, and the address is taken here, before anything has been
        // decoded.
        c.slot = func == XPORT_USER_QUERY ? reinterpret_cast<void **>(&c.resp.parms.user_add.user)
                                          : reinterpret_cast<void **>(&c.resp.parms.user_add.group);
        break;
    case XPORT_GROUP_ADD:
    case XPORT_GROUP_DELETE:
    case XPORT_GROUP_UPDATE:
        p.group_add.group = ARG(ArcGroup *);
        c.record = p.group_add.group;
        // The update has one argument more than the add and the delete. Reading it for the other
        // two would take a value that was never passed.
        if (func == XPORT_GROUP_UPDATE)
            p.group_add.prev_owner_id = IARG();
        break;
    case XPORT_GROUP_ADD_USER:
    case XPORT_GROUP_DELETE_USER:
        p.group_add.group = ARG(ArcGroup *);
        p.group_add.user = ARG(ArcUser *);
        break;
    case XPORT_FOLDER_ADD:
    case XPORT_FOLDER_UPDATE:
        p.folder_add.folder = ARG(ArcFolder *);
        c.record = p.folder_add.folder;
        break;
    case XPORT_FOLDER_DELETE:
        p.folder_query.fid = IARG();
        break;
    case XPORT_FOLDER_QUERY:
    case XPORT_FOLDER_QUERY1:
        c.migr = ARG(ArcMigrServer *);
        p.folder_query.ids = SARG();
        p.folder_query.app_grp = SARG();
        p.folder_query.fold = SARG();
        p.folder_query.query_type = static_cast<ArcFolderQueryType>(IARG());
        c.out = ARG(uint32_t *);
        c.result_cb = CB(ArcXPortRecordCB);
        c.mode = M_STREAM;
        c.slot = reinterpret_cast<void **>(&c.resp.parms.user_add.folder);
        break;
    case XPORT_FOLDER_GET_INFO:
        p.folder_query.fid = IARG();
        p.folder_query.ids = SARG();
        c.out = ARG(void *);
        break;
    case XPORT_FOLDER_ID_ADD:
    case XPORT_FOLDER_ID_UPDATE:
        p.folder_add.folder = ARG(ArcFolder *);
        p.folder_add.id = IARG();
        break;
    case XPORT_FOLDER_ID_DELETE:
        p.folder_query.fid = IARG();
        p.folder_query.id = IARG();
        break;
    case XPORT_FOLDER_ID_QUERY:
        p.folder_query.fid = IARG();
        c.result_cb = CB(ArcXPortRecordCB);
        c.mode = M_STREAM;
        c.slot = reinterpret_cast<void **>(&c.resp.parms.user_add.fold_id_info);
        break;
    case XPORT_FOLDER_APPLGROUP_ADD:
    case XPORT_FOLDER_APPLGROUP_DELETE:
    case XPORT_FOLDER_APPLGROUP_UPDATE:
        p.folder_query.fid = IARG();
        p.folder_query.agid = IARG();
        // The three codes share a request but not their argument lists: the update has no aid, and
        // the delete has no field list.
        if (func != XPORT_FOLDER_APPLGROUP_UPDATE)
            p.folder_query.aid = IARG();
        if (func != XPORT_FOLDER_APPLGROUP_DELETE) {
            p.folder_query.fld_num = static_cast<uint16_t>(IARG());
            p.folder_query.flds = ARG(ArcFolAgFld *);
        }
        break;
    case XPORT_APPLGROUP_ADD:
    case XPORT_APPLGROUP_UPDATE:
        p.applgroup_add.appl_grp = ARG(ArcApplGroup *);
        c.record = p.applgroup_add.appl_grp;
        p.applgroup_add.sid = IARG();
        break;
    case XPORT_APPLGROUP_DELETE:
        p.applgroup_add.appl_grp = ARG(ArcApplGroup *);
        break;
    case XPORT_APPLGROUP_QUERY:
        p.folder_query.get_all = IARG();
        p.folder_query.ids = SARG();
        p.folder_query.app_grp = SARG();
        p.folder_query.fid = IARG();
        c.result_cb = CB(ArcXPortRecordCB);
        c.mode = M_STREAM;
        c.slot = reinterpret_cast<void **>(&c.resp.parms.user_add.appl_grp);
        break;
    case XPORT_APPLGROUP_GET_INFO:
        p.folder_query.agid = IARG();
        p.folder_query.ids = SARG();
        c.out = ARG(void *);
        break;
    case XPORT_APPLGROUP_ID_ADD:
    case XPORT_APPLGROUP_ID_UPDATE:
        p.applgroup_add.agid = IARG();
        p.applgroup_add.ag_id_info = ARG(ArcIdApplGroup *);
        p.applgroup_add.id = IARG();
        break;
    case XPORT_APPLGROUP_ID_DELETE:
    case XPORT_APPLGROUP_ID_GET_INFO:
        p.applgroup_add.agid = IARG();
        p.applgroup_add.id = IARG();
        if (func == XPORT_APPLGROUP_ID_GET_INFO)
            c.out = ARG(void *);
        break;
    case XPORT_APPLGROUP_ID_QUERY:
    case XPORT_RES_HANDLE_QUERY:
        p.applgroup_add.agid = IARG();
        c.result_cb = CB(ArcXPortRecordCB);
        c.mode = M_STREAM;
        c.slot = func == XPORT_RES_HANDLE_QUERY
                     ? reinterpret_cast<void **>(&c.resp.parms.user_add.hndl)
                     : reinterpret_cast<void **>(&c.resp.parms.user_add.ag_id_info);
        break;
    case XPORT_APPL_ADD:
    case XPORT_APPL_UPDATE:
        p.applgroup_add.agid = IARG();
        p.applgroup_add.appl = ARG(ArcAppl *);
        c.record = p.applgroup_add.appl;
        break;
    case XPORT_APPL_DELETE:
        p.applgroup_add.agid = IARG();
        p.applgroup_add.aid = IARG();
        break;
    case XPORT_APPL_ID_ADD:
    case XPORT_APPL_ID_UPDATE:
        p.applgroup_add.agid = IARG();
        p.applgroup_add.aid = IARG();
        p.applgroup_add.appl_id_info = ARG(ArcIdAppl *);
        p.applgroup_add.id = IARG();
        break;
    case XPORT_APPL_ID_DELETE:
    case XPORT_APPL_ID_GET_INFO:
        p.applgroup_add.agid = IARG();
        p.applgroup_add.aid = IARG();
        p.applgroup_add.id = IARG();
        if (func == XPORT_APPL_ID_GET_INFO)
            c.out = ARG(void *);
        break;
    case XPORT_APPL_ID_QUERY:
        p.applgroup_add.agid = IARG();
        p.applgroup_add.aid = IARG();
        c.result_cb = CB(ArcXPortRecordCB);
        c.mode = M_STREAM;
        c.slot = reinterpret_cast<void **>(&c.resp.parms.user_add.appl_id_info);
        break;
    case XPORT_SNODE_ADD:
    case XPORT_SNODE_DELETE:
    case XPORT_SNODE_UPDATE:
        p.snode_add.snode = ARG(ArcStorageNode *);
        c.record = p.snode_add.snode;
        p.snode_add.sid = IARG();
        break;
    case XPORT_SSET_ADD:
    case XPORT_SSET_DELETE:
    case XPORT_SSET_UPDATE:
        p.snode_add.sset = ARG(ArcStorageSet *);
        c.record = p.snode_add.sset;
        break;
    case XPORT_SSET_QUERY:
    case XPORT_PRINTER_QUERY:
    case XPORT_PRINTER_OPTIONS_QUERY:
        c.result_cb = CB(ArcXPortRecordCB);
        c.mode = M_STREAM;
        c.slot = func == XPORT_SSET_QUERY ? reinterpret_cast<void **>(&c.resp.parms.user_add.sset)
                 : func == XPORT_PRINTER_QUERY
                     ? reinterpret_cast<void **>(&c.resp.parms.user_add.prt)
                     : reinterpret_cast<void **>(&c.resp.parms.user_add.opts);
        break;
    case XPORT_SSET_GET_INFO:
        p.snode_add.sid = IARG();
        c.out = ARG(void *);
        break;
    case XPORT_DOC_ADD:
    case XPORT_DOC_ADD1:
    case XPORT_DOC_ADD2: {
        ArcXPortReqDocAdd &d = p.doc_add;
        // Marks this request as the description; data_request clears the mark for the blocks.
        // is_func tells the server whether such blocks will follow at all.
        d.doc = 1;
        d.appl_grp = ARG(ArcApplGroup *);
        d.snode_pri = ARG(ArcStorageNode *);
        d.snode_sec = ARG(ArcStorageNode *);
        d.list = ARG(ArcDocList *);
        d.handle = ARG(ArcDocHandle *);
        // Takes two arguments from the list, low word first, so a caller passes the date split in
        // two.
        d.seg_date = date_words(ap);
        d.comp_type = static_cast<unsigned char>(IARG());
        d.new_comp_type = static_cast<unsigned char>(IARG());
        c.source_cb = CB(ArcXPortSourceCB);
        d.is_func = c.source_cb != nullptr;
        c.mode = M_UPLOAD;
        break;
    }
    case XPORT_DOC_DELETE:
    case XPORT_DOC_UPDATE:
    case XPORT_DOC_PRINTER_OPTIONS:
    case XPORT_ANN_ADD:
    case XPORT_ANN_DELETE:
    case XPORT_ANN_UPDATE:
        p.doc_delete.appl_grp = ARG(ArcApplGroup *);
        p.doc_delete.doc = ARG(ArcDoc *);
        if (func == XPORT_DOC_UPDATE)
            p.doc_delete.upd_doc = ARG(ArcDoc *);
        if (func == XPORT_ANN_ADD || func == XPORT_ANN_DELETE || func == XPORT_ANN_UPDATE)
            p.doc_delete.ann = ARG(ArcAnn *);
        if (func == XPORT_DOC_PRINTER_OPTIONS)
            c.out = ARG(void *);
        break;
    case XPORT_DOC_LOAD:
    case XPORT_DOC_LOAD1: {
        ArcXPortReqDoc &d = p.doc_delete;
        d.appl_grp = ARG(ArcApplGroup *);
        d.doc_list = ARG(ArcDocList *);
        d.doc_array = ARG(ArcDocArray *);
        d.seg = ARG(ArcSegment *);
        d.load = ARG(ArcLoad *);
        uint32_t *rows = ARG(uint32_t *);
        c.out = rows;
        if (rows != nullptr) {
            // The count is both input and output. Because it is zeroed now, a call that fails
            // later leaves 0 behind and not the caller's own number.
            d.rows = *rows; /* sent, then zeroed before the call */
            *rows = 0;
        }
        break;
    }
    case XPORT_DOC_UNLOAD:
        p.doc_delete.appl_grp = ARG(ArcApplGroup *);
        p.doc_delete.load = ARG(ArcLoad *);
        c.out = ARG(uint32_t *);
        if (c.out != nullptr)
            *static_cast<uint32_t *>(c.out) = 0;
        break;
    case XPORT_DOC_QUERY:
    case XPORT_DOC_QUERY1:
    case XPORT_DOC_QUERY2: {
        ArcXPortReqDoc &d = p.doc_delete;
        d.appl_grp = ARG(ArcApplGroup *);
        d.sql = SARG();
        d.db_seg = ARG(ArcDBSeg *);
        d.text_search = ARG(ArcTextSearch *);
        d.ann_search = ARG(ArcAnnSearch *);
        d.search_type = static_cast<ArcSearchType>(IARG());
        d.ann_type = static_cast<ArcAnnType>(IARG());
        // Read as size_t, so callers have to pass exactly that type; a plain int would be misread
        // where the two differ in size.
        c.extra = ARG(size_t);
        c.result_cb = CB(ArcXPortRecordCB);
        c.group = d.appl_grp;
        c.mode = M_DOCQUERY;
        // Without the group the rows cannot be decoded, so the call is refused before anything is
        // sent.
        if (c.group == nullptr)
            return ARCCS_FAILED;
        break;
    }
    case XPORT_DOC_GET:
    case XPORT_DOC_GET1: {
        ArcXPortReqDoc &d = p.doc_delete;
        d.appl_grp = ARG(ArcApplGroup *);
        d.appl = ARG(ArcAppl *);
        d.snode = ARG(ArcStorageNode *);
        d.doc = ARG(ArcDoc *);
        d.res_hndl = ARG(ArcResHandle *);
        d.doc_type = static_cast<ArcDocType>(IARG());
        d.comp_type = static_cast<unsigned char>(IARG());
        d.ann_type = static_cast<ArcAnnType>(IARG());
        c.data_cb = CB(ArcXPortDataCB);
        // Keeps the caller's document at hand, so that the annotation state and the location found
        // in the data responses can be written into it.
        c.doc = d.doc;
        c.group = d.appl_grp;
        c.mode = M_DOWNLOAD;
        break;
    }
    case XPORT_RES_GET:
        p.doc_delete.appl_grp = ARG(ArcApplGroup *);
        p.doc_delete.snode = ARG(ArcStorageNode *);
        p.doc_delete.comp_type = static_cast<unsigned char>(IARG());
        p.doc_delete.res_hndl = ARG(ArcResHandle *);
        c.data_cb = CB(ArcXPortDataCB);
        c.mode = M_DOWNLOAD;
        break;
    case XPORT_RES_HANDLE_ADD:
        p.doc_delete.res_hndl = ARG(ArcResHandle *);
        break;
    case XPORT_RES_HANDLE_GET_INFO:
        p.folder_query.agid = IARG();
        p.folder_query.rid = UARG();
        c.out = ARG(void *);
        break;
    case XPORT_RES_GET_ID:
    case XPORT_GET_LOAD_ID:
        p.applgroup_add.agid = IARG();
        c.out = ARG(void *);
        break;
    case XPORT_ANN_QUERY:
        p.ann_query.agid = IARG();
        p.ann_query.doc_hndl = ARG(ArcDocHandle *);
        c.doc_hndl = p.ann_query.doc_hndl;
        c.result_cb = CB(ArcXPortRecordCB);
        p.ann_query.func = c.result_cb != nullptr;
        // The callback decides the shape of the call: with it the annotations come as a stream,
        // without it one response tells only their type.
        if (c.result_cb != nullptr) {
            c.mode = M_STREAM;
            c.slot = reinterpret_cast<void **>(&c.resp.parms.ann_add.ann);
        }
        break;
    case XPORT_NAMED_QUERY_ADD:
    case XPORT_NAMED_QUERY_UPDATE:
        p.named_query_add.named_q = ARG(ArcNamedQuery *);
        break;
    case XPORT_NAMED_QUERY_DELETE:
        p.named_query_add.uid = IARG();
        p.named_query_add.fid = IARG();
        p.named_query_add.name = SARG();
        break;
    case XPORT_NAMED_QUERY_QUERY:
        p.named_query_add.fid = IARG();
        c.migr = ARG(ArcMigrServer *);
        c.result_cb = CB(ArcXPortRecordCB);
        c.mode = M_STREAM;
        c.slot = reinterpret_cast<void **>(&c.resp.parms.user_add.named_q);
        break;
    case XPORT_SEGMENT_QUERY:
        p.string_length.str = SARG();
        c.result_cb = CB(ArcXPortRecordCB);
        c.mode = M_STREAM;
        c.slot = reinterpret_cast<void **>(&c.resp.parms.user_add.seg);
        break;
    case XPORT_PRINTER_ADD:
    case XPORT_PRINTER_DELETE:
    case XPORT_PRINTER_UPDATE:
        p.printer_add.prt = ARG(ArcPrinter *);
        c.record = p.printer_add.prt;
        break;
    case XPORT_PRINTER_OPTIONS_ADD:
    case XPORT_PRINTER_OPTIONS_DELETE:
    case XPORT_PRINTER_OPTIONS_UPDATE:
        p.printer_add.opts = ARG(ArcPrinterOptions *);
        break;
    case XPORT_SYSTEM_UPDATE:
        p.system_update.system = ARG(ArcSystem *);
        c.record = p.system_update.system;
        break;
    case XPORT_SM_STORE: {
        ArcXPortReqSM &s = p.sm_store;
        s.obj = 1;
        s.appl_grp = ARG(ArcApplGroup *);
        s.snode_pri = ARG(ArcStorageNode *);
        s.snode_sec = ARG(ArcStorageNode *);
        s.sm_mask = static_cast<ArcSMMask>(IARG());
        s.name = SARG();
        s.comp_type = static_cast<unsigned char>(IARG());
        s.new_comp_type = static_cast<unsigned char>(IARG());
        s.exp_date = date_words(ap);
        c.out = ARG(uint32_t *);
        c.source_cb = CB(ArcXPortSourceCB);
        c.mode = M_UPLOAD;
        break;
    }
    case XPORT_SM_RETRIEVE:
    case XPORT_SM_QUERY: {
        ArcXPortReqSM &s = p.sm_store;
        s.appl_grp = ARG(ArcApplGroup *);
        s.snode_pri = ARG(ArcStorageNode *);
        s.snode_sec = ARG(ArcStorageNode *);
        s.sm_mask = static_cast<ArcSMMask>(IARG());
        // The document stands in the middle of the argument list and for the query alone, so this
        // test must stay between the mask and the name.
        if (func == XPORT_SM_QUERY)
            s.doc = ARG(ArcDoc *);
        s.name = SARG();
        s.off = UARG();
        s.len = UARG();
        if (func == XPORT_SM_RETRIEVE) {
            c.data_cb = CB(ArcXPortDataCB);
            c.mode = M_SMDATA;
        } else {
            c.out = ARG(ArcDocLocation *);
            c.out2 = ARG(char **);
        }
        break;
    }
    case XPORT_SM_UNLOAD:
        p.sm_store.appl_grp = ARG(ArcApplGroup *);
        p.sm_store.snode_pri = ARG(ArcStorageNode *);
        p.sm_store.load = ARG(ArcLoad *);
        break;
    case XPORT_LOAD_ADD:
        p.sm_store.load = ARG(ArcLoad *);
        break;
    case XPORT_SYSLOG_ADD: {
        ArcXPortReqSysLog &l = p.syslog_add;
        l.msg = 1;
        l.msg_num = IARG();
        l.flds_num = static_cast<uint16_t>(IARG());
        l.flds = ARG(ArcMsgField *);
        l.hndl = ARG(ArcDocHandle *);
        l.comp_type = static_cast<unsigned char>(IARG());
        c.source_cb = CB(ArcXPortSourceCB);
        l.is_func = c.source_cb != nullptr;
        c.mode = M_UPLOAD;
        break;
    }
    case XPORT_DOC_BULK_PROCESS:
    case XPORT_DOC_BULK_PROCESS1:
        // Marks the opening request of the list; run_bulk sets it to 0 for the items that follow.
        p.doc_bulk_process.call = 1;
        p.doc_bulk_process.recompress = IARG();
        p.doc_bulk_process.ann_type = static_cast<ArcAnnType>(IARG());
        c.handle_cb = CB(ArcXPortHandleCB);
        c.result_cb = CB(ArcXPortRecordCB);
        c.data_cb = CB(ArcXPortDataCB);
        c.mode = M_BULK;
        break;
    case XPORT_DOC_BULK_PRINT:
        p.doc_bulk_process.call = 1;
        p.doc_bulk_process.prt = ARG(ArcPrinter *);
        p.doc_bulk_process.options = SARG();
        p.doc_bulk_process.notes = SARG();
        c.handle_cb = CB(ArcXPortHandleCB);
        c.mode = M_BULK;
        break;
    case XPORT_DOC_BULK_SEARCH:
        p.doc_bulk_process.call = 1;
        p.doc_bulk_process.text_search = ARG(ArcTextSearch *);
        c.handle_cb = CB(ArcXPortHandleCB);
        c.result_cb = CB(ArcXPortRecordCB);
        c.mode = M_BULK;
        break;
    case XPORT_APPL_GROUP_MAINT:
        p.appl_group_maint.appl_grp = ARG(ArcApplGroup *);
        p.appl_group_maint.mask = UARG();
        p.appl_group_maint.date = date_words(ap);
        break;
    case XPORT_SEGMENT_IMPORT:
        p.appl_group_maint.appl_grp = ARG(ArcApplGroup *);
        p.appl_group_maint.table_name = SARG();
        break;
    case XPORT_SM_MAINT:
        p.appl_group_maint.ag_list = ARG(ArcApplGroupList *);
        p.appl_group_maint.all_appl_grps = IARG();
        p.appl_group_maint.mask = UARG();
        p.appl_group_maint.date = date_words(ap);
        p.appl_group_maint.min_percent = IARG();
        p.appl_group_maint.max_percent = IARG();
        p.appl_group_maint.max_threshold = IARG();
        break;
    case XPORT_SERVER_UNIFIED_LOGIN: {
        const char *u = SARG();
        strncpy(p.unified_login.userid, u != nullptr ? u : "", sizeof p.unified_login.userid - 1);
        c.out = ARG(char *);
        c.exch_cb = CB(ArcXPortExchangeCB);
        c.mode = M_UNIFIED;
        break;
    }
    case XPORT_STRING_LENGTH:
        p.string_length.str = SARG();
        c.out = ARG(void *);
        break;
    case XPORT_FILE_GET:
        p.string_length.str = SARG();
        c.data_cb = CB(ArcXPortDataCB);
        c.mode = M_DOWNLOAD;
        break;
    case XPORT_PRINTER_ID_ADD:
    case XPORT_PRINTER_ID_DELETE:
        p.printer_add.prt = ARG(ArcPrinter *);
        p.printer_add.user = ARG(ArcUser *);
        p.printer_add.group = ARG(ArcGroup *);
        break;
    case XPORT_PRINTER_ID_QUERY:
        p.printer_add.prt = ARG(ArcPrinter *);
        c.result_cb = CB(ArcXPortRecordCB);
        // No slot is set, since the answers are bare ids; on_stream handles this code before it
        // would use the slot.
        c.mode = M_STREAM;
        break;
    case XPORT_USER_GROUP_GET_ID:
        p.user_group_id_add.get_user_id = IARG();
        c.out = ARG(void *);
        break;
    case XPORT_USER_GROUP_ID_ADD:
    case XPORT_USER_GROUP_ID_DELETE:
    case XPORT_USER_GROUP_ID_UPDATE:
        p.user_group_id_add.user = ARG(ArcUser *);
        p.user_group_id_add.owner_user = ARG(ArcUser *);
        p.user_group_id_add.owner_group = ARG(ArcGroup *);
        if (func != XPORT_USER_GROUP_ID_DELETE)
            p.user_group_id_add.perms = UARG();
        break;
    case XPORT_USER_GROUP_ID_QUERY:
        p.user_group_id_add.id = IARG();
        c.result_cb = CB(ArcXPortRecordCB);
        c.mode = M_STREAM;
        c.slot = reinterpret_cast<void **>(&c.resp.parms.user_add.ug_id);
        break;
    default: /* 94, 98 and codes above 121 */
        return ARCCS_FAILED;
    }
    return ARCCS_OKAY;
}

/* The wire code: the lower-level forms a server without the levels needs. */
int wire_func(const Call &c, int func)
{
    // Runs after take_args, because one of its choices depends on an argument. The result is used
    // on the wire only, and c.func keeps what the caller asked for.
    uint32_t f1 = ArcCS_Flags1Get(c.srvr);
    uint32_t f2 = ArcCS_Flags2Get(c.srvr);
    bool     l2114 = (f1 & ARC_FLAGS1_LEVEL_2114) != 0;
    // The steps build on each other: XPORT_DOC_QUERY2 first falls to XPORT_DOC_QUERY1, and the
    // next test may lower that to XPORT_DOC_QUERY. A server lacking both levels thus gets the
    // oldest form.
    if (func == XPORT_DOC_QUERY2 && (f2 & ARC_FLAGS2_LEVEL_22014) == 0)
        func = XPORT_DOC_QUERY1;
    if ((func == XPORT_DOC_QUERY2 || func == XPORT_DOC_QUERY1) && !l2114)
        func = XPORT_DOC_QUERY;
    if (func == XPORT_DOC_GET1 && !l2114)
        func = XPORT_DOC_GET;
    // Lowered only when there is no document array; a call that passes one keeps its code whatever
    // the server's level.
    if (func == XPORT_DOC_LOAD1 && c.req.parms.doc_delete.doc_array == nullptr && !l2114)
        func = XPORT_DOC_LOAD;
    if (func == XPORT_FOLDER_QUERY1 && (f2 & ARC_FLAGS2_LEVEL_2219) == 0)
        func = XPORT_FOLDER_QUERY;
    return func;
}

void windows(Call &c, bool compress)
{
    // Sets after how many responses the client acknowledges, and after how many requests it waits
    // for the server. Zero means no acknowledgements in that direction. Both numbers are sent with
    // the request, so the two sides count alike.
    uint32_t resp = 0, req = 0;
    switch (c.req.func) {
    case XPORT_DOC_QUERY:
    case XPORT_DOC_QUERY1:
    case XPORT_DOC_QUERY2:
        resp = 25;
        break;
    case XPORT_DOC_GET:
    case XPORT_RES_GET:
    case XPORT_SM_RETRIEVE:
    case XPORT_DOC_GET1:
    case XPORT_FILE_GET:
        resp = 2;
        break;
    case XPORT_DOC_ADD:
    case XPORT_SM_STORE:
    case XPORT_SYSLOG_ADD:
    case XPORT_DOC_ADD1:
    case XPORT_DOC_ADD2:
        req = 2;
        break;
    case XPORT_DOC_BULK_PROCESS:
    case XPORT_DOC_BULK_PRINT:
    case XPORT_DOC_BULK_PROCESS1:
        resp = 2;
        // Items of a list are small, so many go out before a wait, and far more when the stream is
        // compressed: one acknowledgement for 2500 requests and not for 50.
        req = compress ? 2500 : 50;
        break;
    case XPORT_DOC_BULK_SEARCH:
        resp = 100;
        req = compress ? 2500 : 50;
        break;
    default:
        break;
    }
    c.req.resp_ack = resp;
    c.req.req_ack = req;
}

bool closes_on_failure(int func, ArcCS rc)
{
    // A connection whose version check or login failed is of no use for further calls.
    // ARCCS_PASSWD_CHNG is the exception for the login: the session stands and is needed to change
    // the password.
    if (rc == ARCCS_OKAY)
        return false;
    if (func == XPORT_SERVER_LOGIN)
        return rc != ARCCS_PASSWD_CHNG;
    return func == XPORT_VERSION || func == XPORT_SERVER_UNIFIED_LOGIN;
}

ArcCS run_call(Call &c, int qel_func, va_list &ap)
{
    ArcServer *srvr = c.srvr;
    // The order matters: the arguments come before the wire code, which looks at one of them; the
    // wire code and the compression choice come before the windows, which depend on both; and the
    // windows come before the first request, which carries them.
    c.req.arc_srvr = srvr;
    c.req.resp_buf_size = 0xFFFFFFFFu;
    ArcCS rc = take_args(c, qel_func, ap);
    if (rc != ARCCS_OKAY)
        return rc;
    c.req.func = static_cast<ArcXPortFunc>(wire_func(c, qel_func));
    bool disc_mode = (ArcCS_Flags1Get(srvr) & ARC_FLAGS1_DISCONNECT) != 0;

    {
        // The transport is told the current flags under the mutex, so that a cancel does not enter
        // it at the same moment. The lock is released before the exchange, or a cancel could not
        // break a running transfer.
        std::mutex                 *m = mutex_of(srvr);
        std::lock_guard<std::mutex> g(*m);
        if (c.xp->funcs.flags != nullptr)
            c.xp->funcs.flags(c.xp->com_pri, ArcCS_Flags1Get(srvr), ArcCS_Flags2Get(srvr),
                              srvr->msg_hndlr);
    }
    bool compress = false;
    switch (qel_func) {
    case XPORT_DOC_ADD:
    case XPORT_SM_STORE:
    case XPORT_SYSLOG_ADD:
    case XPORT_DOC_ADD1:
    case XPORT_DOC_ADD2:
        break;
    default:
        // On when bit 0x40000000 is set and 0x80000000 is clear; with both set it stays off. The
        // upload codes never get this far, since their data may already be compressed by
        // run_upload.
        compress = (ArcCS_Flags1Get(srvr) & 0xC0000000u) == 0x40000000u;
        break;
    }
    ArcXPORTP_XDRCompression(c.xdrs, compress);
    windows(c, compress);
    // Set for every call and used by the download and bulk modes only. After each bulk document
    // on_stream has to put the two back.
    c.decomp.data_cb = c.data_cb;
    c.decomp.pri_cb = srvr->pri_cb;

    switch (c.mode) {
    case M_UPLOAD:
        rc = run_upload(c);
        break;
    case M_BULK:
        rc = run_bulk(c);
        break;
    case M_UNIFIED:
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
    // Catches transfer failures of the upload, bulk and login exchanges too, which do not set the
    // mark themselves on the way out.
    if ((rc == ARCCS_CONNECT || rc == ARCCS_CONVERTER) && c.new_conn)
        c.close = true;
    // In disconnect mode the connection lasts for one call. The other two conditions cover a state
    // that cannot be continued and a session that did not come about.
    if (disc_mode || c.cancelled || closes_on_failure(qel_func, rc))
        c.close = true;
    return rc;
}

} // namespace

/* ---- entry points --------------------------------------------------------------------- */

ArcCS ArcXPORTP_DecompressData(ArcXPortDecomp *d, ArcCompressType comp_type, char **block,
                               size_t len, int finish)
{
    // The first block that holds data fixes the type for the whole object; the types passed with
    // later blocks are ignored. An object of nothing but empty blocks never starts and needs no
    // codec.
    if (!d->started && len > 0) {
        d->started = 1;
        d->type = comp_type;
        // The two types that mean uncompressed data get no codec handle, and the missing handle is
        // what selects the plain path below.
        if (comp_type != ARC_COMP_NONE && comp_type != ARC_COMP_NOT_CHOSEN) {
            d->buf = static_cast<char *>(malloc(XPORT_DATA_BUF_SIZE));
            if (d->buf == nullptr)
                return ARCCS_MEMORY;
            ArcCompRC crc =
                ArcCOMP_CompressInit(comp_type, ARC_COMP_NOT_CHOSEN, 0, 0, nullptr, &d->hndl);
            // A failure must not be reported as success, even if the code converts to ARCCS_OKAY.
            // The buffer stays in the state record and is freed at the end of the call.
            if (crc != ARC_COMP_RC_OKAY)
                return ArcCS_ConvertCompRC(crc) == ARCCS_OKAY ? ARCCS_FAILED
                                                              : ArcCS_ConvertCompRC(crc);
        }
    }
    ArcCS rc = ARCCS_OKAY;
    if (d->hndl == nullptr) {
        /* Plain blocks go on as they are. */
        if (len > 0) {
            // Remembers that the receiver has been called, so that the finish step need not
            // announce an empty object. A callback that answers 0 keeps the block, and clearing
            // the pointer stops the response from freeing it.
            d->delivered = 1;
            if (d->data_cb != nullptr && d->data_cb(d->pri_cb, *block, len) == 0)
                *block = nullptr;
        }
    } else {
        // A length of 0 tells the codec that no more input is coming, so it has to give out what
        // it still holds.
        bool ending = len == 0;
        // One input block can fill the output buffer several times. The same block is offered
        // until the codec asks for more input or has finished.
        for (;;) {
            size_t    got = 0;
            ArcCompRC crc = ArcCOMP_CompressData(d->hndl, reinterpret_cast<unsigned char *>(*block),
                                                 len, reinterpret_cast<unsigned char *>(d->buf),
                                                 XPORT_DATA_BUF_SIZE, &got);
            if (crc == ARC_COMP_RC_OUTPUT_FULL) {
                if (got == 0)
                    continue;
                // A full buffer without any bytes in it is skipped above, so the callback is not
                // called with length 0 here; that form is kept for the empty object.
                d->delivered = 1;
                if (d->data_cb != nullptr && d->data_cb(d->pri_cb, d->buf, got) == 0) {
                    // The receiver kept the buffer, so the codec gets a fresh one before it goes
                    // on. If it answers nonzero, the same buffer is used again and its content is
                    // overwritten.
                    d->buf = static_cast<char *>(malloc(XPORT_DATA_BUF_SIZE));
                    if (d->buf == nullptr) {
                        rc = ARCCS_MEMORY;
                        break;
                    }
                }
                continue;
            }
            // The normal way out for a block that is not the last. When the input has ended, the
            // same answer means that the compressed data is incomplete, and it falls through to
            // the failure below.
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
    // An object without data is announced by one call with null and 0, so the receiver learns that
    // it exists but is empty. This is left out after an error.
    if (finish) {
        if (rc == ARCCS_OKAY && !d->delivered && d->data_cb != nullptr)
            d->data_cb(d->pri_cb, nullptr, 0);
        if (d->hndl != nullptr)
            ArcCOMP_CompressTerm(d->hndl);
        // Both pointers are cleared, because ArcXPORT_ClientRequest releases what is left in the
        // state at the end of a call and would otherwise free them twice.
        d->hndl = nullptr;
        free(d->buf);
        d->buf = nullptr;
    }
    return rc;
}

ArcCS ArcXPORTP_CancelRequest(ArcServer *srvr, ArcApplGroup *appl_grp, int *disconnect)
{
    // Asks the server to stop and reads until it confirms. It works with a Call of its own, in
    // which only the session and the stream are set, so the interrupted request is left as it was.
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
        // Rows of an interrupted query may still be on their way and have to be decoded before
        // they can be thrown away, and that takes the group. It must be set again each time,
        // because the response is zeroed first.
        r.parms.doc_query.appl_grp = appl_grp;
        if (!decode_resp(c, &r, first)) {
            clear_resp(c, &r, appl_grp);
            return xfer_rc(c);
        }
        first = false;
        bool done = r.func == XPORT_CANCEL;
        // Written only when the server asks for the disconnect, so the caller has to set the
        // variable to 0 beforehand.
        if (done && (r.flags & XPORT_RESP_FLAG_DISCONNECT) != 0 && disconnect != nullptr)
            *disconnect = 1;
        clear_resp(c, &r, appl_grp);
        // ARCCS_CANCEL is the result of a cancel that worked; any other code means that the
        // exchange itself broke.
        if (done)
            return ARCCS_CANCEL;
    }
}

void ArcXPORT_ClientCancel(ArcServer *srvr)
{
    if (srvr == nullptr)
        return;
    // Meant to be called from another thread while a request runs. It interrupts the transport
    // only; the exchange with the server is left to the calling thread, which alone reads and
    // writes the stream.
    std::lock_guard<std::mutex> guard(g_cancel_guard);
    ArcCS_Flags1Set(srvr, ARC_FLAGS1_CANCEL_SENDING);
    // Loaded after the bit is raised, and the order must stay so: a teardown that unpublishes the
    // mutex later will see the bit and wait, and one that has done so already leaves null here.
    std::mutex *m = mutex_of(srvr);
    if (m != nullptr) {
        // Holding the mutex keeps the stream from being dropped while the transport's cancel
        // function runs. The stream is loaded under the lock, because it may have gone since the
        // mutex was found.
        std::lock_guard<std::mutex> g(*m);
        ArcXDR                     *xdrs = stream_of(srvr);
        if (xdrs != nullptr) {
            ArcXportXDR *xp = xp_of(xdrs);
            xdrs->x_cs = ARCXDR_CS_NONE;
            if (xp->funcs.cancel != nullptr)
                xp->funcs.cancel(xp->com_pri);
        }
    }
    // Lets a waiting retire_mutex go on and delete the mutex. It must therefore come after the
    // inner block, where the lock has been released and the mutex is no longer touched.
    ArcCS_Flags1Clear(srvr, ARC_FLAGS1_CANCEL_SENDING);
}

ArcCS ArcXPORT_ClientRequest(ArcServer *srvr, int qel_func, ...)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    /* The busy mark first, atomically: a second caller fails at once and
     * touches nothing of the running call (not even the server message). */
    int *active = &net(srvr).active;
    // The exchange stores 1 and answers the old value in one step, so of two callers just one gets
    // 0 and goes on.
    if (__atomic_exchange_n(active, 1, __ATOMIC_SEQ_CST) != 0)
        return ARCCS_IN_PROGRESS;
    srvr->srvr_msg[0] = 0;

    Call c;
    c.srvr = srvr;
    c.func = qel_func;
    ArcCS rc = ARCCS_OKAY;
    // The connection is made on demand, also after an earlier call has closed it. If connecting
    // fails there is nothing left to disconnect, and the rest of the call is skipped.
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
        // Results have been moved out by now, so what is still in the response belongs to the
        // driver. The group is needed once more to release a document.
        clear_resp(c, &c.resp, c.group);
        // In a document query clear_resp leaves this document alone, so it is freed here and
        // nowhere else.
        if (c.work_doc != nullptr)
            ArcCS_DocFree(c.group, c.work_doc);
        // Left over only when a data stream broke off before its finishing block; after a proper
        // end both fields are null.
        if (c.decomp.hndl != nullptr)
            ArcCOMP_CompressTerm(c.decomp.hndl);
        free(c.decomp.buf);
        if (c.close)
            rc = disconnect(srvr, rc);
    }
    // Given up last, after a possible disconnect, so that the next caller finds either a whole
    // connection or none.
    __atomic_store_n(active, 0, __ATOMIC_SEQ_CST);
    return rc;
}
