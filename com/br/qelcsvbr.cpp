/*
 * qelcsvbr.cpp - bulk retrieval: the hits gathered by storage node and
 * application group, and each node's documents fetched with one bulk
 * request, its data stream handed to the caller with the place of each
 * hit's document.
 *
 * Each node is served on the connection of its own server (the group's
 * migration server, or the session's); a hit that cannot be handed out
 * makes the result a failure naming how many were skipped.
 */
#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"

#include <stdlib.h>
#include <string.h>

#include "cs/api/qelcsblk.h"
#include "cs/api/qelcssto.h"
#include "cs/rec/qelcslob.h"

namespace
{

// Retrieves the documents of many hits in bulk and passes their bytes to the caller's callbacks.
// CsvDocRetrieve first sorts the hits with br_Gather into nodes and, below them, application group
// entries, then makes bulk requests until the nodes are used up. During a request br_DocCallback
// hands out the next document under a running number, br_HandleCallback turns that number back
// into its hit, and br_DataCallback forwards the data. The three share one NodeStatus. The numbers
// count hits in list order, so that order must stay fixed once requests start.
constexpr unsigned BR_HITS_PER = 1000;

struct HitArray {
    CsvHit *pHit;
};

// The hits of one application group that share a primary and a secondary node. They sit in chunks
// of hits_per, so growing the list moves chunk pointers and never the hits.
struct ApplGroupList {
    ArcApplGroup  *appl_grp;
    ArcStorageSet *sset;
    int16_t        pri_nid;
    int16_t        sec_nid;
    unsigned       hits_per;
    unsigned long  hits_num;
    HitArray     **array;
    ApplGroupList *next;
};

struct NodeList {
    int16_t        nid;
    long           sid;
    ArcMigrServer *migr_srvr;
    ApplGroupList *ag_list;
    NodeList      *next;
};

// Cursor and tallies of one CsvDocRetrieve call. hit is the index within cur_ag_list and restarts
// at 0 for each entry, while cur_hit runs on over all nodes and serves as the document id.
struct NodeStatus {
    CsvServer       *csv_srvr;
    ArcMigrServer   *migr_srvr;
    NodeList        *nlist;
    NodeList        *cur_nlist;
    ApplGroupList   *cur_ag_list;
    ArcAgid          agid;
    unsigned long    hit;
    unsigned long    cur_hit;
    unsigned long    max_hits;
    int              done;
    unsigned long    skipped;
    unsigned long    handed; /* documents handed out by the current call */
    unsigned long    bad_ids;
    CsvHitDataCB     data_callback_func;
    CsvHitHandleFunc hndl_callback_func;
};

CsvRtn br_Failed(CommonServerInternalServer *pS, CsvMsgID id)
{
    CsvRtn r = CsOkay(pS);
    r.RC = CSV_RC_MISC_ERROR;
    r.Msg.ID = id;
    return r;
}

// Index 2345 with 1000 hits per chunk is slot 345 of chunk 2. The caller must keep i below
// hits_num.
CsvHit *br_At(const ApplGroupList *a, unsigned long i)
{
    return a->array[i / a->hits_per][i % a->hits_per].pHit;
}

void br_Free(NodeList *n)
{
    while (n != nullptr) {
        NodeList *nn = n->next;
        for (ApplGroupList *a = n->ag_list; a != nullptr;) {
            ApplGroupList *an = a->next;
            // Rounds up: 1001 hits give 2 chunks, 0 hits give none. A chunk pointer that br_Gather
            // could not fill lies past this count, so a half-built list can be freed too.
            unsigned long  chunks = (a->hits_num + a->hits_per - 1) / a->hits_per;
            for (unsigned long c = 0; a->array != nullptr && c < chunks; c++)
                free(a->array[c]);
            free(a->array);
            ArcCS_StorageSetFree(a->sset);
            free(a);
            a = an;
        }
        free(n);
        n = nn;
    }
}

/* Adds the hit to its node and group entry; false without memory. */
bool br_Gather(NodeList **pFirst, CsvHit *pCsvHit, unsigned long *pCount)
{
    CommonServerInternalHit *h = CsHitRecord(pCsvHit);
    // Hits without a document or group, exit documents and large objects answer true as well, so
    // gathering goes on; they enter neither the lists nor the count.
    if (h == nullptr || h->pADoc == nullptr || h->pADoc->handle == nullptr ||
        h->pApplGroup == nullptr || CsIsExitDoc(h->pADoc))
        return true;
    const ArcDocHandle *hd = h->pADoc->handle;
    if (ArcCS_DocIsLargeObject(hd))
        return true;
    ArcApplGroup *ag = h->pApplGroup;
    NodeList     *n = *pFirst;
    while (n != nullptr && !(n->migr_srvr == ag->migr_srvr &&
                             n->sid == static_cast<long>(ag->sid) && n->nid == hd->pri_nid))
        n = n->next;
    if (n == nullptr) {
        n = static_cast<NodeList *>(calloc(1, sizeof *n));
        if (n == nullptr)
            return false;
        n->nid = hd->pri_nid;
        n->sid = static_cast<long>(ag->sid);
        n->migr_srvr = ag->migr_srvr;
        n->next = *pFirst;
        *pFirst = n;
    }
    ApplGroupList *a = n->ag_list;
    while (a != nullptr && !(a->appl_grp->agid == ag->agid && a->pri_nid == hd->pri_nid &&
                             a->sec_nid == hd->sec_nid))
        a = a->next;
    if (a == nullptr) {
        a = static_cast<ApplGroupList *>(calloc(1, sizeof *a));
        if (a == nullptr)
            return false;
        a->appl_grp = ag;
        a->pri_nid = hd->pri_nid;
        a->sec_nid = hd->sec_nid;
        a->hits_per = BR_HITS_PER;
        a->next = n->ag_list;
        n->ag_list = a;
    }
    // A new chunk is due at 0, 1000, 2000 hits and so on. The grown pointer array is stored at
    // once, since realloc has given up the old block; hits_num moves only after the hit is stored,
    // which keeps br_Free right after a failure.
    if (a->hits_num % a->hits_per == 0) {
        unsigned long chunks = a->hits_num / a->hits_per;
        HitArray    **grown =
            static_cast<HitArray **>(realloc(a->array, (chunks + 1) * sizeof *grown));
        if (grown == nullptr)
            return false;
        a->array = grown;
        a->array[chunks] = static_cast<HitArray *>(calloc(a->hits_per, sizeof(HitArray)));
        if (a->array[chunks] == nullptr)
            return false;
    }
    a->array[a->hits_num / a->hits_per][a->hits_num % a->hits_per].pHit = pCsvHit;
    a->hits_num++;
    ++*pCount;
    return true;
}

// Gives the next document of the current node, or leaves *doc null once the node is used up. The
// cursor is on the next node before that null answer, so the loop in CsvDocRetrieve finds it
// ready.
int br_DocCallback(void *pri, ArcApplGroup **appl_grp, ArcDoc **doc, unsigned long *id)
{
    NodeStatus *ns = static_cast<NodeStatus *>(pri);
    *appl_grp = nullptr;
    *doc = nullptr;
    *id = 0;
    for (;;) {
        if (ns->done || ns->cur_nlist == nullptr)
            return 0;
        ApplGroupList *a = ns->cur_ag_list;
        if (a == nullptr || ns->hit >= a->hits_num) {
            ns->hit = 0;
            if (a != nullptr && a->next != nullptr) {
                ns->cur_ag_list = a->next;
                continue;
            }
            /* The node is served: the next one gets its own call. */
            ns->cur_nlist = ns->cur_nlist->next;
            // Forgets the group last reported, so the first document of the next request names its
            // application group again.
            ns->agid = 0;
            if (ns->cur_nlist == nullptr)
                ns->done = 1;
            else
                ns->cur_ag_list = ns->cur_nlist->ag_list;
            return 0;
        }
        CsvHit                  *pCsvHit = br_At(a, ns->hit);
        CommonServerInternalHit *h = CsHitRecord(pCsvHit);
        // cur_hit moves for a skipped hit as well: it is the position in list order, and
        // br_HandleCallback would otherwise map later ids to the wrong hits.
        if (h->pApplGroup->migr_srvr != ns->migr_srvr) {
            ns->skipped++;
            ns->hit++;
            ns->cur_hit++;
            continue;
        }
        if (h->pApplGroup->agid != ns->agid) {
            *appl_grp = h->pApplGroup;
            ns->agid = h->pApplGroup->agid;
        }
        *doc = h->pADoc;
        *id = ns->cur_hit;
        ns->cur_hit++;
        ns->hit++;
        ns->handed++;
        return 0;
    }
}

// Finds the hit by walking the lists in the order in which br_DocCallback hands them out. With
// entries of 1500 and 300 hits, id 1620 is past the first, base becomes 1500, and the hit is index
// 120 of the second.
void br_HandleCallback(void *pri, unsigned long off, unsigned long len, int, unsigned long id)
{
    NodeStatus *ns = static_cast<NodeStatus *>(pri);
    if (id >= ns->max_hits) {
        ns->bad_ids++;
        return;
    }
    unsigned long base = 0;
    for (NodeList *n = ns->nlist; n != nullptr; n = n->next)
        for (ApplGroupList *a = n->ag_list; a != nullptr; a = a->next) {
            if (id < base + a->hits_num) {
                if (ns->hndl_callback_func != nullptr)
                    ns->hndl_callback_func(ns->csv_srvr, br_At(a, id - base), off, len);
                return;
            }
            base += a->hits_num;
        }
    ns->bad_ids++;
}

int br_DataCallback(void *pri, char *buf, size_t buf_len)
{
    NodeStatus *ns = static_cast<NodeStatus *>(pri);
    if (ns->data_callback_func != nullptr &&
        !ns->data_callback_func(ns->csv_srvr, buf, static_cast<unsigned long>(buf_len)))
        ns->done = 1; /* the caller asks to stop: no further document is handed out */
    return 1;         /* the buffer stays the server layer's */
}

} // namespace

