/*
 * qelcsvsrfl.cpp - the folder image (".fld"): an open folder written between
 * two requests and rebuilt in the next one without asking the server.
 *
 * Layout below the seal, in this order: the head ("QFLD", version); the
 * folder's list name (it finds the listed folder again); the CsvFolder (its
 * criterion count, each criterion's settings, the query, display and sort
 * orders); the open folder's definition (ArcFolder with its fields and
 * their default values, application groups with their fixed fields, alias
 * values, applications, query restrictions, and the field maps) through the
 * definition's wire codec; the name of the folder's migration server and of
 * each application group's (empty: the session's own server); then per
 * criterion its choice texts and its segments (start-date qualifier and
 * segment record).
 *
 * Ownership of what a restore builds matches a folder open, so that the
 * folder close frees it: the definition is freed with ArcCS_FolderFree; a
 * criterion's choice array is one allocation that holds its texts behind
 * the pointers (the close frees the array); each segment is a segment
 * record owning its ArcSegment. Every order number and count read is
 * checked against the criteria and the definition it indexes.
 */
#include "com/sr/qelcsvsri.h"
#include "cs/rec/qelcsfree.h"
#include "cs/rec/qelxdrcs.h"
#include "sec/qelseckey.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

namespace
{

using namespace qelcsv;

const char kTag[] = "QFLD";
const char kKind[] = "fld";

constexpr size_t   kServerNameSize = sizeof(((ArcServer *)nullptr)->name);
constexpr uint32_t kMaxChoices = 65535;  /* choices of one criterion */
constexpr uint32_t kMaxSegments = 65535; /* segments of one criterion */
constexpr size_t   kCritMin = 13;        /* the least bytes of one criterion's settings */
constexpr size_t   kSegmentMin = 1;      /* a missing segment: its presence byte */

CommonServerInternalServer *GetServer(CsvServer *pCsvServer)
{
    return CsLiveServer(pCsvServer);
}

const char *fl_Name(const CommonServerInternalFolder *f)
{
    return f->Name[0] != '\0' || f->pArcFolderOrig == nullptr ? f->Name : f->pArcFolderOrig->name;
}

void fl_PutMigr(CsImageWriter *w, const ArcMigrServer *m)
{
    CsImgPutFixed(w, m != nullptr ? m->srvr.name : "", kServerNameSize);
}

int fl_GetMigr(CsImageReader *r, CommonServerInternalServer *pS, ArcMigrServer **pm)
{
    char name[kServerNameSize];
    if (!CsImgGetFixed(r, name, sizeof name))
        return 0;
    *pm = CsImgMigrServer(pS, name);
    return 1;
}

void fl_PutOrder(CsImageWriter *w, CsvNum num, const CsvNum *order)
{
    CsImgPutU32(w, static_cast<uint32_t>(num));
    for (CsvNum k = 0; k < num; ++k)
        CsImgPutU32(w, static_cast<uint32_t>(order[k]));
}

/* An order of at most crit entries, each a criterion number. */
int fl_GetOrder(CsImageReader *r, CsvNum crit, CsvNum *num, CsvNum *order)
{
    uint32_t n = 0;
    if (!CsImgGetCount(r, &n, static_cast<uint32_t>(crit), 4))
        return 0;
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t v = 0;
        if (!CsImgGetU32(r, &v))
            return 0;
        if (v >= static_cast<uint32_t>(crit))
            return r->bad = 1, 0;
        order[k] = static_cast<CsvNum>(v);
    }
    *num = static_cast<CsvNum>(n);
    return 1;
}

/* The choices of a criterion as one block: the pointers, then the texts. */
int fl_GetChoices(CsImageReader *r, CsvCrit *c)
{
    uint32_t n = 0;
    if (!CsImgGetCount(r, &n, kMaxChoices, 4))
        return 0;
    if (n == 0)
        return 1;
    std::vector<char *> texts(n, nullptr);
    size_t              bytes = 0;
    bool                ok = true;
    for (uint32_t k = 0; ok && k < n; ++k) {
        ok = CsImgGetText(r, &texts[k], CS_IMAGE_MAX_TEXT) != 0;
        if (ok)
            bytes += (texts[k] != nullptr ? strlen(texts[k]) : 0) + 1;
        ok = ok && bytes <= CS_IMAGE_MAX;
    }
    char **block = nullptr;
    if (ok) {
        block = static_cast<char **>(malloc(n * sizeof(char *) + bytes));
        ok = block != nullptr;
    }
    if (ok) {
        char *at = reinterpret_cast<char *>(block + n);
        for (uint32_t k = 0; k < n; ++k) {
            size_t len = texts[k] != nullptr ? strlen(texts[k]) : 0;
            if (len != 0)
                memcpy(at, texts[k], len);
            at[len] = '\0';
            block[k] = at;
            at += len + 1;
        }
        c->ppChoices = block;
        c->NumChoices = static_cast<CsvNum>(n);
    }
    for (char *t : texts)
        free(t);
    if (!ok)
        r->bad = 1;
    return ok ? 1 : 0;
}

