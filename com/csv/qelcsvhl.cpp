/*
 * qelcsvhl.cpp - hit lists: the heads of a folder's lists (one per session),
 * counting and walking, deleting a hit, the sort, the removals and the saved
 * list.
 *
 * A list is doubly linked through the private hit records, which live in the
 * user areas of their document records. Hits leave a list only through
 * CsDeleteHit. Every change made here other than the sorted insertion makes
 * the head's dividers invalid (all null), so that a divider never names a
 * freed or moved hit; the next sorted insertion sets them again.
 */
#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace
{

CommonServerInternalHit *hl_Hit(CsvHit *pCsvHit)
{
    return CsHitRecord(pCsvHit);
}

CsvHit *hl_Public(CommonServerInternalHit *pHit)
{
    // Null is passed through, so the walking functions can hand the end of a list straight to the
    // front end.
    return pHit != nullptr ? &pHit->UserHit : nullptr;
}

/* Whether pHit is in the head's current list (the removals take a start hit
 * from the caller). */
bool hl_InList(const CommonServerInternalHitInfo *pInfo, const CommonServerInternalHit *pHit)
{
    // The test compares addresses along the current list, so a hit that is only in the saved list
    // or in another session's list is not found.
    for (const CommonServerInternalHit *h = pInfo->pHitFirst; h != nullptr; h = h->pNext)
        if (h == pHit)
            return true;
    return false;
}

} // namespace

/* ---- heads ----------------------------------------------------------------------------- */

CommonServerInternalHitInfo *CsGetHitInfo(CommonServerInternalServer *pS,
                                          CommonServerInternalFolder *pFolder)
{
    if (pFolder == nullptr)
        return nullptr;
    // The session pointer is only a key here and is not followed, so a null session can have a
    // head as well. Callers must allow for a null result, since a folder has no head for a session
    // until CsAllocateHitInfo made one.
    for (CommonServerInternalHitInfo *p = pFolder->pHitInfoFirst; p != nullptr; p = p->pNext)
        if (p->pServerVoid == pS)
            return p;
    return nullptr;
}

CommonServerInternalHitInfo *CsAllocateHitInfo(CommonServerInternalServer *pS,
                                               CommonServerInternalFolder *pFolder)
{
    if (pFolder == nullptr)
        return nullptr;
    // An existing head is returned with its hits, so calling this again does not clear the list or
    // add a second head.
    CommonServerInternalHitInfo *p = CsGetHitInfo(pS, pFolder);
    if (p != nullptr)
        return p;
    // The zeroed memory is already a valid empty state: no hits, nothing saved, and null dividers,
    // which means invalid.
    p = static_cast<CommonServerInternalHitInfo *>(calloc(1, sizeof *p));
    if (p == nullptr)
        return nullptr;
    p->pServerVoid = pS;
    p->pPrev = pFolder->pHitInfoLast;
    if (pFolder->pHitInfoLast != nullptr)
        pFolder->pHitInfoLast->pNext = p;
    else
        pFolder->pHitInfoFirst = p;
    pFolder->pHitInfoLast = p;
    pFolder->NumHitInfos++;
    return p;
}

void CsDestroyHitInfo(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder)
{
    CommonServerInternalHitInfo *p = CsGetHitInfo(pS, pFolder);
    if (p == nullptr)
        return;
    // The hits go first, since the head is the only way to reach them, and the head is unlinked
    // and freed last.
    CsFreeHitsOfHitInfo(p);
    if (pS != nullptr)
        for (CommonServerInternalDoc *d = pS->pDocFirst; d != nullptr; d = d->pNext)
            if (d->pFolder == pFolder)
                d->pHit = nullptr;
    if (p->pPrev != nullptr)
        p->pPrev->pNext = p->pNext;
    else
        pFolder->pHitInfoFirst = p->pNext;
    if (p->pNext != nullptr)
        p->pNext->pPrev = p->pPrev;
    else
        pFolder->pHitInfoLast = p->pPrev;
    pFolder->NumHitInfos--;
    free(p);
}

