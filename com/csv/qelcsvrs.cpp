/*
 * qelcsvrs.cpp - the session's storage-set cache: every retrieval needs the
 * storage set of the document's application group; each session keeps the
 * sets it has fetched until a folder is closed and freed or it ends. Also
 * the completion of a storage-node record from the server's queried sets,
 * and the process-wide cache of resource groups (counted references under
 * pMutexResGrp).
 *
 * Layer: qel_csv.
 */
#include <cstdlib>
#include <cstring>

#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"
#include "cs/api/qelcsget.h"
#include "cs/api/qelcssto.h"
#include "cs/rec/qelcsfree.h"
#include "os/qelos.h"

namespace
{

// Empties a list from the front. The head moves on before the entry is freed, so pNext is not read
// from released memory. An entry owns its ArcStorageSet, so both go together, and with both ends
// null the list can be appended to again at once.
void rs_FreeList(CommonServerInternalStorageSet **ppFirst, CommonServerInternalStorageSet **ppLast)
{
    while (*ppFirst != nullptr) {
        CommonServerInternalStorageSet *e = *ppFirst;
        *ppFirst = e->pNext;
        ArcCS_StorageSetFree(e->pArcStorageSet);
        free(e);
    }
    *ppLast = nullptr;
}

} // namespace

// Returns the session's entry for the group's storage set and asks the server only when no entry
// matches. The entry stays the session's and dies in CsFreeStorageSets, so callers must not free
// it. A non-null result does not prove that there is a set: pArcStorageSet is null for sid 0 and
// after a failed fetch.
CommonServerInternalStorageSet *CsGetStorageSet(CommonServerInternalServer *pS,
                                                ArcApplGroup               *pApplGroup)
{
    if (pS == nullptr || pApplGroup == nullptr)
        return nullptr;
    // Sid and migr_srvr together identify a set, so one sid under two migr_srvr values gives two
    // entries. A group with sid 0 has no set and matches an entry whose pArcStorageSet is null;
    // for other groups the null test must come before the sid is read.
    for (CommonServerInternalStorageSet *e = pS->pStorageSetFirst; e != nullptr; e = e->pNext) {
        if (pApplGroup->sid == 0
                ? e->pArcStorageSet == nullptr
                : e->pArcStorageSet != nullptr && e->pArcStorageSet->sid == pApplGroup->sid &&
                      e->pArcStorageSet->migr_srvr == pApplGroup->migr_srvr)
            return e;
    }
    CommonServerInternalStorageSet *e = static_cast<CommonServerInternalStorageSet *>(
        calloc(1, sizeof(CommonServerInternalStorageSet)));
    if (e == nullptr)
        return nullptr;
    e->UserStorageSet.Reserved = e;
    if (pApplGroup->sid != 0) {
        ArcStorageSet *set = nullptr;
        ArcCS arc = ArcCS_StorageSetGetInfo(&pS->Server, pApplGroup->sid, pApplGroup->migr_srvr,
                                            nullptr, &set);
        CsConvertReturnCode(pS, arc, ACTIVITY_STORAGE_SET_RETRIEVAL);
        if (arc == ARCCS_OKAY)
            e->pArcStorageSet = set;
        else
            ArcCS_StorageSetFree(set);
    }
    // The name is borrowed from the set and lives only as long as the set does.
    if (e->pArcStorageSet != nullptr)
        e->UserStorageSet.pName = e->pArcStorageSet->name;
    // The free routine is registered when the list gets its first entry. CsFreeStorageSets empties
    // the list, so the next first entry registers it again.
    if (pS->pStorageSetFirst == nullptr)
        CsSetSessionListFree(CS_LIST_STORAGE_SETS, CsFreeStorageSets);
    e->pPrev = pS->pStorageSetLast;
    if (pS->pStorageSetLast != nullptr)
        pS->pStorageSetLast->pNext = e;
    else
        pS->pStorageSetFirst = e;
    pS->pStorageSetLast = e;
    // Counts this list only; the queried sets are not included.
    pS->NumStorageSets++;
    return e;
}

// Both lists and the StorageSetsRetrieved flag must be reset together. With the flag still set,
// CsvCompleteStorageNode would search an empty list and not query the server again.
void CsFreeStorageSets(CommonServerInternalServer *pS)
{
    if (pS == nullptr)
        return;
    rs_FreeList(&pS->pStorageSetFirst, &pS->pStorageSetLast);
    rs_FreeList(&pS->pStorageSetQueriedFirst, &pS->pStorageSetQueriedLast);
    pS->NumStorageSets = 0;
    pS->StorageSetsRetrieved = 0;
}

