/*
 * qelcsvhi.cpp - hit insertion: the query callbacks of a folder search, the
 * sorted insertion with its dividers, the documents of the search-folder
 * exit, re-inserting a hit at a place, and freeing hits and records.
 *
 * Dividers: seven hits of a list with their 0-based places, at about
 * (i + 1) / 8 of it, so that a sorted insertion into a long list compares
 * with at most four of them and then walks about an eighth of the list.
 * CsAddToHitlist is the only code that moves them, and it keeps each on its
 * hit's true place. Any other change of a list nulls them (invalid); the
 * next sorted insertion into a list of more than 32 hits sets them again by
 * one walk before it uses them.
 */
#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"

#include "cs/api/qelcsget.h"
#include "os/qelos.h"

#include <inttypes.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace qelcsv
{

// Row i holds i + 1 ones, and the column is the new hit count modulo 8. A one stands exactly where
// (i + 1) * n / 8, rounded down, grows by one as the count goes from n - 1 to n. Row 2 is the
// example: 3 * n / 8 grows at n = 3, 6 and 8, which are the columns 3, 6 and 0. A change to
// CS_NUM_HIT_DIV or to the targets in hi_SetDividers needs a matching change here.
const CsvBool ShiftDivThisTime[CS_NUM_HIT_DIV][8] = {
    {1, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 0, 1, 0},
    {1, 0, 1, 0, 1, 0, 1, 0}, {1, 0, 1, 0, 1, 1, 0, 1}, {1, 0, 1, 1, 1, 0, 1, 1},
    {1, 0, 1, 1, 1, 1, 1, 1},
};

} // namespace qelcsv

