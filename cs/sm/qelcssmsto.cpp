/*
 * qelcssmsto.cpp - object store and append of the storage manager
 * (cs/sm/qelcssm.h).
 *
 * The data of a store comes from the caller's store callback, passes
 * through the recompression pipeline into one collected buffer, and is then
 * written to the disk cache and the storage nodes as the mask and the
 * group's cache settings decide:
 *   sm_cache_exp_doc  days a document stays in the cache (above 0: cache
 *                     copies are kept);
 *   sm_cache_mgrt     days after which a cached object migrates to its
 *                     nodes (0 or more: the cache only, for now; negative:
 *                     no migration).
 * A store that fails part-way takes back what it wrote; the cache copy is
 * removed for real (ArcCACHE_Remove), and a copy that cannot be removed is
 * reported by the cache.
 *
 * Refresh form (flags2 bit ARC_FLAGS2_LIB_TO_NODE): migration dates are the
 * base date itself, the cache copy is written only over an object that the
 * cache holds and no longer marks for migration, a marked one answers 11,
 * an empty mask answers 11 without a message, and nothing is undone.
 */
#include "cs/sm/qelcssm.h"

#include "cs/rec/qelcsmsg.h"
#include "inc/qelarcdb.h"

#include <cstdlib>
#include <cstring>

