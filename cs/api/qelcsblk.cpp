/*
 * qelcsblk.cpp - bulk retrieval, printing and text search, segment import
 * and storage-manager maintenance (cs/api/qelcsblk.h). The group maintenance
 * is in qelcsblkm.cpp.
 */
#include "cs/api/qelcsblk.h"

#include "cs/api/qelcsaddp.h"
#include "cs/api/qelcsag.h"
#include "cs/api/qelcsdq.h"
#include "cs/api/qelcsdqp.h"
#include "cs/rec/qelcsfree.h"
#include "cs/api/qelcsown.h"
#include "cs/api/qelcsp.h"
#include "cs/api/qelcssto.h"
#include "cs/api/qelimexp.h"
#include "cs/priv/qelpriv.h"
#include "cs/xport/qelxportclnt.h"
#include "date/qeldate.h"
#include "inc/qelarcdb.h"
#include "os/qelos.h"
#include "utils/qelutils.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace
{

/* The caller's callbacks of a network bulk request; the transport's
 * callbacks get this record as their user data and call the caller's with
 * the caller's own. */
struct BlkNet {
    void                 *pri_cb;
    ArcDocFunc            doc_func;
    ArcHandleFunc         handle_func;
    ArcDataRetrieveFunc   send_func;
    ArcDocPrinterFunc     prt_func;
    ArcDocSearchFunc      search_func;
    ArcDocSearchFoundFunc found_func;
};

int blk_ProcessItem(void *ctx, ArcXPortBulkItem *item)
{
    BlkNet       *c = static_cast<BlkNet *>(ctx);
    ArcApplGroup *ag = nullptr;
    ArcDoc       *doc = nullptr;
    unsigned long id = 0;
    int           r = c->doc_func != nullptr ? c->doc_func(c->pri_cb, &ag, &doc, &id) : 0;
    item->appl_grp = ag;
    item->doc = doc;
    item->id = static_cast<int32_t>(id);
    return r;
}

int blk_ProcessHit(void *ctx, void *rec)
{
    BlkNet                *c = static_cast<BlkNet *>(ctx);
    const ArcXPortBulkHit *h = static_cast<const ArcXPortBulkHit *>(rec);
    if (c->handle_func != nullptr)
        c->handle_func(c->pri_cb, h->off, h->len, h->ann_type,
                       static_cast<unsigned long>(static_cast<uint32_t>(h->id)));
    return 1;
}

int blk_ProcessData(void *ctx, char *buf, size_t len)
{
    BlkNet *c = static_cast<BlkNet *>(ctx);
    return c->send_func != nullptr ? c->send_func(c->pri_cb, buf, len) : 1;
}

int blk_PrintItem(void *ctx, ArcXPortBulkItem *item)
{
    BlkNet       *c = static_cast<BlkNet *>(ctx);
    ArcApplGroup *ag = nullptr;
    ArcAppl      *appl = nullptr;
    ArcDoc       *doc = nullptr;
    int           r = c->prt_func != nullptr ? c->prt_func(c->pri_cb, &ag, &appl, &doc) : 0;
    item->appl_grp = ag;
    item->appl = appl;
    item->doc = doc;
    return r;
}

int blk_SearchItem(void *ctx, ArcXPortBulkItem *item)
{
    BlkNet       *c = static_cast<BlkNet *>(ctx);
    ArcApplGroup *ag = nullptr;
    ArcAppl      *appl = nullptr;
    ArcDoc       *doc = nullptr;
    unsigned long id = 0;
    int r = c->search_func != nullptr ? c->search_func(c->pri_cb, &ag, &appl, &doc, &id) : 0;
    item->appl_grp = ag;
    item->appl = appl;
    item->doc = doc;
    item->id = static_cast<int32_t>(id);
    return r;
}

int blk_SearchFound(void *ctx, void *rec)
{
    BlkNet                *c = static_cast<BlkNet *>(ctx);
    const ArcXPortBulkHit *h = static_cast<const ArcXPortBulkHit *>(rec);
    if (h->found != 0 && c->found_func != nullptr)
        c->found_func(c->pri_cb, static_cast<unsigned long>(static_cast<uint32_t>(h->id)),
                      h->found);
    return 1;
}

/* ---- the documents a local bulk call hands the storage manager ------------------------------
 *
 * Each document the caller hands out travels with the server's own record
 * of its group (cs/qelcsown.h), read once per group of the call, and only
 * after the session's retrieval right and the row check: a document the
 * session could not have found ends the call with 13. The storage manager
 * is given the stored records in place of the caller's; with the free flag
 * it frees what it is given, so the caller's records are freed here, and
 * the stored records it never saw; without it every stored record is freed
 * here. */
struct BlkOwn {
    ArcServer                  *s;
    BlkOwn                     *outer; /* the wrapping of an enclosing bulk call */
    ArcDocFunc                  doc_func;
    ArcDocPrinterFunc           prt_func;
    ArcDocSearchFunc            search_func;
    int                         free_data;
    std::vector<ArcApplGroup *> own;    /* stored records read for the call */
    std::vector<bool>           handed; /* own[i] went to the storage manager */
    std::vector<ArcApplGroup *> given;  /* the caller's records (with the free flag) */
    ArcApplGroup               *prev = nullptr;
    ArcCS                       rc = ARCCS_OKAY;
};

/* The stored record for the document just handed out in *ag (null: the
 * previous one's group); nonzero after a refusal, with the document freed
 * under the free flag. */
int blk_Own(BlkOwn *b, ArcApplGroup **ag, ArcDoc **doc)
{
    ArcApplGroup *given = *ag;
    if (given != nullptr) {
        b->prev = given;
        if (b->free_data && std::find(b->given.begin(), b->given.end(), given) == b->given.end())
            b->given.push_back(given);
    }
    ArcApplGroup *caller = given != nullptr ? given : b->prev;
    if (*doc == nullptr || caller == nullptr)
        return 0; /* the end, or a document the storage manager refuses itself */
    size_t i = 0;
    while (i < b->own.size() && b->own[i]->agid != caller->agid)
        ++i;
    ArcCS rc = ARCCS_OKAY;
    if (i == b->own.size()) {
        ArcApplGroup *own = nullptr;
        rc = ArcCSP_OwnGroup(b->s, caller, &own);
        if (rc == ARCCS_OKAY) {
            b->own.push_back(own);
            b->handed.push_back(false);
        }
    }
    if (rc == ARCCS_OKAY && (b->own[i]->id_info.doc_perms & ARCCSP_DOCPERM_RETRIEVE) == 0)
        rc = ARCCS_PERMISSIONS;
    if (rc == ARCCS_OKAY)
        rc = ArcCSP_DocRowCheck(b->s, caller, b->own[i], *doc);
    if (rc != ARCCS_OKAY) {
        if (b->free_data)
            ArcCS_DocFree(caller, *doc);
        *doc = nullptr;
        b->rc = rc;
        return 1;
    }
    if (given != nullptr) {
        *ag = b->own[i];
        b->handed[i] = true;
    }
    return 0;
}

/* The storage manager calls every callback with the caller's user data, so
 * the wrapping of the call in progress on this thread is found here. */
thread_local BlkOwn *blk_current = nullptr;

int blk_OwnDoc(void *pri, ArcApplGroup **ag, ArcDoc **doc, unsigned long *id)
{
    BlkOwn *b = blk_current;
    int     r = b->doc_func(pri, ag, doc, id);
    return r != 0 ? r : blk_Own(b, ag, doc);
}

int blk_OwnPrint(void *pri, ArcApplGroup **ag, ArcAppl **appl, ArcDoc **doc)
{
    BlkOwn *b = blk_current;
    int     r = b->prt_func(pri, ag, appl, doc);
    return r != 0 ? r : blk_Own(b, ag, doc);
}

int blk_OwnSearch(void *pri, ArcApplGroup **ag, ArcAppl **appl, ArcDoc **doc, unsigned long *id)
{
    BlkOwn *b = blk_current;
    int     r = b->search_func(pri, ag, appl, doc, id);
    return r != 0 ? r : blk_Own(b, ag, doc);
}

/* Runs the storage manager's call sm() with the wrapped callbacks (reading
 * b) and the objects of checked rows open to it; the refusal of a document
 * is the call's answer. */
template <class Sm>
ArcCS blk_WithOwn(ArcServer *s, BlkOwn &b, Sm sm)
{
    b.s = s;
    b.outer = blk_current;
    blk_current = &b;
    ArcCSP_CheckedRowsBegin();
    /* The records and rows are read in the callbacks: one database step. */
    ArcCS rc = ArcDB_Init(s);
    if (rc == ARCCS_OKAY)
        rc = sm();
    rc = ArcDB_Term(s, rc);
    ArcCSP_CheckedRowsEnd();
    blk_current = b.outer;
    for (size_t i = 0; i < b.own.size(); ++i)
        if (!b.free_data || !b.handed[i])
            ArcCSP_OwnGroupFree(b.own[i]);
    for (ArcApplGroup *g : b.given)
        ArcCS_ApplGroupFree(g);
    return b.rc != ARCCS_OKAY ? b.rc : rc;
}

/* Runs send with the session's pri_cb pointing at the callbacks. */
template <class Send>
ArcCS blk_Net(ArcServer *s, BlkNet c, Send send)
{
    c.pri_cb = s->pri_cb;
    s->pri_cb = &c;
    ArcCS rc = send();
    s->pri_cb = c.pri_cb;
    return rc;
}

/* Whether the session serves a client inside a server: the storage
 * manager then frees the records handed to it. */
int blk_InServer(const ArcServer *s)
{
    return (ArcCS_Flags1Get(s) & ARC_FLAGS1_IN_SERVER) != 0 ? 1 : 0;
}

/* The local steps of a segment import after the rights check. */
ArcCS blk_ImportSteps(ArcServer *s, ArcApplGroup *ag, const char *table_name, ArcSegment *seg)
{
    seg->reimported_date = ArcDate_GetCurrent('D');
    seg->last_stats = ArcDate_GetCurrent('Z');
    seg->mask |= ARCCSP_SEG_OPEN;
    char file[4096];
    int  fd = ArcPRIV_CreateTmpFile(file, sizeof file, ag->agid_name, "seg_imp");
    if (fd < 0)
        return ARCCS_FAILED;
    close(fd);
    ArcCS rc = ArcCSIMPEXP_SegmentImport(s, ag, table_name, file);
    if (rc == ARCCS_OKAY) {
        ArcUtilTimeVal t;
        ArcUTIL_StartTime(&t);
        rc = ArcDB_Commit(s, ArcDB_SegmentImpExp(s, ag, seg, file, 1), __FILE__, __LINE__);
        if (rc == ARCCS_OKAY)
            ARCCSP_LOG(s, ARCCSP_ROW_SEG_IMPORT, 'S', ag->name, 'I', static_cast<int>(ag->agid),
                       'S', seg->table_name, 'D', ArcUTIL_StopTime(&t));
    }
    (void)ArcOS_unlink(file);
    return rc;
}

ArcCS blk_ImportLocal(ArcServer *s, ArcApplGroup *ag, const char *table_name)
{
    ArcIdApplGroup rights;
    ArcCS          rc = ArcDB_Init(s);
    if (rc == ARCCS_OKAY)
        rc = ArcCSP_ChangeRights(s, ag, &rights);
    if (rc == ARCCS_OKAY && (rights.id_perms & ARCCSP_IDPERM_ADMIN) == 0)
        rc = ARCCS_PERMISSIONS;
    if (rc == ARCCS_OKAY && (table_name == nullptr || table_name[0] == '\0'))
        rc = ARCCS_NOT_EXIST; /* no name would list every segment */
    ArcSegmentList *list = nullptr;
    if (rc == ARCCS_OKAY) {
        ArcDBSeg q;
        memset(&q, 0, sizeof q);
        ArcCSP_Put(q.table_name, table_name);
        q.type = 'B';
        rc = ArcCS_SegListCreate(s, ag->agid, 0, &q, &list);
        if (rc == ARCCS_OKAY) {
            if (list->seg_num == 0)
                rc = ARCCS_NOT_EXIST;
            else if (list->seg_num > 1)
                rc = ARCCS_LOGIC_ERROR;
            else if ((list->segs[0].mask & ARCCSP_SEG_OPEN) != 0)
                rc = ARCCS_EXISTS;
            if (rc == ARCCS_OKAY)
                rc = blk_ImportSteps(s, ag, table_name, &list->segs[0]);
            if (rc != ARCCS_OKAY)
                ARCCSP_LOG(s, ARCCSP_ROW_SEG_EXISTS, 'S', ag->name, 'I', static_cast<int>(ag->agid),
                           'S', table_name, 'I', static_cast<int>(rc));
        }
    }
    ArcCS_SegListFree(list);
    return ArcDB_Term(s, rc);
}

} // namespace

