/*
 * qelcsget.cpp - document get, resource get, resource handles, print
 * options and the library-server session (cs/api/qelcsget.h).
 */
#include "cs/api/qelcsget.h"

#include "cs/api/qelcsann.h"
#include "cs/api/qelcsdqp.h"
#include "cs/rec/qelcsfree.h"
#include "cs/rec/qelcslob.h"
#include "cs/api/qelcsown.h"
#include "cs/api/qelcsp.h"
#include "cs/api/qelcssto.h"
#include "cs/api/qelcsusrp.h"
#include "cs/base/qelcsx.h"
#include "cs/api/qelmsg.h"
#include "cs/xport/qelxportclnt.h"
#include "inc/qelarcdb.h"
#include "utils/qelutils.h"

#include <cstdlib>
#include <cstring>

namespace
{

/* A node with this status is served by an instance of its own: no
 * annotation count on the library server after a retrieval from it. */
constexpr ArcNodeStatus kNodeOwnInstance = 0x80u;
/* The storage-manager mask a retrieval starts with. */
constexpr ArcSMMask kGetMask = ARC_SM_CACHE;

/* The local road of a retrieval, with the server's own record of the
 * group (ag): the session's retrieval right on it, then fetch(&found) (the
 * storage manager, telling where the data came from), timed and written to
 * the system log by log(seconds, node description) when the group logs
 * retrievals. */
template <class Fetch, class Log>
ArcCS get_LocalFetch(ArcServer *s, ArcApplGroup *ag, ArcStorageNode *snode, Fetch fetch, Log log)
{
    // The right is read from the group record that the server itself holds (ag), so a refused
    // session leaves here before the storage manager is called, the clock is started or a row is
    // logged.
    ArcCS rc =
        (ag->id_info.doc_perms & ARCCSP_DOCPERM_RETRIEVE) != 0 ? ARCCS_OKAY : ARCCS_PERMISSIONS;
    if (rc != ARCCS_OKAY)
        return rc;
    // The log bit is read once, before the fetch, because the same answer decides both whether the
    // clock starts and whether it is stopped; t is set only when logging is true.
    bool           logging = (ag->log & ARCCSP_AGLOG_RETRIEVE) != 0;
    ArcUtilTimeVal t;
    if (logging)
        ArcUTIL_StartTime(&t);
    // Starts at 0 so that a fetch that ends before it reaches the storage manager leaves no
    // location bits behind for the log entry.
    ArcSMMask found = 0;
    rc = fetch(&found);
    // Runs whatever rc the fetch gave, so a failed retrieval in a logging group is timed and
    // logged too. The result of the logging is never merged into rc.
    if (logging) {
        double        secs = ArcUTIL_StopTime(&t);
        // Starts with empty names and node id 0, then ArcCSP_NodeLog gets the node and the found
        // bits to describe where the data came from.
        ArcStorageLog slog = {"", 0, ""};
        ArcCSP_NodeLog(s, snode, nullptr, found, &slog);
        log(secs, slog);
    }
    return rc;
}

/* Where the storage manager found the data, as a document's location. */
ArcDocLocation get_Location(ArcSMMask found)
{
    // The order of the tests matters: when both cache bits are set, the answer is 1, not 4. A mask
    // with neither bit, 0 included, gives 2.
    if (found & ARC_SM_CACHE)
        return 1;
    if (found & ARC_SM_EXT_CACHE)
        return 4;
    return 2;
}

/* The nodes of a retrieval and the session that serves them. */
ArcCS get_Route(ArcServer *s, ArcStorageSet *sset, ArcNid pri_nid, ArcNid sec_nid,
                ArcStorageNode **pri, ArcServer **os)
{
    // The secondary node is needed only to choose the session, so it stays local; the caller gets
    // the primary node and the session.
    ArcStorageNode *sec = nullptr;
    *pri = nullptr;
    ArcCS rc = ArcCS_StorageSetGetNodes(s, sset, pri_nid, sec_nid, 0, pri, &sec);
    if (rc != ARCCS_OKAY)
        return rc;
    // ArcCSP_GetServer takes the mask by address, so it gets a local copy of the constant; the
    // copy is dropped on return.
    ArcSMMask mask = kGetMask;
    *os = ArcCSP_GetServer(s, *pri, sec, &mask);
    return ARCCS_OKAY;
}

} // namespace