int fl_GetSegments(CsImageReader *r, CsvCrit *c)
{
    uint32_t n = 0;
    if (!CsImgGetCount(r, &n, kMaxSegments, kSegmentMin))
        return 0;
    if (n == 0)
        return 1;
    c->pSegments = static_cast<CsvSegment *>(calloc(n, sizeof(CsvSegment)));
    if (c->pSegments == nullptr)
        return r->bad = 1, 0;
    c->NumSegments = static_cast<CsvNum>(n);
    for (uint32_t k = 0; k < n; ++k) {
        int present = 0;
        if (!CsImgGetPresent(r, &present))
            return 0;
        if (!present)
            continue;
        CommonServerInternalSegment *s = static_cast<CommonServerInternalSegment *>(
            calloc(1, sizeof(CommonServerInternalSegment)));
        if (s == nullptr)
            return r->bad = 1, 0;
        c->pSegments[k].Reserved = s;
        s->pArcSegment = static_cast<ArcSegment *>(calloc(1, sizeof(ArcSegment)));
        if (s->pArcSegment == nullptr)
            return r->bad = 1, 0;
        if (!CsImgGetU8(r, &s->StartDateQualifier) || !CsImgGetArcSegment(r, s->pArcSegment))
            return 0;
    }
    return 1;
}

/* The session's folder record of an open CsvFolder, looked up in its own
 * list (a stale or foreign pointer is never followed). */
CommonServerInternalFolder *fl_RecordOf(CommonServerInternalServer *pS, const CsvFolder *cf)
{
    if (cf == nullptr)
        return nullptr;
    for (CommonServerInternalFolder *f = pS->pFolderFirst; f != nullptr; f = f->pNext)
        if (f->pCsvFolder == cf)
            return f->pArcFolder != nullptr ? f : nullptr;
    return nullptr;
}

void fl_ListFree(CommonServerInternalServer *pS)
{
    CsvDestroyFoldersList(&pS->UserServer);
}

} // namespace

void CsImgWriteFolder(CsImageWriter *w, const CommonServerInternalFolder *f)
{
    const CsvFolder *cf = f->pCsvFolder;
    const ArcFolder *d = f->pArcFolder;
    CsImgPutHead(w, kTag);
    CsImgPutFixed(w, fl_Name(f), sizeof f->Name);
    CsvNum crit = cf->NumCrit < 0 ? 0 : cf->NumCrit > CSV_MAX_CRIT ? CSV_MAX_CRIT : cf->NumCrit;
    CsImgPutU32(w, static_cast<uint32_t>(crit));
    for (CsvNum i = 0; i < crit; ++i)
        CsImgPutCsvCrit(w, &cf->Crit[i]);
    fl_PutOrder(w, cf->NumQueryCrit, cf->QueryOrder);
    fl_PutOrder(w, cf->NumDisplayCrit, cf->DisplayOrder);
    CsImgPutU32(w, static_cast<uint32_t>(cf->NumSortCrit));
    for (CsvNum k = 0; k < cf->NumSortCrit; ++k) {
        CsImgPutU32(w, static_cast<uint32_t>(cf->SortOrder[k].CritNum));
        CsImgPutU8(w, cf->SortOrder[k].Ascending);
    }

    CsImgPutXdr(w, ArcXDR_ArcFolder, d);
    fl_PutMigr(w, d->migr_srvr);
    CsImgPutU32(w, d->appl_grps != nullptr ? d->appl_grp_num : 0);
    for (int g = 0; d->appl_grps != nullptr && g < d->appl_grp_num; ++g)
        fl_PutMigr(w, d->appl_grps[g].migr_srvr);

    for (CsvNum i = 0; i < crit; ++i) {
        const CsvCrit &c = cf->Crit[i];
        CsvNum         nc = c.ppChoices != nullptr ? c.NumChoices : 0;
        CsImgPutU32(w, static_cast<uint32_t>(nc));
        for (CsvNum k = 0; k < nc; ++k)
            CsImgPutText(w, c.ppChoices[k] != nullptr ? c.ppChoices[k] : "");
        CsvNum ns = c.pSegments != nullptr ? c.NumSegments : 0;
        CsImgPutU32(w, static_cast<uint32_t>(ns));
        for (CsvNum k = 0; k < ns; ++k) {
            const CommonServerInternalSegment *s =
                static_cast<const CommonServerInternalSegment *>(c.pSegments[k].Reserved);
            bool present = s != nullptr && s->pArcSegment != nullptr;
            CsImgPutU8(w, present);
            if (present) {
                CsImgPutU8(w, s->StartDateQualifier);
                CsImgPutArcSegment(w, s->pArcSegment);
            }
        }
    }
}

