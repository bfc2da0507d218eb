/*
 * qelcsvhlr.cpp - hit lists: the readers of one hit (its group, application
 * and document), its line-data fields and print overlays, the node that
 * holds it, comparing two hits as documents, and the copy that outlives the
 * folder.
 *
 * Every reader takes a hit of a list or a copied hit; a null hit answers the
 * reader's "nothing" (0, null, false, 'A').
 */
#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"

#include "cs/api/qelcsget.h"
#include "cs/api/qelcssto.h"
#include "cs/base/qelparms.h"
#include "cs/rec/qelcslob.h"

#include <stdlib.h>
#include <string.h>

namespace
{

// Answers questions about a hit by resolving the CsvHit to its internal record with CsHitRecord
// and following that record's pointers to the group, application, document and document handle.
// The small lookup helpers check that chain and give null where it breaks, so most readers need
// only one test before choosing their default. Other functions here walk the folder's hit list or
// fetch storage set data through the server. CsvCopyHit rebuilds the same chain inside one
// caller-owned buffer, so the readers work on the copy as well. Such a copy holds heap texts until
// CsvReleaseCopiedHit frees them.
const ArcAppl *hlr_Appl(CsvHit *pCsvHit)
{
    CommonServerInternalHit *h = CsHitRecord(pCsvHit);
    return h != nullptr ? h->pAppl : nullptr;
}

const ArcDocHandle *hlr_Handle(CsvHit *pCsvHit)
{
    CommonServerInternalHit *h = CsHitRecord(pCsvHit);
    return h != nullptr && h->pADoc != nullptr ? h->pADoc->handle : nullptr;
}

// Bounds-checks n against the hit's group. A copied hit has flds_num 0, so this gives null for it
// whatever n is.
const ArcFieldFixedInfo *hlr_GroupField(CsvHit *pCsvHit, CsvNum n)
{
    CommonServerInternalHit *h = CsHitRecord(pCsvHit);
    if (h == nullptr || h->pApplGroup == nullptr || n < 0 || n >= h->pApplGroup->flds_num ||
        h->pApplGroup->flds == nullptr)
        return nullptr;
    return &h->pApplGroup->flds[n];
}

/* Application doc_type -> the document's Type and ViewerType letters. */
struct DocTypeRow {
    ArcDocType    doc_type;
    CsvDocType    type;
    CsvViewerType viewer;
};
// The first letter is the search key and the other two are results. Key and Type differ only for
// J, P, R and X: 'P' gives Type 'X', while the key 'X' gives Type 'C'. Callers must therefore not
// mix up a doc_type with a Type letter.
const DocTypeRow kDocTypes[] = {
    {'A', 'A', 'A'}, {'B', 'B', 'A'}, {'E', 'E', 'L'}, {'G', 'G', 'A'}, {'J', 'F', 'A'},
    {'L', 'L', 'L'}, {'M', 'M', 'N'}, {'O', 'O', 'O'}, {'P', 'X', 'A'}, {'Q', 'Q', 'A'},
    {'R', 'P', 'P'}, {'S', 'S', 'L'}, {'T', 'T', 'A'}, {'U', 'U', 'N'}, {'X', 'C', 'A'},
};

/* Duplicates a text (null stays null); false without memory. */
bool hlr_Dup(const char *src, char **dst)
{
    *dst = nullptr;
    // A missing source text is a success, so the caller can tell it from a failed allocation,
    // which also leaves *dst null.
    if (src == nullptr)
        return true;
    *dst = strdup(src);
    return *dst != nullptr;
}

} // namespace

// Scans kDocTypes for the letter and writes whichever results were asked for; either pointer may
// be null. For example, 'R' yields Type 'P' and ViewerType 'P'.
void CsDocTypeOfAppl(ArcDocType doc_type, CsvDocType *pType, CsvViewerType *pViewerType)
{
    // 'N' stands for both results when no row matches, as with the '\0' that CsvGetDocTypeForHit
    // passes for a hit without an application.
    CsvDocType    t = 'N';
    CsvViewerType v = 'N';
    for (const DocTypeRow &r : kDocTypes)
        if (r.doc_type == doc_type) {
            t = r.type;
            v = r.viewer;
            break;
        }
    if (pType != nullptr)
        *pType = t;
    if (pViewerType != nullptr)
        *pViewerType = v;
}

