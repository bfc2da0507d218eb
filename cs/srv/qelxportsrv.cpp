/*
 * qelxportsrv.cpp - the server half's state and its requests and responses
 * on the wire (see qelxportsrv.h).
 *
 * Transaction ids: the record stream's out_id is the id of the request
 * expected (or just read) and in_id the id of the record at hand; every
 * response goes out under in_id, the id of the last request read, so the
 * answers to a request, and the rest of a stream after an acknowledgement,
 * travel under the id the client awaits.
 */
#include "cs/srv/qelxportsrv.h"

#include <stdlib.h>
#include <string.h>

#include "cs/xport/qelcom.h"
#include "cs/api/qelcsfrm.h"
#include "cs/api/qelmsg.h"
#include "cs/xport/qelxport.h"
#include "cs/xport/qelxportclnt.h"
#include "cs/srv/qelxportsrvp.h"

namespace
{

// Finds the server half's state on the session's connection. ServerTerm sets this pointer back to
// null, so the calls below that test the result answer with a failure or do nothing once the
// session has ended.
ArcXPortPri *srv_Pri(ArcServer *srvr)
{
    if (srvr == nullptr)
        return nullptr;
    return static_cast<ArcXPortPri *>(srvr->con_info.u.local.net.pri_srvr);
}

// A codec call tells only that it failed. The converter's result kept in the stream tells the two
// causes apart: text that could not be converted gives ARCCS_CONVERTER, anything else counts as a
// lost connection.
ArcCS srv_XferRc(const ArcXPortPri *p)
{
    return p->xdrs->pri.hndl_rc != ARCICONV_OKAY ? ARCCS_CONVERTER : ARCCS_CONNECT;
}

/* The system log names the client of a served session through this. */
int srv_ClientInfoHook(ArcServer *srvr, char *text, size_t size)
{
    ArcXPortPri *p = srv_Pri(srvr);
    if (p == nullptr || size == 0)
        return 1;
    // clnt_id is both the buffer and the cache: ServerClientInfo asks the module for the name only
    // while the buffer is empty. Outside a server it returns 0 and fills nothing, which the test
    // for an empty name below turns into 1.
    int rc = ArcXPORT_ServerClientInfo(srvr, nullptr, nullptr, p->clnt_id);
    if (rc != 0 || p->clnt_id[0] == '\0')
        return 1;
    size_t n = strnlen(p->clnt_id, sizeof p->clnt_id);
    // A name too long for text is cut to leave room for the terminator: with size 8 and a name of
    // 12 characters, 7 are copied and text[7] ends the string.
    if (n >= size)
        n = size - 1;
    memcpy(text, p->clnt_id, n);
    text[n] = '\0';
    return 0;
}

/* The state without stream or module; null without memory. */
ArcXPortPri *srv_New(ArcServer *srvr)
{
    // The zeroed memory matters: srv_Free may run on a state whose requests were never read, and
    // then finds only null pointers to release.
    ArcXPortPri *p = static_cast<ArcXPortPri *>(calloc(1, sizeof(ArcXPortPri)));
    if (p == nullptr)
        return nullptr;
    p->xdrs = ArcXPORTP_XDRAllocate();
    if (p->xdrs == nullptr) {
        free(p);
        return nullptr;
    }
    p->srvr = srvr;
    // in_req and out_resp point into the state itself, so a plain structure copy of the state must
    // set them anew, as ServerThreadInit does.
    p->in_req = &p->req;
    p->out_resp = &p->resp;
    p->resp_init = 1;
    // ServerResponseSend treats a value below -1 as -1, so by default each response is a complete
    // record of its own.
    p->resp_skip = -2;
    return p;
}

// Releases memory only. A bound module and a created stream must be ended first with
// ArcXPORTP_TermFunc and ArcXPORTP_XDRDestroy, as ServerTerm and the failure paths of ServerInit
// do.
void srv_Free(ArcXPortPri *p)
{
    ArcXPORTP_SrvFreeRequest(&p->req);
    ArcXPORTP_SrvFreeRequest(&p->active_req);
    ArcXPORTP_XDRFree(p->xdrs);
    free(p->recv_block);
    free(p);
}

// The last step of both ways to set up a session, so a failed setup never leaves a half-built
// state on the connection.
void srv_Attach(ArcServer *srvr, ArcXPortPri *p)
{
    srvr->con_info.u.local.net.pri_srvr = p;
    ArcMsg_SetClientInfoFunc(srv_ClientInfoHook);
}

} // namespace