namespace
{

constexpr long     kWalkFromStart = 32; /* lists this long are walked from the first hit */
// Mapped field numbers from this value up do not name a group field; hi_Mapped turns them into -1.
constexpr ArcIndex kFirstUnmapped = 65435;

/* The text of field k of the document, for the application lookup: a text
 * field's own text (null as empty), a number as the query formats it. */
const char *hi_FieldText(const ArcApplGroup *ag, const ArcDoc *doc, long k, char *buf, size_t size)
{
    // The result is either buf or the document's own string, so it is good only as long as both
    // exist. A field number out of range, a missing field array or a type not listed below gives
    // the empty text.
    buf[0] = '\0';
    if (k < 0 || k >= ag->flds_num || ag->flds == nullptr || doc->flds == nullptr)
        return buf;
    const ArcField &v = doc->flds[k];
    switch (ag->flds[k].type) {
    case 'S':
    case 'T':
        return v.str != nullptr ? v.str : "";
    case 'B':
        snprintf(buf, size, "%" PRId64, v.b);
        break;
    case 'D':
        snprintf(buf, size, "%e", v.d);
        break;
    case 'I':
        snprintf(buf, size, "%" PRId32, v.i);
        break;
    case 'N':
        snprintf(buf, size, "%hd", v.n);
        break;
    default:
        break;
    }
    return buf;
}

/* The document's application: the first whose alias equals the text of the
 * application-id field ApplCritNum; the first application otherwise (none
 * when the group has none). */
ArcAppl *hi_FindAppl(const ArcApplGroup *ag, const ArcDoc *doc, long ApplCritNum)
{
    if (ag == nullptr || ag->appl_num == 0 || ag->appls == nullptr)
        return nullptr;
    // Here -1 means that the group has no application-id field. With such a field, a text that
    // matches no alias still ends at the first application below, and a null alias compares as the
    // empty text.
    if (ApplCritNum != -1) {
        char        buf[64];
        const char *text = hi_FieldText(ag, doc, ApplCritNum, buf, sizeof buf);
        for (ArcIndex a = 0; a < ag->appl_num; a++) {
            const char *alias = ag->appls[a].alias.str != nullptr ? ag->appls[a].alias.str : "";
            if (strcmp(alias, text) == 0)
                return &ag->appls[a];
        }
    }
    return &ag->appls[0];
}

/* Fills the hit in the record's user area (steps shared by the search and
 * the re-insertion). */
CommonServerInternalHit *hi_MakeHit(CommonServerInternalServer *pS, ArcDoc *doc, ArcAppl *appl)
{
    // The hit is not allocated: it lies in the same memory block as the document, so freeing the
    // document frees the hit too. The clearing also nulls both list links. The group and its
    // number come from the callback fields of the session, which must be set before a document
    // arrives.
    CommonServerInternalHit *h = CsHitOfArcDoc(doc);
    memset(h, 0, sizeof *h);
    h->UserHit.Reserved = h;
    h->Ag = pS->CallbackAg;
    h->pApplGroup = pS->pCallbackApplGroup;
    h->pAppl = appl;
    h->pADoc = doc;
    return h;
}

bool hi_SameDoc(CommonServerInternalHit *held, const ArcApplGroup *ag, ArcDoc *doc)
{
    // Two exit documents are the same when their exit handles are equal. An exit document and an
    // archive document are never the same, and only two archive documents reach ArcCS_DocCmp,
    // which therefore never sees the made-up table name of an exit document.
    bool eh = CsIsExitDoc(held->pADoc), ed = CsIsExitDoc(doc);
    if (eh || ed)
        return eh && ed && CsGetExitHandleFromHit(held) == CsGetExitHandleFromArcDoc(doc);
    return ArcCS_DocCmp(held->pApplGroup, held->pADoc, ag, doc) == 0;
}

/* Sets the dividers of a list of n hits (n > 0) by one walk. */
void hi_SetDividers(CommonServerInternalHit *first, long n, CommonServerInternalHit **div,
                    long *numdiv)
{
    CommonServerInternalHit *h = first;
    long                     pos = 0;
    for (int i = 0; i < CS_NUM_HIT_DIV; i++) {
        // For 40 hits the targets are 5, 10, 15, 20, 25, 30 and 35. They do not fall as i grows,
        // so h and pos carry on from the previous divider and one pass is enough. The product is
        // formed in 64 bits because long can be 32 bits wide.
        long target = static_cast<long>((static_cast<int64_t>(i) + 1) * n / 8);
        if (target >= n)
            target = n - 1;
        while (pos < target && h->pNext != nullptr) {
            h = h->pNext;
            pos++;
        }
        div[i] = h;
        numdiv[i] = pos;
    }
}

bool hi_DividersValid(CommonServerInternalHit *const *div)
{
    // The dividers count as a set: a single null makes the whole set unusable, and CsAddToHitlist
    // then sets them again or walks from the first hit.
    for (int i = 0; i < CS_NUM_HIT_DIV; i++)
        if (div[i] == nullptr)
            return false;
    return true;
}

/* The mapped group field of criterion c in group Ag of the definition, or
 * -1. */
long hi_Mapped(const ArcFolder *d, long Ag, CsvNum c, const ArcApplGroup *ag)
{
    // Callers may pass a group or criterion number straight from the session, since the bounds are
    // tested here. -1 tells them that the group has no field for the criterion.
    if (d == nullptr || Ag < 0 || Ag >= d->appl_grp_num || d->appl_flds == nullptr ||
        d->appl_flds[Ag] == nullptr || c < 0 || c >= d->flds_num || ag == nullptr)
        return -1;
    // Only the first field mapped to the criterion is looked at, and it must also lie within the
    // group's own field count.
    ArcIndex k = d->appl_flds[Ag][c].first;
    return k < kFirstUnmapped && k < ag->flds_num ? k : -1;
}

} // namespace

/* ---- exit documents -------------------------------------------------------------------- */

CsvBool CsIsExitDoc(const ArcDoc *pArcDoc)
{
    // An exit document is known by the marker at the start of its table name, which
    // ExitSearchFolderCallback writes. A null document counts as not an exit document.
    return pArcDoc != nullptr &&
           memcmp(pArcDoc->table_name, CS_EXIT_DOC_MARKER, CS_EXIT_DOC_MARKER_LEN) == 0;
}

QelExitDoc *qelcsv::GetExitDocFromArcDoc(const ArcDoc *pArcDoc)
{
    if (!CsIsExitDoc(pArcDoc))
        return nullptr;
    QelExitDoc *p = nullptr;
    // The address lies as raw bytes right behind the marker, where it need not be aligned for a
    // pointer, hence the byte copy. It has to mirror the way ExitSearchFolderCallback stores it.
    memcpy(&p, pArcDoc->table_name + CS_EXIT_DOC_MARKER_LEN, sizeof p);
    return p;
}

QelExitDoc *qelcsv::GetExitDocFromHit(const CommonServerInternalHit *pHit)
{
    return pHit != nullptr ? GetExitDocFromArcDoc(pHit->pADoc) : nullptr;
}