/* ---- the library server -----------------------------------------------------------------------
 */

ArcServer *ArcCS_GetLibraryServer(ArcServer *srvr)
{
    if (srvr == nullptr)
        return nullptr;
    ArcServer *lib = srvr->lib_srvr;
    // A session without a separate library server acts as its own. Returning here also leaves its
    // cur_srvr, failed_srvr_name and cancel state untouched.
    if (lib == nullptr || lib == srvr)
        return srvr;
    // The library session is a separate record with callbacks of its own. These copies are made on
    // each call, so messages and records produced there reach the present caller's handlers with
    // the present caller's data, even if they changed since the last call.
    lib->msg_hndlr = srvr->msg_hndlr;
    lib->sec_id = srvr->sec_id;
    lib->pri_cb = srvr->pri_cb;
    lib->msg_func = srvr->msg_func;
    lib->pri_msg_cb = srvr->pri_msg_cb;
    // From here on srvr points at the library session as its current one, and the name copied next
    // identifies the same session if a later step fails.
    srvr->cur_srvr = lib;
    ArcCSP_Put(srvr->failed_srvr_name, lib->name);
    // A cancel left over from earlier work on the library session would otherwise end the next
    // request there at once.
    ArcCS_CancelClear(lib);
    return lib;
}

/* ---- document get -----------------------------------------------------------------------------
 */

ArcCS ArcCSP_DocGet(ArcServer *srvr, ArcApplGroup *appl_grp, ArcAppl *appl, ArcStorageNode *snode,
                    ArcDoc *doc, ArcResHandle *res_hndl, int doc_type, int comp_type, int ann_type,
                    ArcDataRetrieveFunc func)
{
    if (srvr == nullptr || appl_grp == nullptr || doc == nullptr || doc->handle == nullptr)
        return ARCCS_FAILED;
    // ArcCSP_Op picks one of the two functions below: the first works on the local store, the
    // second sends a single request. Both get the session to use as s, which may be the migration
    // server's and not srvr.
    ArcCS rc = ArcCSP_Op(
        ArcCSP_OnMigr(srvr, appl_grp->migr_srvr),
        [&](ArcServer *s) {
            // Swaps the caller's group for the server's own record, so the permission and log bits
            // tested further down do not depend on what the caller filled in.
            return ArcCSP_WithOwnGroup(s, appl_grp, [&](ArcApplGroup *ag) {
                return get_LocalFetch(
                    s, ag, snode,
                    [&](ArcSMMask *found) {
                        /* Only a document the session could have found. */
                        ArcCS r = ArcCSP_DocRowCheck(s, appl_grp, ag, doc);
                        // Leaves before the storage manager is asked, so no data reaches func and
                        // doc->location keeps its old value.
                        if (r != ARCCS_OKAY)
                            return r;
                        r = ArcCSSM_DocGet(
                            s, ag, appl, snode, doc, static_cast<unsigned char>(doc_type),
                            static_cast<unsigned char>(comp_type), res_hndl, found, func);
                        // The location is written only after a successful retrieval, since the
                        // found bits describe nothing useful otherwise.
                        if (r == ARCCS_OKAY)
                            doc->location = get_Location(*found);
                        return r;
                    },
                    [&](double secs, const ArcStorageLog &slog) {
                        // Lives on the stack just for this row; the size matches the limit used by
                        // ArcCSP_LogFields, which cuts longer text instead of overrunning it.
                        char flds[ARCCSP_LOG_FIELDS_SIZE];
                        ArcCSP_LogFields(ag, doc, flds, sizeof flds);
                        (void)ArcCS_HandleMsg(s, ARCCSP_ROW_AG_DOC_GET, doc->handle, 'D', nullptr,
                                              'S', ag->name, 'I', static_cast<int>(ag->agid), 'S',
                                              appl != nullptr ? appl->name : nullptr, 'I',
                                              appl != nullptr ? static_cast<int>(appl->aid) : 0,
                                              'S', slog.name, 'N', static_cast<int>(slog.nid), 'S',
                                              slog.srvr_name, 'D', secs, 'S', flds, 'V');
                    });
            });
        },
        [&](ArcServer *s) {
            // The type letters go through unsigned char before int so that a caller passing a
            // signed char sends the same value as one passing a plain code: -23 becomes 233, while
            // 'Y' stays 89.
            return ArcXPORT_ClientRequest(s, XPORT_DOC_GET1, appl_grp, appl, snode, doc, res_hndl,
                                          static_cast<int>(static_cast<unsigned char>(doc_type)),
                                          static_cast<int>(static_cast<unsigned char>(comp_type)),
                                          static_cast<int>(static_cast<unsigned char>(ann_type)),
                                          func);
        });
    /* The flag the retrieval did not bring: counted on the library server. */
    ArcDocHandle *h = doc->handle;
    // A count is made only if the caller asked with 'Y', the data came through, and the flag is
    // still neither 'Y' nor 'N'. A node status such as 0x81 has bit 0x80 set and skips the count;
    // a null snode does not.
    if (rc == ARCCS_OKAY && ann_type == 'Y' && h->annot != 'Y' && h->annot != 'N' &&
        (snode == nullptr || (snode->status & kNodeOwnInstance) == 0)) {
        // The migration session is worked out again because the s inside the functions above is
        // out of scope; its library server, not the object server, is asked for the annotations.
        ArcServer *s = ArcCSP_OnMigr(srvr, appl_grp->migr_srvr);
        // This result replaces rc, so a failed count makes the whole call fail although the
        // document's data has already been delivered through func.
        rc = ArcCS_AnnQuery(ArcCS_GetLibraryServer(s), appl_grp->agid, appl_grp->migr_srvr, h,
                            nullptr);
    }
    // Clears the session the caller passed in, not the migration session the work may have run on.
    ArcCS_CancelClear(srvr);
    return rc;
}