/* ---- wire steps shared by the files of the server half ---------------------------------- */

ArcXportXDR *ArcXPORTP_SrvStream(ArcXPortPri *p)
{
    return static_cast<ArcXportXDR *>(p->xdrs->resv1);
}

// Zeroing the record after the free lets it be freed again, as SrvRead does before each read,
// without releasing the same memory twice.
void ArcXPORTP_SrvFreeRequest(ArcXPortRequest *r)
{
    ArcXDR_Free(ArcXPORTP_XDRRequest, r);
    memset(r, 0, sizeof *r);
}

ArcCS ArcXPORTP_SrvRead(ArcXPortPri *p, ArcXPortRequest *r, int next_id, ArcApplGroup *group)
{
    ArcXPORTP_SrvFreeRequest(r);
    ArcXportXDR *xp = ArcXPORTP_SrvStream(p);
    // With next_id the expected id is raised before the stream moves to the next record: a session
    // set up with id 5 expects its first request under 6. With 0 the request is decoded from where
    // the stream stands.
    if (next_id) {
        xp->out_id += 1;
        if (!ArcXPORTP_XDRSkipRecord(p->xdrs))
            return srv_XferRc(p);
    }
    /* A bulk request that sends no group of its own is typed by the last
     * one sent (the codec reads it here and never frees it). */
    r->parms.doc_bulk_process.appl_grp = group;
    // One stream serves both directions, and sending a response leaves it set to encode, so the
    // direction is set before each use of the codec.
    p->xdrs->x_op = ARCXDR_OP_DECODE;
    if (!ArcXPORTP_XDRRequest(p->xdrs, r, 0))
        return srv_XferRc(p);
    return ARCCS_OKAY;
}

/* ---- setting up and ending ------------------------------------------------------------- */

ArcCS ArcXPORT_ServerInit(ArcServer *srvr, uint32_t id, int fd)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    ArcXPortPri *p = srv_New(srvr);
    if (p == nullptr)
        return ARCCS_MEMORY;
    ArcXportXDR *xp = ArcXPORTP_SrvStream(p);
    // The steps from here are module, stream, connection; a failure undoes those already done in
    // reverse order before the state is freed.
    ArcCS        rc = static_cast<ArcCS>(ArcXPORTP_InitFunc(&srvr->con_info, &xp->funcs, 1));
    if (rc != ARCCS_OKAY) {
        srv_Free(p);
        return rc;
    }
    p->stream_cp = srvr->os_srvr.cp;
    if (!ArcXPORTP_XDRCreate(p->xdrs, srvr->iconv_startup_hndl, p->stream_cp, XPORT_NETWORK_CP)) {
        ArcXPORTP_TermFunc(&xp->funcs);
        srv_Free(p);
        return ARCCS_CONVERTER;
    }
    // Id 0 starts the module's own server side. Any other id takes over the connection already
    // open on fd and starts both record ids at that value; ServerThreadInit uses this way with id
    // 1.
    if (id == 0) {
        rc = xp->funcs.srvr_init(&xp->com_pri, &srvr->con_info);
    } else {
        xp->in_id = id;
        xp->out_id = id;
        rc = xp->funcs.info(&xp->com_pri, &fd, nullptr, 0);
    }
    if (rc != ARCCS_OKAY) {
        ArcXPORTP_XDRDestroy(p->xdrs, p->stream_cp);
        ArcXPORTP_TermFunc(&xp->funcs);
        srv_Free(p);
        return rc;
    }
    srv_Attach(srvr, p);
    return ARCCS_OKAY;
}