namespace
{

/* Message-table rows of the store. */
constexpr int kRowNoCache = 6;
constexpr int kRowCacheOnly = 11;
constexpr int kRowNoPlaceToStore = 110;

/* The collection of one store: the object gathered from the pipeline's
 * output. own tells who owns buf: 1 the store (freed at its end), -1 the
 * supplier (a piece handed over with -1, never freed or resized). */
struct GetDataHandle {
    ArcCS              rc;
    int                init_buf;   /* the supplier has answered once */
    int                use_in_buf; /* the supplier's first answer */
    void              *srvr_pri_cb;
    ArcDataStoreFunc   func;
    char              *buf;
    size_t             buf_len;
    uint64_t           bytes;
    int                own;
    DataProcessHandle *pipe;
};

ArcNid qelcssm_Nid(const ArcStorageNode *node)
{
    return node != nullptr ? node->nid : 0;
}

GetDataHandle *GetDataFuncInit(GetDataHandle *col, ArcServer *srvr, ArcDataStoreFunc func)
{
    *col = GetDataHandle{};
    col->func = func;
    col->srvr_pri_cb = srvr->pri_cb;
    return col;
}

void GetDataFuncTerm(GetDataHandle *col)
{
    if (col->own == 1)
        free(col->buf);
    col->buf = nullptr;
    col->buf_len = 0;
}

/* The retrieve function of a store: asks the supplier for pieces and pushes
 * each through the pipeline (the connection's pri_cb) with the supplier's
 * answer as its ownership; the pipeline frees the pieces that are its own. */
ArcCS GetDataFuncProcess(ArcServer *srvr, ArcApplGroup *, ArcStorageNode *, ArcStorageNode *,
                         ArcSMMask *, ArcDoc *, const char *, char *, unsigned long, unsigned long,
                         ArcDataRetrieveFunc func)
{
    auto *pipe = static_cast<DataProcessHandle *>(srvr->pri_cb);
    auto *col = static_cast<GetDataHandle *>(pipe->srvr_pri_cb);
    col->pipe = pipe;
    for (;;) {
        char  *data = nullptr;
        size_t len = 0;
        int    answer = col->func(col->srvr_pri_cb, &data, &len);
        if (answer < -1 || answer > 1)
            return ARCCS_CANCEL;
        if (!col->init_buf) {
            col->init_buf = 1;
            col->use_in_buf = answer;
        }
        if (len == 0) {
            if (answer == 1)
                free(data);
            (void)func(pipe, nullptr, 0);
            return ARCCS_OKAY;
        }
        if (data == nullptr)
            return ARCCS_FAILED;
        pipe->use_in_buf = answer;
        (void)func(pipe, data, len);
        if (pipe->rc != ARCCS_OKAY || col->rc != ARCCS_OKAY)
            return ARCCS_OKAY;
    }
}

/* The consumer of a store's pipeline: the first chunk is taken over (a
 * buffer of the supplier's only referenced), later chunks are appended to
 * the store's own copy. Who owns a chunk is the pipeline's mark on it: with
 * recompression the chunks are the pipeline's even when the supplier keeps
 * its pieces. */
int GetDataBufferFunc(void *pri_cb, char *buf, size_t len)
{
    auto *col = static_cast<GetDataHandle *>(pri_cb);
    if (col->rc != ARCCS_OKAY || len == 0)
        return 1;
    col->bytes += len;
    if (col->buf == nullptr) {
        col->buf = buf;
        col->buf_len = len;
        col->own = col->pipe != nullptr && col->pipe->cur_use_buf == -1 ? -1 : 1;
        return 0;
    }
    char *grown;
    if (col->own == -1) {
        grown = static_cast<char *>(malloc(col->buf_len + len));
        if (grown != nullptr)
            memcpy(grown, col->buf, col->buf_len);
    } else {
        grown = static_cast<char *>(realloc(col->buf, col->buf_len + len));
    }
    if (grown == nullptr) {
        col->rc = ARCCS_MEMORY;
        return 1;
    }
    col->buf = grown;
    col->own = 1;
    memcpy(col->buf + col->buf_len, buf, len);
    col->buf_len += len;
    return 1;
}

/* Collects what func supplies, recompressed from comp_type to
 * new_comp_type, into col; the pipeline's result, else the collection's. */
ArcCS qelcssm_Collect(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode_pri,
                      ArcStorageNode *snode_sec, int comp_type, int new_comp_type,
                      ArcDataStoreFunc func, GetDataHandle *col)
{
    void *saved = srvr->pri_cb;
    srvr->pri_cb = GetDataFuncInit(col, srvr, func);
    ArcCS rc = ArcCSSMP_DataGet(srvr, appl_grp, snode_pri, snode_sec, nullptr, nullptr, nullptr, 0,
                                0, 0, 0, static_cast<ArcCompressType>(comp_type),
                                static_cast<ArcCompressType>(new_comp_type), nullptr,
                                GetDataFuncProcess, GetDataBufferFunc);
    srvr->pri_cb = saved;
    return rc != ARCCS_OKAY ? rc : col->rc;
}

/* Writes the object to one storage node. */
ArcCS qelcssm_StoreOnNode(ArcServer *srvr, ArcSMHandle *sm, ArcApplGroup *ag, ArcStorageNode *node,
                          const char *name, const char *buf, size_t len)
{
    if (!ArcCSSMP_Started(sm, ARCSM_FLAG_SMS)) {
        (void)ArcCS_Msg(srvr, kRowCacheOnly, 'S', __FILE__, 'I', __LINE__, 'V');
        return ARCCS_FAILED;
    }
    ArcSMSInitHandle *init = nullptr;
    ArcCS             rc = ArcSM_ProcessSMRC(ArcSMS_Init(srvr, sm->startup.smsHndl, &init,
                                                         ArcCSSM_GetSMType(node), srvr->msg_info.userid,
                                                         node->name, node->logon, node->passwd));
    if (rc != ARCCS_OKAY)
        return rc;
    rc = ArcSM_ProcessSMRC(ArcSMS_Store(srvr, init, ag->name, ag->agid_name, name, buf, len));
    ArcCS term = ArcSM_ProcessSMRC(ArcSMS_Term(srvr, init));
    return rc != ARCCS_OKAY ? rc : term;
}

/* The cache write of a store (mask m, dates, refresh form). */
ArcCS qelcssm_StoreInCache(ArcServer *srvr, ArcSMHandle *sm, ArcApplGroup *ag, ArcStorageNode *pri,
                           ArcStorageNode *sec, ArcSMMask m, bool refresh, const char *name,
                           const char *buf, size_t len, ArcDateType exp_date, ArcDateType mgrt_date,
                           bool *written)
{
    *written = false;
    if (!ArcCSSMP_Started(sm, ARCSM_FLAG_CACHE)) {
        (void)ArcCS_Msg(srvr, kRowNoCache, 'S', __FILE__, 'I', __LINE__, 'V');
        return ARCCS_FAILED;
    }
    ArcCacheInitHandle *init = nullptr;
    ArcCS               rc = ArcSM_ProcessSMRC(ArcCACHE_Init(srvr, sm->startup.cacheHndl, &init));
    if (rc != ARCCS_OKAY)
        return rc;
    bool write = true;
    if (refresh) {
        int mark = 0;
        rc = ArcSM_ProcessSMRC(
            ArcCACHE_Query(srvr, init, ag->agid_name, name, nullptr, 0, 0, &mark));
        if (rc == ARCCS_OKAY) {
            write = (m & ARCSM_MASK_CACHE) != 0 && mark == 0;
            if (mark != 0)
                rc = ARCCS_NOT_EXIST;
        } else {
            write = false;
            if (rc == ARCCS_NOT_EXIST || rc == ARCCS_NOT_AVAILABLE)
                rc = ARCCS_OKAY;
        }
    }
    if (rc == ARCCS_OKAY && write) {
        rc = ArcSM_ProcessSMRC(ArcCACHE_Store(srvr, init, ag->agid_name, name, buf, len, exp_date,
                                              mgrt_date, qelcssm_Nid(pri), qelcssm_Nid(sec),
                                              (m & ARCSM_MASK_APPENDABLE) != 0));
        *written = rc == ARCCS_OKAY && !refresh;
    }
    ArcCS term = ArcSM_ProcessSMRC(ArcCACHE_Term(srvr, init));
    return rc != ARCCS_OKAY ? rc : term;
}

/* Takes back the cache copy of a failed store. */
void qelcssm_RemoveFromCache(ArcServer *srvr, ArcSMHandle *sm, ArcApplGroup *ag, const char *name)
{
    ArcCacheInitHandle *init = nullptr;
    if (ArcCACHE_Init(srvr, sm->startup.cacheHndl, &init) != ARCSM_OKAY)
        return;
    (void)ArcCACHE_Remove(srvr, init, ag->agid_name, name);
    (void)ArcCACHE_Term(srvr, init);
}

} // namespace