void CsInvalidateHitDividers(CommonServerInternalHitInfo *pHitInfo)
{
    if (pHitInfo == nullptr)
        return;
    // A null pointer is what marks a divider invalid; the numbers are reset only to match.
    for (int i = 0; i < CS_NUM_HIT_DIV; i++) {
        pHitInfo->pHitDiv[i] = nullptr;
        pHitInfo->HitNumDiv[i] = 0;
    }
}

/* ---- counting and walking -------------------------------------------------------------- */

long CsGetNumHits(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder)
{
    CommonServerInternalHitInfo *p = CsGetHitInfo(pS, pFolder);
    // A missing head counts as an empty list. Hits put aside by CsvSaveHitlist are not included.
    return p != nullptr ? p->NumHits : 0;
}

CommonServerInternalHit *CsGetFirstHit(CommonServerInternalServer *pS,
                                       CommonServerInternalFolder *pFolder)
{
    CommonServerInternalHitInfo *p = CsGetHitInfo(pS, pFolder);
    return p != nullptr && p->NumHits > 0 ? p->pHitFirst : nullptr;
}

CommonServerInternalHit *CsGetLastHit(CommonServerInternalServer *pS,
                                      CommonServerInternalFolder *pFolder)
{
    CommonServerInternalHitInfo *p = CsGetHitInfo(pS, pFolder);
    return p != nullptr && p->NumHits > 0 ? p->pHitLast : nullptr;
}

long CsvGetNumHits(CsvServer *pCsvServer, CsvFolder *pCsvFolder)
{
    return CsGetNumHits(CsServerRecord(pCsvServer), CsFolderRecord(pCsvFolder));
}

CsvHit *CsvGetFirstHit(CsvServer *pCsvServer, CsvFolder *pCsvFolder)
{
    return hl_Public(CsGetFirstHit(CsServerRecord(pCsvServer), CsFolderRecord(pCsvFolder)));
}

CsvHit *CsvGetLastHit(CsvServer *pCsvServer, CsvFolder *pCsvFolder)
{
    return hl_Public(CsGetLastHit(CsServerRecord(pCsvServer), CsFolderRecord(pCsvFolder)));
}

CsvHit *CsvGetNextHit(CsvHit *pCsvHit)
{
    CommonServerInternalHit *h = hl_Hit(pCsvHit);
    // The link is read from the hit itself, so a caller that deletes hits while walking must fetch
    // the next one before the deletion.
    return h != nullptr ? hl_Public(h->pNext) : nullptr;
}

CsvHit *CsvGetPrevHit(CsvHit *pCsvHit)
{
    CommonServerInternalHit *h = hl_Hit(pCsvHit);
    return h != nullptr ? hl_Public(h->pPrev) : nullptr;
}

/* ---- deleting -------------------------------------------------------------------------- */

void CsDeleteHit(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder,
                 CommonServerInternalHit *pHit)
{
    CommonServerInternalHitInfo *p = CsGetHitInfo(pS, pFolder);
    if (p == nullptr || pHit == nullptr)
        return;
    // The exit sees the hit while it is still linked and its document still exists.
    if (qelcsv::pHitDestructExit != nullptr)
        qelcsv::pHitDestructExit(&pHit->UserHit);
    if (pHit->pPrev != nullptr)
        pHit->pPrev->pNext = pHit->pNext;
    else
        p->pHitFirst = pHit->pNext;
    if (pHit->pNext != nullptr)
        pHit->pNext->pPrev = pHit->pPrev;
    else
        p->pHitLast = pHit->pPrev;
    p->NumHits--;
    // The deleted hit may be a divider itself, and the places of the hits behind it have changed.
    CsInvalidateHitDividers(p);
    // The whole document chain of the session is searched, so no open document keeps a pointer to
    // the freed hit.
    if (pS != nullptr)
        for (CommonServerInternalDoc *d = pS->pDocFirst; d != nullptr; d = d->pNext)
            if (d->pHit == pHit)
                d->pHit = nullptr;
    /* The hit lives in the record: read what the free needs first. */
    ArcApplGroup *ag = pHit->pApplGroup;
    CsFreeArcDoc(ag, pHit->pADoc);
}

