/*
 * qelxportsrvd.cpp - which operation of the client/server API each request
 * code runs, with the request's parameters, on the serving session.
 *
 * One route per code. A route calls its operation with the request members
 * that the client's argument rows (cs/xport/qelxportargs.h) name, hands the
 * operation the responder, sender or receiver of its shape, and writes the
 * results where the client's take rows read them: outputs through
 * ArcXPORTP_SrvOut (the response member the client hands to that output),
 * records and session values through ArcXPORTP_SrvTakeBack, which reads the
 * take rows the other way round. The few codes with more to do than rows
 * (logon, users, security-id texts, document handles, downloads) say so.
 */
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>

#include "cs/api/qelcsapi.h"
#include "cs/rec/qelcslob.h"
#include "cs/api/qelcsusrp.h"
#include "cs/xport/qelxport.h"
#include "cs/srv/qelxportsrvp.h"

namespace
{

using P = ArcXPortPri;

// Routes read req, not in_req or active_req, so their parameters stay put when a further request
// (an acknowledgement, say) is read into active_req in the middle of an operation. The member is
// picked by shape, not by code: a document query reads doc_delete too.
ArcXPortRequestParms &Q(P *p)
{
    return p->req.parms;
}
// Gives the results part of the final response. As with the request, the member goes by shape: a
// user update writes its results through user_add.
ArcXPortResponseParms &R(P *p)
{
    return p->resp.parms;
}
template <class T>
T Out(P *p, int which = 0)
{
    // The cast is unchecked, so T has to be a pointer to the type of the member that the code's
    // take row names. A code without such a row gets null here, and the routes that write through
    // the result rely on the row being there.
    return static_cast<T>(ArcXPORTP_SrvOut(p, which));
}

void *load_ptr(const char *at)
{
    // The address is computed from a byte offset in a form row, so the pointer is copied out
    // bytewise; this needs no typed access and no alignment.
    void *v;
    memcpy(&v, at, sizeof v);
    return v;
}
void store_ptr(char *at, const void *v)
{
    // The counterpart of load_ptr. Storing null through it is how a request gives up a record that
    // has moved to the response.
    memcpy(at, &v, sizeof v);
}

/* Typed adapters of the record responder, one per record type. */
template <class T>
int record_cb(void *pri_cb, T *record)
{
    // The query operations each want a callback of their own record type. Instantiating this per
    // type gives them a function of the exact signature, where casting one shared function pointer
    // would be undefined behaviour when called.
    return ArcXPORTP_SrvRecord(pri_cb, record);
}

/* ---- version, logon, logoff ------------------------------------------------------------- */

/* The levels the server speaks, newest first. */
const int32_t kLevels[] = {7100, 2219, 2210, 22014, 2209, 2208, 2207, 2114, 210};

/* A level the server speaks is accepted, unless the host caps the levels:
 * then those newer than its cap are refused too. */
ArcCS run_version(P *p, int *done)
{
    // The flag turns on at the cap's place in the list and stays on for the rest. With a cap of
    // 2210, 7100 and 2219 are passed over and 2210, 22014, 2209 and older are accepted. The place
    // counts, not the number: 22014 comes after 2210. A cap that is not in the list accepts
    // nothing, and 0 accepts the whole list.
    bool allowed = p->max_level == 0;
    for (int32_t l : kLevels) {
        allowed = allowed || l == p->max_level;
        if (allowed && Q(p).version.version == l)
            return ARCCS_OKAY;
    }
    *done = 1;
    // An unknown or refused level also sets *done, so the host closes the connection after this
    // answer.
    return ARCCS_VERSION;
}

/* The client's name for the log rows of the logon (once per connection). */
void note_client(P *p)
{
    // Writes into the session's own client name, and only while that is still empty, so calling it
    // again for a second logon or a resumed one does no harm.
    char *clnt_id = p->srvr->con_info.u.local.clnt_id;
    if (clnt_id[0] != '\0')
        return;
    (void)ArcXPORT_ServerClientInfo(p->srvr, nullptr, nullptr, p->clnt_id);
    // The length is bounded by the source buffer, in case it holds no terminator, and then cut to
    // leave one byte for the terminator in the session's field.
    size_t n = strnlen(p->clnt_id, sizeof p->clnt_id);
    if (n >= sizeof p->srvr->con_info.u.local.clnt_id)
        n = sizeof p->srvr->con_info.u.local.clnt_id - 1;
    memcpy(clnt_id, p->clnt_id, n);
    clnt_id[n] = '\0';
}

/* Keeps the logon with the host under a new random token, which becomes
 * the session's server id (sent to the client with the logon). */
void keep_logon(P *p)
{
    ArcServer *s = p->srvr;
    // Cleared before anything can fail: a host without a store, a failed random read or a refused
    // keep all leave the session without the token of an earlier logon.
    memset(s->srvr_id, 0, sizeof s->srvr_id);
    if (p->store.keep == nullptr)
        return;
    unsigned char token[XPORT_SRVR_ID_SIZE];
    // An error (-1) and a short read both differ from the full size, so a token that is only
    // partly random is not used.
    if (getrandom(token, sizeof token, 0) != static_cast<ssize_t>(sizeof token))
        return;
    // The session takes the token after the host has accepted it; a client is therefore not handed
    // an id that the store cannot find later.
    if (p->store.keep(p->store.pri, token, sizeof token, s->msg_info.userid) == 0)
        memcpy(s->srvr_id, token, sizeof token);
    // A plain memset of a local that is not read again could be dropped by the compiler, which
    // explicit_bzero rules out.
    explicit_bzero(token, sizeof token);
}

// Runs the logon on the serving session and fills the response from three sources: the operation's
// own outputs, session values by way of the take rows, and records lent by the session. Any result
// other than ARCCS_OKAY or ARCCS_PASSWD_CHNG ends the connection.
ArcCS run_login(P *p, int *done)
{
    ArcXPortReqLogin  &q = Q(p).login;
    ArcXPortRespLogin &r = R(p).login;
    ArcServer         *s = p->srvr;
    // The server part that came with the request. It can be null, and here it serves for nothing
    // but the refusal test; the session's own flags are not changed from it.
    ArcServer         *wire = p->req.arc_srvr;
    ArcCS              rc;
    /* The kinds of client that the server refuses: the request's own word,
     * which can only refuse. */
    if (wire != nullptr &&
        (wire->clnt_flags & (ARC_CLIENT_REFUSED_2 | ARC_CLIENT_REFUSED_4)) != 0) {
        // The refusal takes the same failure branch below as a wrong password, so the response is
        // emptied and the connection closes in both cases.
        rc = ARCCS_VERSION;
    } else {
        // The name has to be in the session before the logon runs, because the log rows written
        // for the logon carry it.
        note_client(p);
        rc = ArcCSP_ServerLogin(s, q.userid, q.passwd, &r.user, &r.migr_srvrs);
    }
    // Done on both paths, and straight after the last use, so the password does not stay in the
    // request envelope while the response is built and sent.
    explicit_bzero(q.passwd, sizeof q.passwd);
    // ARCCS_PASSWD_CHNG counts as a logon: the connection is served on, and the client gets that
    // code together with the full set of records.
    if (rc == ARCCS_OKAY || rc == ARCCS_PASSWD_CHNG) {
        p->logged_on = 1;
        // Comes before the take-back, which copies session values into the response. In the other
        // order the client would be sent the session's id as it was before the token was made.
        keep_logon(p);
        // The record passed lies inside the response itself, so a copy row may have a source and a
        // target that overlap. ArcXPORTP_SrvTakeBack uses memmove for that reason.
        ArcXPORTP_SrvTakeBack(p, &r.user);
        /* The session's own records, lent to the response. */
        r.sec_id = s->sec_id;
        r.system = s->system;
        // The session keeps ownership of both records. Registering the members as borrowed keeps
        // them apart from those that the response owns and that go when it is released.
        ArcXPORTP_SrvBorrow(p, reinterpret_cast<void **>(&r.sec_id));
        ArcXPORTP_SrvBorrow(p, reinterpret_cast<void **>(&r.system));
    } else {
        // A failed logon also withdraws an earlier one on the same connection. The list has to be
        // freed before the memset, which wipes the only pointer to it; free accepts null when no
        // list was made.
        p->logged_on = 0;
        free(r.migr_srvrs);
        memset(&r, 0, sizeof r);
        *done = 1;
    }
    // Set after the branch that may clear the response, so a refused client receives it as well.
    r.os_srvr = s->os_srvr;
    return rc;
}

// Ends the logon of this connection or, when there is none here, the kept one whose token the
// request carries. ArcXPORTP_SrvResume then first makes that logon again, so that
// ArcCS_ServerLogoff runs as its user.
ArcCS run_logoff(P *p, int *done)
{
    *done = 1;
    /* A kept logon ends on any connection; without one there is nothing to
     * end, and nothing for the log. */
    if (!p->logged_on && !ArcXPORTP_SrvResume(p))
        return ARCCS_OKAY;
    p->logged_on = 0;
    ArcServer *s = p->srvr;
    // The store is asked to drop the token while srvr_id still holds it; clearing the id first
    // would leave the kept logon in the store.
    if (p->store.drop != nullptr)
        p->store.drop(p->store.pri, reinterpret_cast<unsigned char *>(s->srvr_id),
                      sizeof s->srvr_id);
    memset(s->srvr_id, 0, sizeof s->srvr_id);
    return ArcCS_ServerLogoff(s);
}

ArcCS run_disconnect(P *p, int *done)
{
    *done = 1;
    // Unlike a logoff this route does not touch the logon store, so a client that reconnects can
    // go on under its kept logon.
    return ArcCS_ServerDisconnect(p->srvr);
}

ArcCS run_unified(P *p, int *done)
{
    // The two exchange callbacks carry the traffic with the client while the operation is still
    // running. The request's buffer is wiped whatever the result, and a failure also clears what
    // had been written to the response and closes the connection.
    ArcXPortUnified &u = R(p).unified_login;
    ArcCS            rc = ArcCSP_ServerUnifiedLogin(p->srvr, Q(p).unified_login.userid, u.userid,
                                                    ArcXPORTP_SrvExchangeRecv, ArcXPORTP_SrvExchangeSend);
    explicit_bzero(Q(p).unified_login.userid, sizeof Q(p).unified_login.userid);
    if (rc != ARCCS_OKAY) {
        memset(&u, 0, sizeof u);
        *done = 1;
    }
    return rc;
}

/* An acknowledgement alone is no request. */
ArcCS run_ack(P *, int *)
{
    // The acknowledgements that pace a stream are read by ArcXPORT_ServerAckWait inside the
    // running operation and do not come this way. One that arrives here belongs to no stream.
    return ARCCS_LOGIC_ERROR;
}

ArcCS run_cancel(P *p, int *)
{
    /* Nothing runs while a request is read here: the cancel is answered,
     * and the next request does not inherit it. */
    ArcCS_Cancel(p->srvr);
    ArcCS_CancelClear(p->srvr);
    return ARCCS_CANCEL;
}

/* ---- users and groups ------------------------------------------------------------------- */

/* The user moves to the response with the password's result. */
ArcCS run_user_add(P *p, int *)
{
    ArcXPortRespRecord &r = R(p).user_add;
    ArcUser            *u = Q(p).user_add.user;
    ArcPasswdRC         pw = ARC_PASSWD_OKAY;
    ArcCS               rc = ArcCS_UserAdd(p->srvr, u, &pw);
    r.passwd_rc = pw;
    r.user = u;
    // The request gives up the pointer, even when the add failed, so that releasing both envelopes
    // frees the user once and not twice.
    Q(p).user_add.user = nullptr;
    return rc;
}

ArcCS run_user_update(P *p, int *)
{
    // The results go to the same response member as those of a user add, and the user moves over
    // in the same way.
    ArcXPortReqUserUpdate &q = Q(p).user_update;
    ArcXPortRespRecord    &r = R(p).user_add;
    ArcPasswdRC            pw = ARC_PASSWD_OKAY;
    // Without new_pass the operation gets null in place of the password buffer, so whatever the
    // buffer holds is not taken for a new password.
    ArcCS rc = ArcCS_UserUpdate(p->srvr, q.user, q.new_pass ? q.passwd : nullptr, &pw);
    explicit_bzero(q.passwd, sizeof q.passwd);
    r.passwd_rc = pw;
    r.user = q.user;
    q.user = nullptr;
    return rc;
}

/* A change of groups answers the session's new security-id text. */
ArcCS with_ids(P *p, ArcCS rc)
{
    // The operation is an argument of this call and has finished by now, so ids is the text as it
    // stands after the change. It is lent, not copied, and is sent with a failing rc too. A
    // session without a security id leaves the member as it is.
    if (p->srvr->sec_id != nullptr) {
        R(p).user_add.ids = p->srvr->sec_id->ids;
        ArcXPORTP_SrvBorrow(p, reinterpret_cast<void **>(&R(p).user_add.ids));
    }
    return rc;
}

/* ---- documents -------------------------------------------------------------------------- */

ArcCS run_doc_query(P *p, int *)
{
    /* The older forms send no text or note search and no search type. */
    ArcXPortReqDoc &q = Q(p).doc_delete;
    // ArcXPORTP_SrvDocument runs inside the query and takes the group and the code from here, so
    // both have to be set before the operation starts.
    p->u.doc_query.appl_grp = q.appl_grp;
    p->u.doc_query.func = p->req.func;
    R(p).doc_query.appl_grp = q.appl_grp;
    if ((ArcCS_Flags2Get(p->srvr) & ARC_FLAGS2_COMPRESS_DOCQ_OFF) != 0)
        ArcXPORTP_XDRCompression(p->xdrs, 0);
    ArcXportXDR *xp = ArcXPORTP_SrvStream(p);
    // The option is switched on for the length of the query and off again after it. The result is
    // held in rc in between so that no return skips the second call. The function may be missing,
    // hence the null tests.
    if (xp->funcs.options != nullptr)
        xp->funcs.options(xp->com_pri, 1);
    ArcCS rc = ArcCS_DocQuery(p->srvr, q.appl_grp, q.sql, q.db_seg, q.text_search, q.ann_search,
                              q.search_type, q.ann_type, 0, ArcXPORTP_SrvDocument);
    if (xp->funcs.options != nullptr)
        xp->funcs.options(xp->com_pri, 0);
    return rc;
}

/* The letter a download goes out in, chosen before the operation: the
 * client's own under the server's compression-off setting, else by the
 * stored letter and length. *get receives the letter the operation is to
 * deliver. */
unsigned char download_letter(P *p, unsigned char stored, uint64_t len, unsigned char *get)
{
    // *get works both ways: it comes in as the client's letter and goes out as the letter for the
    // operation. With compression off it stays as it came and is also the answer, so nothing is
    // converted between the two.
    ArcCompressType req = static_cast<ArcCompressType>(*get);
    if ((ArcCS_Flags1Get(p->srvr) & ARC_FLAGS1_COMPRESS_OFF) != 0)
        return req;
    // Both letters start out as the client's, and ArcCOMP_CompType may change either one. The
    // operation's letter and the letter named to the client can therefore differ, and callers must
    // not swap them.
    ArcCompressType resp = req;
    ArcCOMP_CompType(static_cast<ArcCompressType>(stored), &req, &resp, len);
    *get = req;
    return resp;
}

ArcCS run_doc_get(P *p, int *)
{
    ArcXPortReqDoc &q = Q(p).doc_delete;
    // The data of a download goes out under its own letter, so the stream's compression is
    // switched off before the first block.
    ArcXPORTP_XDRCompression(p->xdrs, 0);
    unsigned char get = q.comp_type;
    unsigned char letter = 0;
    if (q.doc != nullptr && q.doc->handle != nullptr) {
        const ArcDocHandle *h = q.doc->handle;
        // A large object is passed with length 0, and a request without a document handle with
        // stored letter 0 and length 0. The choice then rests on the client's letter and what is
        // known of the stored one.
        letter = download_letter(p, h->comp_type, ArcCS_DocIsLargeObject(h) ? 0 : h->len, &get);
    } else {
        letter = download_letter(p, 0, 0, &get);
    }
    // Set before the operation because ArcXPORTP_SrvData sends blocks while it runs. The sender
    // gets the chosen letter, whereas the operation below gets get.
    p->u.download.comp_type = letter;
    p->u.download.func = p->req.func;
    ArcCS rc = ArcCSP_DocGet(p->srvr, q.appl_grp, q.appl, q.snode, q.doc, q.res_hndl, q.doc_type,
                             get, q.ann_type, ArcXPORTP_SrvData);
    ArcXPortRespData &d = R(p).doc_get;
    d.comp_type = letter;
    // Read after the operation, so the client receives the value that the handle holds once the
    // document has been fetched.
    if (q.doc != nullptr && q.doc->handle != nullptr)
        d.ann_type = q.doc->handle->annot;
    return rc;
}

ArcCS run_res_get(P *p, int *)
{
    ArcXPortReqDoc &q = Q(p).doc_delete;
    ArcXPORTP_XDRCompression(p->xdrs, 0);
    // The same steps as for a document, except that no length goes into the choice of letter, and
    // a request without a resource handle counts as stored letter 0.
    unsigned char get = q.comp_type;
    unsigned char stored = q.res_hndl != nullptr ? q.res_hndl->comp_type : 0;
    unsigned char letter = download_letter(p, stored, 0, &get);
    p->u.download.comp_type = letter;
    p->u.download.func = p->req.func;
    ArcCS rc = ArcCSP_ResGet(p->srvr, q.appl_grp, q.snode, get, q.res_hndl, ArcXPORTP_SrvData);
    R(p).doc_get.comp_type = letter;
    return rc;
}

ArcCS run_file_get(P *p, int *)
{
    ArcXPORTP_XDRCompression(p->xdrs, 0);
    // Nothing is negotiated for a file: the blocks and the final response both name ARC_COMP_NONE,
    // whatever the client can unpack.
    p->u.download.comp_type = ARC_COMP_NONE;
    p->u.download.func = p->req.func;
    R(p).doc_get.comp_type = ARC_COMP_NONE;
    return ArcCS_FileGet(p->srvr, Q(p).string_length.str, ArcXPORTP_SrvData);
}

ArcCS run_ann_query(P *p, int *)
{
    ArcXPortReqAnnQuery &q = Q(p).ann_query;
    // q.func is a member of the request's parameters, not the request code. When it is 0 the
    // client wants no annotations sent, and the operation runs without a callback.
    return ArcCS_AnnQuery(p->srvr, q.agid, nullptr, q.doc_hndl,
                          q.func != 0 ? ArcXPORTP_SrvAnnotation : nullptr);
}

/* ---- storage ---------------------------------------------------------------------------- */

ArcCS run_sset_get_info(P *p, int *)
{
    /* No node sessions are made for a client's storage set. */
    uint32_t had = ArcCS_Flags1Get(p->srvr) & ARC_FLAGS1_SSET_GETINFO;
    // The flag belongs to the session and outlives this request. It is cleared afterwards only if
    // it was not set before, so a host that set it itself keeps its setting.
    ArcCS_Flags1Set(p->srvr, ARC_FLAGS1_SSET_GETINFO);
    ArcCS rc = ArcCS_StorageSetGetInfo(p->srvr, Q(p).snode_add.sid, nullptr, nullptr,
                                       Out<ArcStorageSet **>(p));
    if (!had)
        ArcCS_Flags1Clear(p->srvr, ARC_FLAGS1_SSET_GETINFO);
    return rc;
}

ArcCS run_sm_store(P *p, int *)
{
    ArcXPortReqSM &q = Q(p).sm_store;
    // The operation takes the mask by address. Handing it a local copy leaves the request's own
    // value unchanged, whatever is written there.
    ArcSMMask      mask = q.sm_mask;
    // The operation counts in an unsigned long while the wire member has 32 bits, so the count
    // goes through this local and is narrowed on the way to the response.
    unsigned long  stored = 0;
    ArcCS          rc =
        ArcCSP_SMStore(p->srvr, q.appl_grp, q.snode_pri, q.snode_sec, &mask, q.name, q.comp_type,
                       q.new_comp_type, q.exp_date, &stored, ArcXPORTP_SrvUpload);
    *Out<uint32_t *>(p) = static_cast<uint32_t>(stored);
    return rc;
}

ArcCS run_sm_retrieve(P *p, int *)
{
    ArcXPortReqSM &q = Q(p).sm_store;
    ArcXPORTP_XDRCompression(p->xdrs, 0);
    ArcSMMask mask = q.sm_mask;
    // Tells ArcXPORTP_SrvSMData which code it is answering; it runs during the retrieval, so this
    // cannot wait until the call is back.
    p->u.query.func = p->req.func;
    return ArcCSP_SMRetrieve(p->srvr, q.appl_grp, q.snode_pri, q.snode_sec, &mask, q.name, q.off,
                             q.len, ArcXPORTP_SrvSMData);
}

ArcCS run_syslog_add(P *p, int *)
{
    ArcXPortReqSysLog &q = Q(p).syslog_add;
    // The receiver is handed over on the same test of is_func that ArcXPORTP_SrvReceives makes.
    // The two have to agree, or the operation and the framing would differ on whether more
    // requests follow.
    return ArcCS_SysLogAdd(p->srvr, q.msg_num, q.flds_num, q.flds, q.hndl, q.comp_type,
                           q.is_func != 0 ? ArcXPORTP_SrvUpload : nullptr);
}

ArcCS run_bulk_search(P *p, int *)
{
    // The flag and the closing id are both set before the operation. The final response therefore
    // carries -1 even when nothing is found or the search fails.
    p->u.bulk.reset = 1;
    R(p).doc_get.id = -1; /* the end of the found responses */
    return ArcCS_DocBulkSearch(p->srvr, Q(p).doc_bulk_process.text_search,
                               ArcXPORTP_SrvBulkSearchDoc, ArcXPORTP_SrvFound);
}

ArcCS run_bulk(P *p, int *)
{
    ArcXPortReqBulk &q = Q(p).doc_bulk_process;
    ArcXPORTP_XDRCompression(p->xdrs, 0);
    // Starts as none and is read back after the run, so the final response of
    // XPORT_DOC_BULK_PROCESS1 names the letter then in force. XPORT_DOC_BULK_PROCESS gets no
    // letter callback and its final response no letter.
    p->u.bulk.comp_type = ARC_COMP_NONE;
    p->u.bulk.func = p->req.func;
    bool  own_letter = p->req.func == XPORT_DOC_BULK_PROCESS1;
    ArcCS rc = ArcCSP_DocBulkProcess(
        p->srvr, q.recompress, q.ann_type, ArcXPORTP_SrvBulkDoc, ArcXPORTP_SrvBulkHandle,
        own_letter ? ArcXPORTP_SrvBulkComp : nullptr, ArcXPORTP_SrvBulkData);
    /* The end: a data response without data. */
    if (own_letter)
        R(p).doc_get.comp_type = p->u.bulk.comp_type;
    return rc;
}

ArcCS run_bulk_print(P *p, int *)
{
    ArcXPortReqBulk &q = Q(p).doc_bulk_process;
    // Printer, options and notes come with the first request of the sequence; the documents are
    // fetched one after another through the callback while the operation runs.
    return ArcCS_DocBulkPrint(p->srvr, q.prt, q.options, q.notes, ArcXPORTP_SrvBulkPrintDoc);
}

/* A document added: the storing date is today for 54 and 95, the
 * request's for 96; the data comes through the upload receiver when the
 * description says so. */
ArcCS run_doc_add(P *p, int *)
{
    ArcXPortReqDocAdd &q = Q(p).doc_add;
    // The field values are those of the first document in the list. Without a list the operation
    // gets null.
    ArcField          *flds = q.list != nullptr ? q.list->doc.flds : nullptr;
    ArcDateType seg_date = p->req.func == XPORT_DOC_ADD2 ? q.seg_date : ArcDate_GetCurrent('D');
    ArcCS       rc =
        ArcCSP_DocAdd(p->srvr, q.appl_grp, q.snode_pri, q.snode_sec, flds, q.handle, seg_date,
                      q.comp_type, q.new_comp_type, q.is_func != 0 ? ArcXPORTP_SrvUpload : nullptr);
    // XPORT_DOC_ADD returns no handle. For the other two codes the handle is copied by value, so
    // for a moment both envelopes hold the same extra_info.
    if (p->req.func != XPORT_DOC_ADD && q.handle != nullptr) {
        /* The handle moves to the response. */
        R(p).doc_add.hndl = *q.handle;
        // Leaves the response as the one owner of extra_info; otherwise releasing request and
        // response would free it twice.
        q.handle->extra_info = nullptr;
    }
    return rc;
}

ArcCS run_doc_load(P *p, int *)
{
    ArcXPortReqDoc &q = Q(p).doc_delete;
    // The row count goes in as well as out here: it starts with the request's number and comes
    // back as the operation leaves it. An unload, by contrast, starts from 0.
    unsigned long   rows = q.rows;
    ArcCS rc = ArcCS_DocLoad(p->srvr, q.appl_grp, q.doc_list, q.doc_array, q.seg, q.load, &rows);
    *Out<uint32_t *>(p) = static_cast<uint32_t>(rows);
    return rc;
}

ArcCS run_doc_unload(P *p, int *)
{
    ArcXPortReqDoc &q = Q(p).doc_delete;
    unsigned long   rows = 0;
    ArcCS           rc = ArcCS_DocUnLoad(p->srvr, q.appl_grp, q.load, &rows);
    *Out<uint32_t *>(p) = static_cast<uint32_t>(rows);
    return rc;
}

// clang-format off

/* Shorthands of the routes: the serving session, the request's
 * parameters of the code's shape, the response. */
#define S p->srvr
// The plus sign turns the lambda into a plain function pointer, so it can stand in the constexpr
// table; it must capture nothing. The int * has no name, so a body cannot set *done. A comma in
// the body outside parentheses would split the macro argument.
#define RUN(body) +[](P *p, int *) -> ArcCS { body }
#define ROUTE(code, flags, fn) ArcXPortSrvRoute{code, flags, fn}

// OPEN marks the codes that are served before a logon has succeeded. A route without it relies on
// that check having been made, as it looks at logged_on nowhere itself.
constexpr uint8_t OPEN = XPORT_SRV_OPEN;
constexpr uint8_t RECV = XPORT_SRV_RECEIVES;
// For these codes the is_func member of the request decides, so the same code can come with or
// without data behind it.
constexpr uint8_t RECV_IF = XPORT_SRV_RECEIVES_IF;
// Shares one byte with the XPORT_SRV_ flags, so its bit must stay clear of theirs.
constexpr uint8_t OWN = 0x80; /* the route writes all its results itself */

// A new route goes in at the place of its code. Bodies take the parameters by reference, so what
// an operation writes into a request record is still there for the take rows. XPORT_FOLDER_QUERY
// passes the fixed query type 3 and drops the count, while XPORT_FOLDER_QUERY1 takes the type from
// the request and returns the count.
constexpr ArcXPortSrvRoute routes[] = {
    ROUTE(XPORT_VERSION, OPEN | OWN, run_version),
    ROUTE(XPORT_ACK, OWN, run_ack),
    ROUTE(XPORT_CANCEL, OWN, run_cancel),
    ROUTE(XPORT_SERVER_LOGIN, OPEN | OWN, run_login),
    ROUTE(XPORT_SERVER_LOGOFF, OPEN | OWN, run_logoff),
    ROUTE(XPORT_SERVER_DISCONNECT, OPEN | OWN, run_disconnect),
    ROUTE(XPORT_USER_ADD, OWN, run_user_add),
    ROUTE(XPORT_USER_DELETE, 0, RUN(return ArcCS_UserDelete(S, Q(p).user_add.user);)),
    ROUTE(XPORT_USER_UPDATE, OWN, run_user_update),
    ROUTE(XPORT_USER_QUERY, 0, RUN(ArcXPortReqUsrGrpQuery &q = Q(p).user_query;
        return ArcCS_UserQuery(S, q.usr, q.grp, q.agid, q.fid, record_cb<ArcUser>);)),
    ROUTE(XPORT_GROUP_ADD, 0, RUN(return ArcCS_GroupAdd(S, Q(p).group_add.group);)),
    ROUTE(XPORT_GROUP_DELETE, 0, RUN(
        return with_ids(p, ArcCS_GroupDelete(S, Q(p).group_add.group));)),
    ROUTE(XPORT_GROUP_UPDATE, 0, RUN(ArcXPortReqGroup &q = Q(p).group_add;
        return ArcCS_GroupUpdate(S, q.group, q.prev_owner_id);)),
    ROUTE(XPORT_GROUP_QUERY, 0, RUN(ArcXPortReqUsrGrpQuery &q = Q(p).user_query;
        return ArcCS_GroupQuery(S, q.usr, q.grp, q.agid, q.fid, record_cb<ArcGroup>);)),
    ROUTE(XPORT_GROUP_ADD_USER, 0, RUN(ArcXPortReqGroup &q = Q(p).group_add;
        return with_ids(p, ArcCS_GroupAddUser(S, q.group, q.user));)),
    ROUTE(XPORT_GROUP_DELETE_USER, 0, RUN(ArcXPortReqGroup &q = Q(p).group_add;
        return with_ids(p, ArcCS_GroupDeleteUser(S, q.group, q.user));)),
    ROUTE(XPORT_FOLDER_ADD, 0, RUN(return ArcCS_FolderAdd(S, Q(p).folder_add.folder);)),
    ROUTE(XPORT_FOLDER_DELETE, 0, RUN(return ArcCS_FolderDelete(S, Q(p).folder_query.fid);)),
    ROUTE(XPORT_FOLDER_UPDATE, 0, RUN(return ArcCS_FolderUpdate(S, Q(p).folder_add.folder);)),
    ROUTE(XPORT_FOLDER_QUERY, 0, RUN(ArcXPortReqIds &q = Q(p).folder_query;
        unsigned long n = 0;
        return ArcCS_FolderQuery(S, q.ids, q.app_grp, q.fold, 3, &n, record_cb<ArcFolder>);)),
    ROUTE(XPORT_FOLDER_GET_INFO, 0, RUN(ArcXPortReqIds &q = Q(p).folder_query;
        return ArcCS_FolderGetInfo(S, q.fid, nullptr, q.ids, Out<ArcFolder **>(p));)),
    ROUTE(XPORT_FOLDER_ID_ADD, 0, RUN(ArcXPortReqFolder &q = Q(p).folder_add;
        return ArcCS_FolderIdAdd(S, q.folder, q.id);)),
    ROUTE(XPORT_FOLDER_ID_DELETE, 0, RUN(ArcXPortReqIds &q = Q(p).folder_query;
        return ArcCS_FolderIdDelete(S, q.fid, q.id);)),
    ROUTE(XPORT_FOLDER_ID_UPDATE, 0, RUN(ArcXPortReqFolder &q = Q(p).folder_add;
        return ArcCS_FolderIdUpdate(S, q.folder, q.id);)),
    ROUTE(XPORT_FOLDER_ID_QUERY, 0, RUN(
        return ArcCS_FolderIdQuery(S, Q(p).folder_query.fid, record_cb<ArcIdFolder>);)),
    ROUTE(XPORT_FOLDER_APPLGROUP_ADD, 0, RUN(ArcXPortReqIds &q = Q(p).folder_query;
        return ArcCS_FolderApplGroupAdd(S, q.fid, q.agid, q.aid, q.fld_num, q.flds);)),
    ROUTE(XPORT_FOLDER_APPLGROUP_DELETE, 0, RUN(ArcXPortReqIds &q = Q(p).folder_query;
        return ArcCS_FolderApplGroupDelete(S, q.fid, q.agid, q.aid);)),
    ROUTE(XPORT_FOLDER_APPLGROUP_UPDATE, 0, RUN(ArcXPortReqIds &q = Q(p).folder_query;
        return ArcCS_FolderApplGroupUpdate(S, q.fid, q.agid, q.fld_num, q.flds);)),
    ROUTE(XPORT_APPLGROUP_ADD, 0, RUN(ArcXPortReqApplGroup &q = Q(p).applgroup_add;
        return ArcCS_ApplGroupAdd(S, q.appl_grp, q.sid);)),
    ROUTE(XPORT_APPLGROUP_DELETE, 0, RUN(
        return ArcCS_ApplGroupDelete(S, Q(p).applgroup_add.appl_grp);)),
    ROUTE(XPORT_APPLGROUP_UPDATE, 0, RUN(ArcXPortReqApplGroup &q = Q(p).applgroup_add;
        return ArcCS_ApplGroupUpdate(S, q.appl_grp, q.sid);)),
    ROUTE(XPORT_APPLGROUP_QUERY, 0, RUN(ArcXPortReqIds &q = Q(p).folder_query;
        return ArcCS_ApplGroupQuery(S, q.get_all, q.ids, q.app_grp, q.fid,
                                    record_cb<ArcApplGroup>);)),
    ROUTE(XPORT_APPLGROUP_GET_INFO, 0, RUN(ArcXPortReqIds &q = Q(p).folder_query;
        return ArcCS_ApplGroupGetInfo(S, q.agid, q.ids, Out<ArcApplGroup **>(p));)),
    ROUTE(XPORT_APPLGROUP_ID_ADD, 0, RUN(ArcXPortReqApplGroup &q = Q(p).applgroup_add;
        return ArcCS_ApplGroupIdAdd(S, q.agid, q.ag_id_info, q.id);)),
    ROUTE(XPORT_APPLGROUP_ID_DELETE, 0, RUN(ArcXPortReqApplGroup &q = Q(p).applgroup_add;
        return ArcCS_ApplGroupIdDelete(S, q.agid, q.id);)),
    ROUTE(XPORT_APPLGROUP_ID_UPDATE, 0, RUN(ArcXPortReqApplGroup &q = Q(p).applgroup_add;
        return ArcCS_ApplGroupIdUpdate(S, q.agid, q.ag_id_info, q.id);)),
    ROUTE(XPORT_APPLGROUP_ID_QUERY, 0, RUN(
        return ArcCS_ApplGroupIdQuery(S, Q(p).applgroup_add.agid, record_cb<ArcIdApplGroup>);)),
    ROUTE(XPORT_APPLGROUP_ID_GET_INFO, 0, RUN(ArcXPortReqApplGroup &q = Q(p).applgroup_add;
        return ArcCS_ApplGroupIdGetInfo(S, q.agid, q.id, Out<ArcIdApplGroup **>(p));)),
    ROUTE(XPORT_APPL_ADD, 0, RUN(ArcXPortReqApplGroup &q = Q(p).applgroup_add;
        return ArcCS_ApplAdd(S, q.agid, q.appl);)),
    ROUTE(XPORT_APPL_DELETE, 0, RUN(ArcXPortReqApplGroup &q = Q(p).applgroup_add;
        return ArcCS_ApplDelete(S, q.agid, q.aid);)),
    ROUTE(XPORT_APPL_UPDATE, 0, RUN(ArcXPortReqApplGroup &q = Q(p).applgroup_add;
        return ArcCS_ApplUpdate(S, q.agid, q.appl);)),
    ROUTE(XPORT_APPL_ID_ADD, 0, RUN(ArcXPortReqApplGroup &q = Q(p).applgroup_add;
        return ArcCS_ApplIdAdd(S, q.agid, nullptr, q.aid, q.appl_id_info, q.id);)),
    ROUTE(XPORT_APPL_ID_DELETE, 0, RUN(ArcXPortReqApplGroup &q = Q(p).applgroup_add;
        return ArcCS_ApplIdDelete(S, q.agid, nullptr, q.aid, q.id);)),
    ROUTE(XPORT_APPL_ID_UPDATE, 0, RUN(ArcXPortReqApplGroup &q = Q(p).applgroup_add;
        return ArcCS_ApplIdUpdate(S, q.agid, nullptr, q.aid, q.appl_id_info, q.id);)),
    ROUTE(XPORT_APPL_ID_QUERY, 0, RUN(ArcXPortReqApplGroup &q = Q(p).applgroup_add;
        return ArcCS_ApplIdQuery(S, q.agid, q.aid, record_cb<ArcIdAppl>);)),
    ROUTE(XPORT_APPL_ID_GET_INFO, 0, RUN(ArcXPortReqApplGroup &q = Q(p).applgroup_add;
        return ArcCS_ApplIdGetInfo(S, q.agid, q.aid, q.id, Out<ArcIdAppl **>(p));)),
    ROUTE(XPORT_SNODE_ADD, 0, RUN(ArcXPortReqStorage &q = Q(p).snode_add;
        return ArcCS_StorageNodeAdd(S, q.snode, q.sid);)),
    ROUTE(XPORT_SNODE_DELETE, 0, RUN(ArcXPortReqStorage &q = Q(p).snode_add;
        return ArcCS_StorageNodeDelete(S, q.snode, q.sid);)),
    ROUTE(XPORT_SNODE_UPDATE, 0, RUN(ArcXPortReqStorage &q = Q(p).snode_add;
        return ArcCS_StorageNodeUpdate(S, q.snode, q.sid);)),
    ROUTE(XPORT_SSET_ADD, 0, RUN(return ArcCS_StorageSetAdd(S, Q(p).snode_add.sset);)),
    ROUTE(XPORT_SSET_DELETE, 0, RUN(return ArcCS_StorageSetDelete(S, Q(p).snode_add.sset);)),
    ROUTE(XPORT_SSET_UPDATE, 0, RUN(return ArcCS_StorageSetUpdate(S, Q(p).snode_add.sset);)),
    ROUTE(XPORT_SSET_QUERY, 0, RUN(return ArcCS_StorageSetQuery(S, record_cb<ArcStorageSet>);)),
    ROUTE(XPORT_SSET_GET_INFO, 0, run_sset_get_info),
    ROUTE(XPORT_DOC_ADD, RECV_IF, run_doc_add),
    ROUTE(XPORT_DOC_DELETE, 0, RUN(ArcXPortReqDoc &q = Q(p).doc_delete;
        return ArcCS_DocDelete(S, q.appl_grp, q.doc);)),
    ROUTE(XPORT_DOC_UPDATE, 0, RUN(ArcXPortReqDoc &q = Q(p).doc_delete;
        return ArcCS_DocUpdate(S, q.appl_grp, q.doc, q.upd_doc);)),
    ROUTE(XPORT_DOC_LOAD, 0, run_doc_load),
    ROUTE(XPORT_DOC_UNLOAD, 0, run_doc_unload),
    ROUTE(XPORT_DOC_QUERY, 0, run_doc_query),
    ROUTE(XPORT_DOC_GET, 0, run_doc_get),
    ROUTE(XPORT_DOC_PRINTER_OPTIONS, 0, RUN(ArcXPortReqDoc &q = Q(p).doc_delete;
        return ArcCS_DocPrinterOptions(S, q.appl_grp, q.doc, Out<char **>(p));)),
    ROUTE(XPORT_RES_GET, 0, run_res_get),
    ROUTE(XPORT_RES_HANDLE_ADD, 0, RUN(return ArcCS_ResHandleAdd(S, Q(p).doc_delete.res_hndl);)),
    ROUTE(XPORT_RES_HANDLE_GET_INFO, 0, RUN(ArcXPortReqIds &q = Q(p).folder_query;
        return ArcCS_ResHandleGetInfo(S, q.agid, nullptr, static_cast<ArcRid>(q.rid),
                                      Out<ArcResHandle **>(p));)),
    ROUTE(XPORT_RES_HANDLE_QUERY, 0, RUN(
        return ArcCS_ResHandleQuery(S, Q(p).applgroup_add.agid, record_cb<ArcResHandle>);)),
    ROUTE(XPORT_RES_GET_ID, 0, RUN(
        return ArcCS_ResGetId(S, Q(p).applgroup_add.agid, Out<ArcRid *>(p));)),
    ROUTE(XPORT_ANN_ADD, 0, RUN(ArcXPortReqDoc &q = Q(p).doc_delete;
        return ArcCS_AnnAdd(S, q.appl_grp, q.doc, q.ann);)),
    ROUTE(XPORT_ANN_DELETE, 0, RUN(ArcXPortReqDoc &q = Q(p).doc_delete;
        return ArcCS_AnnDelete(S, q.appl_grp, q.doc, q.ann);)),
    ROUTE(XPORT_ANN_QUERY, 0, run_ann_query),
    ROUTE(XPORT_NAMED_QUERY_ADD, 0, RUN(
        return ArcCS_NamedQueryAdd(S, Q(p).named_query_add.named_q);)),
    ROUTE(XPORT_NAMED_QUERY_UPDATE, 0, RUN(
        return ArcCS_NamedQueryUpdate(S, Q(p).named_query_add.named_q);)),
    ROUTE(XPORT_NAMED_QUERY_DELETE, 0, RUN(ArcXPortReqNamedQuery &q = Q(p).named_query_add;
        return ArcCS_NamedQueryDelete(S, q.uid, q.fid, nullptr, q.name);)),
    ROUTE(XPORT_NAMED_QUERY_QUERY, 0, RUN(
        return ArcCS_NamedQueryQuery(S, Q(p).named_query_add.fid, nullptr,
                                     record_cb<ArcNamedQuery>);)),
    ROUTE(XPORT_SEGMENT_QUERY, 0, RUN(
        return ArcCS_SegmentQuery(S, nullptr, Q(p).string_length.str, record_cb<ArcSegment>);)),
    ROUTE(XPORT_PRINTER_ADD, 0, RUN(return ArcCS_PrinterAdd(S, Q(p).printer_add.prt);)),
    ROUTE(XPORT_PRINTER_DELETE, 0, RUN(return ArcCS_PrinterDelete(S, Q(p).printer_add.prt);)),
    ROUTE(XPORT_PRINTER_UPDATE, 0, RUN(return ArcCS_PrinterUpdate(S, Q(p).printer_add.prt);)),
    ROUTE(XPORT_PRINTER_QUERY, 0, RUN(return ArcCS_PrinterQuery(S, record_cb<ArcPrinter>);)),
    ROUTE(XPORT_PRINTER_OPTIONS_ADD, 0, RUN(
        return ArcCS_PrinterOptionsAdd(S, Q(p).printer_add.opts);)),
    ROUTE(XPORT_PRINTER_OPTIONS_DELETE, 0, RUN(
        return ArcCS_PrinterOptionsDelete(S, Q(p).printer_add.opts);)),
    ROUTE(XPORT_PRINTER_OPTIONS_UPDATE, 0, RUN(
        return ArcCS_PrinterOptionsUpdate(S, Q(p).printer_add.opts);)),
    ROUTE(XPORT_PRINTER_OPTIONS_QUERY, 0, RUN(
        return ArcCS_PrinterOptionsQuery(S, record_cb<ArcPrinterOptions>);)),
    ROUTE(XPORT_SYSTEM_UPDATE, 0, RUN(return ArcCS_SystemUpdate(S, Q(p).system_update.system);)),
    ROUTE(XPORT_SYSTEM_GET_INFO, 0, RUN(return ArcCS_SystemGetInfo(S, Out<ArcSystem **>(p));)),
    ROUTE(XPORT_GET_CDID, 0, RUN(return ArcCS_GetCDId(S, Out<ArcCDid *>(p));)),
    ROUTE(XPORT_GET_LOAD_ID, 0, RUN(
        return ArcCS_GetLoadId(S, Q(p).applgroup_add.agid, Out<char *>(p));)),
    ROUTE(XPORT_SM_STORE, RECV, run_sm_store),
    ROUTE(XPORT_SM_RETRIEVE, 0, run_sm_retrieve),
    ROUTE(XPORT_SM_UNLOAD, 0, RUN(ArcXPortReqSM &q = Q(p).sm_store;
        return ArcCSP_SMUnLoad(S, q.appl_grp, q.snode_pri, q.load);)),
    ROUTE(XPORT_LOAD_ADD, 0, RUN(return ArcCS_LoadAdd(S, Q(p).sm_store.load);)),
    ROUTE(XPORT_SYSLOG_ADD, RECV_IF, run_syslog_add),
    ROUTE(XPORT_DOC_BULK_PROCESS, RECV, run_bulk),
    ROUTE(XPORT_DOC_BULK_PRINT, RECV, run_bulk_print),
    ROUTE(XPORT_DOC_ADD1, RECV_IF, run_doc_add),
    ROUTE(XPORT_DOC_ADD2, RECV_IF, run_doc_add),
    ROUTE(XPORT_DOC_BULK_PROCESS1, RECV, run_bulk),
    ROUTE(XPORT_ANN_UPDATE, 0, RUN(ArcXPortReqDoc &q = Q(p).doc_delete;
        return ArcCS_AnnUpdate(S, q.appl_grp, q.doc, q.ann);)),
    ROUTE(XPORT_DOC_QUERY1, 0, run_doc_query),
    ROUTE(XPORT_DOC_GET1, 0, run_doc_get),
    ROUTE(XPORT_SM_QUERY, 0, RUN(ArcXPortReqSM &q = Q(p).sm_store;
        return ArcCSP_SMQuery(S, q.appl_grp, q.snode_pri, q.snode_sec, q.sm_mask, q.doc, q.name,
                              q.off, q.len, Out<ArcDocLocation *>(p), Out<char **>(p, 1));)),
    ROUTE(XPORT_DOC_LOAD1, 0, run_doc_load),
    ROUTE(XPORT_DOC_BULK_SEARCH, RECV, run_bulk_search),
    ROUTE(XPORT_APPL_GROUP_MAINT, 0, RUN(ArcXPortReqMaint &q = Q(p).appl_group_maint;
        return ArcCS_ApplGroupMaint(S, q.appl_grp, q.mask, q.date);)),
    ROUTE(XPORT_SEGMENT_IMPORT, 0, RUN(ArcXPortReqMaint &q = Q(p).appl_group_maint;
        return ArcCS_SegmentImport(S, q.appl_grp, q.table_name);)),
    ROUTE(XPORT_SM_MAINT, 0, RUN(ArcXPortReqMaint &q = Q(p).appl_group_maint;
        return ArcCSP_SMMaint(S, q.ag_list, q.all_appl_grps, q.mask, q.date, q.min_percent,
                              q.max_percent, q.max_threshold);)),
    ROUTE(XPORT_SERVER_UNIFIED_LOGIN, OPEN | OWN, run_unified),
    ROUTE(XPORT_SERVER_SUPPORT, OPEN, RUN(return ArcCS_ServerSupport(S);)),
    ROUTE(XPORT_STRING_LENGTH, 0, RUN(size_t n = 0;
        ArcCS rc = ArcCS_StringLength(S, Q(p).string_length.str, &n);
        *Out<int32_t *>(p) = static_cast<int32_t>(n);
        return rc;)),
    ROUTE(XPORT_FILE_GET, 0, run_file_get),
    ROUTE(XPORT_DOC_QUERY2, 0, run_doc_query),
    ROUTE(XPORT_PRINTER_ID_ADD, 0, RUN(ArcXPortReqPrinter &q = Q(p).printer_add;
        return ArcCS_PrinterIdAdd(S, q.prt, q.user, q.group);)),
    ROUTE(XPORT_PRINTER_ID_DELETE, 0, RUN(ArcXPortReqPrinter &q = Q(p).printer_add;
        return ArcCS_PrinterIdDelete(S, q.prt, q.user, q.group);)),
    ROUTE(XPORT_PRINTER_ID_QUERY, 0, RUN(R(p).user_add.id = -1;
        return ArcCS_PrinterIdQuery(S, Q(p).printer_add.prt, ArcXPORTP_SrvPrinterId);)),
    ROUTE(XPORT_USER_GROUP_GET_ID, 0, RUN(
        return ArcCSP_UserGroupGetId(S, Q(p).user_group_id_add.get_user_id,
                                     Out<ArcId *>(p));)),
    ROUTE(XPORT_USER_GROUP_ID_ADD, 0, RUN(ArcXPortReqUsrGrpId &q = Q(p).user_group_id_add;
        return ArcCS_UserGroupIdAdd(S, q.user, q.owner_user, q.owner_group, q.perms);)),
    ROUTE(XPORT_USER_GROUP_ID_DELETE, 0, RUN(ArcXPortReqUsrGrpId &q = Q(p).user_group_id_add;
        return ArcCS_UserGroupIdDelete(S, q.user, q.owner_user, q.owner_group);)),
    ROUTE(XPORT_USER_GROUP_ID_UPDATE, 0, RUN(ArcXPortReqUsrGrpId &q = Q(p).user_group_id_add;
        return ArcCS_UserGroupIdUpdate(S, q.user, q.owner_user, q.owner_group, q.perms);)),
    ROUTE(XPORT_USER_GROUP_ID_QUERY, 0, RUN(
        return ArcCS_UserGroupIdQuery(S, Q(p).user_group_id_add.id, record_cb<ArcUsrGrpId>);)),
    ROUTE(XPORT_FOLDER_QUERY1, 0, RUN(ArcXPortReqIds &q = Q(p).folder_query;
        unsigned long n = 0;
        ArcCS rc = ArcCS_FolderQuery(S, q.ids, q.app_grp, q.fold, q.query_type, &n,
                                     record_cb<ArcFolder>);
        *Out<uint32_t *>(p) = static_cast<uint32_t>(n);
        return rc;)),
};

#undef S
#undef RUN
#undef ROUTE

// clang-format on

/* Every code has at most one route, in code order. */
constexpr bool routes_in_order()
{
    // Each code is compared with the one before it. Gaps pass, but an equal code fails just like a
    // smaller one, so a route entered twice stops the build.
    for (size_t i = 1; i < sizeof routes / sizeof routes[0]; ++i)
        if (routes[i].func <= routes[i - 1].func)
            return false;
    return true;
}
static_assert(routes_in_order(), "one route per code, in code order");

/* The request member of the client's record argument, where it has one. */
void *record_of(P *p, const ArcXPortCallForm *f, uint16_t *off)
{
    // The first row that fits wins. *off is written only then, so a caller that set it to
    // XPORT_NO_MEMBER beforehand can tell that no row matched. The pointer returned may still be
    // null when the member itself is empty.
    for (uint8_t i = 0; i < f->nargs; ++i) {
        const ArcXPortArg &a = f->args[i];
        if (a.slot == XPORT_SLOT_RECORD && a.off != XPORT_NO_MEMBER && a.kind == XPORT_ARG_PTR) {
            *off = a.off;
            return load_ptr(reinterpret_cast<char *>(&p->req.parms) + a.off);
        }
    }
    return nullptr;
}

} // namespace