/* ---- storage nodes by name, id or host ------------------------------------------------------ */

namespace
{

/* The storage-set query's callback (pri_cb: the session): each set is
 * appended to the session's queried list and kept (0); without memory it
 * is given back. */
int QueryStorageSetCallback(void *pri_cb, ArcStorageSet *sset)
{
    CommonServerInternalServer     *pS = static_cast<CommonServerInternalServer *>(pri_cb);
    CommonServerInternalStorageSet *e = static_cast<CommonServerInternalStorageSet *>(
        calloc(1, sizeof(CommonServerInternalStorageSet)));
    // Nothing is linked until both the entry and the set are known to exist, so a queried entry
    // starts out with a set. The free covers the case where only the set is missing.
    if (e == nullptr || sset == nullptr) {
        free(e);
        return 1;
    }
    e->UserStorageSet.Reserved = e;
    e->UserStorageSet.pName = sset->name;
    // From here the entry owns the set, and rs_FreeList releases it.
    e->pArcStorageSet = sset;
    e->pPrev = pS->pStorageSetQueriedLast;
    if (pS->pStorageSetQueriedLast != nullptr)
        pS->pStorageSetQueriedLast->pNext = e;
    else
        pS->pStorageSetQueriedFirst = e;
    pS->pStorageSetQueriedLast = e;
    return 0;
}

/* The first node of the queried sets that the record names; with_host
 * also asks for its host name. */
const ArcStorageNode *rs_FindNode(CommonServerInternalServer *pS, const CsvStorageNode *want,
                                  bool with_host, const ArcStorageSet **ppSet)
{
    // Sets are searched in the order in which the server delivered them, and the first match wins.
    for (CommonServerInternalStorageSet *e = pS->pStorageSetQueriedFirst; e != nullptr;
         e = e->pNext) {
        const ArcStorageSet *set = e->pArcStorageSet;
        // An empty SetName leaves the set open, so the node is looked for in all queried sets;
        // otherwise only sets of exactly that name are searched.
        if (set == nullptr || set->nodes == nullptr ||
            (want->SetName[0] != '\0' && strcmp(want->SetName, set->name) != 0))
            continue;
        for (ArcIndex k = 0; k < set->node_num; ++k) {
            const ArcStorageNode &n = set->nodes[k];
            // The name outranks the id: PrimaryId is compared only when NodeName is empty. With
            // NodeName "N1" and PrimaryId 7, a node N1 whose nid is 3 still matches.
            bool named = want->NodeName[0] != '\0' ? strcmp(want->NodeName, n.name) == 0
                                                   : want->PrimaryId == n.nid;
            if (named && (!with_host || strcmp(want->HostName, n.hostname) == 0)) {
                *ppSet = set;
                // The result points into the queried set, so it is valid only until that list is
                // freed.
                return &n;
            }
        }
    }
    return nullptr;
}

} // namespace