// False when the hit record, document or handle is null. CsvDocRetrieve leaves out the hits for
// which this is true.
CsvBool CsvIsLargeObject(CsvHit *pHit)
{
    CommonServerInternalHit *h = CsHitRecord(pHit);
    return h != nullptr && h->pADoc != nullptr && h->pADoc->handle != nullptr &&
           ArcCS_DocIsLargeObject(h->pADoc->handle);
}

CsvRtn CsvDocRetrieve(CsvServer *pCsvServer, CsvHit *bgn_pHit, CsvHitFunc hit_func,
                      CsvHitHandleFunc hit_hndl_func, CsvHitDataCB data_func)
{
    CommonServerInternalServer *pS = CsLiveServer(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    NodeList     *nodes = nullptr;
    unsigned long count = 0;
    bool          ok = true;
    if (bgn_pHit != nullptr) {
        for (CsvHit *h = bgn_pHit; ok && h != nullptr; h = CsvGetNextHit(h))
            ok = br_Gather(&nodes, h, &count);
    } else if (hit_func != nullptr) {
        CsvHit *h = nullptr;
        // h keeps its value between calls, so hit_func has to store null to end the list.
        while (ok && (hit_func(pCsvServer, &h), h != nullptr))
            ok = br_Gather(&nodes, h, &count);
    }
    if (!ok) {
        br_Free(nodes);
        return br_Failed(pS, CSV_MSG_NOT_ENOUGH_MEMORY);
    }
    CsvRtn r = CsOkay(pS);
    /* The storage set of each group entry; the last chunk shrunk to its hits. */
    for (NodeList *n = nodes; n != nullptr && r.RC == CSV_RC_OKAY; n = n->next)
        for (ApplGroupList *a = n->ag_list; a != nullptr && r.RC == CSV_RC_OKAY; a = a->next) {
            // Every entry holds at least one hit here, because a failed br_Gather has already
            // returned; so index 0 exists and hits_num - 1 cannot wrap.
            ArcApplGroup *ag = CsHitRecord(br_At(a, 0))->pApplGroup;
            ArcCS         rc =
                ArcCS_StorageSetGetInfo(&pS->Server, ag->sid, ag->migr_srvr, nullptr, &a->sset);
            if (rc != ARCCS_OKAY)
                r = CsConvertReturnCode(pS, rc, ACTIVITY_STORAGE_SET_RETRIEVAL);
            // 2500 hits give last 2 and held 500; 2000 give last 1 and held 1000, a full chunk. If
            // realloc fails, the larger chunk simply stays.
            unsigned long last = (a->hits_num - 1) / a->hits_per;
            unsigned long held = a->hits_num - last * a->hits_per;
            HitArray     *shrunk =
                static_cast<HitArray *>(realloc(a->array[last], held * sizeof(HitArray)));
            if (shrunk != nullptr)
                a->array[last] = shrunk;
        }
    NodeStatus ns;
    memset(&ns, 0, sizeof ns);
    ns.csv_srvr = pCsvServer;
    ns.nlist = ns.cur_nlist = nodes;
    ns.cur_ag_list = nodes != nullptr ? nodes->ag_list : nullptr;
    ns.max_hits = count;
    ns.done = nodes == nullptr;
    ns.data_callback_func = data_func;
    ns.hndl_callback_func = hit_hndl_func;
    void *saved = pS->Server.pri_cb;
    while (r.RC == CSV_RC_OKAY && !ns.done) {
        NodeList      *node = ns.cur_nlist;
        ApplGroupList *a = ns.cur_ag_list;
        ns.migr_srvr = node->migr_srvr;
        ArcServer *srv = ns.migr_srvr != nullptr ? &ns.migr_srvr->srvr : &pS->Server;
        // ns lives in this stack frame, so the server's own pri_cb is put back right after the
        // request and no pointer to ns outlives the call.
        void      *saved_srv = srv->pri_cb;
        srv->pri_cb = &ns;
        ns.handed = 0;
        CsOperationBegin(pS);
        ArcCS rc = ArcCS_DocBulkProcess(srv, a->sset, CsHitRecord(br_At(a, ns.hit))->pADoc, 0, 'N',
                                        br_DocCallback, br_HandleCallback, br_DataCallback);
        CsOperationEnd(pS);
        srv->pri_cb = saved_srv;
        r = CsConvertReturnCode(pS, rc, ACTIVITY_DOC_RETRIEVAL);
        // A request that succeeds without taking a document or leaving the node would repeat
        // forever. A node whose hits were all skipped has moved the cursor on and does not stop
        // the loop.
        if (rc == ARCCS_OKAY && ns.handed == 0 && ns.cur_nlist == node)
            break; /* the call took no document: nothing more would move */
    }
    pS->Server.pri_cb = saved;
    unsigned long skipped = ns.skipped;
    br_Free(nodes);
    // An earlier error keeps its own message. Otherwise insert 0 carries the number of skipped
    // hits and insert 1 the number of ids that matched none.
    if (r.RC == CSV_RC_OKAY && (skipped > 0 || ns.bad_ids > 0)) {
        r = br_Failed(pS, CSV_MSG_DATA_CONVERSION_ERROR);
        CsClearInserts(pS);
        CsSetConstantInsert(pS, 0, static_cast<long>(skipped));
        CsSetConstantInsert(pS, 1, static_cast<long>(ns.bad_ids));
    }
    return r;
}