// Makes a kept logon current on this connection and answers 1 when it has. A connection that is
// logged on already, a host without a store, a request without a server part and a level without
// the 2219 bit all answer 0 and change nothing.
int ArcXPORTP_SrvResume(ArcXPortPri *p)
{
    ArcServer *s = p->srvr;
    ArcServer *wire = p->req.arc_srvr;
    if (p->logged_on || p->store.find == nullptr || wire == nullptr ||
        !ArcXPORTP_SrvStream(p)->mod_2219)
        return 0;
    char userid[XPORT_USERID_SIZE] = "";
    // The token is looked up with its full size, not as text, since random bytes may include a
    // zero. A lookup that succeeds but yields no user id is turned down as well.
    if (p->store.find(p->store.pri, reinterpret_cast<unsigned char *>(wire->srvr_id),
                      sizeof wire->srvr_id, userid) != 0 ||
        userid[0] == '\0')
        return 0;
    /* The logon made again from the server's own records, without the
     * password that was checked when the logon was kept, and without a
     * second log row. */
    const uint32_t bits = ARC_FLAGS1_UNIFIED_LOGIN | ARC_FLAGS1_NO_LOGIN_MSG;
    // Remembers which of the two flags the session had already. If only the first was set, bits &
    // ~had leaves just the second to be cleared, and the host's own setting survives.
    uint32_t       had = ArcCS_Flags1Get(s) & bits;
    ArcCS_Flags1Set(s, bits);
    note_client(p);
    ArcUser user;
    memset(&user, 0, sizeof user);
    ArcCS rc = ArcCSP_ServerLogin(s, userid, "", &user, nullptr);
    // Comes before the result is tested, so a refused logon does not leave the session with these
    // flags for its next one.
    ArcCS_Flags1Clear(s, bits & ~had);
    if (rc != ARCCS_OKAY && rc != ARCCS_PASSWD_CHNG)
        return 0;
    // The session goes on under the same token, without a new keep. A later logoff can therefore
    // drop the entry that was found here.
    memcpy(s->srvr_id, wire->srvr_id, sizeof s->srvr_id);
    p->logged_on = 1;
    return 1;
}