ArcCS ArcCS_DocGet(ArcServer *srvr, ArcApplGroup *appl_grp, ArcAppl *appl, ArcStorageSet *sset,
                   ArcDoc *doc, ArcResHandle *res_hndl, int doc_type, int comp_type, int ann_type,
                   ArcDataRetrieveFunc func, ArcLargeObject *lo, unsigned long seg)
{
    if (srvr == nullptr || appl_grp == nullptr || doc == nullptr || doc->handle == nullptr)
        return ARCCS_FAILED;
    ArcServer    *s = ArcCSP_OnMigr(srvr, appl_grp->migr_srvr);
    // Kept so that the document's own handle can be put back after a part has been fetched.
    ArcDocHandle *own = doc->handle;
    ArcDocHandle  part;
    ArcCS         rc = ARCCS_OKAY;
    if (lo != nullptr) {
        // Builds the part handle before doc is changed, so a part number that is not listed
        // returns here with the document as it was.
        rc = ArcCS_DocHandleSegmentInfo(lo, seg, own, &part);
        if (rc != ARCCS_OKAY)
            return rc;
        // doc now points at a local variable. Every way out after this line must pass the block
        // that restores own, or the caller would keep a pointer into a finished stack frame.
        doc->handle = &part;
    }
    ArcStorageNode *pri = nullptr;
    ArcServer      *os = nullptr;
    // The part handle is a copy of the document's, so both node ids are the document's own and a
    // part is fetched from the same storage set nodes as the whole.
    rc = get_Route(s, sset, doc->handle->pri_nid, doc->handle->sec_nid, &pri, &os);
    // A routing failure skips the worker but still falls through to the restore and the cancel
    // clearing below.
    if (rc == ARCCS_OKAY)
        rc = ArcCSP_DocGet(os, appl_grp, appl, pri, doc, res_hndl, doc_type, comp_type, ann_type,
                           func);
    if (lo != nullptr) {
        // The flag started as a copy of own->annot, so when the retrieval learned nothing this
        // writes back the value that was there.
        own->annot = part.annot;
        free(part.extra_info); /* a part handle never owns one; any the wire gave goes */
        doc->handle = own;
    }
    ArcCS_CancelClear(srvr);
    return rc;
}

/* ---- resources ----------------------------------------------------------------------------------
 */

