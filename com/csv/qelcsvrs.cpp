/*
 * qelcsvrs.cpp - the session's storage-set cache: every retrieval needs the
 * storage set of the document's application group; each session keeps the
 * sets it has fetched until a folder is closed and freed or it ends.
 *
 * Layer: qel_csv.
 */
#include <cstdlib>

#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"
#include "cs/api/qelcssto.h"

namespace
{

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

CommonServerInternalStorageSet *CsGetStorageSet(CommonServerInternalServer *pS,
                                                ArcApplGroup               *pApplGroup)
{
    if (pS == nullptr || pApplGroup == nullptr)
        return nullptr;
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
    if (e->pArcStorageSet != nullptr)
        e->UserStorageSet.pName = e->pArcStorageSet->name;
    if (pS->pStorageSetFirst == nullptr)
        CsSetSessionListFree(CS_LIST_STORAGE_SETS, CsFreeStorageSets);
    e->pPrev = pS->pStorageSetLast;
    if (pS->pStorageSetLast != nullptr)
        pS->pStorageSetLast->pNext = e;
    else
        pS->pStorageSetFirst = e;
    pS->pStorageSetLast = e;
    pS->NumStorageSets++;
    return e;
}

void CsFreeStorageSets(CommonServerInternalServer *pS)
{
    if (pS == nullptr)
        return;
    rs_FreeList(&pS->pStorageSetFirst, &pS->pStorageSetLast);
    rs_FreeList(&pS->pStorageSetQueriedFirst, &pS->pStorageSetQueriedLast);
    pS->NumStorageSets = 0;
    pS->StorageSetsRetrieved = 0;
}