/* ---- the sort -------------------------------------------------------------------------- */

void CsvSortHits(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvNum NumSortCrit,
                 CsvHitSort *pSortOrder, CsvSortStatusCB pStatusCallback, CsvYieldCB pYieldCallback)
{
    CommonServerInternalServer  *pS = CsServerRecord(pCsvServer);
    CommonServerInternalFolder  *pFolder = CsFolderRecord(pCsvFolder);
    CommonServerInternalHitInfo *p = CsGetHitInfo(pS, pFolder);
    if (p == nullptr)
        return;
    if (pS != nullptr) {
        // A cancel left over from an earlier sort is cleared before the start, so it cannot stop
        // this one.
        CsFlagSet(&pS->HitlistSortCancelled, 0);
        CsFlagSet(&pS->HitlistSortInProgress, 1);
    }
    // An insertion sort: hits are taken one by one from the old chain and put into a new one by
    // CsAddToHitlist, with dividers of its own. The head keeps its old pointers until the loop is
    // over.
    CommonServerInternalHit *first = nullptr, *last = nullptr;
    CommonServerInternalHit *div[CS_NUM_HIT_DIV] = {};
    long                     numdiv[CS_NUM_HIT_DIV] = {};
    long                     sorted = 0;
    CommonServerInternalHit *h = p->pHitFirst;
    while (h != nullptr) {
        // Both ways to stop are tested before h is unlinked, so at the break h is the first hit
        // not yet moved and the rest of the old chain still hangs on it.
        if (pS != nullptr && CsFlagGet(&pS->HitlistSortCancelled))
            break;
        if (pStatusCallback != nullptr && !pStatusCallback(pCsvFolder, p->NumHits, sorted))
            break;
        // CsAddToHitlist clears the links of the hit it is given, so the way on through the old
        // chain must be saved first.
        CommonServerInternalHit *next = h->pNext;
        CsAddToHitlist(pS, pFolder, h, &first, &last, div, numdiv, sorted, NumSortCrit, pSortOrder);
        sorted++;
        h = next;
        if (pYieldCallback != nullptr)
            pYieldCallback();
    }
    if (pS != nullptr)
        CsFlagSet(&pS->HitlistSortInProgress, 0);
    // Either the list was empty or the sort was stopped before the first hit, and then no link has
    // changed.
    if (first == nullptr)
        return;
    /* The sorted chain is the list's first part; the hits not reached
     * follow it unsorted. */
    p->pHitFirst = first;
    first->pPrev = nullptr;
    // If 10 hits are stopped after 4, the four sorted ones come first and the fifth to tenth
    // follow in their old order. The head's last pointer is still right in that case, because the
    // old tail did not move.
    if (h != nullptr) {
        last->pNext = h;
        h->pPrev = last;
    } else {
        last->pNext = nullptr;
        p->pHitLast = last;
    }
    /* The chain's dividers name hits at their true places (the sorted part
     * comes first), so they stay valid; without sort keys there are none. */
    for (int i = 0; i < CS_NUM_HIT_DIV; i++) {
        p->pHitDiv[i] = div[i];
        p->HitNumDiv[i] = numdiv[i];
    }
    if (div[0] == nullptr)
        CsInvalidateHitDividers(p);
}

/* ---- removals -------------------------------------------------------------------------- */

void CsvRemoveDuplicatesFromHitlist(CsvServer *pCsvServer, CsvFolder *pCsvFolder,
                                    CsvHit *pCsvHitFirst)
{
    CommonServerInternalServer  *pS = CsServerRecord(pCsvServer);
    CommonServerInternalFolder  *pFolder = CsFolderRecord(pCsvFolder);
    CommonServerInternalHitInfo *p = CsGetHitInfo(pS, pFolder);
    CommonServerInternalHit     *h = hl_Hit(pCsvHitFirst);
    if (p == nullptr || h == nullptr || !hl_InList(p, h))
        return;
    // The first of several equal hits stays: A B A C B becomes A B C. Hits before the start hit
    // are neither compared nor removed. Each hit is compared with those after it, so the time
    // grows with the square of the length. The step to h->pNext is taken after the inner loop,
    // when deleted neighbours are already unlinked.
    for (; h != nullptr; h = h->pNext) {
        CommonServerInternalHit *o = h->pNext;
        while (o != nullptr) {
            // Read before the deletion, which frees the memory that o lies in.
            CommonServerInternalHit *next = o->pNext;
            if (CsvCompareHits(&h->UserHit, &o->UserHit) == 0)
                CsDeleteHit(pS, pFolder, o);
            o = next;
        }
    }
    CsInvalidateHitDividers(p);
}