/* ---- bulk retrieval ------------------------------------------------------------------------- */

ArcCS ArcCSP_DocBulkProcess(ArcServer *srvr, int recompress, int ann_type, ArcDocFunc doc_func,
                            ArcHandleFunc handle_func, ArcCompressFunc comp_func,
                            ArcDataRetrieveFunc send_func)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_OpNoDB(
        srvr,
        [&](ArcServer *s) {
            char  *ids = ann_type == 'Y' ? ArcCSP_CallerIds(s) : nullptr;
            BlkOwn b{s, nullptr, doc_func, nullptr, nullptr, blk_InServer(s), {}, {}, {}};
            return blk_WithOwn(s, b, [&] {
                return ArcCSSM_DocBulkProcess(s, b.free_data, recompress, ids, blk_OwnDoc,
                                              handle_func, comp_func, send_func);
            });
        },
        [&](ArcServer *s) {
            BlkNet c = {nullptr, doc_func, handle_func, send_func, nullptr, nullptr, nullptr};
            return blk_Net(s, c, [&] {
                return ArcXPORT_ClientRequest(s, XPORT_DOC_BULK_PROCESS1, recompress, ann_type,
                                              blk_ProcessItem, blk_ProcessHit, blk_ProcessData);
            });
        });
}

ArcCS ArcCS_DocBulkProcess(ArcServer *srvr, ArcStorageSet *sset, ArcDoc *doc, int recompress,
                           int ann_type, ArcDocFunc doc_func, ArcHandleFunc handle_func,
                           ArcDataRetrieveFunc send_func)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    int             pri_nid = doc != nullptr && doc->handle != nullptr ? doc->handle->pri_nid : 0;
    int             sec_nid = doc != nullptr && doc->handle != nullptr ? doc->handle->sec_nid : 0;
    ArcStorageNode *pri = nullptr, *sec = nullptr;
    ArcCS           rc = ArcCS_StorageSetGetNodes(srvr, sset, pri_nid, sec_nid, 0, &pri, &sec);
    if (rc == ARCCS_OKAY) {
        ArcServer *obj = srvr;
        if (pri == nullptr || (pri->status & ARC_NODE_DESC_INSTANCE) == 0) {
            ArcSMMask mask = ARC_SM_CACHE;
            obj = ArcCSP_GetServer(srvr, pri, sec, &mask);
        }
        rc = ArcCSP_DocBulkProcess(obj, recompress, ann_type, doc_func, handle_func, nullptr,
                                   send_func);
    }
    ArcCS_CancelClear(srvr);
    return rc;
}

