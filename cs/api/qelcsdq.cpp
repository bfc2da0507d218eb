/*
 * qelcsdq.cpp - the document query (cs/api/qelcsdq.h): the request on a
 * network server, the walk over the local store's rows on a local one.
 */
#include "cs/api/qelcsdq.h"

#include "cs/api/qelcsag.h"
#include "cs/api/qelcsann.h"
#include "cs/api/qelcsblk.h"
#include "cs/api/qelcsdqp.h"
#include "cs/rec/qelcsfree.h"
#include "cs/api/qelcsid.h"
#include "cs/api/qelcsown.h"
#include "cs/api/qelcsp.h"
#include "cs/api/qelcssto.h"
#include "cs/api/qelcsusrp.h"
#include "cs/base/qelcsx.h"
#include "cs/priv/qelpriv.h"
#include "cs/xport/qelxportclnt.h"
#include "inc/qelarcdb.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

/* The catalogue is committed after every this many rows. */
constexpr unsigned kCommitRows = 25;
/* Documents per node and text search for a session inside a server. */
constexpr uint32_t kBatchInServer = 100;
/* The location question asks the cache, the primary node and the external
 * cache (mask 19). */
constexpr int kLocationMask = ARC_SM_CACHE | ARC_SM_PRIMARY | ARC_SM_EXT_CACHE;
/* Note types whose text the annotation search reads. */
constexpr ArcAnnMask kAnnTextSearched = 0x4u;

/* The records of one primary storage node in the current batch. */
struct ArcDocNodeList {
    ArcNid          nid;
    uint32_t        cur_alloc; /* slots allocated */
    uint32_t        docs_num;  /* records held */
    ArcDoc        **docs;
    unsigned char  *found; /* per record: the text search found it */
    ArcDocNodeList *next;
};

/* The user data of the text search's callbacks. */
struct ArcDocSearchInfo {
    ArcApplGroup   *appl_grp;
    ArcApplGroup   *prev_appl_grp; /* handed out with the first record, then none */
    ArcDocNodeList *doc_nlist;
    ArcIndex        appl_fld;
    uint32_t        cur_doc; /* next record to hand out */
    ArcAppl        *prev_appl;
    uint32_t        num_found; /* found and not yet delivered */
};

/* The user data of the annotation search's callback. */
struct ArcDocQueryAnnSearch {
    unsigned long cnt;
    unsigned long found;
    ArcAnnSearch *ann_search;
};

/* One local query. */
struct DocQuery {
    ArcServer      *s;
    ArcApplGroup   *ag;
    char           *sql;
    ArcDBSeg       *seg;
    ArcTextSearch  *text_search;
    ArcAnnSearch   *ann_search;
    int             search_type;
    int             ann_type;
    size_t          alloc;
    ArcDocQueryFunc func;
    ArcStorageSet  *sset = nullptr;
    uint32_t        batch = 1;
    ArcIndex        appl_fld = 0;
    ArcDocNodeList *nodes = nullptr;
    uint32_t        filed = 0; /* records filed since the last text search */
};

/* The group's newest document lies outside [lower, upper]: nothing to find. */
bool dq_OutsideLastDoc(const ArcApplGroup *ag, const ArcDBSeg *seg)
{
    if (ag->last_doc_date == 0 || seg == nullptr)
        return false;
    ArcDateType lower = 0, upper = 0;
    ArcCSP_SegListBounds(seg, &lower, &upper);
    return lower > 0 && (lower > ag->last_doc_date || upper < ag->last_doc_date);
}