ArcCS ArcXPORT_ServerTerm(ArcServer *srvr)
{
    ArcXPortPri *p = srv_Pri(srvr);
    if (p == nullptr)
        return ARCCS_FAILED;
    ArcXportXDR *xp = ArcXPORTP_SrvStream(p);
    ArcCS        rc = ARCCS_OKAY;
    // A special session has no module bound, hence the test. A failing srvr_term does not stop the
    // teardown; its result is returned once everything is released.
    if (xp->funcs.srvr_term != nullptr)
        rc = xp->funcs.srvr_term(xp->com_pri);
    xp->com_pri = nullptr;
    ArcXPORTP_XDRDestroy(p->xdrs, p->stream_cp);
    ArcXPORTP_TermFunc(&xp->funcs);
    srvr->con_info.u.local.net.pri_srvr = nullptr;
    srv_Free(p);
    return rc;
}

ArcCS ArcXPORT_ServerSpecialInit(ArcServer *srvr, void *com_pri, uint32_t id,
                                 ArcXPortServerRecv com_recv, ArcXPortServerSend com_send)
{
    if (srvr == nullptr || com_recv == nullptr || com_send == nullptr)
        return ARCCS_FAILED;
    ArcXPortPri *p = srv_New(srvr);
    if (p == nullptr)
        return ARCCS_MEMORY;
    // Makes ServerClientDisconnect and ServerDisconnect refuse the session: its function table is
    // given only recv and send, so there is no srvr_disconnect to call.
    p->special = 1;
    p->stream_cp = srvr->os_srvr.cp;
    // Both code pages are the server's own here, while ServerInit gives the wire side
    // XPORT_NETWORK_CP.
    if (!ArcXPORTP_XDRCreate(p->xdrs, srvr->iconv_startup_hndl, p->stream_cp, p->stream_cp)) {
        srv_Free(p);
        return ARCCS_CONVERTER;
    }
    ArcXportXDR *xp = ArcXPORTP_SrvStream(p);
    xp->com_pri = com_pri;
    xp->funcs.recv = com_recv;
    xp->funcs.send = com_send;
    xp->out_id = id;
    xp->in_id = id;
    srv_Attach(srvr, p);
    return ARCCS_OKAY;
}

ArcCS ArcXPORT_ServerSpecialTerm(ArcServer *srvr)
{
    /* No module is bound: the ending is that of ServerTerm without it. */
    return ArcXPORT_ServerTerm(srvr);
}