/* ---- store -------------------------------------------------------------------------------- */

ArcCS ArcCSSMP_Store(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode_pri,
                     ArcStorageNode *snode_sec, ArcSMMask *sm_mask, const char *obj_name,
                     const char *buf, size_t len, ArcDateType base_date)
{
    char name[ARCSM_NAME_SIZE];
    if (srvr == nullptr || appl_grp == nullptr || sm_mask == nullptr ||
        !ArcCSSMP_ProcessObjName(obj_name, name))
        return ARCCS_FAILED;
    ArcSMHandle *sm = ArcCSSMP_Handle(srvr);
    const bool   refresh = (ArcCS_Flags2Get(srvr) & ARC_FLAGS2_LIB_TO_NODE) != 0;
    const bool   is_doc = ArcCSSM_IsDoc(name) != 0;
    ArcSMMask    m = *sm_mask & ~ARCSM_MASK_EXT_CACHE;
    if (snode_pri == nullptr || (snode_pri->status & ARCSM_NODE_CACHE_ONLY))
        m &= ~ARCSM_MASK_PRIMARY;
    if (snode_sec == nullptr)
        m &= ~ARCSM_MASK_SECONDARY;

    ArcDateType exp_date = 0;
    ArcDateType mgrt_date = 0;
    if (m & ARCSM_MASK_CACHE) {
        if ((m & ARCSM_MASK_SECONDARY) && !(m & ARCSM_MASK_PRIMARY)) {
            m &= ~(ARCSM_MASK_CACHE | ARCSM_MASK_APPENDABLE);
        } else {
            if (is_doc) {
                if (appl_grp->sm_cache_exp_doc > 0)
                    exp_date = base_date + appl_grp->sm_cache_exp_doc;
                else
                    m &= ~(ARCSM_MASK_CACHE | ARCSM_MASK_APPENDABLE);
            } else {
                m &= ~ARCSM_MASK_APPENDABLE;
                if (appl_grp->sm_cache_exp_doc <= 0)
                    m &= ~ARCSM_MASK_CACHE;
            }
            if (appl_grp->sm_cache_mgrt >= 0) {
                /* The cache only, for now: the object migrates later. */
                m &= ~(ARCSM_MASK_PRIMARY | ARCSM_MASK_SECONDARY);
                mgrt_date = refresh ? base_date : base_date + appl_grp->sm_cache_mgrt;
            } else {
                if (m & ARCSM_MASK_PRIMARY)
                    m &= ~ARCSM_MASK_APPENDABLE;
                if (refresh)
                    m &= ~ARCSM_MASK_CACHE;
            }
        }
    }
    *sm_mask = m;
    if ((m & (ARCSM_MASK_CACHE | ARCSM_MASK_PRIMARY | ARCSM_MASK_SECONDARY)) == 0) {
        if (refresh)
            return ARCCS_NOT_EXIST;
        (void)ArcCS_Msg(srvr, kRowNoPlaceToStore, 'S', name, 'S', __FILE__, 'I', __LINE__, 'V');
        return ARCCS_FAILED;
    }

    ArcCS rc = ARCCS_OKAY;
    bool  in_cache = false;
    bool  on_pri = false;
    bool  on_sec = false;
    if ((m & ARCSM_MASK_CACHE) || (refresh && (m & ARCSM_MASK_PRIMARY)))
        rc = qelcssm_StoreInCache(srvr, sm, appl_grp, snode_pri, snode_sec, m, refresh, name, buf,
                                  len, exp_date, mgrt_date, &in_cache);
    if (rc == ARCCS_OKAY && (m & ARCSM_MASK_PRIMARY)) {
        rc = qelcssm_StoreOnNode(srvr, sm, appl_grp, snode_pri, name, buf, len);
        on_pri = rc == ARCCS_OKAY;
    }
    if (rc == ARCCS_OKAY && (m & ARCSM_MASK_SECONDARY)) {
        rc = qelcssm_StoreOnNode(srvr, sm, appl_grp, snode_sec, name, buf, len);
        on_sec = rc == ARCCS_OKAY;
    }

    /* Undo: a resource that never went to the cache stays on its nodes. */
    if (rc != ARCCS_OKAY && !refresh && (in_cache || is_doc)) {
        unsigned long count = 0;
        if (in_cache)
            qelcssm_RemoveFromCache(srvr, sm, appl_grp, name);
        if (on_pri)
            (void)ArcCSSM_Delete(srvr, appl_grp, snode_pri, name, &count);
        if (on_sec)
            (void)ArcCSSM_Delete(srvr, appl_grp, snode_sec, name, &count);
    }
    return rc;
}