/* Case-insensitive substring test over at most hay_len bytes of hay. */
bool dq_ContainsNoCase(const char *hay, size_t hay_len, const char *needle)
{
    size_t n = strlen(needle);
    if (n == 0)
        return true;
    for (size_t i = 0; i + n <= hay_len; ++i) {
        size_t k = 0;
        while (k < n && tolower(static_cast<unsigned char>(hay[i + k])) ==
                            tolower(static_cast<unsigned char>(needle[k])))
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

bool dq_Searchable(ArcDocType t)
{
    return t == 'A' || t == 'L' || t == 'S' || t == 'R';
}

/* ---- per document ------------------------------------------------------------------------- */

/* The annotation flag and the location of a document about to be
 * delivered; a failing location question only leaves the location 0. */
ArcCS dq_Check(DocQuery &q, ArcDoc *doc)
{
    ArcDocHandle *h = doc->handle;
    ArcCS         rc = ARCCS_OKAY;
    if (q.ann_type == 'Y' && h != nullptr && h->annot != 'Y' && h->annot != 'N')
        rc = ArcCS_AnnQuery(q.s, q.ag->agid, q.ag->migr_srvr, h, nullptr);
    doc->location = 0;
    if (rc == ARCCS_OKAY && (q.search_type & ARCCSP_SEARCH_LOCATION) != 0 && h != nullptr) {
        ArcAppl *appl = ArcCSP_DocAppl(q.ag, q.appl_fld, doc);
        if (appl != nullptr && appl->doc_type != 'N') {
            char name[sizeof h->name + 1];
            ArcCSP_Put(name, sizeof name, h->name);
            ArcDocLocation loc = 0;
            if (ArcCS_SMQuery(q.s, q.ag, q.sset, kLocationMask, h->pri_nid, h->sec_nid, doc, name,
                              h->off, h->len, &loc, nullptr) == ARCCS_OKAY)
                doc->location = loc;
        }
    }
    return rc;
}

/* Checks the document and hands it to the callback. *kept is set when the
 * callback keeps it; otherwise it is still the query's. */
ArcCS dq_Deliver(DocQuery &q, ArcDoc *doc, bool *kept)
{
    *kept = false;
    ArcCS rc = dq_Check(q, doc);
    if (rc == ARCCS_OKAY && q.func != nullptr)
        *kept = q.func(q.s->pri_cb, doc) == 0;
    return rc;
}

int dq_AnnSeen(void *pri_cb, ArcAnn *ann)
{
    auto *as = static_cast<ArcDocQueryAnnSearch *>(pri_cb);
    ++as->cnt;
    if (ArcCSP_AnnMatches(as->ann_search, ann))
        ++as->found;
    return 1;
}

/* 0 when one of the document's notes matches the search, ARCCS_NOT_EXIST
 * when none does; the handle's flag tells whether it has any. */
ArcCS dq_AnnSearch(DocQuery &q, ArcDoc *doc)
{
    if (doc->handle == nullptr)
        return ARCCS_NOT_EXIST;
    ArcDocQueryAnnSearch as = {0, 0, q.ann_search};
    void                *saved = q.s->pri_cb;
    q.s->pri_cb = &as;
    ArcCS rc = ArcCS_AnnQuery(q.s, q.ag->agid, q.ag->migr_srvr, doc->handle, dq_AnnSeen);
    q.s->pri_cb = saved;
    doc->handle->annot = as.cnt != 0 ? 'Y' : 'N';
    if (rc != ARCCS_OKAY)
        return rc;
    return as.found != 0 ? ARCCS_OKAY : ARCCS_NOT_EXIST;
}

/* ---- the text search's batches ------------------------------------------------------------ */

void dq_FreeNodes(DocQuery &q)
{
    while (q.nodes != nullptr) {
        ArcDocNodeList *nl = q.nodes;
        q.nodes = nl->next;
        for (uint32_t i = 0; i < nl->docs_num; ++i)
            ArcCS_DocFree(q.ag, nl->docs[i]);
        free(nl->docs);
        free(nl->found);
        free(nl);
    }
    q.filed = 0;
}

/* Files the record under its primary node (a new node goes to the head of
 * the list); on failure the record stays the caller's. */
ArcCS dq_File(DocQuery &q, ArcDoc *doc)
{
    ArcNid          nid = doc->handle != nullptr ? doc->handle->pri_nid : 0;
    ArcDocNodeList *nl = q.nodes;
    while (nl != nullptr && nl->nid != nid)
        nl = nl->next;
    if (nl == nullptr) {
        nl = static_cast<ArcDocNodeList *>(calloc(1, sizeof *nl));
        if (nl == nullptr)
            return ARCCS_MEMORY;
        nl->nid = nid;
        nl->next = q.nodes;
        q.nodes = nl;
    }
    if (nl->docs_num == nl->cur_alloc) {
        uint32_t cap = nl->cur_alloc + q.batch;
        auto   **docs = static_cast<ArcDoc **>(realloc(nl->docs, cap * sizeof(ArcDoc *)));
        if (docs == nullptr)
            return ARCCS_MEMORY;
        nl->docs = docs;
        auto *found = static_cast<unsigned char *>(realloc(nl->found, cap));
        if (found == nullptr)
            return ARCCS_MEMORY;
        nl->found = found;
        nl->cur_alloc = cap;
    }
    nl->docs[nl->docs_num] = doc;
    nl->found[nl->docs_num] = 0;
    ++nl->docs_num;
    ++q.filed;
    return ARCCS_OKAY;
}

/* Delivers the node's found records in their order (never past docs_num),
 * each taken out of the list. */
ArcCS dq_DeliverFound(DocQuery &q, ArcDocNodeList *nl, uint32_t num_found)
{
    uint32_t delivered = 0;
    for (uint32_t i = 0; i < nl->docs_num && delivered < num_found; ++i) {
        if (nl->found[i] == 0 || nl->docs[i] == nullptr)
            continue;
        ++delivered;
        ArcDoc *doc = nl->docs[i];
        nl->docs[i] = nullptr;
        bool  kept = false;
        ArcCS rc = dq_Deliver(q, doc, &kept);
        if (!kept)
            ArcCS_DocFree(q.ag, doc);
        if (rc != ARCCS_OKAY)
            return rc;
    }
    return ARCCS_OKAY;
}

/* The text search of the filed records, node by node on each node's object
 * server; afterwards every list is freed with the records left in it. */
ArcCS dq_SearchBatch(DocQuery &q)
{
    ArcCS rc = ARCCS_OKAY;
    for (ArcDocNodeList *nl = q.nodes; nl != nullptr && rc == ARCCS_OKAY; nl = nl->next) {
        if (nl->docs_num == 0)
            continue;
        const ArcDocHandle *h = nl->docs[0]->handle;
        ArcStorageNode     *pri = nullptr, *sec = nullptr;
        rc = ArcCS_StorageSetGetNodes(q.s, q.sset, h != nullptr ? h->pri_nid : 0,
                                      h != nullptr ? h->sec_nid : 0, 0, &pri, &sec);
        if (rc == ARCCS_NOT_EXIST) {
            rc = ARCCS_OKAY; /* the node is not in the set: nothing of it is searched */
            continue;
        }
        if (rc != ARCCS_OKAY)
            break;
        ArcSMMask        mask = ARC_SM_CACHE;
        ArcServer       *os = ArcCSP_GetServer(q.s, pri, sec, &mask);
        ArcDocSearchInfo info = {q.ag, q.ag, nl, q.appl_fld, 0, nullptr, 0};
        void            *saved = os->pri_cb;
        os->pri_cb = &info;
        rc =
            ArcCS_DocBulkSearch(os, q.text_search, ArcCSP_DocSearchFunc, ArcCSP_DocSearchFoundFunc);
        os->pri_cb = saved;
        if (rc == ARCCS_OKAY)
            rc = dq_DeliverFound(q, nl, info.num_found);
    }
    dq_FreeNodes(q);
    return rc;
}

/* ---- the local road ----------------------------------------------------------------------------
 */

/* Row 48: the group, the texts and the searches (empty for what is missing,
 * colour -1 without a colour search). */
ArcCS dq_LogQuery(DocQuery &q)
{
    if (q.sql != nullptr)
        ArcCSP_SqueezeSql(q.sql);
    const ArcAnnSearch *as = q.ann_search;
    int color = as != nullptr && as->search_color != 0 ? static_cast<int>(as->color) : -1;
    return ArcCS_Msg(q.s, ARCCSP_ROW_AG_QUERY, 'S', q.ag->name, 'I', static_cast<int>(q.ag->agid),
                     'S', q.sql, 'S', q.ag->id_info.q_restrict, 'S',
                     q.text_search != nullptr ? q.text_search->str : nullptr, 'I', color, 'S',
                     as != nullptr ? as->text : nullptr, 'S', __FILE__, 'I', __LINE__, 'V');
}

/* Leaves out the segments not open for queries, each reported; the number
 * left out in *unavailable. */
void dq_DropUnavailable(DocQuery &q, ArcSegmentList *list, unsigned *unavailable)
{
    *unavailable = 0;
    ArcIndex kept = 0;
    for (ArcIndex i = 0; i < list->seg_num; ++i) {
        const ArcSegment &seg = list->segs[i];
        if ((seg.mask & 0x1u) == 0) {
            ++*unavailable;
            ARCCSP_LOG(q.s, ARCCSP_ROW_SEG_UNAVAILABLE, 'S', q.ag->name, 'I',
                       static_cast<int>(q.ag->agid), 'S', seg.table_name);
            continue;
        }
        if (kept != i)
            list->segs[kept] = seg;
        ++kept;
    }
    list->seg_num = kept;
}

/* Hands one row on; *doc is none afterwards when the record went to the
 * callback or a batch, or was freed. */
ArcCS dq_Row(DocQuery &q, ArcDoc **doc)
{
    int access = 1;
    if ((ArcCS_Flags2Get(q.s) & ARC_FLAGS2_DOCUMENT_EXIT) != 0) {
        ArcCS rc = ArcCSX_PermissionExit(q.s, nullptr, q.ag, *doc, nullptr, nullptr, nullptr,
                                         nullptr, &access);
        if (rc != ARCCS_OKAY)
            return rc;
    }
    bool pass = access != 0;
    if (pass && q.ann_search != nullptr) {
        ArcCS rc = dq_AnnSearch(q, *doc);
        if (rc != ARCCS_OKAY && rc != ARCCS_NOT_EXIST)
            return rc;
        pass = rc == ARCCS_OKAY;
    }
    if (!pass) {
        /* With a user area of 0 the full-size record serves the next row. */
        if (q.alloc != 0) {
            ArcCS_DocFree(q.ag, *doc);
            *doc = nullptr;
        }
        return ARCCS_OKAY;
    }
    size_t extra = q.alloc == ARCCS_DOC_QUERY_NO_ALLOC ? 0 : q.alloc;
    if (q.text_search != nullptr || (q.alloc != 0 && q.alloc != ARCCS_DOC_QUERY_NO_ALLOC))
        (void)ArcCS_DocAllocate(q.ag, doc, extra, ARC_DOC_ALLOC_METHOD_MINIMIZE);
    if (q.text_search != nullptr) {
        ArcCS rc = dq_File(q, *doc);
        if (rc != ARCCS_OKAY)
            return rc;
        *doc = nullptr;
        return q.filed >= q.batch ? dq_SearchBatch(q) : ARCCS_OKAY;
    }
    bool  kept = false;
    ArcCS rc = dq_Deliver(q, *doc, &kept);
    if (kept) {
        *doc = nullptr;
    } else if (q.alloc != 0) {
        ArcCS_DocFree(q.ag, *doc);
        *doc = nullptr;
    }
    return rc;
}

/* The rows of the listed segments; unavailable tells whether some segment
 * was left out. */
ArcCS dq_Rows(DocQuery &q, ArcSegmentList *list, bool unavailable)
{
    ArcDoc *doc = nullptr;
    ArcCS   rc = ARCCS_OKAY;
    if (q.alloc != ARCCS_DOC_QUERY_NO_ALLOC)
        rc = ArcCS_DocAllocate(q.ag, &doc, q.alloc, ARC_DOC_ALLOC_METHOD_CREATE);
    if (rc == ARCCS_OKAY)
        rc = ArcDB_DocQuery(q.s, q.ag, list, q.sql, &doc);
    for (unsigned long n = 0; rc == ARCCS_OKAY; ++n) {
        if (n != 0 && n % kCommitRows == 0) {
            rc = ArcDB_Commit(q.s, ARCCS_OKAY, __FILE__, __LINE__);
            if (rc != ARCCS_OKAY)
                break;
        }
        rc = dq_Row(q, &doc);
        if (rc != ARCCS_OKAY)
            break;
        if (q.alloc != ARCCS_DOC_QUERY_NO_ALLOC) {
            rc = ArcCS_DocAllocate(q.ag, &doc, q.alloc, ARC_DOC_ALLOC_METHOD_CREATE);
            if (rc != ARCCS_OKAY)
                break;
        }
        rc = ArcDB_DocQueryNext(q.s, q.ag, &doc);
    }
    ArcCS_DocFree(q.ag, doc);
    if (rc == ARCCS_NOT_EXIST)
        rc = unavailable && q.text_search == nullptr ? ARCCS_NOT_AVAILABLE : ARCCS_OKAY;
    if (rc == ARCCS_OKAY && q.text_search != nullptr) {
        rc = q.nodes != nullptr ? dq_SearchBatch(q) : ARCCS_OKAY;
        if (rc == ARCCS_OKAY && unavailable)
            rc = ARCCS_NOT_AVAILABLE;
    }
    return rc;
}

/* Everything after the restriction and the condition are in place: the
 * log, the storage set, the segments and the rows. */
ArcCS dq_Run(DocQuery &q)
{
    ArcCS rc = ARCCS_OKAY;
    if ((q.ag->log & ARCCSP_AGLOG_QUERY) != 0)
        rc = dq_LogQuery(q);
    if (rc == ARCCS_OKAY && q.ag->sid != 0 &&
        ((q.search_type & ARCCSP_SEARCH_LOCATION) != 0 || q.text_search != nullptr)) {
        void *saved = q.s->pri_cb;
        q.s->pri_cb = q.s;
        rc = ArcCS_StorageSetGetInfo(q.s, q.ag->sid, q.ag->migr_srvr, ArcPRIV_SSetGetInfoFunc,
                                     &q.sset);
        q.s->pri_cb = saved;
    }
    if (rc != ARCCS_OKAY)
        return rc;

    if (q.text_search != nullptr)
        q.batch = (ArcCS_Flags1Get(q.s) & ARC_FLAGS1_IN_SERVER) != 0 ? kBatchInServer : 1;
    q.appl_fld = q.ag->flds_num;
    for (ArcIndex i = 0; q.ag->flds != nullptr && i < q.ag->flds_num; ++i)
        if ((q.ag->flds[i].mask & ARC_FLD_APPL_ID) != 0) {
            q.appl_fld = i;
            break;
        }
    if (q.ann_type == 'Y' && q.ag->ann_type == 'Y')
        q.ann_type = 'N'; /* the rows carry the flag themselves */

    ArcSegmentList *list = nullptr;
    rc = ArcCS_SegListCreate(q.s, q.ag->agid, 0, q.seg, &list);
    if (rc != ARCCS_OKAY)
        return rc;
    unsigned unavailable = 0;
    dq_DropUnavailable(q, list, &unavailable);
    if (unavailable != 0 && list->seg_num == 0)
        rc = ARCCS_NOT_AVAILABLE;
    else
        rc = dq_Rows(q, list, unavailable != 0);
    ArcCS_SegListFree(list);
    return rc;
}

/* The local road: the caller's stored restriction, the query exit's
 * replacements for this query only, the run, then the group as it was. */
ArcCS dq_Local(DocQuery &q)
{
    ArcIdApplGroup rights;
    ArcCS          rc = ArcCSP_GroupRights(q.s, q.ag, &rights);
    if (rc != ARCCS_OKAY)
        return rc;
    char *own_restrict = q.ag->id_info.q_restrict;
    q.ag->id_info.q_restrict = rights.q_restrict;
    char *exit_sql = nullptr, *exit_restrict = nullptr;
    if ((ArcCS_Flags2Get(q.s) & ARC_FLAGS2_SQL_QUERY_EXIT) != 0) {
        int   access = 0;
        char  empty[] = "";
        char *in_sql = q.sql != nullptr ? q.sql : empty;
        rc = ArcCSX_PermissionExit(q.s, nullptr, q.ag, nullptr, in_sql, q.ag->id_info.q_restrict,
                                   &exit_sql, &exit_restrict, &access);
        if (exit_sql != nullptr)
            q.sql = exit_sql;
        if (exit_restrict != nullptr)
            q.ag->id_info.q_restrict = exit_restrict;
    }
    if (rc == ARCCS_OKAY)
        rc = dq_Run(q);
    dq_FreeNodes(q);
    ArcCS_StorageSetFree(q.sset);
    q.sset = nullptr;
    q.ag->id_info.q_restrict = own_restrict;
    free(rights.q_restrict);
    free(exit_sql);
    free(exit_restrict);
    return rc;
}

} // namespace

/* ---- the text search's callbacks ---------------------------------------------------------------
 */

int ArcCSP_DocSearchFunc(void *pri_cb, ArcApplGroup **appl_grp, ArcAppl **appl, ArcDoc **doc,
                         unsigned long *id)
{
    auto *info = static_cast<ArcDocSearchInfo *>(pri_cb);
    *appl_grp = nullptr;
    *appl = nullptr;
    *doc = nullptr;
    *id = 0;
    ArcDocNodeList *nl = info->doc_nlist;
    while (nl != nullptr && info->cur_doc < nl->docs_num) {
        uint32_t i = info->cur_doc++;
        ArcDoc  *d = nl->docs[i];
        if (d == nullptr)
            continue;
        ArcAppl *a = ArcCSP_DocAppl(info->appl_grp, info->appl_fld, d);
        /* A record without an application, or of the previous one, goes
         * out without one: the search keeps the previous. */
        if (a != nullptr && a != info->prev_appl) {
            if (!dq_Searchable(a->doc_type))
                continue;
            info->prev_appl = a;
            *appl = a;
        }
        *doc = d;
        *id = i;
        *appl_grp = info->prev_appl_grp;
        info->prev_appl_grp = nullptr;
        return 0;
    }
    return 0;
}

void ArcCSP_DocSearchFoundFunc(void *pri_cb, unsigned long id, int found)
{
    auto           *info = static_cast<ArcDocSearchInfo *>(pri_cb);
    ArcDocNodeList *nl = info->doc_nlist;
    /* The id is one this query handed out; anything else, or a second
     * report of the same record, changes nothing. */
    if (nl == nullptr || found == 0 || id >= nl->docs_num || nl->found[id] != 0)
        return;
    nl->found[id] = 1;
    ++info->num_found;
}

/* ---- texts and matches ---------------------------------------------------------------------- */

void ArcCSP_SqueezeSql(char *sql)
{
    if (sql == nullptr)
        return;
    size_t r = 0, w = 0;
    while (sql[r] != '\0') {
        char c = sql[r];
        if (c == '\'') {
            const char *close = strchr(sql + r + 1, '\'');
            if (close == nullptr) {
                /* An unterminated literal: the rest stays as it is. */
                size_t rest = strlen(sql + r);
                memmove(sql + w, sql + r, rest + 1);
                return;
            }
            size_t n = static_cast<size_t>(close - (sql + r)) + 1;
            memmove(sql + w, sql + r, n);
            w += n;
            r += n;
        } else if (isspace(static_cast<unsigned char>(c))) {
            sql[w++] = c;
            ++r;
            while (sql[r] != '\0' && isspace(static_cast<unsigned char>(sql[r])))
                ++r;
        } else {
            sql[w++] = sql[r++];
        }
    }
    sql[w] = '\0';
}

int ArcCSP_AnnMatches(const ArcAnnSearch *ann_search, const ArcAnn *ann)
{
    if (ann_search == nullptr || ann == nullptr)
        return 0;
    if (ann_search->search_color != 0 &&
        static_cast<unsigned char>(ann->reserved[0]) != ann_search->color)
        return 0;
    const char *text = ann_search->text;
    if (text == nullptr)
        return ann_search->search_color != 0;
    if ((ann->type & kAnnTextSearched) != 0 && ann->text_buf != nullptr &&
        dq_ContainsNoCase(ann->text_buf, strlen(ann->text_buf), text))
        return 1;
    return dq_ContainsNoCase(ann->userid, strnlen(ann->userid, sizeof ann->userid), text);
}

ArcAppl *ArcCSP_DocAppl(const ArcApplGroup *appl_grp, ArcIndex appl_fld, const ArcDoc *doc)
{
    if (appl_grp == nullptr || appl_grp->appl_num == 0 || appl_grp->appls == nullptr)
        return nullptr;
    if (appl_fld >= appl_grp->flds_num || appl_grp->appl_num < 2)
        return &appl_grp->appls[0];
    if (doc == nullptr || doc->flds == nullptr || appl_grp->flds == nullptr)
        return nullptr;
    char            num[64] = "";
    const char     *text = num;
    const ArcField &f = doc->flds[appl_fld];
    switch (appl_grp->flds[appl_fld].type) {
    case 'B':
        snprintf(num, sizeof num, "%lld", static_cast<long long>(f.b));
        break;
    case 'D':
        snprintf(num, sizeof num, "%e", f.d);
        break;
    case 'I':
        snprintf(num, sizeof num, "%ld", static_cast<long>(f.i));
        break;
    case 'N':
        snprintf(num, sizeof num, "%hd", f.n);
        break;
    case 'S':
        text = f.str != nullptr ? f.str : "";
        break;
    default:
        break;
    }
    for (ArcIndex i = 0; i < appl_grp->appl_num; ++i) {
        const char *alias = appl_grp->appls[i].alias.str;
        if (strcmp(alias != nullptr ? alias : "", text) == 0)
            return &appl_grp->appls[i];
    }
    return nullptr;
}

/* ---- the query ------------------------------------------------------------------------------ */

ArcCS ArcCS_DocQuery(ArcServer *srvr, ArcApplGroup *appl_grp, char *sql, ArcDBSeg *seg,
                     ArcTextSearch *text_search, ArcAnnSearch *ann_search, int search_type,
                     int ann_type, size_t alloc_bytes, ArcDocQueryFunc func)
{
    if (srvr == nullptr || appl_grp == nullptr)
        return ARCCS_FAILED;
    if (dq_OutsideLastDoc(appl_grp, seg))
        return ARCCS_OKAY;
    ArcCS rc = ArcCSP_Op(
        ArcCSP_OnMigr(srvr, appl_grp->migr_srvr),
        [&](ArcServer *s) {
            /* The segments searched are those of the server's own record;
             * the hits have its fields, which must be the caller's. */
            return ArcCSP_WithOwnGroup(s, appl_grp, [&](ArcApplGroup *ag) {
                if (!ArcCSP_OwnFields(appl_grp, ag))
                    return ARCCS_PERMISSIONS;
                /* The caller's application list (lent, not the record's own)
                 * only tells the text search which hits it reads; it finds
                 * no row of its own. */
                ArcIndex appl_num = ag->appl_num;
                ArcAppl *appls = ag->appls;
                ag->appl_num = appl_grp->appl_num;
                ag->appls = appl_grp->appls;
                DocQuery q{s,          ag,          sql,      seg,         text_search,
                           ann_search, search_type, ann_type, alloc_bytes, func};
                ArcCS    rc = dq_Local(q);
                ag->appl_num = appl_num;
                ag->appls = appls;
                return rc;
            });
        },
        [&](ArcServer *s) {
            /* The transport makes its own copies; the user area of the
             * records it hands out is the one asked for (none for "no
             * records of the query's own"). */
            size_t extra = alloc_bytes == ARCCS_DOC_QUERY_NO_ALLOC ? 0 : alloc_bytes;
            return ArcCSP_NetQuery<ArcDoc>(s, func, [&](ArcXPortRecordCB cb) {
                return ArcXPORT_ClientRequest(
                    s, XPORT_DOC_QUERY2, appl_grp, sql, seg, text_search, ann_search,
                    static_cast<int>(static_cast<unsigned char>(search_type)),
                    static_cast<int>(static_cast<unsigned char>(ann_type)), extra, cb);
            });
        });
    ArcCS_CancelClear(srvr);
    return rc;
}