void CsvRemoveNonLoadHitsFromHitlist(CsvServer *pCsvServer, CsvFolder *pCsvFolder,
                                     CsvHit *pCsvHitFirst, CsvLoad Load)
{
    CommonServerInternalServer  *pS = CsServerRecord(pCsvServer);
    CommonServerInternalFolder  *pFolder = CsFolderRecord(pCsvFolder);
    CommonServerInternalHitInfo *p = CsGetHitInfo(pS, pFolder);
    CommonServerInternalHit     *h = hl_Hit(pCsvHitFirst);
    if (p == nullptr || h == nullptr || !hl_InList(p, h))
        return;
    // The name may fill its array without a closing zero, so its length is measured with a bound.
    size_t n = strnlen(Load.name, sizeof Load.name);
    while (h != nullptr) {
        CommonServerInternalHit *next = h->pNext;
        const ArcDocHandle      *hd = h->pADoc != nullptr ? h->pADoc->handle : nullptr;
        // A hit stays if its application group has the load's id and its object name begins with
        // the load's name, upper and lower case being equal. A hit without a handle or group
        // cannot be matched and is removed. Hits before the start hit are left as they are.
        bool                     keep = hd != nullptr && h->pApplGroup != nullptr &&
                    strncasecmp(hd->name, Load.name, n) == 0 && h->pApplGroup->agid == Load.agid;
        if (!keep)
            CsDeleteHit(pS, pFolder, h);
        h = next;
    }
    CsInvalidateHitDividers(p);
}

/* ---- the saved list -------------------------------------------------------------------- */

void CsvSaveHitlist(CsvServer *pCsvServer, CsvFolder *pCsvFolder)
{
    CommonServerInternalHitInfo *p =
        CsGetHitInfo(CsServerRecord(pCsvServer), CsFolderRecord(pCsvFolder));
    if (p == nullptr)
        return;
    // The chain is moved, not copied: the hits stay in memory and the current list becomes empty
    // for the next search. A head has room for one saved list, so a save is to be followed by
    // CsvRestoreHitlist before the next save.
    p->NumHitsSaved = p->NumHits;
    p->pHitFirstSaved = p->pHitFirst;
    p->pHitLastSaved = p->pHitLast;
    p->NumHits = 0;
    p->pHitFirst = p->pHitLast = nullptr;
    CsInvalidateHitDividers(p);
}

void CsvRestoreHitlist(CsvServer *pCsvServer, CsvFolder *pCsvFolder)
{
    CommonServerInternalServer  *pS = CsServerRecord(pCsvServer);
    CommonServerInternalFolder  *pFolder = CsFolderRecord(pCsvFolder);
    CommonServerInternalHitInfo *p = CsGetHitInfo(pS, pFolder);
    if (p == nullptr)
        return;
    // The current hits go one at a time through CsDeleteHit, which calls the destruct exit, clears
    // the documents' pointers and moves pHitFirst on, so the loop ends with an empty list.
    while (p->pHitFirst != nullptr)
        CsDeleteHit(pS, pFolder, p->pHitFirst);
    p->NumHits = p->NumHitsSaved;
    p->pHitFirst = p->pHitFirstSaved;
    p->pHitLast = p->pHitLastSaved;
    p->NumHitsSaved = 0;
    // The saved pointers are cleared because the hits now belong to the current list; otherwise
    // CsFreeHitsOfHitInfo would free them twice. If nothing was saved, the list is simply empty
    // afterwards.
    p->pHitFirstSaved = p->pHitLastSaved = nullptr;
    CsInvalidateHitDividers(p);
}