/* ---- group, application and document of a hit ------------------------------------------ */

char CsvGetApplGroupFieldType(CsvHit *pCsvHit, CsvNum ApplGroupNum)
{
    const ArcFieldFixedInfo *f = hlr_GroupField(pCsvHit, ApplGroupNum);
    // The '\0' test is needed because strchr also finds the terminator of its string, so an unset
    // type would otherwise count as listed. A letter outside the list, such as 'X', becomes 'A'.
    return f != nullptr && f->type != '\0' && strchr("ABCDGINRST", f->type) != nullptr ? f->type
                                                                                       : 'A';
}

char CsvGetApplGroupFieldTypeQual(CsvHit *pCsvHit, CsvNum ApplGroupNum)
{
    const ArcFieldFixedInfo *f = hlr_GroupField(pCsvHit, ApplGroupNum);
    // Works like the type lookup, but 'B' is the fallback here, both for an unlisted qualifier and
    // for a field that is not found.
    return f != nullptr && f->qual != '\0' && strchr("BCDTZ", f->qual) != nullptr ? f->qual : 'B';
}

// The names handed out point into the group and application records and are not duplicated, so the
// caller must not free them and may use them only while those records live.
void CsvGetApplGroupAndApplNames(CsvHit *pCsvHit, char **ppApplGroupName, char **ppApplName)
{
    CommonServerInternalHit *h = CsHitRecord(pCsvHit);
    if (ppApplGroupName != nullptr)
        *ppApplGroupName = h != nullptr && h->pApplGroup != nullptr ? h->pApplGroup->name : nullptr;
    if (ppApplName != nullptr)
        *ppApplName = h != nullptr && h->pAppl != nullptr ? h->pAppl->name : nullptr;
}

void CsvGetApplGroupAndApplIds(CsvHit *pCsvHit, long *pAgid, long *pAid)
{
    CommonServerInternalHit *h = CsHitRecord(pCsvHit);
    if (pAgid != nullptr)
        *pAgid = h != nullptr && h->pApplGroup != nullptr ? h->pApplGroup->agid : 0;
    if (pAid != nullptr)
        *pAid = h != nullptr && h->pAppl != nullptr ? h->pAppl->aid : 0;
}

CsvDocLocation CsvGetHitDocLocation(CsvHit *pCsvHit)
{
    CommonServerInternalHit *h = CsHitRecord(pCsvHit);
    if (h == nullptr || h->pADoc == nullptr)
        return CSV_DOC_LOCATION_UNKNOWN;
    // Only the values 1, 2 and 4 are mapped; 0, 3 and anything above 4 come out as unknown.
    switch (h->pADoc->location) {
    case 1:
        return CSV_DOC_LOCATION_YB_CACHE;
    case 2:
        return CSV_DOC_LOCATION_SMS_MEDIA;
    case 4:
        return CSV_DOC_LOCATION_EXT_CACHE;
    default:
        return CSV_DOC_LOCATION_UNKNOWN;
    }
}

CsvDocType CsvGetDocTypeForHit(CsvHit *pCsvHit)
{
    const ArcAppl *a = hlr_Appl(pCsvHit);
    CsvDocType     t = 'N';
    CsDocTypeOfAppl(a != nullptr ? a->doc_type : '\0', &t, nullptr);
    return t;
}

char *CsvGetExtensionForHit(CsvHit *pCsvHit)
{
    const ArcAppl *a = hlr_Appl(pCsvHit);
    // Only Type 'U' has an extension to look up. The test uses the converted Type, which equals
    // 'U' for doc_type 'U' alone.
    if (a == nullptr || a->fixed_view == nullptr || CsvGetDocTypeForHit(pCsvHit) != 'U')
        return nullptr;
    return ParmsGetExtension(a->fixed_view);
}

CsvBool CsvIsEmptyDoc(CsvHit *pCsvHit)
{
    const ArcDocHandle *hd = hlr_Handle(pCsvHit);
    // A document counts as empty when its handle exists but has a zero-length name. A hit without
    // a handle answers false, not empty.
    return hd != nullptr && hd->name[0] == '\0';
}

