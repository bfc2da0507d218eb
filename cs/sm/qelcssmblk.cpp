/*
 * qelcssmblk.cpp - bulk retrieval: the data of many documents in one call
 * (inc/qelarcdb.h ArcCSSM_DocBulkProcess, cs/sm/qelcssmblk.h).
 *
 * The caller hands documents one at a time; they are gathered in batches
 * (at most 100,000 on the client side), sorted so that each stored object
 * and each volume is visited once and in order, announced to the caller
 * (where each one lies in the data that follows) and streamed through the
 * recompression pipeline. In the server's in-memory form (flags1 bit 0x8)
 * an object's stored range is read once and its neighbouring documents are
 * served from memory, joined into groups that one pipeline serves.
 *
 * Sort keys: the first sort puts the documents of one node together (no
 * node first, then node id, group id and object name), so that the object
 * query of each node's documents runs on one per-use handle; the second
 * orders them by where the back end finds them (the query's five-number
 * key), then group, object name and the stored and uncompressed ranges.
 *
 * Ownership: with the free flag the documents and groups that the caller
 * hands over are freed here (a group handed twice is kept once); the
 * storage sets fetched for the run are freed at its end. pri_cb of the
 * connection is swapped for each nested call and restored; pri_sm2 holds a
 * shared per-use handle only while one node's documents are read from it.
 */
#include "cs/sm/qelcssmblk.h"

#include "cs/rec/qelcsfree.h"
#include "cs/rec/qelcslob.h"
#include "cs/rec/qelcsmsg.h"
#include "inc/qelarcdb.h"
#include "os/qelos.h"
#include "utils/qelutils.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <vector>