void CsImgFreeFolderBuild(ArcFolder *d, CsvFolder *cf)
{
    if (cf != nullptr) {
        for (CsvCrit &c : cf->Crit) {
            free(c.ppChoices);
            for (CsvNum k = 0; c.pSegments != nullptr && k < c.NumSegments; ++k) {
                CommonServerInternalSegment *s =
                    static_cast<CommonServerInternalSegment *>(c.pSegments[k].Reserved);
                if (s != nullptr) {
                    ArcCS_SegmentFree(s->pArcSegment);
                    free(s);
                }
            }
            free(c.pSegments);
        }
        free(cf);
    }
    ArcCS_FolderFree(d);
}

int CsImgReadFolder(const unsigned char *p, size_t len, CommonServerInternalServer *pS, char *pName,
                    ArcFolder **ppArcFolder, CsvFolder **ppCsvFolder)
{
    *ppArcFolder = nullptr;
    *ppCsvFolder = nullptr;
    CsImageReader r = {p, len, 0};
    if (!CsImgGetHead(&r, kTag) || !CsImgGetFixed(&r, pName, CSV_FOLDER_LIST_NAME_SIZE))
        return 0;
    CsvFolder *cf = static_cast<CsvFolder *>(calloc(1, sizeof(CsvFolder)));
    ArcFolder *d = static_cast<ArcFolder *>(calloc(1, sizeof(ArcFolder)));
    bool       ok = cf != nullptr && d != nullptr;

    uint32_t crit = 0;
    ok = ok && CsImgGetCount(&r, &crit, CSV_MAX_CRIT, kCritMin);
    if (ok)
        cf->NumCrit = static_cast<CsvNum>(crit);
    for (uint32_t i = 0; ok && i < crit; ++i)
        ok = CsImgGetCsvCrit(&r, &cf->Crit[i]) != 0;
    ok = ok && fl_GetOrder(&r, cf->NumCrit, &cf->NumQueryCrit, cf->QueryOrder) &&
         fl_GetOrder(&r, cf->NumCrit, &cf->NumDisplayCrit, cf->DisplayOrder);
    uint32_t sorts = 0;
    ok = ok && CsImgGetCount(&r, &sorts, crit, 5);
    for (uint32_t k = 0; ok && k < sorts; ++k) {
        uint32_t v = 0;
        ok = CsImgGetU32(&r, &v) && CsImgGetU8(&r, &cf->SortOrder[k].Ascending) && v < crit;
        cf->SortOrder[k].CritNum = static_cast<CsvNum>(v);
    }
    if (ok)
        cf->NumSortCrit = static_cast<CsvNum>(sorts);

    /* The definition: the criteria index its fields, the field maps its
     * groups (the codec gives every group a map of flds_num entries). */
    ok = ok && CsImgGetXdr(&r, ArcXDR_ArcFolder, d) && crit <= d->flds_num &&
         (d->flds_num == 0 || d->flds != nullptr) &&
         (d->appl_grp_num == 0 || (d->appl_grps != nullptr && d->appl_flds != nullptr));
    ok = ok && fl_GetMigr(&r, pS, &d->migr_srvr);
    uint32_t groups = 0;
    ok = ok && CsImgGetCount(&r, &groups, ARCXDR_MAX_ARRAY, 4) && groups == d->appl_grp_num;
    for (uint32_t g = 0; ok && g < groups; ++g)
        ok = fl_GetMigr(&r, pS, &d->appl_grps[g].migr_srvr) != 0;

    for (uint32_t i = 0; ok && i < crit; ++i)
        ok = fl_GetChoices(&r, &cf->Crit[i]) && fl_GetSegments(&r, &cf->Crit[i]);
    if (!ok || r.bad || r.left != 0) {
        CsImgFreeFolderBuild(d, cf);
        return 0;
    }
    *ppArcFolder = d;
    *ppCsvFolder = cf;
    return 1;
}