CsvBool CsvIsHitForLargeObjectDoc(CsvHit *pCsvHit)
{
    const ArcDocHandle *hd = hlr_Handle(pCsvHit);
    return hd != nullptr && ArcCS_DocIsLargeObject(hd) ? 1 : 0;
}

CsvBool CsvHitHasResGrp(CsvHit *pCsvHit)
{
    const ArcAppl      *a = hlr_Appl(pCsvHit);
    const ArcDocHandle *hd = hlr_Handle(pCsvHit);
    // Tests the application's own doc_type rather than the converted letter, and takes a rid of 0
    // to mean that there is no resource group.
    return a != nullptr && hd != nullptr && a->doc_type == 'A' && hd->rid != 0;
}

CsvBool CsvHitIsFromPrimaryServer(CsvHit *pCsvHit)
{
    CommonServerInternalHit *h = CsHitRecord(pCsvHit);
    return h != nullptr && h->pApplGroup != nullptr && h->pApplGroup->migr_srvr == nullptr;
}

// Takes the first hit as the reference and compares the migr_srvr pointer of each later one with
// it, stopping at the first difference. An empty list gives 0, and so does a hit without a group.
CsvBool CsvAllHitsAreFromSameServer(CsvServer *pCsvServer, CsvFolder *pCsvFolder)
{
    CommonServerInternalHit *first =
        CsGetFirstHit(CsServerRecord(pCsvServer), CsFolderRecord(pCsvFolder));
    if (first == nullptr || first->pApplGroup == nullptr)
        return 0;
    for (CommonServerInternalHit *h = first->pNext; h != nullptr; h = h->pNext)
        if (h->pApplGroup == nullptr || h->pApplGroup->migr_srvr != first->pApplGroup->migr_srvr)
            return 0;
    return 1;
}

CsvBool CsvAllHitsAreFromPrimaryServer(CsvServer *pCsvServer, CsvFolder *pCsvFolder)
{
    // Once the hits are known to share one migr_srvr, testing the first hit settles the question
    // for the whole list.
    return CsvAllHitsAreFromSameServer(pCsvServer, pCsvFolder) &&
           CsvHitIsFromPrimaryServer(CsvGetFirstHit(pCsvServer, pCsvFolder));
}

/* ---- line-data fields and print overlays ----------------------------------------------- */

CsvNum CsvGetNumLinedataFieldsForHit(CsvHit *pCsvHit)
{
    const ArcAppl *a = hlr_Appl(pCsvHit);
    if (a == nullptr || a->fixed_view == nullptr)
        return 0;
    int n = ParmsGetNumFields(a->fixed_view);
    // Clamps the count to 0..PARMS_MAX_FIELDS: -1 becomes 0, and a larger count is cut to the
    // maximum. CsvGetLinedataFieldsForHit uses the same result as its loop limit.
    return n < 0 ? 0 : (n > PARMS_MAX_FIELDS ? PARMS_MAX_FIELDS : n);
}