namespace
{

constexpr size_t kBatchMax = 100000;
constexpr size_t kGrow = 500;
constexpr int    kRowBulkProcess = 73;

constexpr ArcApplGroupLog kLogBulk = 0x8u;      /* the group logs bulk retrievals */
constexpr int             kQueryMask = 0x13;    /* cache, primary node, external cache */
constexpr int             kRetrieveMask = 0x03; /* cache and primary node */
constexpr ArcNodeStatus   kNodeLocal = 0x01u;   /* the library server reads the node */

/* One application group of the run. */
struct GroupEntry {
    ArcApplGroup  *appl_grp;
    ArcStorageSet *sset;
    bool           prepared; /* its storage set is fetched, its log line written */
};

/* One gathered document (DocArray). */
struct DocEntry {
    unsigned long   id;
    ArcSMQueryOrder qorder;
    bool            has_key;
    uint32_t        lo_len; /* uncompressed length, 0 for a large object */
    ArcDoc         *doc;
    size_t          info; /* its group in the run's list */
    ArcStorageNode *snode_pri;
};

struct BulkRun {
    BulkRun(ArcServer *s, int free, int recomp, char *ids, ArcDocFunc df, ArcHandleFunc hf,
            ArcCompressFunc cf, ArcDataRetrieveFunc sf)
        : srvr(s), pri_cb(s->pri_cb), free_data(free), recompress(recomp), ann_ids(ids),
          doc_func(df), handle_func(hf), comp_func(cf), send_func(sf),
          printing(sf == ArcCSSMP_PrintDocDataFunc),
          in_server((ArcCS_Flags1Get(s) & ARC_FLAGS1_IN_SERVER) != 0),
          single_login(ArcCSSMP_CfgNumber(s, "QEL_SM_SINGLE_LOGIN", 1))
    {
        log.srvr = s;
        log.pri_cb = s->pri_cb;
        (void)ArcCSSMP_BulkLogProcess(&log, LOG_INIT);
    }
    ArcServer              *srvr;
    void                   *pri_cb;
    int                     free_data;
    int                     recompress;
    char                   *ann_ids;
    ArcDocFunc              doc_func;
    ArcHandleFunc           handle_func;
    ArcCompressFunc         comp_func;
    ArcDataRetrieveFunc     send_func;
    bool                    printing;
    bool                    in_server;
    long                    single_login;
    std::vector<GroupEntry> groups;
    SSetList               *ssets = nullptr;
    BulkLogHandle           log{};
    ArcUtilTimeVal          watch{};
    bool                    timed = false;
    size_t                  last_batch = 0;
    long                    prev_group = -1; /* index of the previous document's group */
    ArcSMInitHandle         shared{};        /* the batch's handles (pri_sm2 while shared) */
    ArcStorageNode         *shared_node = nullptr;
};

/* The in-memory range of the group being fetched (one local operation
 * runs at a time per process; a thread keeps its own). */
thread_local InMemoryHandle *qelcssmblk_mem = nullptr;

const char *qelcssmblk_Name(const DocEntry &e)
{
    return e.doc->handle->name;
}

/* Object names equal but for a '$' where the other ends; otherwise the
 * first differing character decides, as a signed character. */
int ObjNameCmp(const char *a, const char *b)
{
    for (size_t i = 0; i < ARCSM_NAME_SIZE; ++i) {
        if (a[i] == b[i]) {
            if (a[i] == '\0')
                return 0;
            continue;
        }
        if ((a[i] == '$' && b[i] == '\0') || (b[i] == '$' && a[i] == '\0'))
            return 0;
        return static_cast<signed char>(a[i]) - static_cast<signed char>(b[i]);
    }
    return 0;
}

template <class T>
int qelcssmblk_Cmp(T a, T b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

int qelcssmblk_NodeCmp(const ArcStorageNode *a, const ArcStorageNode *b)
{
    if (a == nullptr || b == nullptr)
        return qelcssmblk_Cmp(a != nullptr, b != nullptr);
    return qelcssmblk_Cmp(a->nid, b->nid);
}

struct DocsCompareByNode {
    const BulkRun &run;
    bool           operator()(const DocEntry &a, const DocEntry &b) const
    {
        int c = qelcssmblk_NodeCmp(a.snode_pri, b.snode_pri);
        if (c == 0)
            c = qelcssmblk_Cmp(run.groups[a.info].appl_grp->agid,
                               run.groups[b.info].appl_grp->agid);
        if (c == 0)
            c = ObjNameCmp(qelcssmblk_Name(a), qelcssmblk_Name(b));
        return c < 0;
    }
};

struct DocsCompare {
    const BulkRun &run;
    bool           operator()(const DocEntry &a, const DocEntry &b) const
    {
        int            c = qelcssmblk_NodeCmp(a.snode_pri, b.snode_pri);
        const uint32_t ka[] = {a.qorder.ul1, a.qorder.ul2, a.qorder.ul3, a.qorder.ul4,
                               a.qorder.ul5};
        const uint32_t kb[] = {b.qorder.ul1, b.qorder.ul2, b.qorder.ul3, b.qorder.ul4,
                               b.qorder.ul5};
        for (int i = 0; c == 0 && i < 5; ++i)
            c = qelcssmblk_Cmp(ka[i], kb[i]);
        if (c == 0)
            c = qelcssmblk_Cmp(run.groups[a.info].appl_grp->agid,
                               run.groups[b.info].appl_grp->agid);
        if (c == 0)
            c = ObjNameCmp(qelcssmblk_Name(a), qelcssmblk_Name(b));
        const ArcDocHandle &ha = *a.doc->handle;
        const ArcDocHandle &hb = *b.doc->handle;
        if (c == 0)
            c = qelcssmblk_Cmp(ha.comp_off, hb.comp_off);
        if (c == 0)
            c = qelcssmblk_Cmp(ha.comp_len, hb.comp_len);
        if (c == 0)
            c = qelcssmblk_Cmp(ha.off, hb.off);
        if (c == 0)
            c = qelcssmblk_Cmp(a.lo_len, b.lo_len);
        return c < 0;
    }
};

bool qelcssmblk_External(const DocEntry &e)
{
    const ArcSMQueryOrder &k = e.qorder;
    return (k.ul1 & k.ul2 & k.ul3 & k.ul4 & k.ul5) == 0xFFFFFFFFu;
}

/* Whether this server reads the node's objects itself. */
bool qelcssmblk_OwnNode(const BulkRun &run, const ArcStorageNode *node)
{
    if (node == nullptr || (node->status & kNodeLocal) != 0)
        return true;
    return (ArcCS_Flags1Get(run.srvr) & ARC_FLAGS1_NODE_LOG_NAME) != 0 &&
           ArcOS_stricmp(node->hostname, run.srvr->name) == 0;
}

/* Calls fn with the connection's pri_cb set to pri, and restores it. */
template <class Fn>
auto qelcssmblk_With(ArcServer *srvr, void *pri, Fn fn) -> decltype(fn())
{
    void *saved = srvr->pri_cb;
    srvr->pri_cb = pri;
    auto rc = fn();
    srvr->pri_cb = saved;
    return rc;
}

/* ---- gathering ------------------------------------------------------------------------------ */

/* The group of a handed document: one already in the list (a second copy
 * freed with the free flag) or a new one at the head of the list. */
ArcCS qelcssmblk_Group(BulkRun &run, ArcApplGroup *ag, size_t *index)
{
    if (ag == nullptr) {
        if (run.prev_group < 0)
            return ARCCS_LOGIC_ERROR;
        *index = static_cast<size_t>(run.prev_group);
        return ARCCS_OKAY;
    }
    for (size_t g = 0; g < run.groups.size(); ++g) {
        if (run.groups[g].appl_grp->agid != ag->agid)
            continue;
        if (run.free_data && run.groups[g].appl_grp != ag)
            ArcCS_ApplGroupFree(ag);
        *index = g;
        run.prev_group = static_cast<long>(g);
        return ARCCS_OKAY;
    }
    run.groups.push_back(GroupEntry{ag, nullptr, false});
    *index = run.groups.size() - 1;
    run.prev_group = static_cast<long>(*index);
    return ARCCS_OKAY;
}

/* Gathers one batch. *end: the caller has no more documents. */
ArcCS qelcssmblk_Gather(BulkRun &run, std::vector<DocEntry> &docs, bool *end)
{
    *end = false;
    for (;;) {
        if (!run.in_server && docs.size() >= kBatchMax)
            return ARCCS_OKAY;
        ArcApplGroup *ag = nullptr;
        ArcDoc       *doc = nullptr;
        unsigned long id = 0;
        if (run.doc_func(run.pri_cb, &ag, &doc, &id) != 0)
            return ARCCS_CANCEL;
        if (doc == nullptr) {
            *end = true;
            return ARCCS_OKAY;
        }
        size_t g = 0;
        ArcCS  rc = doc->handle != nullptr ? qelcssmblk_Group(run, ag, &g) : ARCCS_FAILED;
        if (rc != ARCCS_OKAY) {
            /* A document that cannot be taken is freed with what came with
             * it (its group only when the list does not hold it). */
            if (run.free_data) {
                bool listed = false;
                for (const GroupEntry &ge : run.groups)
                    listed = listed || ge.appl_grp == ag;
                ArcApplGroup *owner = ag != nullptr         ? ag
                                      : run.prev_group >= 0 ? run.groups[run.prev_group].appl_grp
                                                            : nullptr;
                ArcCS_DocFree(owner, doc);
                if (ag != nullptr && !listed)
                    ArcCS_ApplGroupFree(ag);
            }
            return rc;
        }
        if (docs.size() == docs.capacity())
            docs.reserve(docs.size() + kGrow);
        DocEntry e{};
        e.id = id;
        e.doc = doc;
        e.info = g;
        e.lo_len = ArcCS_DocIsLargeObject(doc->handle) ? 0 : doc->handle->len;
        docs.push_back(e);
    }
}

/* Each group's log line and storage set, once per run; the newest group
 * first. */
ArcCS qelcssmblk_Prepare(BulkRun &run)
{
    for (size_t n = run.groups.size(); n > 0; --n) {
        GroupEntry &g = run.groups[n - 1];
        if (g.prepared)
            continue;
        g.prepared = true;
        if (!run.printing && (g.appl_grp->log & kLogBulk) == 0)
            (void)ArcCSSMP_BulkLogPrint(&run.log, g.appl_grp, nullptr, 0);
        ArcCS rc = ArcCSSMP_StorageSetGet(run.srvr, g.appl_grp, &run.ssets, &g.sset);
        if (rc != ARCCS_OKAY)
            return rc;
    }
    return ARCCS_OKAY;
}

ArcCS qelcssmblk_Nodes(BulkRun &run, std::vector<DocEntry> &docs)
{
    auto nodes = ArcCSUP_Get()->StorageSetGetNodes;
    for (DocEntry &e : docs) {
        ArcStorageSet *sset = run.groups[e.info].sset;
        if (sset == nullptr)
            continue;
        if (nodes == nullptr)
            return ARCCS_FAILED;
        ArcStorageNode     *sec = nullptr;
        const ArcDocHandle *h = e.doc->handle;
        /* A document whose node is not in the set keeps none: its fetch
         * below reports that. */
        if (nodes(run.srvr, sset, h->pri_nid, h->sec_nid, 0, &e.snode_pri, &sec) != ARCCS_OKAY)
            e.snode_pri = nullptr;
    }
    return ARCCS_OKAY;
}

/* ---- sorting -------------------------------------------------------------------------------- */

void qelcssmblk_EndSms(ArcServer *srvr, ArcSMInitHandle *h)
{
    if (h->smsHndl != nullptr)
        (void)ArcSMS_Term(srvr, h->smsHndl);
    h->smsHndl = nullptr;
}

/* Opens the per-use volume-set handle of node (none when it cannot be
 * had: its objects are then queried without one). */
void qelcssmblk_OpenSms(ArcServer *srvr, ArcStorageNode *node, ArcSMInitHandle *h)
{
    ArcSMHandle *sm = ArcCSSMP_Handle(srvr);
    if (node == nullptr || (node->status & ARCSM_NODE_CACHE_ONLY) != 0 ||
        !ArcCSSMP_Started(sm, ARCSM_FLAG_SMS))
        return;
    if (ArcSMS_Init(srvr, sm->startup.smsHndl, &h->smsHndl, ArcCSSM_GetSMType(node),
                    srvr->msg_info.userid, node->name, node->logon, node->passwd) != ARCSM_OKAY)
        h->smsHndl = nullptr;
}

bool qelcssmblk_OpenCache(ArcServer *srvr, ArcSMInitHandle *h)
{
    ArcSMHandle *sm = ArcCSSMP_Handle(srvr);
    if (!ArcCSSMP_Started(sm, ARCSM_FLAG_CACHE))
        return false;
    if (ArcCACHE_Init(srvr, sm->startup.cacheHndl, &h->cacheHndl) != ARCSM_OKAY) {
        h->cacheHndl = nullptr;
        return false;
    }
    return true;
}

void qelcssmblk_EndCache(ArcServer *srvr, ArcSMInitHandle *h)
{
    if (h->cacheHndl != nullptr)
        (void)ArcCACHE_Term(srvr, h->cacheHndl);
    h->cacheHndl = nullptr;
}

void qelcssmblk_Sort(BulkRun &run, std::vector<DocEntry> &docs)
{
    std::stable_sort(docs.begin(), docs.end(), DocsCompareByNode{run});
    ArcSMInitHandle use{};
    (void)qelcssmblk_OpenCache(run.srvr, &use);
    const DocEntry *prev = nullptr;
    for (size_t i = 0; i < docs.size(); ++i) {
        DocEntry &e = docs[i];
        if (!qelcssmblk_OwnNode(run, e.snode_pri))
            continue;
        if (prev == nullptr || qelcssmblk_NodeCmp(prev->snode_pri, e.snode_pri) != 0) {
            qelcssmblk_EndSms(run.srvr, &use);
            qelcssmblk_OpenSms(run.srvr, e.snode_pri, &use);
        }
        ArcApplGroup *ag = run.groups[e.info].appl_grp;
        if (prev != nullptr && prev->info == e.info && prev->has_key &&
            ObjNameCmp(qelcssmblk_Name(*prev), qelcssmblk_Name(e)) == 0) {
            e.qorder = prev->qorder;
            e.has_key = true;
        } else {
            const ArcDocHandle *h = e.doc->handle;
            ArcDocLocation      loc = 0;
            e.has_key = ArcCSSMP_Query(run.srvr, ag, e.snode_pri, nullptr, kQueryMask, e.doc,
                                       h->name, h->extra_info, h->comp_off, h->comp_len, &loc,
                                       nullptr, 1, &e.qorder, &use) == ARCCS_OKAY;
        }
        prev = &e;
    }
    qelcssmblk_EndSms(run.srvr, &use);
    qelcssmblk_EndCache(run.srvr, &use);
    std::stable_sort(docs.begin(), docs.end(), DocsCompare{run});
}

/* ---- processing ----------------------------------------------------------------------------- */

/* Settles the annotation flag of a document before it is announced. */
ArcCS CheckDocAnnotation(BulkRun &run, DocEntry &e)
{
    ArcDocHandle *h = e.doc->handle;
    if (run.ann_ids == nullptr || h->annot == 'Y' || h->annot == 'N')
        return ARCCS_OKAY;
    auto query = ArcCSUP_Get()->AnnQuery;
    if (query == nullptr)
        return ARCCS_FAILED;
    ArcApplGroup *ag = run.groups[e.info].appl_grp;
    return query(run.srvr, ag->agid, ag->migr_srvr, h, nullptr);
}

ArcCS qelcssmblk_Announce(BulkRun &run, DocEntry &e, uint64_t stream_off)
{
    ArcCS rc = CheckDocAnnotation(run, e);
    if (rc != ARCCS_OKAY)
        return rc;
    run.handle_func(run.pri_cb, static_cast<unsigned long>(stream_off), e.lo_len,
                    e.doc->handle->annot, e.id);
    return ARCCS_OKAY;
}

/* The shared per-use handle of the in-memory form: kept while one node's
 * documents are read, ended when the node changes or the form ends. */
ArcCS qelcssmblk_EndShared(BulkRun &run)
{
    ArcCS rc = ARCCS_OKAY;
    if (run.shared.smsHndl != nullptr)
        rc = ArcSM_ProcessSMRC(ArcSMS_Term(run.srvr, run.shared.smsHndl));
    run.shared.smsHndl = nullptr;
    run.shared_node = nullptr;
    run.srvr->con_info.u.local.pri_sm2 = nullptr;
    return rc;
}

ArcCS qelcssmblk_Share(BulkRun &run, const DocEntry &e)
{
    ArcServer      *srvr = run.srvr;
    ArcSMHandle    *sm = ArcCSSMP_Handle(srvr);
    ArcStorageNode *node = e.snode_pri;
    bool            usable = node != nullptr && qelcssmblk_OwnNode(run, node) &&
                  (node->status & ARCSM_NODE_CACHE_ONLY) == 0 && e.has_key &&
                  run.single_login != 0 && (ArcCS_Flags2Get(srvr) & ARC_FLAGS2_SINGLE_NODE) != 0 &&
                  ArcCSSMP_Started(sm, ARCSM_FLAG_SMS);
    ArcCS rc = ARCCS_OKAY;
    if (run.shared.smsHndl != nullptr &&
        (!usable || qelcssmblk_NodeCmp(run.shared_node, node) != 0))
        rc = qelcssmblk_EndShared(run);
    if (usable && run.shared.smsHndl == nullptr &&
        ArcSMS_Support(srvr, sm->startup.smsHndl, ARCSMS_SUPPORT_MULTI_RETRIEVE) == ARCSM_OKAY) {
        qelcssmblk_OpenSms(srvr, node, &run.shared);
        if (run.shared.smsHndl != nullptr) {
            run.shared_node = node;
            srvr->con_info.u.local.pri_sm2 = &run.shared;
        }
    }
    return rc;
}

/* The retrieve function of the in-memory form: the group's stored block
 * from memory (to the end of the range when its length is 0), then the
 * end of the data. */
ArcCS InMemorySaveFunc(ArcServer *srvr, ArcApplGroup *, ArcStorageNode *, ArcStorageNode *,
                       ArcSMMask *, ArcDoc *, const char *, char *, unsigned long off,
                       unsigned long len, ArcDataRetrieveFunc func)
{
    InMemoryHandle *m = qelcssmblk_mem;
    if (m == nullptr || off < m->off || off - m->off > m->len)
        return ARCCS_FAILED;
    size_t start = off - m->off;
    size_t n = len == 0 ? m->len - start : len;
    if (n > m->len - start)
        return ARCCS_FAILED;
    if (n > 0)
        (void)func(srvr->pri_cb, m->buf + start, n);
    (void)func(srvr->pri_cb, nullptr, 0);
    return ARCCS_OKAY;
}

/* The application of an external-cache document: the one whose alias
 * equals the document's value of the group's application-id field, else
 * the first. */
ArcAppl *qelcssmblk_Appl(const ArcApplGroup *ag, const ArcDoc *doc)
{
    if (ag->appl_num == 0 || ag->appls == nullptr)
        return nullptr;
    if (ag->appl_num > 1 && doc->flds != nullptr)
        for (ArcIndex f = 0; f < ag->flds_num; ++f) {
            if ((ag->flds[f].mask & ARC_FLD_APPL_ID) == 0)
                continue;
            const char *v = doc->flds[f].str;
            for (ArcIndex a = 0; v != nullptr && a < ag->appl_num; ++a)
                if (ag->appls[a].alias.str != nullptr && strcmp(ag->appls[a].alias.str, v) == 0)
                    return &ag->appls[a];
            break;
        }
    return &ag->appls[0];
}

/* One group of documents that one pipeline serves. */
struct DataGroup {
    unsigned char type;
    uint32_t      comp_off;
    uint32_t      comp_len;
    uint32_t      off;
    uint64_t      len; /* uncompressed; 0: to the end */
};

ArcCS qelcssmblk_Fetch(BulkRun &run, const DocEntry &e, const DataGroup &grp, bool in_memory,
                       InMemoryHandle *mem)
{
    ArcServer          *srvr = run.srvr;
    GroupEntry         &g = run.groups[e.info];
    const ArcDocHandle *h = e.doc->handle;

    ArcCompressType out = run.recompress ? grp.type : ARC_COMP_NOT_CHOSEN;
    if (run.comp_func != nullptr) {
        if (out == ARC_COMP_NOT_CHOSEN) {
            if ((ArcCS_Flags1Get(srvr) & ARC_FLAGS1_COMPRESS_OFF) == 0)
                ArcCOMP_CompType(grp.type, &out, &out, grp.len);
            run.comp_func(run.pri_cb, out);
        } else {
            run.comp_func(run.pri_cb, ARC_COMP_NONE);
        }
    }
    if (in_memory) {
        qelcssmblk_mem = mem;
        ArcCS rc =
            ArcCSSMP_DataGet(srvr, g.appl_grp, e.snode_pri, nullptr, e.doc, h->name, h->extra_info,
                             grp.off, static_cast<unsigned long>(grp.len), grp.comp_off,
                             grp.comp_len, grp.type, out, nullptr, InMemorySaveFunc, run.send_func);
        qelcssmblk_mem = nullptr;
        return rc;
    }

    const bool         external = qelcssmblk_External(e);
    DataProcessHandle *pipe = nullptr;
    ArcCS rc = ArcCSSMP_DataProcessInit(srvr, external ? ARC_COMP_NOT_CHOSEN : grp.type, out,
                                        external ? 0 : grp.off, grp.len, run.send_func, &pipe);
    if (rc != ARCCS_OKAY)
        return rc;
    const ArcCSUpcalls *up = ArcCSUP_Get();
    if (external) {
        ArcAppl *appl = qelcssmblk_Appl(g.appl_grp, e.doc);
        rc = up->DocGet == nullptr || appl == nullptr
                 ? ARCCS_FAILED
                 : qelcssmblk_With(srvr, pipe, [&] {
                       return up->DocGet(srvr, g.appl_grp, appl, g.sset, e.doc, nullptr,
                                         appl->doc_type, ARC_COMP_NOT_CHOSEN, 'N',
                                         ArcCSSMP_DataProcess, nullptr, 0);
                   });
    } else {
        char name[ARCSM_NAME_SIZE];
        snprintf(name, sizeof name, "%s", h->name);
        rc = up->SMRetrieve == nullptr ? ARCCS_FAILED : qelcssmblk_With(srvr, pipe, [&] {
            return up->SMRetrieve(srvr, g.appl_grp, g.sset, kRetrieveMask, h->pri_nid, h->sec_nid,
                                  name, grp.comp_off, grp.comp_len, ArcCSSMP_DataProcess);
        });
    }
    if (rc == ARCCS_OKAY && !pipe->done)
        (void)ArcCSSMP_DataProcess(pipe, nullptr, 0);
    if (rc == ARCCS_OKAY)
        rc = pipe->rc;
    ArcCS term = ArcCSSMP_DataProcessTerm(pipe);
    return rc != ARCCS_OKAY ? rc : term;
}

/* The stored range of the in-memory form: entry i's block, extended over
 * the following entries of its object up to k (length 0: to the end). */
void qelcssmblk_Range(const std::vector<DocEntry> &docs, size_t i, size_t k, uint32_t *off,
                      uint64_t *len)
{
    const ArcDocHandle *h = docs[i].doc->handle;
    *off = h->comp_off;
    bool     to_end = h->comp_len == 0;
    uint64_t end = uint64_t(h->comp_off) + h->comp_len;
    for (size_t j = i + 1; j < k; ++j) {
        const ArcDocHandle *n = docs[j].doc->handle;
        if (n->comp_len == 0)
            to_end = true;
        end = std::max(end, uint64_t(n->comp_off) + n->comp_len);
    }
    *len = to_end || end < *off ? 0 : end - *off;
}

/* Groups the documents i .. k - 1 (one document outside the in-memory
 * form), announces and fetches each group. */
ArcCS qelcssmblk_Groups(BulkRun &run, std::vector<DocEntry> &docs, size_t i, size_t k,
                        bool in_memory, InMemoryHandle *mem)
{
    auto cmp = ArcCSUP_Get()->DocHandleCmp;
    for (size_t j = i; j < k;) {
        if (ArcCS_IsCancelled(run.srvr))
            return ARCCS_CANCEL;
        const ArcDocHandle *h = docs[j].doc->handle;
        DataGroup           grp{h->comp_type, h->comp_off, h->comp_len, h->off, docs[j].lo_len};
        uint64_t            stream = 0;
        size_t              m = j + 1;
        for (; grp.len != 0 && m < k; ++m) {
            const DocEntry     &prev = docs[m - 1];
            const ArcDocHandle *n = docs[m].doc->handle;
            if (n->comp_type != grp.type)
                break;
            /* A repeated document starts a group of its own. */
            if (cmp == nullptr || cmp(run.groups[prev.info].appl_grp, prev.doc->handle,
                                      run.groups[docs[m].info].appl_grp, n) == 0)
                break;
            bool same_block = n->comp_off == grp.comp_off && n->comp_len == grp.comp_len &&
                              n->off == grp.off + grp.len;
            bool next_block = (grp.type == ARC_COMP_NOT_CHOSEN || grp.type == ARC_COMP_NONE) &&
                              n->comp_off == uint64_t(grp.comp_off) + grp.comp_len && n->off == 0 &&
                              (docs[m].lo_len == n->comp_len || docs[m].lo_len == 0) &&
                              grp.comp_len != 0;
            if (!same_block && !next_block)
                break;
            if (!same_block) {
                if (n->comp_len == 0) {
                    grp.comp_len = 0;
                    break;
                }
                grp.comp_len += n->comp_len;
            }
            ArcCS rc = qelcssmblk_Announce(run, docs[m - 1], stream);
            if (rc != ARCCS_OKAY)
                return rc;
            stream += docs[m - 1].lo_len;
            grp.len = docs[m].lo_len == 0 ? 0 : grp.len + docs[m].lo_len;
        }
        ArcCS rc = qelcssmblk_Announce(run, docs[m - 1], stream);
        if (rc == ARCCS_OKAY)
            rc = qelcssmblk_Fetch(run, docs[j], grp, in_memory, mem);
        if (rc != ARCCS_OKAY)
            return rc;
        if (run.printing && grp.len == 0)
            (void)run.send_func(run.pri_cb, nullptr, 0);
        const ArcApplGroup *ag = run.groups[docs[j].info].appl_grp;
        if (!run.printing && (ag->log & kLogBulk) != 0)
            for (size_t d = j; d < m; ++d)
                (void)ArcCSSMP_BulkLogPrint(&run.log, run.groups[docs[d].info].appl_grp,
                                            docs[d].doc, 1);
        j = m;
    }
    return ARCCS_OKAY;
}

ArcCS qelcssmblk_Process(BulkRun &run, std::vector<DocEntry> &docs)
{
    ArcServer *srvr = run.srvr;
    (void)ArcUTIL_StartTime(&run.watch);
    run.timed = true;
    run.shared = ArcSMInitHandle{};
    (void)qelcssmblk_OpenCache(srvr, &run.shared);
    ArcCS rc = ARCCS_OKAY;
    for (size_t i = 0; i < docs.size() && rc == ARCCS_OKAY;) {
        const DocEntry &e = docs[i];
        const bool      in_memory = run.in_server && !qelcssmblk_External(e);
        size_t          k = i + 1;
        InMemoryHandle  mem{};
        if (in_memory) {
            while (k < docs.size() && docs[k].info == e.info &&
                   ObjNameCmp(qelcssmblk_Name(docs[k]), qelcssmblk_Name(e)) == 0)
                ++k;
            rc = qelcssmblk_Share(run, e);
            uint32_t off = 0;
            uint64_t len = 0;
            qelcssmblk_Range(docs, i, k, &off, &len);
            GroupEntry         &g = run.groups[e.info];
            const ArcDocHandle *h = e.doc->handle;
            auto                retrieve = ArcCSUP_Get()->SMRetrieve;
            char                name[ARCSM_NAME_SIZE];
            snprintf(name, sizeof name, "%s", h->name);
            if (rc == ARCCS_OKAY)
                rc = retrieve == nullptr ? ARCCS_FAILED : qelcssmblk_With(srvr, &mem, [&] {
                    return retrieve(srvr, g.appl_grp, g.sset, kRetrieveMask, h->pri_nid, h->sec_nid,
                                    name, off, static_cast<unsigned long>(len),
                                    ArcCSSMP_InMemoryGetFunc);
                });
            if (rc == ARCCS_OKAY)
                rc = mem.rc;
            mem.off = off;
        } else {
            rc = qelcssmblk_EndShared(run);
        }
        if (rc == ARCCS_OKAY)
            rc = qelcssmblk_Groups(run, docs, i, k, in_memory, &mem);
        free(mem.buf);
        i = k;
    }
    ArcCS end = qelcssmblk_EndShared(run);
    if (rc == ARCCS_OKAY)
        rc = end;
    qelcssmblk_EndCache(srvr, &run.shared);
    return rc;
}

/* Frees the batch's documents with the free flag, each one once. */
void qelcssmblk_FreeDocs(BulkRun &run, std::vector<DocEntry> &docs)
{
    if (run.free_data) {
        std::set<ArcDoc *> seen;
        for (DocEntry &e : docs)
            if (seen.insert(e.doc).second)
                ArcCS_DocFree(run.groups[e.info].appl_grp, e.doc);
    }
    docs.clear();
}

ArcCS qelcssmblk_Run(BulkRun &run)
{
    std::vector<DocEntry> docs;
    ArcCS                 rc = ARCCS_OKAY;
    bool                  end = false;
    while (rc == ARCCS_OKAY && !end) {
        rc = qelcssmblk_Gather(run, docs, &end);
        if (rc == ARCCS_OKAY)
            rc = qelcssmblk_Prepare(run);
        if (rc == ARCCS_OKAY)
            rc = qelcssmblk_Nodes(run, docs);
        if (rc == ARCCS_OKAY && docs.size() > 1)
            qelcssmblk_Sort(run, docs);
        if (rc == ARCCS_OKAY && !docs.empty()) {
            rc = qelcssmblk_Process(run, docs);
            run.last_batch = docs.size();
        }
        if (rc == ARCCS_OKAY && ArcCS_IsCancelled(run.srvr))
            rc = ARCCS_CANCEL;
        qelcssmblk_FreeDocs(run, docs);
    }
    return rc;
}

} // namespace

ArcCS ArcCSSM_DocBulkProcess(ArcServer *srvr, int free_data, int recompress, char *ann_ids,
                             ArcDocFunc doc_func, ArcHandleFunc handle_func,
                             ArcCompressFunc comp_func, ArcDataRetrieveFunc send_func)
{
    if (srvr == nullptr || doc_func == nullptr || handle_func == nullptr || send_func == nullptr)
        return ARCCS_FAILED;
    BulkRun *run = new (std::nothrow)
        BulkRun(srvr, free_data, recompress, ann_ids, doc_func, handle_func, comp_func, send_func);
    if (run == nullptr)
        return ARCCS_MEMORY;

    ArcCS rc = ARCCS_OKAY;
    try {
        if (!run->printing)
            rc = ArcCSSMP_BulkLogProcess(&run->log, LOG_OPEN);
        if (rc == ARCCS_OKAY)
            rc = qelcssmblk_Run(*run);
    } catch (const std::bad_alloc &) {
        rc = ARCCS_MEMORY;
    }
    srvr->pri_cb = run->pri_cb;
    if (!run->printing) {
        double seconds = run->timed ? ArcUTIL_StopTime(&run->watch) : 0.0;
        bool   send = rc == ARCCS_OKAY && run->log.rows > run->log.rows_disabled;
        ArcCS  lrc = ArcCSSMP_BulkLogEnd(&run->log, send, kRowBulkProcess, seconds,
                                         static_cast<long>(run->last_batch));
        if (rc == ARCCS_OKAY)
            rc = lrc;
    }
    if (free_data)
        for (GroupEntry &g : run->groups)
            ArcCS_ApplGroupFree(g.appl_grp);
    ArcCSSMP_StorageSetFree(&run->ssets);
    delete run;
    return rc;
}