ArcCS ArcXPORT_ServerThreadInit(ArcServer *srvr, ArcServer *thrd_srvr, int request)
{
    ArcXPortPri *p = srv_Pri(srvr);
    if (p == nullptr || thrd_srvr == nullptr)
        return ARCCS_FAILED;
    ArcXportXDR *xp = ArcXPORTP_SrvStream(p);
    int          fd = -1;
    // With 1 as its last argument info hands out the listener's descriptor; ServerInit then passes
    // it to the worker's module with 0.
    ArcCS        rc = xp->funcs.info(&xp->com_pri, &fd, nullptr, 1);
    if (rc == ARCCS_OKAY)
        rc = ArcXPORT_ServerInit(thrd_srvr, 1, fd);
    if (rc != ARCCS_OKAY || !request)
        return rc;

    /* The worker takes over the request the listener has read: the state,
     * tied to the worker's own session, envelopes and stream; the record
     * stream's fields with copies of its buffers; the levels. The copies
     * are made first, so that a failure leaves both sides as they were. */
    ArcXPortPri *w = srv_Pri(thrd_srvr);
    ArcXportXDR *wp = ArcXPORTP_SrvStream(w);
    const char  *theirs[4] = {xp->in_buf, xp->in_comp_buf, xp->out_buf, xp->out_comp_buf};
    // Each size must match what the stream allocates for that buffer, since the whole buffer is
    // copied. The compressed output buffer has a limit of its own.
    const size_t sizes[4] = {ARCXPORT_RECORD_MAX, ARCXPORT_RECORD_MAX, ARCXPORT_RECORD_MAX,
                             ARCXPORT_COMP_BUF_MAX};
    char        *copies[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (theirs[i] == nullptr)
            continue;
        copies[i] = static_cast<char *>(malloc(sizes[i]));
        if (copies[i] == nullptr) {
            for (char *c : copies)
                free(c);
            return ARCCS_MEMORY;
        }
        memcpy(copies[i], theirs[i], sizes[i]);
    }

    // These members belong to the worker's own connection and converters. They are saved because
    // the two structure copies below overwrite the worker's state and stream completely.
    ArcXDR     *wx = w->xdrs;
    ArcIconvCP  wcp = w->stream_cp;
    _ArcXDRPri  conv = wx->pri;
    void       *com = wp->com_pri;
    ArcComFuncs funcs = wp->funcs;
    // The worker's own buffers go now, as the copy of the stream would overwrite the only pointers
    // to them.
    free(wp->in_buf);
    free(wp->in_comp_buf);
    free(wp->out_buf);
    free(wp->out_comp_buf);

    *w = *p;
    // Puts back what must not be shared. Without this, in_req and out_resp would still point into
    // the listener's state, and the worker would read and answer through the listener's records.
    w->srvr = thrd_srvr;
    w->xdrs = wx;
    w->in_req = &w->req;
    w->out_resp = &w->resp;
    w->pri_cb = nullptr;
    w->cb_arg = nullptr;
    w->stream_cp = wcp;
    // The block stays with the listener; srv_Free would otherwise release it once for each side.
    w->recv_block = nullptr;
    // Entries kept from the listener would let the worker's ResponseFree clear pointers that were
    // noted for the listener's response.
    for (void **&b : w->borrowed)
        b = nullptr;
    /* The request's records now belong to the worker. */
    memset(&p->req, 0, sizeof p->req);
    // After the structure copy both states point to the same request memory. Clearing the
    // listener's two records leaves the worker as the only one to free it.
    memset(&p->active_req, 0, sizeof p->active_req);

    *wp = *xp;
    // The ids, levels and positions just copied are kept, so the worker goes on exactly where the
    // listener stopped reading; only the connection, functions and buffers become its own again.
    wp->com_pri = com;
    wp->funcs = funcs;
    wp->in_buf = copies[0];
    wp->in_comp_buf = copies[1];
    wp->out_buf = copies[2];
    wp->out_comp_buf = copies[3];
    // The copied in_ptr and out_ptr still point to the listener's buffers. Each is turned to the
    // worker's copy of the same buffer, plain or compressed, or the two threads would work in one
    // memory.
    wp->in_ptr = xp->in_ptr == xp->in_buf && xp->in_buf != nullptr ? wp->in_buf : wp->in_comp_buf;
    wp->out_ptr = xp->out_ptr == xp->out_comp_buf && xp->out_comp_buf != nullptr ? wp->out_comp_buf
                                                                                 : wp->out_buf;
    wx->x_op = p->xdrs->x_op;
    wx->x_cs = p->xdrs->x_cs;
    wx->resv3 = p->xdrs->resv3;
    wx->pri = conv;
    /* The compression handles pass to the worker. */
    xp->in_comp_hndl = nullptr;
    // Both streams hold the same handles after the copy; clearing them here keeps the listener
    // from using or ending what the worker now owns.
    xp->out_comp_hndl = nullptr;
    return ARCCS_OKAY;
}

ArcCS ArcXPORT_ServerThreadTerm(ArcServer *srvr, int done, int close, int request)
{
    ArcXPortPri *p = srv_Pri(srvr);
    if (p == nullptr)
        return ARCCS_FAILED;
    ArcCS rc = ARCCS_OKAY;
    // With request set only the request read is released and the connection is left alone;
    // otherwise the module disconnects. done then ends the whole session, and the first failure is
    // the one returned.
    if (request) {
        ArcXPORTP_SrvFreeRequest(&p->req);
    } else {
        ArcXportXDR *xp = ArcXPORTP_SrvStream(p);
        rc = xp->funcs.srvr_disconnect(xp->com_pri, close ? 1 : -2);
    }
    if (done) {
        ArcCS trc = ArcXPORT_ServerTerm(srvr);
        if (rc == ARCCS_OKAY)
            rc = trc;
    }
    return rc;
}

ArcCS ArcXPORT_ServerClientConnect(ArcServer *srvr)
{
    ArcXPortPri *p = srv_Pri(srvr);
    if (p == nullptr)
        return ARCCS_FAILED;
    ArcXportXDR *xp = ArcXPORTP_SrvStream(p);
    return xp->funcs.srvr_connect(xp->com_pri, nullptr);
}