// Fills one entry per line-data field and links it to a query criterion where one matches.
// pLDFields must have room for as many entries as CsvGetNumLinedataFieldsForHit returns for this
// hit. On an early return the array is left untouched.
void CsvGetLinedataFieldsForHit(CsvFolder *pCsvFolder, CsvHit *pCsvHit, CsvLDField *pLDFields)
{
    CommonServerInternalHit *h = CsHitRecord(pCsvHit);
    CsvNum                   count = CsvGetNumLinedataFieldsForHit(pCsvHit);
    if (h == nullptr || pLDFields == nullptr || count == 0)
        return;
    // pAppl needs no test here, because a nonzero count already proves that the application and
    // its fixed_view exist.
    ParmsField *defs = ParmsGetFields(h->pAppl->fixed_view);
    if (defs == nullptr)
        return;
    CommonServerInternalFolder *pFolder = CsFolderRecord(pCsvFolder);
    const ArcFolder            *d = pFolder != nullptr ? pFolder->pArcFolder : nullptr;
    const ArcApplGroup         *ag = h->pApplGroup;
    for (CsvNum i = 0; i < count; i++) {
        CsvLDField       &out = pLDFields[i];
        const ParmsField &def = defs[i];
        memset(&out, 0, sizeof out);
        out.StartCol = def.start_col;
        out.EndCol = def.end_col;
        memcpy(out.Desc, def.desc, sizeof out.Desc - 1);
        out.Desc[sizeof out.Desc - 1] = '\0';
        // CritNum is also 0 after the memset, and 0 is a valid criterion, so callers must check
        // MapsToCrit before using CritNum.
        out.MapsToCrit = 0;
        // The extra byte guarantees a terminator even when db_name fills its whole array.
        char name[sizeof def.db_name + 1];
        memcpy(name, def.db_name, sizeof def.db_name);
        name[sizeof def.db_name] = '\0';
        // Without a name, group fields or query criteria the entry keeps its columns and
        // description but stays unmapped. A copied hit always ends here, since its group has
        // flds_num 0.
        if (name[0] == '\0' || ag == nullptr || ag->flds_num == 0 || d == nullptr ||
            pCsvFolder->NumQueryCrit <= 0)
            continue;
        CsvNum nq =
            pCsvFolder->NumQueryCrit > CSV_MAX_CRIT ? CSV_MAX_CRIT : pCsvFolder->NumQueryCrit;
        for (CsvNum q = 0; q < nq; q++) {
            // QueryOrder holds folder field numbers, so the search follows query order, not field
            // order, and the index is checked before use.
            CsvNum crit = pCsvFolder->QueryOrder[q];
            if (crit < 0 || crit >= d->flds_num || d->flds == nullptr)
                continue;
            bool match = false;
            // The name "1" is a special case: it matches the first query criterion whose map_type
            // is not 1, without comparing field names.
            if (strcmp(name, "1") == 0) {
                match = d->flds[crit].map_type != 1;
            } else if (h->Ag >= 0 && h->Ag < d->appl_grp_num && d->appl_flds != nullptr &&
                       d->appl_flds[h->Ag] != nullptr) {
                // Goes from the folder field through the hit's group mapping to a group field
                // index. Indexes from 65435 up mean unmapped, and the flds_num test keeps the rest
                // inside the array before the names are compared.
                ArcIndex k = d->appl_flds[h->Ag][crit].first;
                match = k < 65435 && k < ag->flds_num && ag->flds != nullptr &&
                        strncmp(ag->flds[k].db_name, name, sizeof ag->flds[k].db_name) == 0;
            }
            if (match) {
                out.MapsToCrit = 1;
                out.CritNum = crit;
                // The first match in query order wins, even if a later criterion maps to the same
                // field.
                break;
            }
        }
    }
    free(defs);
}

// Hit decides how pHitOrDoc is cast: nonzero means a CsvHit, zero a CsvDoc. A wrong flag would
// read the object as the other type.
void CsvRetrievePrintOverlayInfo(CsvBool Hit, void *pHitOrDoc, CsvPrintOverlayCB pCallback)
{
    const ArcAppl *a = nullptr;
    if (Hit)
        a = hlr_Appl(static_cast<CsvHit *>(pHitOrDoc));
    else if (CommonServerInternalDoc *d = CsDocRecord(static_cast<CsvDoc *>(pHitOrDoc)))
        a = d->pAppl;
    if (a == nullptr || a->fixed_view == nullptr || pCallback == nullptr)
        return;
    // Overlays are numbered from 1, and the first number lacking a name or a file ends the loop.
    // If 1 and 2 are complete and 3 is not, the callback runs twice.
    for (int n = 1;; n++) {
        char *name = nullptr, *file = nullptr;
        ParmsGetLocalPrintImageOverlay(a->fixed_view, &name, &file, n);
        bool both = name != nullptr && file != nullptr;
        if (both)
            pCallback(name, file);
        // Both texts are freed on each pass, including the last, where only one may be set. The
        // callback must copy whatever it wants to keep.
        free(name);
        free(file);
        if (!both)
            break;
    }
}

/* ---- the node of a hit ----------------------------------------------------------------- */