const ArcXPortSrvRoute *ArcXPORTP_SrvRoute(int32_t func)
{
    static const ArcXPortSrvRoute *index[XPORT_FUNC_MAX + 1] = {};
    // The initialiser of a local static runs once, on the first call, and the language guards it
    // against concurrent first calls. The value is of no interest; it exists to get the loop run.
    // Each route's code must be at most XPORT_FUNC_MAX, the last slot of the index.
    static const bool              built = [] {
        for (const ArcXPortSrvRoute &r : routes)
            index[r.func] = &r;
        return true;
    }();
    (void)built;
    // Negative codes and codes above the maximum are stopped before the array is read. A code in
    // range without a route finds its slot still null, so callers have one case to test.
    return func >= 0 && func <= XPORT_FUNC_MAX ? index[func] : nullptr;
}

// Tells whether further requests of the sequence follow the first. It can be answered from the
// route and the first request alone, before the operation runs.
int ArcXPORTP_SrvReceives(const ArcXPortSrvRoute *route, const ArcXPortRequest *req)
{
    if (route == nullptr)
        return 0;
    if (route->flags & XPORT_SRV_RECEIVES)
        return 1;
    if (route->flags & XPORT_SRV_RECEIVES_IF) {
        /* The description says whether data follows (the upload heads
         * share their layout). */
        if (req->func == XPORT_SYSLOG_ADD)
            return req->parms.syslog_add.is_func != 0;
        // Right for the three document adds, which are the other routes with this flag. A new one
        // with different parameters needs a branch of its own above.
        return req->parms.doc_add.is_func != 0;
    }
    return 0;
}