ArcCS ArcXPORT_ServerClientDisconnect(ArcServer *srvr, int done)
{
    ArcXPortPri *p = srv_Pri(srvr);
    if (p == nullptr || p->special)
        return ARCCS_FAILED;
    ArcXportXDR *xp = ArcXPORTP_SrvStream(p);
    return xp->funcs.srvr_disconnect(xp->com_pri, done ? 1 : -1);
}

ArcCS ArcXPORT_ServerDisconnect(ArcServer *srvr)
{
    ArcXPortPri *p = srv_Pri(srvr);
    if (p == nullptr || p->special)
        return ARCCS_FAILED;
    ArcXportXDR *xp = ArcXPORTP_SrvStream(p);
    return xp->funcs.srvr_disconnect(xp->com_pri, 0);
}

void ArcXPORT_ServerRequestInit(ArcServer *srvr)
{
    ArcXPortPri *p = srv_Pri(srvr);
    if (p == nullptr)
        return;
    p->resp_flags = 0;
    /* Both sides of the record stream and both ids start afresh; the
     * stream's converters are kept (a stream made again with code page 0
     * would drop them and speak single-byte text to a UCS-2 peer). */
    _ArcXDRPri conv = p->xdrs->pri;
    ArcXPORTP_XDRCreate(p->xdrs, srvr->iconv_startup_hndl, 0, 0);
    p->xdrs->pri = conv;
    // The stream is new, so the next response must begin a record even if the last one had been
    // left open.
    p->resp_init = 1;
}

void ArcXPORT_ServerRequestTerm(ArcServer *srvr)
{
    ArcXPortPri *p = srv_Pri(srvr);
    // Ends the stream only. The state and its module stay attached, so ServerRequestInit can
    // create the stream again.
    if (p != nullptr)
        ArcXPORTP_XDRDestroy(p->xdrs, 0);
}

int ArcXPORT_ServerFlags(ArcServer *srvr)
{
    ArcXPortPri *p = srv_Pri(srvr);
    if (p == nullptr)
        return 0;
    ArcXportXDR *xp = ArcXPORTP_SrvStream(p);
    if (xp->funcs.flags != nullptr)
        xp->funcs.flags(xp->com_pri, ArcCS_Flags1Get(srvr), ArcCS_Flags2Get(srvr), srvr->msg_hndlr);
    return 0;
}

int ArcXPORT_ServerClientInfo(ArcServer *srvr, uint32_t *id, int *fd, char *clnt_id)
{
    ArcXPortPri *p = srv_Pri(srvr);
    if (p == nullptr || (ArcCS_Flags1Get(srvr) & ARC_FLAGS1_IN_SERVER) == 0)
        return 0;
    ArcXportXDR *xp = ArcXPORTP_SrvStream(p);
    // The id is given before the module is asked, so the caller has it even when info is absent or
    // fails.
    if (id != nullptr)
        *id = xp->out_id;
    if (xp->funcs.info == nullptr)
        return ARCCS_FAILED;
    int own_fd = -1;
    if (fd == nullptr)
        fd = &own_fd;
    // A name already present is kept and not asked for again, so a caller who wants it filled must
    // pass an empty string.
    if (clnt_id != nullptr && clnt_id[0] != '\0')
        clnt_id = nullptr;
    return xp->funcs.info(&xp->com_pri, fd, clnt_id, 1);
}

/* ---- requests and responses ------------------------------------------------------------- */

ArcCS ArcXPORT_ServerRequestGet(ArcServer *srvr)
{
    ArcXPortPri *p = srv_Pri(srvr);
    if (p == nullptr)
        return ARCCS_FAILED;
    // While active is set, a request goes into active_req, because reading into req would free the
    // request still being worked on. GetCurrentFunc and RequestFree choose by the same flag.
    return ArcXPORTP_SrvRead(p, p->active ? &p->active_req : &p->req, 1, nullptr);
}