CsvRtn CsvGetObjectServerNameForHit(CsvServer *pCsvServer, CsvHit *pCsvHit, char *pObjectServerName,
                                    int *pCacheOnly)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    CommonServerInternalHit    *h = CsHitRecord(pCsvHit);
    CsvRtn                      rtn{};
    rtn.RC = CSV_RC_MISC_ERROR;
    if (pS == nullptr || h == nullptr || h->pApplGroup == nullptr || h->pADoc == nullptr ||
        h->pADoc->handle == nullptr) {
        // Converting a return code needs a server record, so without one the caller gets the plain
        // CSV_RC_MISC_ERROR set above.
        if (pS != nullptr)
            rtn = CsConvertReturnCode(pS, ARCCS_FAILED, ACTIVITY_STORAGE_SET_RETRIEVAL);
        return rtn;
    }
    ArcStorageSet *sset = nullptr;
    ArcCS rc = ArcCS_StorageSetGetInfo(&pS->Server, h->pApplGroup->sid, h->pApplGroup->migr_srvr,
                                       nullptr, &sset);
    rtn = CsConvertReturnCode(pS, rc, ACTIVITY_STORAGE_SET_RETRIEVAL);
    if (rc != ARCCS_OKAY || sset == nullptr)
        return rtn;
    for (ArcIndex i = 0; i < sset->node_num; i++) {
        const ArcStorageNode &n = sset->nodes[i];
        if (n.nid != h->pADoc->handle->pri_nid)
            continue;
        if (pObjectServerName != nullptr) {
            // Copies at most CSV_OBJECT_SERVER_NAME_SIZE - 1 bytes plus a terminator, so the
            // caller's buffer must hold CSV_OBJECT_SERVER_NAME_SIZE bytes.
            size_t len = strnlen(n.hostname, CSV_OBJECT_SERVER_NAME_SIZE - 1);
            memcpy(pObjectServerName, n.hostname, len);
            pObjectServerName[len] = '\0';
        }
        // Only bit 0x10 counts: a status of 0x12 gives 1 and 0x03 gives 0.
        if (pCacheOnly != nullptr)
            *pCacheOnly = (n.status & 0x10) != 0 ? 1 : 0;
        break;
    }
    ArcCS_StorageSetFree(sset);
    return rtn;
}

/* ---- comparing hits as documents ------------------------------------------------------- */

CsvBool CsvHitsAreForSameDoc(CsvHit *pCsvHit1, CsvHit *pCsvHit2)
{
    CommonServerInternalHit *a = CsHitRecord(pCsvHit1), *b = CsHitRecord(pCsvHit2);
    if (a == nullptr || b == nullptr || a->pADoc == nullptr || b->pADoc == nullptr)
        return 0;
    bool ea = CsIsExitDoc(a->pADoc), eb = CsIsExitDoc(b->pADoc);
    // Exit documents are identified by their exit handle, not by the document handle. If just one
    // of the two is an exit document, they are different.
    if (ea || eb)
        return ea && eb && CsGetExitHandleFromHit(a) == CsGetExitHandleFromHit(b);
    return ArcCS_DocHandleCmp(a->pApplGroup, a->pADoc->handle, b->pApplGroup, b->pADoc->handle) ==
           0;
}

// 0 means equal. The -1 for a missing document or unequal exit documents does not express an
// order: swapping the arguments gives -1 again.
int CsvCompareHits(CsvHit *pCsvHit1, CsvHit *pCsvHit2)
{
    CommonServerInternalHit *a = CsHitRecord(pCsvHit1), *b = CsHitRecord(pCsvHit2);
    if (a == nullptr || b == nullptr || a->pADoc == nullptr || b->pADoc == nullptr)
        return -1;
    bool ea = CsIsExitDoc(a->pADoc), eb = CsIsExitDoc(b->pADoc);
    if (ea || eb)
        return ea && eb && CsGetExitHandleFromHit(a) == CsGetExitHandleFromHit(b) ? 0 : -1;
    return ArcCS_DocCmp(a->pApplGroup, a->pADoc, b->pApplGroup, b->pADoc);
}

/* ---- the copy -------------------------------------------------------------------------- */