/* ---- bulk print and search --------------------------------------------------------------------
 */

ArcCS ArcCS_DocBulkPrint(ArcServer *srvr, ArcPrinter *prt, const char *options, const char *notes,
                         ArcDocPrinterFunc doc_prt_func)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_OpNoDB(
        srvr,
        [&](ArcServer *s) {
            BlkOwn b{s, nullptr, nullptr, doc_prt_func, nullptr, blk_InServer(s), {}, {}, {}};
            ArcCS  rc = blk_WithOwn(s, b, [&] {
                return ArcCSSM_DocBulkPrint(s, b.free_data, prt, const_cast<char *>(options),
                                             const_cast<char *>(notes), blk_OwnPrint);
            });
            if (rc > ARCCS_CANCEL)
                ARCCSP_LOG0(s, ARCCSP_ROW_BULK_PRINT);
            return rc;
        },
        [&](ArcServer *s) {
            BlkNet c = {nullptr, nullptr, nullptr, nullptr, doc_prt_func, nullptr, nullptr};
            return blk_Net(s, c, [&] {
                return ArcXPORT_ClientRequest(s, XPORT_DOC_BULK_PRINT, prt, options, notes,
                                              blk_PrintItem);
            });
        });
}

ArcCS ArcCS_DocBulkSearch(ArcServer *srvr, ArcTextSearch *text_search,
                          ArcDocSearchFunc      doc_search_func,
                          ArcDocSearchFoundFunc doc_search_found_func)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_OpNoDB(
        srvr,
        [&](ArcServer *s) {
            /* The document query's own records stay the query's. */
            int    free_data = blk_InServer(s) && doc_search_func != ArcCSP_DocSearchFunc ? 1 : 0;
            BlkOwn b{s, nullptr, nullptr, nullptr, doc_search_func, free_data, {}, {}, {}};
            ArcCS  rc = blk_WithOwn(s, b, [&] {
                return ArcCSSM_DocBulkSearch(s, free_data, text_search, blk_OwnSearch,
                                              doc_search_found_func);
            });
            if (rc > ARCCS_CANCEL)
                ARCCSP_LOG0(s, ARCCSP_ROW_BULK_SEARCH);
            return rc;
        },
        [&](ArcServer *s) {
            BlkNet c = {nullptr,
                        nullptr,
                        nullptr,
                        nullptr,
                        nullptr,
                        doc_search_func,
                        doc_search_found_func};
            return blk_Net(s, c, [&] {
                return ArcXPORT_ClientRequest(s, XPORT_DOC_BULK_SEARCH, text_search, blk_SearchItem,
                                              blk_SearchFound);
            });
        });
}