QelExitHandle CsGetExitHandleFromArcDoc(const ArcDoc *pArcDoc)
{
    QelExitDoc *p = qelcsv::GetExitDocFromArcDoc(pArcDoc);
    // Zero stands for a null document and for one that did not come from the exit, so a caller
    // that must tell these from a real handle asks CsIsExitDoc first, as hi_SameDoc does.
    return p != nullptr ? p->DocHandle : 0;
}

QelExitHandle CsGetExitHandleFromHit(const CommonServerInternalHit *pHit)
{
    return pHit != nullptr ? CsGetExitHandleFromArcDoc(pHit->pADoc) : 0;
}

static_assert(CS_EXIT_DOC_MARKER_LEN + sizeof(QelExitDoc *) <= sizeof(ArcDoc{}.table_name),
              "the marker and the exit document's address fit the table name");

void CsFreeArcDoc(ArcApplGroup *pApplGroup, ArcDoc *pArcDoc)
{
    if (pArcDoc == nullptr)
        return;
    // Archive documents go back to the library that made them. Exit documents were built here from
    // three separate allocations and must not reach ArcCS_DocFree.
    if (!CsIsExitDoc(pArcDoc)) {
        ArcCS_DocFree(pApplGroup, pArcDoc);
        return;
    }
    QelExitDoc *e = qelcsv::GetExitDocFromArcDoc(pArcDoc);
    // The exit is told first, while the record that leads to its handle still exists.
    if (qelcsv::pFreeDocExit != nullptr && e != nullptr)
        qelcsv::pFreeDocExit(e->DocHandle);
    // Text values are not freed with the field array, because ExitSearchFolderCallback stored the
    // exit's own string pointers there. The record goes last, and the hit inside it goes with it.
    free(pArcDoc->flds);
    free(pArcDoc->handle);
    free(pArcDoc);
}

/* ---- the sorted insertion -------------------------------------------------------------- */