size_t CsvFolderCalculateSaveLength(CsvServer *pCsvServer, CsvFolder *pCsvFolder)
{
    CommonServerInternalServer *pS = GetServer(pCsvServer);
    CommonServerInternalFolder *f = pS != nullptr ? fl_RecordOf(pS, pCsvFolder) : nullptr;
    if (f == nullptr)
        return 0;
    CsImageWriter count = {nullptr, 0, 0};
    CsImgWriteFolder(&count, f);
    return count.len > CS_IMAGE_MAX ? 0 : count.len + ARCKEY_SEAL_OVERHEAD;
}

CsvImageRC CsvSaveFolder(CsvServer *pCsvServer, CsvFolder *pCsvFolder, const ArcKey *pKey,
                         const char *pFileName, unsigned char *pBuffer, size_t Size,
                         size_t *pLength)
{
    return CsImgSaveSession(
        pCsvServer, pCsvFolder,
        [](CommonServerInternalServer *pS, void *pOf) -> const void * {
            return fl_RecordOf(pS, static_cast<const CsvFolder *>(pOf));
        },
        [](CsImageWriter *w, const CommonServerInternalServer *, const void *rec) {
            CsImgWriteFolder(w, static_cast<const CommonServerInternalFolder *>(rec));
        },
        pKey, kKind, pFileName, pBuffer, Size, pLength);
}

namespace
{
/* What a folder restore reads: the list name and the built folder. */
struct FlRead {
    char       name[CSV_FOLDER_LIST_NAME_SIZE];
    ArcFolder *d;
    CsvFolder *cf;
};
} // namespace

CsvImageRC CsvRestoreFolder(CsvServer *pCsvServer, const ArcKey *pKey, const char *pFileName,
                            const unsigned char *pImage, size_t Length, CsvFolder **ppCsvFolder)
{
    if (ppCsvFolder == nullptr)
        return CSV_IMAGE_BAD_ARGS;
    *ppCsvFolder = nullptr;
    CommonServerInternalServer *pS = nullptr;
    FlRead                      got = {{0}, nullptr, nullptr};

    CsvImageRC rc = CsImgRestoreSession(
        pCsvServer, &pS, nullptr,
        [](const unsigned char *p, size_t len, CommonServerInternalServer *pS, void *ctx) {
            FlRead *g = static_cast<FlRead *>(ctx);
            return CsImgReadFolder(p, len, pS, g->name, &g->d, &g->cf);
        },
        &got, pKey, kKind, pFileName, pImage, Length);
    if (rc != CSV_IMAGE_OKAY)
        return rc;
    const char *name = got.name;
    ArcFolder  *d = got.d;
    CsvFolder  *cf = got.cf;

    CommonServerInternalFolder *f = pS->pFolderFirst;
    while (f != nullptr && strcmp(fl_Name(f), name) != 0)
        f = f->pNext;
    if (f == nullptr || (f->pArcFolderOrig != nullptr && f->pArcFolderOrig->fid != d->fid)) {
        /* Not in the restored list (or another folder of that name now):
         * the caller opens the folder again. */
        CsImgFreeFolderBuild(d, cf);
        return CSV_IMAGE_NOT_LISTED;
    }
    CsSetSessionListFree(CS_LIST_FOLDERS, fl_ListFree);
    /* The image's folder replaces what the record held, and becomes the
     * session's only open folder. */
    if (f->pCsvFolder != nullptr)
        CsvCloseFolder(pCsvServer, f->pCsvFolder, 1);
    else if (f->pArcFolder != nullptr && f->pArcFolder != f->pArcFolderOrig)
        ArcCS_FolderFree(f->pArcFolder);
    f->pArcFolder = nullptr;
    CsvCloseAllOpenFolders(pCsvServer, 0);

    f->pArcFolder = d;
    f->pCsvFolder = cf;
    cf->Reserved = f;
    cf->pUserData = nullptr;
    f->ExitHandle = 0;
    f->ResetApplGrpInfo = 0;
    if (CsAllocateHitInfo(pS, f) == nullptr || AddToOpenFolders(pS, f) != 0) {
        CsvCloseFolder(pCsvServer, cf, 1);
        return CSV_IMAGE_MEMORY;
    }
    *ppCsvFolder = cf;
    return CSV_IMAGE_OKAY;
}