ArcCS ArcCSP_ResGet(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode, int comp_type,
                    ArcResHandle *hndl, ArcDataRetrieveFunc func)
{
    if (srvr == nullptr || appl_grp == nullptr || hndl == nullptr)
        return ARCCS_FAILED;
    ArcCS rc = ArcCSP_Op(
        ArcCSP_OnMigr(srvr, appl_grp->migr_srvr),
        [&](ArcServer *s) {
            // Same pattern as the document worker, but without a row check: a resource belongs to
            // the group, so the group's retrieval right is the only one tested here.
            return ArcCSP_WithOwnGroup(s, appl_grp, [&](ArcApplGroup *ag) {
                return get_LocalFetch(
                    s, ag, snode,
                    [&](ArcSMMask *found) {
                        return ArcCSSM_ResGet(s, ag, snode, static_cast<unsigned char>(comp_type),
                                              hndl, found, func);
                    },
                    [&](double secs, const ArcStorageLog &slog) {
                        /* The row carries a handle that names only the resource. */
                        ArcDocHandle res;
                        // Zeroes the whole record first, so the log row finds no leftover stack
                        // bytes in the fields a resource has no value for.
                        memset(&res, 0, sizeof res);
                        res.rid = hndl->rid;
                        (void)ArcCS_HandleMsg(s, ARCCSP_ROW_AG_RES_GET, &res, 'D', nullptr, 'S',
                                              ag->name, 'I', static_cast<int>(ag->agid), 'S',
                                              slog.name, 'N', static_cast<int>(slog.nid), 'S',
                                              slog.srvr_name, 'D', secs, 'S', __FILE__, 'I',
                                              __LINE__, 'V');
                    });
            });
        },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s, XPORT_RES_GET, appl_grp, snode,
                                          static_cast<int>(static_cast<unsigned char>(comp_type)),
                                          hndl, func);
        });
    ArcCS_CancelClear(srvr);
    return rc;
}

ArcCS ArcCS_ResGet(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageSet *sset, int comp_type,
                   ArcResHandle *hndl, ArcDataRetrieveFunc func)
{
    if (srvr == nullptr || appl_grp == nullptr || hndl == nullptr)
        return ARCCS_FAILED;
    ArcStorageNode *pri = nullptr;
    ArcServer      *os = nullptr;
    // The nodes come from the resource handle, and are looked up on the group's migration session
    // when it has one.
    ArcCS           rc = get_Route(ArcCSP_OnMigr(srvr, appl_grp->migr_srvr), sset, hndl->pri_nid,
                                   hndl->sec_nid, &pri, &os);
    // pri and os are set only when routing succeeded, so the worker must not run on any other
    // code.
    if (rc == ARCCS_OKAY)
        rc = ArcCSP_ResGet(os, appl_grp, pri, comp_type, hndl, func);
    ArcCS_CancelClear(srvr);
    return rc;
}

ArcCS ArcCS_DocPrinterOptions(ArcServer *srvr, ArcApplGroup *appl_grp, ArcDoc *doc, char **opts)
{
    if (srvr == nullptr || appl_grp == nullptr || doc == nullptr || opts == nullptr)
        return ARCCS_FAILED;
    *opts = nullptr;
    // Only the local road calls the exit; a network session gets the text over the wire into the
    // same opts, which was set to null above and so stays null if neither road fills it.
    ArcCS rc = ArcCSP_OpNoDB(
        ArcCSP_OnMigr(srvr, appl_grp->migr_srvr),
        [&](ArcServer *s) { return ArcCSX_DocPrinterOptions(s, appl_grp, doc, opts); },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s, XPORT_DOC_PRINTER_OPTIONS, appl_grp, doc, opts);
        });
    ArcCS_CancelClear(srvr);
    return rc;
}

/* ---- resource handles -------------------------------------------------------------------------
 */