long CsAddToHitlist(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder,
                    CommonServerInternalHit *pHitNew, CommonServerInternalHit **ppHitFirst,
                    CommonServerInternalHit **ppHitLast, CommonServerInternalHit **ppHitDiv,
                    long *pHitNumDiv, long NumHits, CsvNum NumSortCrit, CsvHitSort *pSortOrder)
{
    // The caller counts: NumHits is the length without the new hit, and the caller raises it
    // afterwards. The result is the 0-based place of the new hit. Old links are dropped here, so
    // CsvSortHits must read a hit's successor before it passes the hit in.
    pHitNew->pPrev = pHitNew->pNext = nullptr;
    // Without sort keys the hit goes to the end, its place equals the old count, and the dividers
    // are not touched.
    if (NumSortCrit <= 0 || pSortOrder == nullptr) {
        pHitNew->pPrev = *ppHitLast;
        if (*ppHitLast != nullptr)
            (*ppHitLast)->pNext = pHitNew;
        else
            *ppHitFirst = pHitNew;
        *ppHitLast = pHitNew;
        return NumHits;
    }
    if (NumHits <= 0 || *ppHitFirst == nullptr) {
        *ppHitFirst = *ppHitLast = pHitNew;
        // With one hit each target (i + 1) * 1 / 8 rounds down to 0, so the set is valid from the
        // start and the shift table can keep it exact from here on.
        for (int i = 0; i < CS_NUM_HIT_DIV; i++) {
            ppHitDiv[i] = pHitNew;
            pHitNumDiv[i] = 0;
        }
        return 0;
    }
    // Equal hits count as "at or after", so a new hit lands behind the ones it ties with. This
    // keeps arrival order among equals and makes CsvSortHits a stable sort.
    auto at_or_after = [&](CommonServerInternalHit *b) {
        return CsCompareHitsForSorting(pS, pFolder, pHitNew, b, NumSortCrit, pSortOrder) >= 0;
    };
    // A short list with invalid dividers simply goes without them, since it is walked from its
    // first hit anyway. They are set only when the list is long enough to use them.
    bool valid = hi_DividersValid(ppHitDiv);
    if (!valid && NumHits > kWalkFromStart) {
        hi_SetDividers(*ppHitFirst, NumHits, ppHitDiv, pHitNumDiv);
        valid = true;
    }

    /* Where the walk starts. */
    CommonServerInternalHit *cur = *ppHitFirst;
    // From here on pos is the number of hits in front of cur, so that it ends as the place of the
    // new hit.
    long                     pos = 0;
    if (NumHits > kWalkFromStart) {
        // Testing the last hit first makes rows that arrive in order cheap: the walk then starts
        // at the last hit, steps past it once and ends with pos equal to NumHits.
        if (at_or_after(*ppHitLast)) {
            cur = *ppHitLast;
            pos = NumHits - 1;
        } else {
            int start = -1;
            // A binary search over the seven dividers: the middle one first, then 5 or 1, then one
            // neighbour, three comparisons at most. In a list of 40 whose new hit belongs at place
            // 17, divider 3 (place 20) says no, dividers 1 (10) and 2 (15) say yes, and the walk
            // begins at place 15. If start stays -1 the hit sorts before divider 0 and the walk
            // begins at the first hit.
            if (at_or_after(ppHitDiv[3])) {
                start = 3;
                if (at_or_after(ppHitDiv[5]))
                    start = at_or_after(ppHitDiv[6]) ? 6 : 5;
                else if (at_or_after(ppHitDiv[4]))
                    start = 4;
            } else if (at_or_after(ppHitDiv[1])) {
                start = at_or_after(ppHitDiv[2]) ? 2 : 1;
            } else if (at_or_after(ppHitDiv[0])) {
                start = 0;
            }
            if (start >= 0) {
                cur = ppHitDiv[start];
                pos = pHitNumDiv[start];
            }
        }
    }
    /* Behind every hit that the new one sorts at or after. */
    while (cur != nullptr && at_or_after(cur)) {
        cur = cur->pNext;
        pos++;
    }
    // Running off the end means that nothing sorts after the new hit; otherwise it goes directly
    // in front of cur, the first hit that sorts after it.
    if (cur == nullptr) {
        pHitNew->pPrev = *ppHitLast;
        (*ppHitLast)->pNext = pHitNew;
        *ppHitLast = pHitNew;
    } else {
        pHitNew->pNext = cur;
        pHitNew->pPrev = cur->pPrev;
        if (cur->pPrev != nullptr)
            cur->pPrev->pNext = pHitNew;
        else
            *ppHitFirst = pHitNew;
        cur->pPrev = pHitNew;
    }

    /* The dividers follow their hits, and each moves on i + 1 times in
     * every 8 insertions. */
    if (valid) {
        // The column is chosen by the count including the new hit, the same n that hi_SetDividers
        // would use, so both ways give the same places.
        int r = static_cast<int>((NumHits + 1) % 8);
        for (int i = 0; i < CS_NUM_HIT_DIV; i++) {
            bool shift = qelcsv::ShiftDivThisTime[i][r] != 0;
            // The new hit went in at or before the divider, whose hit is now one place further on.
            // With a shift the number follows the hit; without one the divider steps back to the
            // previous hit and keeps its number. Going from 40 to 41 hits with an insertion at
            // place 10, divider 3 has column 1, a zero, and stays at place 20, which is 4 * 41 / 8
            // rounded down.
            if (pos <= pHitNumDiv[i]) {
                if (shift)
                    pHitNumDiv[i]++;
                else
                    ppHitDiv[i] = ppHitDiv[i]->pPrev;
            } else if (shift) {
                // The new hit is behind the divider, so a next hit exists to step to. Without a
                // shift neither the hit nor its number changes.
                ppHitDiv[i] = ppHitDiv[i]->pNext;
                pHitNumDiv[i]++;
            }
        }
    }
    return pos;
}

/* ---- the query callbacks --------------------------------------------------------------- */