ArcCS ArcXPORT_ServerResponseSend(ArcServer *srvr)
{
    ArcXPortPri *p = srv_Pri(srvr);
    if (p == nullptr)
        return ARCCS_FAILED;
    // Once a send has failed, later ones write nothing and return the error, since the failed one
    // may have stopped in the middle of a record.
    if (p->resp_failed)
        return srv_XferRc(p);
    ArcXportXDR      *xp = ArcXPORTP_SrvStream(p);
    ArcXPortResponse *r = p->out_resp;
    // Decides how responses share records. With 1 the record is left open for the next response;
    // with -1 an open record is continued and then closed; with 0 a new record is begun and
    // closed. Sending with 1, 1 and -1 thus puts three responses into one record.
    int               skip = p->resp_skip < -1 ? -1 : p->resp_skip;
    if (p->resp_init || skip == 0) {
        ArcXPORTP_XDRNewRecord(p->xdrs, xp->in_id);
        p->resp_init = 0;
    }
    r->flags = p->resp_flags;
    r->misc = nullptr;
    // The text is copied at the full size of the response's field and always terminated, so a
    // message that fills the field loses its last character.
    memcpy(r->srvr_msg, p->srvr_msg, sizeof r->srvr_msg);
    r->srvr_msg[sizeof r->srvr_msg - 1] = '\0';
    p->xdrs->x_op = ARCXDR_OP_ENCODE;
    bool ok = ArcXPORTP_XDRResponse(p->xdrs, r, 0) != 0;
    if (ok && skip != 1) {
        ok = ArcXPORTP_XDREndRecord(p->xdrs) != 0;
        p->resp_init = 1;
    }
    if (!ok) {
        p->resp_failed = 1;
        p->resp_init = 1;
        return srv_XferRc(p);
    }
    return ARCCS_OKAY;
}

// The flags go out with every later response until they are set again or ServerRequestInit clears
// them.
void ArcXPORT_ServerResponseFlags(ArcServer *srvr, uint32_t flags)
{
    ArcXPortPri *p = srv_Pri(srvr);
    if (p != nullptr)
        p->resp_flags = flags;
}

// Only marks the pending response as a cancel; it goes out with the next ServerResponseSend.
void ArcXPORT_SetCancelResponse(ArcServer *srvr)
{
    ArcXPortPri *p = srv_Pri(srvr);
    if (p != nullptr)
        p->out_resp->func = XPORT_CANCEL;
}

// A shallow copy: pointers in resp refer to memory the session's response still owns, and become
// invalid with ResponseFree.
void ArcXPORT_ServerResponseCopy(ArcServer *srvr, ArcXPortResponse *resp)
{
    ArcXPortPri *p = srv_Pri(srvr);
    if (p != nullptr && resp != nullptr)
        *resp = *p->out_resp;
}

void ArcXPORT_ServerRequestCopy(ArcServer *srvr, ArcXPortPri *pri)
{
    ArcXPortPri *p = srv_Pri(srvr);
    if (p == nullptr || pri == nullptr)
        return;
    ArcXportXDR *to = ArcXPORTP_SrvStream(p);
    ArcXportXDR *from = ArcXPORTP_SrvStream(pri);
    to->mod_2114 = from->mod_2114;
    to->mod_2208 = from->mod_2208;
    to->mod_2209 = from->mod_2209;
    to->mod_2210 = from->mod_2210;
    to->mod_2219 = from->mod_2219;
    to->mod_7100 = from->mod_7100;
    p->xdrs->resv3 = pri->xdrs->resv3;
    // The request is copied shallowly, so both states refer to the same memory and only one of
    // them may free it.
    p->req = *pri->in_req;
}

ArcCS ArcXPORT_ServerRequestSend(ArcServer *srvr)
{
    ArcXPortPri *p = srv_Pri(srvr);
    if (p == nullptr)
        return ARCCS_FAILED;
    ArcXportXDR *xp = ArcXPORTP_SrvStream(p);
    // A request goes out under out_id, while responses use in_id.
    ArcXPORTP_XDRNewRecord(p->xdrs, xp->out_id);
    p->xdrs->x_op = ARCXDR_OP_ENCODE;
    if (!ArcXPORTP_XDRRequest(p->xdrs, p->in_req, 0) || !ArcXPORTP_XDREndRecord(p->xdrs))
        return srv_XferRc(p);
    return ARCCS_OKAY;
}