// Looks the node up in the queried sets and overwrites the record with the values found. No match
// is not an error: the code stays okay and the fields are not filled in, so only pFound tells the
// caller the difference.
CsvRtn CsvCompleteStorageNode(CsvServer *pCsvServer, CsvBool *pFound,
                              CsvStorageNode *pCsvStorageNode)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (pFound != nullptr)
        *pFound = 0;
    if (pS == nullptr || !CsLoggedOn(pS))
        return CsNotLoggedOn();
    CsvRtn rc = CsOkay(pS);
    if (pCsvStorageNode == nullptr) {
        rc.RC = CSV_RC_MISC_ERROR;
        rc.Msg.ID = CSV_MSG_NO_MESSAGE;
        return rc;
    }
    // One successful query serves the session until CsFreeStorageSets clears the flag.
    if (!pS->StorageSetsRetrieved) {
        /* A failed query leaves nothing half-listed: the next call asks
         * again. */
        rs_FreeList(&pS->pStorageSetQueriedFirst, &pS->pStorageSetQueriedLast);
        // The registration is needed here too, because the queried list can be filled in a session
        // where CsGetStorageSet has not run.
        CsSetSessionListFree(CS_LIST_STORAGE_SETS, CsFreeStorageSets);
        // The callback reaches the session only through pri_cb. The earlier value is put back
        // right after the call, before any return, so a failed query restores it as well.
        void *saved = pS->Server.pri_cb;
        pS->Server.pri_cb = pS;
        ArcCS arc = ArcCS_StorageSetQuery(&pS->Server, QueryStorageSetCallback);
        pS->Server.pri_cb = saved;
        rc = CsConvertReturnCode(pS, arc, ACTIVITY_STORAGE_SET_RETRIEVAL);
        if (rc.RC != CSV_RC_OKAY) {
            // A query can fail after some sets have already arrived; those are dropped so that a
            // later call does not add to them.
            rs_FreeList(&pS->pStorageSetQueriedFirst, &pS->pStorageSetQueriedLast);
            return rc;
        }
        pS->StorageSetsRetrieved = 1;
    }
    /* The texts of the record are bounded before they are compared. */
    CsvStorageNode *w = pCsvStorageNode;
    w->SetName[sizeof w->SetName - 1] = '\0';
    w->NodeName[sizeof w->NodeName - 1] = '\0';
    w->HostName[sizeof w->HostName - 1] = '\0';
    const ArcStorageSet  *set = nullptr;
    const ArcStorageNode *n = nullptr;
    // A host name narrows the search but does not decide it. If no node has both the wanted name
    // or id and this host, the second search ignores the host, and the record then receives the
    // host name of the node found.
    if (w->HostName[0] != '\0')
        n = rs_FindNode(pS, w, true, &set);
    if (n == nullptr)
        n = rs_FindNode(pS, w, false, &set);
    if (n == nullptr)
        return rc;
    // The set is valid here because rs_FindNode fills it whenever it returns a node.
    CsCopyCut(w->SetName, sizeof w->SetName, set->name);
    CsCopyCut(w->NodeName, sizeof w->NodeName, n->name);
    CsCopyCut(w->HostName, sizeof w->HostName, n->hostname);
    w->PrimaryId = n->nid;
    w->SecondaryId = n->sec_nid;
    if (pFound != nullptr)
        *pFound = 1;
    return rc;
}

/* ---- the resource-group cache ---------------------------------------------------------------- */

namespace
{

// The mutex guards the list, its count and the fields that sessions share in a group, such as
// RefCount, Rid, Freeing, Linked and ResHandle. Without a mutex, locking does nothing.
void rs_Lock()
{
    if (qelcsv::pMutexResGrp != nullptr)
        ArcOS_WaitForMutex(qelcsv::pMutexResGrp);
}
void rs_Unlock()
{
    if (qelcsv::pMutexResGrp != nullptr)
        ArcOS_ReleaseMutex(qelcsv::pMutexResGrp);
}

/* Drops one reference; the caller holds the mutex. True when the record is
 * to be freed. */
bool rs_DropLocked(CommonServerInternalResGrp *pR)
{
    // The list holds a reference of its own while the group is linked, so the documents' releases
    // alone do not bring the count to zero.
    return --pR->RefCount <= 0;
}

/* A new cached group for the document, linked, with the document's
 * reference; null without memory or when the handle cannot be read. */
CommonServerInternalResGrp *AllocateResGrp(CommonServerInternalDoc *d, CsvRtn *rc)
{
    CommonServerInternalServer *pS = d->pServer;
    CommonServerInternalResGrp *pR =
        static_cast<CommonServerInternalResGrp *>(calloc(1, sizeof(CommonServerInternalResGrp)));
    if (pR == nullptr)
        return nullptr;
    // CsvRetrieveResGrp and CsvFreeResGrp are given only the public part and find the whole record
    // through this pointer.
    pR->UserResGrp.Reserved = pR;
    pR->Agid = d->pApplGroup->agid;
    pR->pServerName = pS->pServerName;
    // A negative rid means that the document has no resource handle yet, so it is read from the
    // server by the rid in DocHandle. Otherwise the document's own handle is copied and no call is
    // made.
    if (d->ResHandle.rid < 0) {
        ArcResHandle *res = nullptr;
        ArcCS         arc = ArcCS_ResHandleGetInfo(&pS->Server, d->pApplGroup->agid,
                                                   d->pApplGroup->migr_srvr, d->DocHandle.rid, &res);
        *rc = CsConvertReturnCode(pS, arc, ACTIVITY_RES_RETRIEVAL);
        if (rc->RC != CSV_RC_OKAY || res == nullptr) {
            ArcCS_ResHandleFree(res);
            free(pR);
            return nullptr;
        }
        pR->ResHandle = *res;
        ArcCS_ResHandleFree(res);
    } else {
        pR->ResHandle = d->ResHandle;
    }
    pR->Rid = d->DocHandle.rid;
    pR->RefCount = 2; /* the list's and the document's */
    pR->Linked = 1;
    // Once linked, the group can be found by other sessions, even before its data has been
    // retrieved. That is why the fields and both references are set before the lock is taken.
    rs_Lock();
    pR->pPrev = qelcsv::pResGrpLast;
    if (qelcsv::pResGrpLast != nullptr)
        qelcsv::pResGrpLast->pNext = pR;
    else
        qelcsv::pResGrpFirst = pR;
    qelcsv::pResGrpLast = pR;
    qelcsv::NumResGrps++;
    rs_Unlock();
    d->UserDoc.pResGrp = &pR->UserResGrp;
    return pR;
}

CsvRtn rs_Retrieve(CommonServerInternalDoc *d, CommonServerInternalResGrp *pR, CsvDataCB DataCBFunc,
                   CsvYieldCB YieldCBFunc)
{
    CommonServerInternalServer     *pS = d->pServer;
    CommonServerInternalStorageSet *ss = CsGetStorageSet(pS, d->pApplGroup);
    CsBeginTransfer(pS, d->pFolder, DataCBFunc, YieldCBFunc);
    /* The cached handle is shared: the retrieval works on a copy. */
    ArcResHandle hndl = CsResGrpHandle(pR);
    // The handle's compression type is passed on only when the session asked to keep the
    // compression; otherwise 'N' is passed.
    int          comp = (pS->DataOptions & CSV_DATA_OPTION_KEEP_COMPRESSION) ? hndl.comp_type : 'N';
    void        *saved = pS->Server.pri_cb;
    pS->Server.pri_cb = pS;
    ArcCS arc =
        ArcCS_ResGet(&pS->Server, d->pApplGroup, ss != nullptr ? ss->pArcStorageSet : nullptr, comp,
                     &hndl, CsDataCallback);
    pS->Server.pri_cb = saved;
    CsvRtn rc = CsConvertReturnCode(pS, arc, ACTIVITY_RES_RETRIEVAL);
    CsEndTransfer(pS);
    if (rc.RC != CSV_RC_OKAY) {
        // Other sessions compare Rid in CsGetResGrp, so it changes under the mutex. Documents that
        // already hold the group keep their references.
        rs_Lock();
        pR->Rid = -1; /* never matches again */
        rs_Unlock();
    }
    return rc;
}

} // namespace