int qelcsv::DocQueryCallback(void *pServerVoid, ArcDoc *pArcDoc)
{
    CommonServerInternalServer  *pS = static_cast<CommonServerInternalServer *>(pServerVoid);
    CommonServerInternalFolder  *pFolder = pS != nullptr ? pS->pFolderCallback : nullptr;
    CommonServerInternalHitInfo *info = CsGetHitInfo(pS, pFolder);
    ArcApplGroup                *ag = pS != nullptr ? pS->pCallbackApplGroup : nullptr;
    // CsGetHitInfo gives null for a null folder, and the folder is null when the session is, so a
    // found head allows pS and pFolder to be used below. A result of 1 means the document was not
    // taken and still belongs to the caller; 0 means that it now belongs to the list.
    if (info == nullptr || ag == nullptr || pArcDoc == nullptr || pFolder->pArcFolder == nullptr ||
        pFolder->pCsvFolder == nullptr)
        return 1;

    /* Once the front end's callback asked to stop, no further row becomes a
     * hit, whether or not the server honours the cancel at once. */
    if (pS->SearchCallbackStopped)
        return 1;

    // This walks the current list for each row that arrives, so appending to a long list costs
    // more per row. It comes before the limit test, so a duplicate cannot report the limit as
    // exceeded.
    if (pS->AppendToHitlist && SuppressDuplicatesOnFolderSearchAppend)
        for (CommonServerInternalHit *h = info->pHitFirst; h != nullptr; h = h->pNext)
            if (hi_SameDoc(h, ag, pArcDoc))
                return 1;

    // A negative limit means no limit. With a limit of 200, the row that arrives when the list
    // holds 200 hits is refused, cancels the query and sets MaxHitsExceeded; exactly 200 rows
    // leave the flag alone. Hits already in the list count as well when appending.
    int32_t limit = pFolder->pArcFolder->id_info.hits;
    if (limit >= 0 && info->NumHits >= limit) {
        CsvCancelOperation(&pS->UserServer);
        pS->MaxHitsExceeded = 1;
        return 1;
    }

    ArcAppl *appl = hi_FindAppl(ag, pArcDoc, pS->ApplCritNum);
    if (!IncludeDocTypeNoneOnFolderSearch && appl != nullptr && appl->doc_type == 'N')
        return 1;

    CommonServerInternalHit *h = hi_MakeHit(pS, pArcDoc, appl);
    CsvFolder               *cf = pFolder->pCsvFolder;
    // With zero sort keys CsAddToHitlist appends in arrival order.
    CsvNum                   nsort = HitlistSortDuringSearchSupported ? cf->NumSortCrit : 0;
    if (nsort > CSV_MAX_CRIT)
        nsort = CSV_MAX_CRIT;
    long pos = CsAddToHitlist(pS, pFolder, h, &info->pHitFirst, &info->pHitLast, info->pHitDiv,
                              info->HitNumDiv, info->NumHits, nsort, cf->SortOrder);
    // The count is raised only after the insertion, which needs the old length, and before the
    // front end's callback, which is given counts that include the new hit.
    info->NumHits++;
    pS->NumAppendedHits++;

    // A false result from the front end stops the search, but the hit just added stays in the
    // list, so the function still returns 0.
    if (pS->pSearchFolderCallback != nullptr &&
        !pS->pSearchFolderCallback(cf, &h->UserHit, info->NumHits, pS->NumAppendedHits, pos)) {
        pS->SearchCallbackStopped = 1;
        CsvCancelOperation(&pS->UserServer);
    }
    return 0;
}