ArcCS ArcCS_ResHandleGetInfo(ArcServer *srvr, ArcAgid agid, ArcMigrServer *migr_srvr, ArcRid rid,
                             ArcResHandle **hndl_ptr)
{
    if (srvr == nullptr || hndl_ptr == nullptr)
        return ARCCS_FAILED;
    *hndl_ptr = nullptr;
    ArcCS rc = ArcCSP_Op(
        ArcCSP_OnMigr(srvr, migr_srvr),
        [&](ArcServer *s) {
            // Allocated zeroed and held in h until the database call succeeds, so *hndl_ptr never
            // shows the caller a half-filled record.
            auto *h = static_cast<ArcResHandle *>(calloc(1, sizeof(ArcResHandle)));
            if (h == nullptr)
                return ARCCS_MEMORY;
            ArcCS r = ArcDB_ResHandleGetInfo(s, agid, rid, h);
            // Ownership splits here: on failure the record is freed at once and *hndl_ptr stays
            // null, on success it passes to the caller.
            if (r != ARCCS_OKAY)
                ArcCS_ResHandleFree(h);
            else
                *hndl_ptr = h;
            return r;
        },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s, XPORT_RES_HANDLE_GET_INFO, static_cast<int>(agid),
                                          static_cast<uint32_t>(rid), hndl_ptr);
        });
    // Done once for both roads, because the pointer is the caller's own and has meaning only in
    // this process. The null test covers a successful answer that brought no record.
    if (rc == ARCCS_OKAY && *hndl_ptr != nullptr)
        (*hndl_ptr)->migr_srvr = migr_srvr;
    ArcCS_CancelClear(srvr);
    return rc;
}

ArcCS ArcCS_ResHandleQuery(ArcServer *srvr, ArcAgid agid, ArcResHandleQueryFunc func)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    // Runs on srvr itself: the query takes a plain group id, with no group record that could name
    // a migration server.
    ArcCS rc = ArcCSP_Op(
        srvr,
        [&](ArcServer *s) {
            // ArcCSP_WalkRows gets the free call, the first read, the following reads and the
            // visitor; the visitor reports through kept whether the callback took the record over.
            return ArcCSP_WalkRows<ArcResHandle>(
                ArcCS_ResHandleFree,
                [&](ArcResHandle *h) { return ArcDB_ResHandleQuery(s, agid, h); },
                [&](ArcResHandle *h) { return ArcDB_ResHandleQueryNext(s, h); },
                [&](ArcResHandle *h, bool *kept) {
                    // A zero answer means the callback now owns the handle and must free it; any
                    // other answer leaves it to the walk.
                    if (func != nullptr)
                        *kept = func(s->pri_cb, h) == 0;
                    // The callback's answer decides ownership only. Returning ARCCS_OKAY here
                    // means it cannot end the query.
                    return ARCCS_OKAY;
                });
        },
        [&](ArcServer *s) {
            // ArcCSP_NetQuery adapts func to the record callback cb, which the request then calls
            // for the records that arrive.
            return ArcCSP_NetQuery<ArcResHandle>(s, func, [&](ArcXPortRecordCB cb) {
                return ArcXPORT_ClientRequest(s, XPORT_RES_HANDLE_QUERY, static_cast<int>(agid),
                                              cb);
            });
        });
    ArcCS_CancelClear(srvr);
    return rc;
}

ArcCS ArcCS_ResHandleAdd(ArcServer *srvr, ArcResHandle *hndl)
{
    if (srvr == nullptr || hndl == nullptr)
        return ARCCS_FAILED;
    // Unlike the retrievals, this stays on srvr and does not look at the handle's migr_srvr.
    ArcCS rc = ArcCSP_Op(
        srvr, [&](ArcServer *s) { return ArcDB_ResHandleAdd(s, hndl); },
        [&](ArcServer *s) { return ArcXPORT_ClientRequest(s, XPORT_RES_HANDLE_ADD, hndl); });
    ArcCS_CancelClear(srvr);
    return rc;
}

ArcCS ArcCS_ResGetId(ArcServer *srvr, ArcAgid agid, ArcRid *rid_ptr)
{
    if (srvr == nullptr || rid_ptr == nullptr)
        return ARCCS_FAILED;
    // The id is written straight into *rid_ptr by whichever road runs; nothing is set beforehand,
    // so the caller should read it only after ARCCS_OKAY.
    ArcCS rc = ArcCSP_Op(
        srvr, [&](ArcServer *s) { return ArcDB_GetNextAgRid(s, agid, rid_ptr); },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s, XPORT_RES_GET_ID, static_cast<int>(agid), rid_ptr);
        });
    ArcCS_CancelClear(srvr);
    return rc;
}