int ArcXPORTP_SrvIsBulk(int32_t func)
{
    // The codes are listed because the flags do not tell them apart: XPORT_SM_STORE also receives
    // in every case, yet is an upload and not a bulk operation.
    return func == XPORT_DOC_BULK_PROCESS || func == XPORT_DOC_BULK_PRINT ||
           func == XPORT_DOC_BULK_PROCESS1 || func == XPORT_DOC_BULK_SEARCH;
}

int ArcXPORTP_SrvOwnResults(const ArcXPortSrvRoute *route)
{
    // OWN is known in this file alone, so other code has to ask here. An unknown code, with its
    // null route, answers 0.
    return route != nullptr && (route->flags & OWN) != 0;
}

void *ArcXPORTP_SrvOut(ArcXPortPri *p, int which)
{
    // The form is looked up by the code in req, which stays the same while another request is read
    // into active_req. Responders can therefore ask during an operation too.
    const ArcXPortCallForm *f = ArcXPORTP_CallForm(p->req.func);
    if (f == nullptr)
        return nullptr;
    // 0 stands for the first output and any other value for the second. The storage query uses
    // both: the location goes to the first, the text to the second.
    ArcXPortTakeTo to = which == 0 ? XPORT_TO_OUT : XPORT_TO_OUT2;
    for (uint8_t i = 0; i < f->ntakes; ++i)
        if (f->takes[i].to == to)
            return reinterpret_cast<char *>(&p->resp.parms) + f->takes[i].from;
    return nullptr;
}