int qelcsv::LatestDocQueryCallback(void *pServerVoid, ArcDoc *pArcDoc)
{
    CommonServerInternalServer *pS = static_cast<CommonServerInternalServer *>(pServerVoid);
    CommonServerInternalFolder *pFolder = pS != nullptr ? pS->pFolderCallback : nullptr;
    ArcApplGroup               *ag = pS != nullptr ? pS->pCallbackApplGroup : nullptr;
    const ArcFolder            *d = pFolder != nullptr ? pFolder->pArcFolder : nullptr;
    // This callback keeps a chain of its own in the session, apart from the folder's hit list: one
    // entry for each combination of the other criteria, holding the document with the highest
    // value of criterion LatestCritNum so far. As in DocQueryCallback, 1 means that the document
    // was not taken.
    if (d == nullptr || ag == nullptr || pArcDoc == nullptr || pArcDoc->flds == nullptr)
        return 1;
    long   Ag = pS->CallbackAg;
    CsvNum L = pS->LatestCritNum;

    /* A held document of the same group that agrees on every other
     * criterion the group maps. */
    CommonServerInternalHit *held = nullptr;
    for (CommonServerInternalHit *e = pS->pHitLatestFirst; e != nullptr && held == nullptr;
         e = e->pNext) {
        if (e->Ag != Ag || e->pApplGroup != ag || e->pADoc == nullptr || e->pADoc->flds == nullptr)
            continue;
        bool same = true;
        for (CsvNum c = 0; c < d->flds_num && same; c++) {
            long k = hi_Mapped(d, Ag, c, ag);
            // The latest criterion itself and criteria that the group does not map cannot tell two
            // documents apart.
            if (c == L || k < 0)
                continue;
            const ArcField &a = e->pADoc->flds[k], &b = pArcDoc->flds[k];
            switch (d->flds[c].type) {
            case 'B':
                same = a.b == b.b;
                break;
            case 'I':
                same = a.i == b.i;
                break;
            case 'N':
                same = a.n == b.n;
                break;
            case 'D':
                // NaN is unequal to itself, so without the second test a NaN value would open a
                // new entry for each row.
                same = a.d == b.d || (isnan(a.d) && isnan(b.d));
                break;
            case 'S':
                // Strings are compared only if the group's field holds text, since str is not the
                // member in use for other types. Null and empty text are equal.
                if (ag->flds[k].type == 'S' || ag->flds[k].type == 'T')
                    same =
                        strcmp(a.str != nullptr ? a.str : "", b.str != nullptr ? b.str : "") == 0;
                break;
            default:
                break;
            }
        }
        if (same)
            held = e;
    }

    if (held == nullptr) {
        // Unlike the hits of a list, this entry is allocated on its own and not inside the
        // document, because the document can be replaced while the entry stays in the chain.
        CommonServerInternalHit *e =
            static_cast<CommonServerInternalHit *>(calloc(1, sizeof(CommonServerInternalHit)));
        if (e == nullptr)
            return 1;
        e->UserHit.Reserved = e;
        e->UserHit.ReservedLong = pS->ApplCritNum;
        e->Ag = static_cast<int32_t>(Ag);
        e->pApplGroup = ag;
        e->pADoc = pArcDoc;
        e->pPrev = pS->pHitLatestLast;
        if (pS->pHitLatestLast != nullptr)
            pS->pHitLatestLast->pNext = e;
        else
            pS->pHitLatestFirst = e;
        pS->pHitLatestLast = e;
        return 0;
    }

    long k = hi_Mapped(d, Ag, L, ag);
    // Without a mapped field for the latest criterion no order can be found, so the document that
    // came first stays.
    if (k < 0)
        return 1;
    const ArcField &a = held->pADoc->flds[k], &b = pArcDoc->flds[k];
    bool            newer;
    switch (d->flds[L].type) {
    case 'B':
        newer = b.b > a.b;
        break;
    case 'I':
        newer = b.i > a.i;
        break;
    case 'N':
        newer = b.n > a.n;
        break;
    default:
        return 1;
    }
    if (!newer)
        return 1; /* the first of equal values stays */
    // The entry keeps its place in the chain and only its document changes. If 100 is held and 120
    // arrives, the old document is freed and the new one held; a second 120 is refused above.
    CsFreeArcDoc(held->pApplGroup, held->pADoc);
    held->pADoc = pArcDoc;
    return 0;
}