// Finds a cached group and takes a reference for the caller, who must give it back. The count
// rises under the same lock as the search, so the group cannot be freed in between. Groups being
// freed are passed over. The server name is compared as a pointer, not as text.
CommonServerInternalResGrp *CsGetResGrp(CommonServerInternalServer *pS, ArcApplGroup *pApplGroup,
                                        long rid)
{
    if (pS == nullptr || pApplGroup == nullptr)
        return nullptr;
    CommonServerInternalResGrp *found = nullptr;
    rs_Lock();
    for (CommonServerInternalResGrp *r = qelcsv::pResGrpFirst; r != nullptr; r = r->pNext)
        if (!r->Freeing && r->Rid == rid && r->Agid == pApplGroup->agid &&
            r->pServerName == pS->pServerName && r->ResHandle.migr_srvr == pApplGroup->migr_srvr) {
            r->RefCount++;
            found = r;
            break;
        }
    rs_Unlock();
    return found;
}

// Hands out a copy made under the mutex, so the caller does not see a handle that
// CsSetResGrpHandle has half replaced.
ArcResHandle CsResGrpHandle(CommonServerInternalResGrp *pR)
{
    rs_Lock();
    ArcResHandle h = pR->ResHandle;
    rs_Unlock();
    return h;
}

void CsSetResGrpHandle(CommonServerInternalResGrp *pR, const ArcResHandle *pHandle)
{
    rs_Lock();
    pR->ResHandle = *pHandle;
    rs_Unlock();
}

// The record is freed after the mutex is released. That works because a count of zero means that
// neither the list nor a document refers to it.
void CsReleaseResGrp(CommonServerInternalResGrp *pR)
{
    if (pR == nullptr)
        return;
    rs_Lock();
    bool last = rs_DropLocked(pR);
    rs_Unlock();
    if (last)
        free(pR);
}