CsvBool CsvCopyHit(CsvHit *pCsvHit, CsvCopiedHit *pCopiedHit)
{
    CommonServerInternalHit *h = CsHitRecord(pCsvHit);
    if (h == nullptr || pCopiedHit == nullptr || h->pApplGroup == nullptr || h->pAppl == nullptr ||
        h->pADoc == nullptr || h->pADoc->handle == nullptr)
        return 0;
    // The record is assembled in a local and written to the caller's buffer in one step at the
    // end, so a failed copy leaves pCopiedHit unchanged.
    CommonServerInternalCopiedHit c;
    memset(&c, 0, sizeof c);
    char *fixed = nullptr, *view = nullptr, *extra = nullptr;
    // Evaluation stops at the first failed duplicate. The remaining pointers are still null, so
    // freeing all three is correct wherever it stopped.
    if (!hlr_Dup(h->pAppl->fixed_view, &fixed) || !hlr_Dup(h->pAppl->id_info.view, &view) ||
        !hlr_Dup(h->pADoc->handle->extra_info, &extra)) {
        free(fixed);
        free(view);
        free(extra);
        return 0;
    }
    CommonServerInternalCopiedHit *p =
        reinterpret_cast<CommonServerInternalCopiedHit *>(pCopiedHit->Buffer);
    // These structure copies are shallow and still carry the source's pointers, so the
    // redirections below must come after them.
    c.Hit = *h;
    c.ApplGroup = *h->pApplGroup;
    c.Appl = *h->pAppl;
    c.ADoc = *h->pADoc;
    c.DocHandle = *h->pADoc->handle;
    c.pFixedViewBuffer = fixed;
    c.pLogViewBuffer = view;
    /* The copy points only into itself and its own texts. */
    c.Hit.UserHit.Reserved = p;
    c.Hit.pPrev = c.Hit.pNext = nullptr;
    // Addresses are taken from p, the final place, not from the local c, which disappears on
    // return. For the same reason a filled CsvCopiedHit must not be moved or copied byte by byte:
    // its pointers would still refer to the old buffer.
    c.Hit.pApplGroup = &p->ApplGroup;
    c.Hit.pAppl = &p->Appl;
    c.Hit.pADoc = &p->ADoc;
    // The group's fields are not copied. With a count of 0, field lookups on the copy answer their
    // defaults, 'A' for the type and 'B' for the qualifier.
    c.ApplGroup.flds_num = 0;
    c.ApplGroup.flds = nullptr;
    // The copied group lists one application, the hit's own, so the count must agree with the
    // single record that appls points to.
    c.ApplGroup.appl_num = 1;
    c.ApplGroup.appls = &p->Appl;
    c.ApplGroup.id_info.q_restrict = nullptr;
    c.Appl.fixed_view = fixed;
    c.Appl.id_info.view = view;
    c.Appl.indexer = nullptr;
    c.Appl.preprocessor = nullptr;
    // Document values are left out too, so the copy can identify its document but has no field
    // values to show.
    c.ADoc.flds = nullptr;
    c.ADoc.handle = &p->DocHandle;
    c.DocHandle.extra_info = extra;
    memcpy(p, &c, sizeof c);
    return 1;
}

// Frees the three texts that CsvCopyHit duplicated, but not the buffer itself, which belongs to
// the caller. Call it only after a copy that returned 1, since a failed one never sets these
// pointers.
void CsvReleaseCopiedHit(CsvCopiedHit *pCopiedHit)
{
    if (pCopiedHit == nullptr)
        return;
    CommonServerInternalCopiedHit *p =
        reinterpret_cast<CommonServerInternalCopiedHit *>(pCopiedHit->Buffer);
    free(p->pFixedViewBuffer);
    free(p->pLogViewBuffer);
    free(p->DocHandle.extra_info);
    // Appl.fixed_view and Appl.id_info.view are second pointers to the two freed buffers, so they
    // are cleared but not freed again. With everything null, a repeated release does nothing.
    p->pFixedViewBuffer = p->pLogViewBuffer = nullptr;
    p->DocHandle.extra_info = nullptr;
    p->Appl.fixed_view = nullptr;
    p->Appl.id_info.view = nullptr;
}