// On the client, a take row moves a response member to a record, the session or the request. Here
// the same row is read from right to left, so t.from is the target and the other offsets name the
// source.
void ArcXPORTP_SrvTakeBack(ArcXPortPri *p, void *record)
{
    const ArcXPortCallForm *f = ArcXPORTP_CallForm(p->req.func);
    if (f == nullptr)
        return;
    char    *req = reinterpret_cast<char *>(&p->req.parms);
    char    *resp = reinterpret_cast<char *>(&p->resp.parms);
    // Stays at this value when the caller passes a record of its own, and then no request member
    // is cleared further down.
    uint16_t record_off = XPORT_NO_MEMBER;
    if (record == nullptr)
        record = record_of(p, f, &record_off);
    for (uint8_t i = 0; i < f->ntakes; ++i) {
        const ArcXPortTake &t = f->takes[i];
        char               *to = resp + t.from;
        switch (t.to) {
        case XPORT_TO_RECORD:
            // Without a record the response member keeps what it holds; this is not an error.
            if (record == nullptr)
                break;
            if (t.kind == XPORT_TAKE_COPY) {
                memmove(to, static_cast<char *>(record) + t.at, t.size);
            } else if (t.kind == XPORT_TAKE_DEREF) {
                /* The record moves from the request to the response. */
                store_ptr(to, record);
                // The request loses its pointer once the response has it, so the record has one
                // owner. A record passed in by the caller has no member here to clear.
                if (record_off != XPORT_NO_MEMBER)
                    store_ptr(req + record_off, nullptr);
                // Later record rows of the same form now find nothing and are skipped. Rows that
                // copy single members therefore have to stand before the one that moves the
                // record.
                record = nullptr;
            }
            break;
        case XPORT_TO_SERVER:
            // The offset counts from the start of the serving session, so the client gets the
            // values as the operation left them there.
            memcpy(to, reinterpret_cast<char *>(p->srvr) + t.at, t.size);
            break;
        case XPORT_TO_REQ: {
            // The row names a request member that is itself a pointer, and t.at is an offset
            // within what it points to. When the client sent no such record, the response member
            // is left alone.
            const char *holder = static_cast<const char *>(load_ptr(req + t.req));
            if (holder != nullptr)
                memcpy(to, holder + t.at, t.size);
            break;
        }
        case XPORT_TO_OUT:
        case XPORT_TO_OUT2:
            break; /* written by the operation itself */
        }
    }
}