ArcCS ArcCSSM_ObjectStore(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode_pri,
                          ArcStorageNode *snode_sec, ArcSMMask *sm_mask, const char *obj_name,
                          int comp_type, int new_comp_type, ArcDateType exp_date,
                          unsigned long *bytes_stored, ArcDataStoreFunc func)
{
    /* A refused name is refused before the supplier is asked for data. */
    char name[ARCSM_NAME_SIZE];
    if (srvr == nullptr || appl_grp == nullptr || sm_mask == nullptr || func == nullptr ||
        !ArcCSSMP_ProcessObjName(obj_name, name))
        return ARCCS_FAILED;
    GetDataHandle col;
    ArcCS         rc =
        qelcssm_Collect(srvr, appl_grp, snode_pri, snode_sec, comp_type, new_comp_type, func, &col);
    if (rc == ARCCS_OKAY) {
        rc = ArcCSSMP_Store(srvr, appl_grp, snode_pri, snode_sec, sm_mask, obj_name, col.buf,
                            col.buf_len, exp_date);
        if (rc == ARCCS_OKAY && bytes_stored != nullptr)
            *bytes_stored = col.buf_len;
    }
    GetDataFuncTerm(&col);
    return rc;
}

/* ---- append ------------------------------------------------------------------------------- */