/* ---- segment import
 * ------------------------------------------------------------------------------ */

ArcCS ArcCS_SegmentImport(ArcServer *srvr, ArcApplGroup *appl_grp, const char *table_name)
{
    if (srvr == nullptr || appl_grp == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_OpNoDB(
        srvr,
        [&](ArcServer *s) {
            return ArcCSP_WithOwnGroup(
                s, appl_grp, [&](ArcApplGroup *ag) { return blk_ImportLocal(s, ag, table_name); });
        },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s, XPORT_SEGMENT_IMPORT, appl_grp, table_name);
        });
}

/* ---- storage-manager maintenance ----------------------------------------------------------------
 */

ArcCS ArcCSP_SMMaint(ArcServer *srvr, ArcApplGroupList *ag_list, int all_appl_grps,
                     ArcSMMaintMask mask, ArcDateType date, int min_percent, int max_percent,
                     int max_threshold)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_OpNoDB(
        srvr,
        [&](ArcServer *s) {
            return ArcCSSM_Maint(s, ag_list, all_appl_grps, mask, date, min_percent, max_percent,
                                 max_threshold);
        },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s, XPORT_SM_MAINT, ag_list, all_appl_grps, mask,
                                          ArcCSP_Lo(date), ArcCSP_Hi(date), min_percent,
                                          max_percent, max_threshold);
        });
}

ArcCS ArcCS_SMMaint(ArcServer *srvr, ArcServer *obj_srvr, ArcApplGroupList *ag_list,
                    int all_appl_grps, ArcSMMaintMask mask, ArcDateType date, int min_percent,
                    int max_percent, int max_threshold)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    ArcServer *on = obj_srvr != nullptr ? obj_srvr : srvr;
    if (on != srvr) {
        /* The object server works for srvr's caller. */
        on->msg_hndlr = srvr->msg_hndlr;
        on->sec_id = srvr->sec_id;
        on->pri_cb = srvr->pri_cb;
        on->msg_func = srvr->msg_func;
        on->pri_msg_cb = srvr->pri_msg_cb;
        srvr->cur_srvr = on;
        ArcCSP_Put(srvr->failed_srvr_name, on->name);
    }
    return ArcCSP_SMMaint(on, ag_list, all_appl_grps, mask, date, min_percent, max_percent,
                          max_threshold);
}