CsvBool qelcsv::ExitSearchFolderCallback(QelExitHandle ServerHandle, QelExitDoc *pExitDoc)
{
    CommonServerInternalServer *pS = nullptr;
    if (pMutexServer != nullptr)
        ArcOS_WaitForMutex(pMutexServer);
    // The mutex covers just the search through the session chain and is released before the
    // document is built. The exit knows the session only by its logon handle.
    for (CommonServerInternalServer *s = pSrvFirst; s != nullptr; s = s->pNext)
        if (s->ExitLogonHandle == ServerHandle) {
            pS = s;
            break;
        }
    if (pMutexServer != nullptr)
        ArcOS_ReleaseMutex(pMutexServer);
    if (pS == nullptr || pExitDoc == nullptr || pS->pCallbackApplGroup == nullptr)
        return 0;

    ArcApplGroup *ag = pS->pCallbackApplGroup;
    // The block has room for the hit behind the document, where hi_MakeHit will fill it in.
    ArcDoc       *doc =
        static_cast<ArcDoc *>(calloc(1, CS_ARCDOC_USER_OFFSET + sizeof(CommonServerInternalHit)));
    // At least one element is requested, because calloc may return null for a size of zero and
    // that would look like a failed allocation below.
    ArcField *flds =
        static_cast<ArcField *>(calloc(ag->flds_num > 0 ? ag->flds_num : 1, sizeof(ArcField)));
    ArcDocHandle *hd = static_cast<ArcDocHandle *>(calloc(1, sizeof(ArcDocHandle)));
    if (doc == nullptr || flds == nullptr || hd == nullptr) {
        free(doc);
        free(flds);
        free(hd);
        return 0;
    }
    memcpy(doc->table_name, CS_EXIT_DOC_MARKER, CS_EXIT_DOC_MARKER_LEN);
    memcpy(doc->table_name + CS_EXIT_DOC_MARKER_LEN, &pExitDoc, sizeof pExitDoc);
    doc->alloc_type = 0;
    doc->location = 0;
    doc->flds = flds;
    doc->handle = hd;
    hd->comp_type = 'N';
    hd->annot = 'N';
    for (ArcIndex i = 0; i < ag->flds_num && ag->flds != nullptr; i++) {
        const ArcFieldFixedInfo &f = ag->flds[i];
        const QelExitDocField   *src = nullptr;
        // Fields are matched by database name, so the exit may give them in another order, but
        // pFields has to hold as many entries as the group has fields. A group field without a
        // match keeps the zero value from calloc.
        for (ArcIndex j = 0; j < ag->flds_num && pExitDoc->pFields != nullptr && src == nullptr;
             j++) {
            const char *n = pExitDoc->pFields[j].pDatabaseName;
            if (n != nullptr && strncmp(n, f.db_name, sizeof f.db_name) == 0)
                src = &pExitDoc->pFields[j];
        }
        if (src == nullptr)
            continue;
        switch (f.type) {
        case 'B':
            flds[i].b = src->Value.b;
            break;
        case 'D':
            flds[i].d = src->Value.d;
            break;
        case 'I':
            flds[i].i = static_cast<int32_t>(src->Value.i);
            break;
        case 'S':
        case 'T':
            // The pointer is taken over, not the text, so the exit's string must last as long as
            // the document does.
            flds[i].str = src->Value.str;
            break;
        case 'N':
            flds[i].n = src->Value.n;
            break;
        default:
            break;
        }
    }
    CsYieldControlCallback();
    // A refused document is freed here, which also passes its handle to the free exit. If it was
    // taken, the list owns it and it must not be touched.
    if (DocQueryCallback(pS, doc) == 1)
        CsFreeArcDoc(ag, doc);
    // The result tells the exit whether to go on, not whether the document became a hit: a
    // duplicate, for one, still gives 1 unless the operation was cancelled.
    return CsFlagGet(&pS->ExitOperationCancelled) ? 0 : 1;
}

/* ---- re-insertion ---------------------------------------------------------------------- */

CsvHit *qelcsv::InsertDocIntoHitlist(void *pServerVoid, ArcDoc *pArcDoc, CsvNum hit_location)
{
    CommonServerInternalServer  *pS = static_cast<CommonServerInternalServer *>(pServerVoid);
    CommonServerInternalFolder  *pFolder = pS != nullptr ? pS->pFolderCallback : nullptr;
    CommonServerInternalHitInfo *info = CsGetHitInfo(pS, pFolder);
    if (info == nullptr || pArcDoc == nullptr || pS->pCallbackApplGroup == nullptr)
        return nullptr;
    CommonServerInternalHit *h =
        hi_MakeHit(pS, pArcDoc, hi_FindAppl(pS->pCallbackApplGroup, pArcDoc, pS->ApplCritNum));
    CommonServerInternalHit *at = nullptr;
    // In a list of 5, location 2 puts the new hit at place 2 and moves the old one to place 3,
    // while -1 or 5 appends. The place is taken as given: sort order, duplicates and the hit limit
    // are not looked at.
    if (hit_location >= 0 && hit_location < info->NumHits) {
        at = info->pHitFirst;
        for (CsvNum i = 0; i < hit_location && at != nullptr; i++)
            at = at->pNext;
    }
    if (at == nullptr) {
        h->pPrev = info->pHitLast;
        if (info->pHitLast != nullptr)
            info->pHitLast->pNext = h;
        else
            info->pHitFirst = h;
        info->pHitLast = h;
    } else {
        h->pNext = at;
        h->pPrev = at->pPrev;
        if (at->pPrev != nullptr)
            at->pPrev->pNext = h;
        else
            info->pHitFirst = h;
        at->pPrev = h;
    }
    info->NumHits++;
    pS->NumAppendedHits++;
    // Hits behind the new one have changed their places, so the stored divider numbers no longer
    // fit.
    CsInvalidateHitDividers(info);
    return &h->UserHit;
}