// Moves the answers on to the next id without reading a request: after in_id 7, the next record
// begun by ServerResponseSend carries 8.
void ArcXPORT_ServerRequestNextId(ArcServer *srvr)
{
    ArcXPortPri *p = srv_Pri(srvr);
    if (p != nullptr)
        ArcXPORTP_SrvStream(p)->in_id += 1;
}

ArcServer *ArcXPORT_ServerRequestServer(ArcServer *srvr)
{
    ArcXPortPri *p = srv_Pri(srvr);
    return p != nullptr ? p->req.arc_srvr : nullptr;
}

int ArcXPORT_GetCurrentFunc(ArcServer *srvr)
{
    ArcXPortPri *p = srv_Pri(srvr);
    if (p == nullptr)
        return -1;
    return p->active ? p->active_req.func : p->req.func;
}

ArcCS ArcXPORT_ResponseGetRC(ArcServer *srvr)
{
    ArcXPortPri *p = srv_Pri(srvr);
    return p != nullptr ? p->resp.rc : ARCCS_FAILED;
}

void ArcXPORT_ResponseFree(ArcServer *srvr)
{
    ArcXPortPri *p = srv_Pri(srvr);
    if (p == nullptr)
        return;
    ArcXPortResponse *r = p->out_resp;
    /* The session's own records and the request's group stay where they
     * belong. */
    for (void **&b : p->borrowed) {
        // Each entry is the address of a pointer whose target belongs to someone else. Clearing
        // that pointer must come before ArcXDR_Free, which would release the target along with the
        // response.
        if (b != nullptr)
            *b = nullptr;
        b = nullptr;
    }
    int32_t f = r->func;
    if (f == XPORT_DOC_QUERY || f == XPORT_DOC_QUERY1 || f == XPORT_DOC_QUERY2)
        r->parms.doc_query.appl_grp = nullptr;
    // func selects which members the codec walks, so a response with a value outside the known
    // range, or one of the two install functions, is only zeroed.
    if (f >= 0 && f <= XPORT_FUNC_MAX && f != XPORT_INSTALL && f != XPORT_INSTALL1)
        ArcXDR_Free(ArcXPORTP_XDRResponse, r);
    memset(r, 0, sizeof *r);
}

void ArcXPORT_RequestFree(ArcServer *srvr)
{
    ArcXPortPri *p = srv_Pri(srvr);
    if (p != nullptr)
        ArcXPORTP_SrvFreeRequest(p->active ? &p->active_req : p->in_req);
}

uint32_t ArcXPORT_ServerResponseBufferSize(void *pri, ArcDataRetrieveFunc func)
{
    if (pri == nullptr)
        return 0;
    // pri is known to be this state only when func is one of the server half's own data functions;
    // for another function it may be any object, so it is not cast and the answer is 0.
    if (func == ArcXPORTP_SrvData || func == ArcXPORTP_SrvSMData || func == ArcXPORTP_SrvBulkData)
        return static_cast<ArcXPortPri *>(pri)->resp_buf_size;
    return 0;
}

int ArcXPORT_ServerAckWait(ArcServer *srvr, void *)
{
    ArcXPortPri *p = srv_Pri(srvr);
    if (p == nullptr)
        return ARCCS_FAILED;
    // Read into active_req, so that the request being answered in req survives the wait. The
    // function code is taken out before the free, which zeroes the record.
    ArcCS   rc = ArcXPORTP_SrvRead(p, &p->active_req, 1, nullptr);
    int32_t f = p->active_req.func;
    ArcXPORTP_SrvFreeRequest(&p->active_req);
    if (rc != ARCCS_OKAY) {
        p->broken = 1;
        return rc;
    }
    if (f == XPORT_ACK)
        return ARCCS_OKAY;
    if (f == XPORT_CANCEL) {
        p->cancelled = 1;
        ArcCS_Cancel(srvr);
        return ARCCS_CANCEL;
    }
    // Anything but an acknowledgement or a cancel means the two sides are out of step, so the
    // session is marked broken just as after a failed read.
    p->broken = 1;
    return ARCCS_FAILED;
}

ArcXPortPri *ArcXPORT_ServerPri(ArcServer *srvr)
{
    return srv_Pri(srvr);
}