CsvRtn CsvGetResGrp(CsvDoc *pCsvDoc, CsvDataCB DataCBFunc, CsvYieldCB YieldCBFunc)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    if (d == nullptr || !CsLoggedOn(d->pServer))
        return CsNotLoggedOn();
    CsvRtn rc = CsOkay(d->pServer);
    // A document that needs no group, or already has one, is finished with an okay code and no
    // callback.
    if (!pCsvDoc->RequiresResGrp || pCsvDoc->pResGrp != nullptr)
        return rc;
    CommonServerInternalResGrp *pR = AllocateResGrp(d, &rc);
    if (pR == nullptr) {
        // Null with a code that is still okay carries no server error, so the memory error is
        // filled in here; a server error is returned unchanged.
        if (rc.RC == CSV_RC_OKAY)
            rc.RC = CSV_RC_MISC_ERROR, rc.Msg.ID = CSV_MSG_NOT_ENOUGH_MEMORY;
        return rc;
    }
    rc = rs_Retrieve(d, pR, DataCBFunc, YieldCBFunc);
    // The document lets go, which takes the count from 2 to 1 if nobody else took a reference. The
    // list's reference remains, but with Rid at -1.
    if (rc.RC != CSV_RC_OKAY) {
        pCsvDoc->pResGrp = nullptr;
        CsReleaseResGrp(pR);
    }
    return rc;
}

// The first half of CsvGetResGrp: caches the group without fetching its data, which
// CsvRetrieveResGrp does later. There is no return code; on failure pResGrp simply stays null.
void CsvAllocateResGrp(CsvDoc *pCsvDoc)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    if (d == nullptr || !pCsvDoc->RequiresResGrp || pCsvDoc->pResGrp != nullptr)
        return;
    CsvRtn rc = CsOkay(d->pServer);
    AllocateResGrp(d, &rc);
}

// Fetches the data for a group that the document already holds. Without a group the result is okay
// and nothing is delivered. Unlike CsvGetResGrp, a failure leaves the group attached to the
// document.
CsvRtn CsvRetrieveResGrp(CsvDoc *pCsvDoc, CsvHit *, CsvDataCB DataCBFunc, CsvYieldCB YieldCBFunc)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    if (d == nullptr || !CsLoggedOn(d->pServer))
        return CsNotLoggedOn();
    if (pCsvDoc->pResGrp == nullptr)
        return CsOkay(d->pServer);
    return rs_Retrieve(d, static_cast<CommonServerInternalResGrp *>(pCsvDoc->pResGrp->Reserved),
                       DataCBFunc, YieldCBFunc);
}

void CsvFreeResGrp(CsvServer *pCsvServer, CsvResGrp *pCsvResGrp)
{
    if (pCsvResGrp == nullptr)
        return;
    CommonServerInternalResGrp *pR =
        static_cast<CommonServerInternalResGrp *>(pCsvResGrp->Reserved);
    /* One free takes the group out: it is claimed under the mutex, the
     * front end's exit runs outside it (the exit may take the front end's
     * own lock, which is held around lookups), then the group is unlinked.
     * A second free of the same group, from any session, only lets go of
     * its own documents' references. */
    rs_Lock();
    bool owner = pR->Linked && !pR->Freeing;
    if (owner)
        pR->Freeing = 1;
    rs_Unlock();
    if (owner && qelcsv::pResGrpDestructExit != nullptr)
        qelcsv::pResGrpDestructExit(pCsvResGrp);
    bool last = false;
    if (owner) {
        // Neighbours may have changed while the exit ran, so the links are read only now, under
        // the mutex. The list's reference is dropped in the same step as the unlinking.
        rs_Lock();
        if (pR->pPrev != nullptr)
            pR->pPrev->pNext = pR->pNext;
        else
            qelcsv::pResGrpFirst = pR->pNext;
        if (pR->pNext != nullptr)
            pR->pNext->pPrev = pR->pPrev;
        else
            qelcsv::pResGrpLast = pR->pPrev;
        pR->pPrev = pR->pNext = nullptr;
        pR->Linked = 0;
        qelcsv::NumResGrps--;
        last = rs_DropLocked(pR);
        rs_Unlock();
    }
    /* The session's documents let go of it. */
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    // Each document of this session that shows the group gives up one reference. With the list and
    // two such documents the count goes 3, 2, 1, 0 and the record is freed below; a document in
    // another session would keep it at 1. The loop ends at zero so that the count is not lowered
    // again.
    if (!last && pS != nullptr)
        for (CommonServerInternalDoc *d = pS->pDocFirst; d != nullptr && !last; d = d->pNext)
            if (d->UserDoc.pResGrp == pCsvResGrp) {
                d->UserDoc.pResGrp = nullptr;
                rs_Lock();
                last = rs_DropLocked(pR);
                rs_Unlock();
            }
    // The public part lies inside this record, so pCsvResGrp is invalid after the free.
    if (last)
        free(pR);
}