CsvHit *CsvRecreateHit(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder,
                       ArcDoc *pArcDoc, CsvNum ApplGroupNum, CsvNum hit_location)
{
    const ArcFolder *d = pFolder != nullptr ? pFolder->pArcFolder : nullptr;
    if (pS == nullptr || d == nullptr || ApplGroupNum < 0 || ApplGroupNum >= d->appl_grp_num ||
        d->appl_grps == nullptr)
        return nullptr;
    ArcApplGroup *ag = &d->appl_grps[ApplGroupNum];
    // InsertDocIntoHitlist reads its group, folder and application field from the session, so they
    // are set here as for a search. This overwrites the state of a running search of the same
    // session, so the two must not overlap.
    pS->pFolderCallback = pFolder;
    pS->pCallbackApplGroup = ag;
    pS->CallbackAg = ApplGroupNum;
    pS->ApplCritNum = -1;
    for (ArcIndex i = 0; i < ag->flds_num && ag->flds != nullptr; i++)
        if (ag->flds[i].mask & ARC_FLD_APPL_ID) {
            pS->ApplCritNum = i;
            break;
        }
    pS->AppendToHitlist = 0;
    pS->NumAppendedHits = 0;
    pS->pSearchFolderCallback = nullptr;
    return qelcsv::InsertDocIntoHitlist(pS, pArcDoc, hit_location);
}

/* ---- destroying ------------------------------------------------------------------------ */

namespace
{

/* Frees a chain of hits first to last (hit-destruct exit first for each). */
void hi_FreeChain(CommonServerInternalHit *h)
{
    while (h != nullptr) {
        // The successor is read first because the hit lies inside the document freed below. Head,
        // count and dividers are left to the caller.
        CommonServerInternalHit *next = h->pNext;
        if (qelcsv::pHitDestructExit != nullptr)
            qelcsv::pHitDestructExit(&h->UserHit);
        CsFreeArcDoc(h->pApplGroup, h->pADoc);
        h = next;
    }
}

} // namespace

void CsDestroyHits(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder)
{
    CommonServerInternalHitInfo *info = CsGetHitInfo(pS, pFolder);
    if (info == nullptr)
        return;
    hi_FreeChain(info->pHitFirst);
    info->NumHits = 0;
    info->pHitFirst = info->pHitLast = nullptr;
    // The dividers would otherwise name freed hits. The saved list of the head is not touched
    // here.
    CsInvalidateHitDividers(info);
    // Open documents of the session that came from this folder outlive the hits and must not keep
    // pointers to them.
    if (pS != nullptr)
        for (CommonServerInternalDoc *d = pS->pDocFirst; d != nullptr; d = d->pNext)
            if (d->pFolder == pFolder)
                d->pHit = nullptr;
}

void CsvDestroyAllHits(CsvServer *pCsvServer, CsvFolder *pCsvFolder)
{
    CsDestroyHits(CsServerRecord(pCsvServer), CsFolderRecord(pCsvFolder));
}

void qelcsv::DestroyHitInfos(CommonServerInternalFolder *pFolder)
{
    if (pFolder == nullptr)
        return;
    // CsDestroyHitInfo unlinks the head it frees, so the first head changes with each pass and the
    // loop ends. The head's own session is passed because it is the key by which the head is
    // found.
    while (pFolder->pHitInfoFirst != nullptr)
        CsDestroyHitInfo(pFolder->pHitInfoFirst->pServerVoid, pFolder);
}

/* A head that goes takes the hits it still holds with it (the current list
 * and a saved one), so that closing a folder loses no memory. */
void CsFreeHitsOfHitInfo(CommonServerInternalHitInfo *pInfo)
{
    hi_FreeChain(pInfo->pHitFirst);
    hi_FreeChain(pInfo->pHitFirstSaved);
    // With the pointers cleared, a second call finds nothing to free. The dividers are left alone,
    // as CsDestroyHitInfo frees the head itself soon after.
    pInfo->pHitFirst = pInfo->pHitLast = pInfo->pHitFirstSaved = pInfo->pHitLastSaved = nullptr;
    pInfo->NumHits = pInfo->NumHitsSaved = 0;
}