ArcCS ArcCSSM_ObjectAppend(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode_pri,
                           ArcStorageNode *snode_sec, ArcDocHandle *hndl, ArcDateType seg_date,
                           int comp_type, int new_comp_type, ArcDataStoreFunc func)
{
    if (srvr == nullptr || appl_grp == nullptr || hndl == nullptr || func == nullptr)
        return ARCCS_FAILED;
    ArcSMHandle *sm = ArcCSSMP_Handle(srvr);
    char         name[ARCSM_NAME_SIZE];
    /* Without a cache there is nothing to append to. */
    if (!ArcCSSMP_Started(sm, ARCSM_FLAG_CACHE))
        return ARCCS_NOT_EXIST;
    /* A handle that names no object yet (the first document of a load) has
     * nothing to append to either. */
    if (hndl->name[0] == '\0')
        return ARCCS_NOT_EXIST;
    if (!ArcCSSMP_ProcessObjName(hndl->name, name))
        return ARCCS_FAILED;
    ArcCacheInitHandle *init = nullptr;
    ArcCS               rc = ArcSM_ProcessSMRC(ArcCACHE_Init(srvr, sm->startup.cacheHndl, &init));
    if (rc != ARCCS_OKAY)
        return rc;
    ArcDateType exp_date = 0;
    ArcDateType mgrt_date = 0;
    ArcNid      pri_nid = 0;
    ArcNid      sec_nid = 0;
    uint64_t    size = 0;
    rc = ArcSM_ProcessSMRC(ArcCACHE_StoreAppend(srvr, init, appl_grp->agid_name, name, &exp_date,
                                                &mgrt_date, &pri_nid, &sec_nid, &size));
    if (rc != ARCCS_OKAY) {
        (void)ArcCACHE_Term(srvr, init);
        return rc;
    }

    /* Whether the object can take the data; else the caller stores anew. */
    bool allowed;
    if (mgrt_date == 0) {
        hndl->pri_nid = qelcssm_Nid(snode_pri);
        allowed = snode_pri == nullptr || (snode_pri->status & ARCSM_NODE_CACHE_ONLY) != 0;
    } else {
        hndl->pri_nid = pri_nid;
        hndl->sec_nid = sec_nid;
        allowed = pri_nid == qelcssm_Nid(snode_pri) && sec_nid == qelcssm_Nid(snode_sec);
    }
    allowed = allowed && size < appl_grp->obj_size;
    if (appl_grp->sm_cache_exp_doc == -1)
        allowed = allowed && exp_date == 0;
    else
        allowed = allowed && exp_date == seg_date + appl_grp->sm_cache_exp_doc;
    if (appl_grp->sm_cache_mgrt == -1)
        allowed = allowed && mgrt_date == 0;
    else
        allowed = allowed && mgrt_date != 0 && mgrt_date == seg_date + appl_grp->sm_cache_mgrt;

    bool committed = false;
    rc = allowed ? ARCCS_OKAY : ARCCS_NOT_EXIST;
    if (allowed) {
        GetDataHandle col;
        rc = qelcssm_Collect(srvr, appl_grp, snode_pri, snode_sec, comp_type, new_comp_type, func,
                             &col);
        if (rc == ARCCS_OKAY)
            rc = ArcSM_ProcessSMRC(ArcCACHE_StoreAppendCommit(srvr, init, col.buf, col.buf_len));
        if (rc == ARCCS_OKAY) {
            committed = true;
            hndl->off = 0;
            hndl->len = 0;
            hndl->comp_off = static_cast<uint32_t>(size);
            hndl->comp_len = static_cast<uint32_t>(col.buf_len);
            hndl->comp_type = static_cast<unsigned char>(new_comp_type);
        }
        GetDataFuncTerm(&col);
    }
    if (!committed)
        (void)ArcCACHE_StoreAppendCommit(srvr, init, nullptr, 0);
    ArcCS term = ArcSM_ProcessSMRC(ArcCACHE_Term(srvr, init));
    return rc != ARCCS_OKAY ? rc : term;
}
