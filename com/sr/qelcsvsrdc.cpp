/*
 * qelcsvsrdc.cpp - the document image (".idoc"): a retrieved document
 * written between two requests and rebuilt in the next one over a hit of
 * the restored folder, so that its segments, notes and views are served
 * without opening it again.
 *
 * Layout below the seal, in this order: the head ("QDOC", version); the
 * CsvDoc's settings and logical view; its line-data fields (count, then
 * each); the line-data viewer's fixed-view text; the document's group index
 * in the folder; the segment table name of its ArcDoc; the document handle
 * and the resource handle with the name of the resource handle's migration
 * server; PageInfoNum, CurrentAttributeIndex, CurrentValueNum,
 * ConvertToLinedata, AttributesHaveBeenXlated; the position of the
 * document's user view, the session's user views (group and application
 * ids, NewBuffer); the note record (presence; NotesRetrieved, count; per
 * note its settings, its annotation through the annotation's wire codec and
 * Added); the session's storage sets (count; per set its record through the
 * wire codec with every node's logon and password written empty, and the
 * name of its migration server); the large-object part (presence; the
 * descriptor's length and the descriptor as ArcCS_DocPutLargeObject writes
 * it).
 *
 * The restore takes the document's group, application and index values
 * from the hit it is given, whose document handle must be the image's. The
 * storage sets of the image are read and checked but not taken into the
 * session: its storage-set cache reads a set anew (ArcCS_StorageSetGetInfo)
 * the first time a retrieval needs it, so no node account ever comes from
 * an image. Ownership of everything built matches a document open, so
 * CsvCloseDoc frees it.
 */
#include "com/sr/qelcsvsri.h"
#include "cs/api/qelcssto.h"
#include "cs/rec/qelcsfree.h"
#include "cs/rec/qelcslob.h"
#include "cs/rec/qelxdrcs.h"
#include "sec/qelseckey.h"

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace
{

using namespace qelcsv;

const char kTag[] = "QDOC";
const char kKind[] = "idoc";

constexpr size_t   kServerNameSize = sizeof(((ArcServer *)nullptr)->name);
constexpr uint32_t kMaxLDFields = 65535;
constexpr uint32_t kMaxUserViews = 65535;
constexpr uint32_t kMaxNotes = 100000;
constexpr uint32_t kMaxStorageSets = 10000;
constexpr size_t   kNoteMin = 20; /* the least bytes of one note in the image */

const char *dc_GroupName(CommonServerInternalServer *pS, ArcId id)
{
    if (pS == nullptr || id == 0)
        return nullptr;
    for (ArcGroupList *g = pS->Server.grp_list; g != nullptr; g = g->next)
        if (g->group != nullptr && g->group->gid == id)
            return g->group->name;
    return nullptr;
}

int dc_Collect(void *pri, char *buf, size_t len)
{
    static_cast<std::string *>(pri)->append(buf, len);
    return 1;
}

void dc_FreeNotes(CommonServerInternalNoteInfo *info)
{
    if (info == nullptr)
        return;
    while (info->pNoteFirst != nullptr) {
        CommonServerInternalNote *n = info->pNoteFirst;
        info->pNoteFirst = n->pNext;
        ArcCS_AnnFree(n->pArcAnn);
        free(n);
    }
    free(info);
}

} // namespace

/* ---- the large-object part ------------------------------------------------------------------ */

void CsvSaveLargeObject(CsImageWriter *w, ArcIconvStartupHandle *pHandle, const ArcLargeObject *lo)
{
    std::string bytes;
    bool        ok = lo != nullptr &&
              ArcCS_DocPutLargeObject(pHandle, lo, &bytes, dc_Collect) == ARCCS_OKAY &&
              bytes.size() <= CS_IMAGE_MAX;
    CsImgPutU8(w, lo != nullptr);
    if (lo == nullptr)
        return;
    /* A descriptor that cannot be written makes an image the reader refuses. */
    CsImgPutU32(w, ok ? static_cast<uint32_t>(bytes.size()) : UINT32_MAX);
    if (ok)
        CsImgPutBytes(w, bytes.data(), bytes.size());
}

int CsvRestoreLargeObject(CsImageReader *r, ArcIconvStartupHandle *pHandle, ArcLargeObject **plo)
{
    *plo = nullptr;
    int      present = 0;
    uint32_t n = 0;
    if (!CsImgGetPresent(r, &present))
        return 0;
    if (!present)
        return 1;
    /* The length is checked against the bytes left before a byte is parsed. */
    if (!CsImgGetU32(r, &n))
        return 0;
    if (n == 0 || n > r->left)
        return r->bad = 1, 0;
    ArcLargeObject *lo = nullptr;
    ArcCS rc = ArcCS_DocGetLargeObject(pHandle, reinterpret_cast<const char *>(r->p), n, 1, &lo);
    r->p += n;
    r->left -= n;
    if (rc != ARCCS_OKAY || lo == nullptr || lo->misc != nullptr) {
        ArcCS_LargeObjectFree(lo, 1);
        return r->bad = 1, 0;
    }
    *plo = lo;
    return 1;
}

/* ---- writer --------------------------------------------------------------------------------- */

void CsImgWriteDoc(CsImageWriter *w, const CommonServerInternalServer *pS,
                   const CommonServerInternalDoc *d, ArcIconvStartupHandle *pHandle)
{
    const CsvDoc *u = &d->UserDoc;
    CsImgPutHead(w, kTag);
    CsImgPutCsvDoc(w, u);
    uint32_t nld =
        u->pLDFields != nullptr && u->NumLDFields > 0 ? static_cast<uint32_t>(u->NumLDFields) : 0;
    CsImgPutU32(w, nld);
    for (uint32_t k = 0; k < nld; ++k)
        CsImgPutCsvLDField(w, &u->pLDFields[k]);
    CsImgPutText(w, u->pFixedViewBufferForAscii);
    CsImgPutU32(w, static_cast<uint32_t>(d->Ag));
    CsImgPutFixed(w, d->ADoc.table_name, sizeof d->ADoc.table_name);
    CsImgPutArcDocHandle(w, &d->DocHandle);
    CsImgPutArcResHandle(w, &d->ResHandle);
    const ArcMigrServer *rm = u->RequiresResGrp ? d->ResHandle.migr_srvr : nullptr;
    CsImgPutFixed(w, rm != nullptr ? rm->srvr.name : "", kServerNameSize);
    CsImgPutU64(w, d->PageInfoNum);
    CsImgPutU8(w, d->CurrentAttributeIndex);
    CsImgPutU32(w, static_cast<uint32_t>(d->CurrentValueNum));
    CsImgPutU8(w, d->ConvertToLinedata);
    CsImgPutU8(w, d->AttributesHaveBeenXlated);

    uint32_t views = 0, pos = 0;
    bool     found = false;
    for (const CommonServerInternalUserView *v = pS->pUserViewFirst; v != nullptr; v = v->pNext) {
        if (v == d->pUserView)
            found = true;
        else if (!found)
            ++pos;
        ++views;
    }
    CsImgPutU32(w, found ? pos : views);
    CsImgPutU32(w, views);
    for (const CommonServerInternalUserView *v = pS->pUserViewFirst; v != nullptr; v = v->pNext) {
        CsImgPutU32(w, static_cast<uint32_t>(v->agid));
        CsImgPutU32(w, static_cast<uint32_t>(v->aid));
        CsImgPutU8(w, v->NewBuffer);
    }

    const CommonServerInternalNoteInfo *info = d->pNoteInfo;
    CsImgPutU8(w, info != nullptr);
    if (info != nullptr) {
        uint32_t n = 0;
        for (const CommonServerInternalNote *x = info->pNoteFirst; x != nullptr; x = x->pNext)
            if (x->pArcAnn != nullptr)
                ++n;
        CsImgPutU8(w, info->NotesRetrieved);
        CsImgPutU32(w, n);
        for (const CommonServerInternalNote *x = info->pNoteFirst; x != nullptr; x = x->pNext) {
            if (x->pArcAnn == nullptr)
                continue;
            CsImgPutCsvNote(w, &x->UserNote);
            CsImgPutXdr(w, ArcXDR_ArcAnn, x->pArcAnn);
            CsImgPutU8(w, x->Added);
        }
    }

    uint32_t sets = 0;
    for (const CommonServerInternalStorageSet *e = pS->pStorageSetFirst; e != nullptr; e = e->pNext)
        ++sets;
    CsImgPutU32(w, sets);
    for (const CommonServerInternalStorageSet *e = pS->pStorageSetFirst; e != nullptr;
         e = e->pNext) {
        const ArcStorageSet *set = e->pArcStorageSet;
        CsImgPutU8(w, set != nullptr);
        if (set == nullptr)
            continue;
        /* A copy of the set whose nodes carry no account. */
        ArcStorageSet               copy = *set;
        std::vector<ArcStorageNode> nodes;
        if (set->nodes != nullptr && set->node_num > 0) {
            nodes.assign(set->nodes, set->nodes + set->node_num);
            for (ArcStorageNode &n : nodes) {
                memset(n.logon, 0, sizeof n.logon);
                memset(n.passwd, 0, sizeof n.passwd);
                n.srvr = nullptr;
            }
            copy.nodes = nodes.data();
        }
        CsImgPutXdr(w, ArcXDR_ArcStorageSet, &copy);
        CsImgPutFixed(w, set->migr_srvr != nullptr ? set->migr_srvr->srvr.name : "",
                      kServerNameSize);
    }

    CsvSaveLargeObject(w, pHandle, d->pArcLargeObject);
}

/* ---- reader --------------------------------------------------------------------------------- */

void CsImgFreeDocImage(CsImgDocImage *img)
{
    CommonServerInternalDoc *d = img->pDoc;
    if (d != nullptr) {
        free(d->UserDoc.pLDFields);
        free(d->UserDoc.pFixedViewBufferForAscii);
        free(d->DocHandle.extra_info);
        ArcCS_LargeObjectFree(d->pArcLargeObject, 1);
        dc_FreeNotes(d->pNoteInfo);
        free(d);
    }
    free(img->pViews);
    memset(img, 0, sizeof *img);
}

int CsImgReadDoc(const unsigned char *p, size_t len, CommonServerInternalServer *pS,
                 ArcIconvStartupHandle *pHandle, CsImgDocImage *img)
{
    memset(img, 0, sizeof *img);
    CsImageReader r = {p, len, 0};
    if (!CsImgGetHead(&r, kTag))
        return 0;
    CommonServerInternalDoc *d =
        static_cast<CommonServerInternalDoc *>(calloc(1, sizeof(CommonServerInternalDoc)));
    img->pDoc = d;
    bool    ok = d != nullptr && CsImgGetCsvDoc(&r, &d->UserDoc);
    CsvDoc *u = d != nullptr ? &d->UserDoc : nullptr;

    uint32_t nld = 0;
    ok = ok && CsImgGetCount(&r, &nld, kMaxLDFields, 20);
    if (ok && nld > 0) {
        u->pLDFields = static_cast<CsvLDField *>(calloc(nld, sizeof(CsvLDField)));
        ok = u->pLDFields != nullptr;
        for (uint32_t k = 0; ok && k < nld; ++k)
            ok = CsImgGetCsvLDField(&r, &u->pLDFields[k]) != 0;
    }
    if (ok)
        u->NumLDFields = static_cast<CsvNum>(nld);
    ok = ok && CsImgGetText(&r, &u->pFixedViewBufferForAscii, CS_IMAGE_MAX_TEXT);
    uint32_t ag = 0;
    ok = ok && CsImgGetU32(&r, &ag) &&
         CsImgGetFixed(&r, d->ADoc.table_name, sizeof d->ADoc.table_name) &&
         CsImgGetArcDocHandle(&r, &d->DocHandle) && CsImgGetArcResHandle(&r, &d->ResHandle);
    if (ok)
        d->Ag = static_cast<int32_t>(ag);
    ok = ok && CsImgGetFixed(&r, img->ResMigr, sizeof img->ResMigr);
    uint64_t pin = 0;
    uint32_t cvn = 0;
    ok = ok && CsImgGetU64(&r, &pin) && CsImgGetU8(&r, &d->CurrentAttributeIndex) &&
         CsImgGetU32(&r, &cvn) && CsImgGetU8(&r, &d->ConvertToLinedata) &&
         CsImgGetU8(&r, &d->AttributesHaveBeenXlated);
    if (ok) {
        d->PageInfoNum = static_cast<unsigned long>(pin);
        d->CurrentValueNum = static_cast<int>(static_cast<int32_t>(cvn));
    }

    uint32_t pos = 0, views = 0;
    ok = ok && CsImgGetU32(&r, &pos) && CsImgGetCount(&r, &views, kMaxUserViews, 9) && pos <= views;
    if (ok && views > 0) {
        img->pViews = static_cast<CsImgUserView *>(calloc(views, sizeof(CsImgUserView)));
        ok = img->pViews != nullptr;
        for (uint32_t k = 0; ok && k < views; ++k) {
            uint32_t agid = 0, aid = 0;
            ok = CsImgGetU32(&r, &agid) && CsImgGetU32(&r, &aid) &&
                 CsImgGetU8(&r, &img->pViews[k].NewBuffer);
            img->pViews[k].agid = static_cast<ArcAgid>(agid);
            img->pViews[k].aid = static_cast<ArcAid>(aid);
        }
    }
    if (ok) {
        img->NumViews = views;
        img->ViewPos = pos;
    }

    int present = 0;
    ok = ok && CsImgGetPresent(&r, &present);
    if (ok && present) {
        CommonServerInternalNoteInfo *info = static_cast<CommonServerInternalNoteInfo *>(
            calloc(1, sizeof(CommonServerInternalNoteInfo)));
        d->pNoteInfo = info;
        uint32_t n = 0;
        ok = info != nullptr && CsImgGetU8(&r, &info->NotesRetrieved) &&
             CsImgGetCount(&r, &n, kMaxNotes, kNoteMin);
        for (uint32_t k = 0; ok && k < n; ++k) {
            CommonServerInternalNote *x = static_cast<CommonServerInternalNote *>(
                calloc(1, sizeof(CommonServerInternalNote)));
            if (x == nullptr) {
                ok = false;
                break;
            }
            x->pPrev = info->pNoteLast;
            if (info->pNoteLast != nullptr)
                info->pNoteLast->pNext = x;
            else
                info->pNoteFirst = x;
            info->pNoteLast = x;
            x->pArcAnn = static_cast<ArcAnn *>(calloc(1, sizeof(ArcAnn)));
            ok = x->pArcAnn != nullptr && CsImgGetCsvNote(&r, &x->UserNote) &&
                 CsImgGetXdr(&r, ArcXDR_ArcAnn, x->pArcAnn) && CsImgGetU8(&r, &x->Added);
            if (ok && x->pArcAnn->text_buf == nullptr)
                ok = (x->pArcAnn->text_buf = static_cast<char *>(calloc(1, 1))) != nullptr;
            if (!ok)
                break;
            /* The note's texts are those of its annotation, as at retrieval. */
            CsvNote *note = &x->UserNote;
            note->pText = x->pArcAnn->text_buf;
            note->pData = x->pArcAnn->image_buf;
            note->DataLen = static_cast<long>(x->pArcAnn->image_buf_size);
            note->pGroupName = const_cast<char *>(dc_GroupName(pS, x->pArcAnn->id));
            note->pUserData = nullptr;
            note->Reserved = x;
            x->Added = x->Added != 0;
            ++info->NumNotes;
        }
    }

    uint32_t sets = 0;
    ok = ok && CsImgGetCount(&r, &sets, kMaxStorageSets, 1);
    for (uint32_t k = 0; ok && k < sets; ++k) {
        ok = CsImgGetPresent(&r, &present) != 0;
        if (!ok || !present)
            continue;
        ArcStorageSet set;
        memset(&set, 0, sizeof set);
        char name[kServerNameSize];
        ok = CsImgGetXdr(&r, ArcXDR_ArcStorageSet, &set) && CsImgGetFixed(&r, name, sizeof name);
        ArcXDR_Free(ArcXDR_ArcStorageSet, &set);
    }

    ok = ok && CsvRestoreLargeObject(&r, pHandle, &d->pArcLargeObject);
    if (!ok || r.bad || r.left != 0) {
        CsImgFreeDocImage(img);
        return 0;
    }
    return 1;
}

/* ---- the calls --------------------------------------------------------------------------------
 */

namespace
{

/* A document restore: the caller's folder and hit, the records found for
 * them, and the image read. */
struct DcRestore {
    CsvFolder                  *pCsvFolder;
    CsvHit                     *pCsvHit;
    CommonServerInternalFolder *f;
    CommonServerInternalHit    *h;
    CsImgDocImage               img;
};

/* The session's open document of a CsvDoc, looked up in its own list. */
CommonServerInternalDoc *dc_RecordOf(CommonServerInternalServer *pS, const CsvDoc *u)
{
    for (CommonServerInternalDoc *d = pS->pDocFirst; d != nullptr; d = d->pNext)
        if (u != nullptr && &d->UserDoc == u)
            return d;
    return nullptr;
}

/* The hit of the session's list on the folder, or null. */
CommonServerInternalHit *dc_HitOf(CommonServerInternalServer *pS, CommonServerInternalFolder *f,
                                  const CsvHit *pCsvHit)
{
    for (CommonServerInternalHit *h = CsGetFirstHit(pS, f); h != nullptr; h = h->pNext)
        if (pCsvHit != nullptr && &h->UserHit == pCsvHit)
            return h;
    return nullptr;
}

/* The restore's folder (an open one of the session) and its hit, which
 * must hold a document handle, its group and application. */
int dc_FindHit(CommonServerInternalServer *pS, void *ctx)
{
    DcRestore *rs = static_cast<DcRestore *>(ctx);
    for (CommonServerInternalFolder *x = pS->pFolderFirst; x != nullptr; x = x->pNext)
        if (rs->pCsvFolder != nullptr && x->pCsvFolder == rs->pCsvFolder &&
            x->pArcFolder != nullptr)
            rs->f = x;
    CommonServerInternalHit *h = rs->f != nullptr ? dc_HitOf(pS, rs->f, rs->pCsvHit) : nullptr;
    rs->h = h;
    return h != nullptr && h->pADoc != nullptr && h->pADoc->handle != nullptr &&
           h->pApplGroup != nullptr && h->pAppl != nullptr;
}

bool dc_SameHandle(const ArcDocHandle *a, const ArcDocHandle *b)
{
    return strncmp(a->name, b->name, sizeof a->name) == 0 && a->off == b->off && a->len == b->len &&
           a->rid == b->rid;
}

/* Own copies of the hit's index values (texts for fields of type 'S'). */
bool dc_CopyValues(CommonServerInternalDoc *d, const ArcDoc *src)
{
    char table[sizeof d->ADoc.table_name];
    memcpy(table, d->ADoc.table_name, sizeof table);
    d->ADoc = *src;
    memcpy(d->ADoc.table_name, src->table_name, sizeof table);
    d->ADoc.alloc_type = 0;
    d->ADoc.flds = nullptr;
    d->ADoc.handle = &d->DocHandle;
    int n = d->pApplGroup->flds_num;
    if (n <= 0 || src->flds == nullptr)
        return true;
    d->ADoc.flds = static_cast<ArcField *>(calloc(static_cast<size_t>(n), sizeof(ArcField)));
    if (d->ADoc.flds == nullptr)
        return false;
    for (int k = 0; k < n; ++k) {
        if (d->pApplGroup->flds[k].type != 'S') {
            d->ADoc.flds[k] = src->flds[k];
        } else if (src->flds[k].str != nullptr &&
                   (d->ADoc.flds[k].str = strdup(src->flds[k].str)) == nullptr) {
            for (int j = 0; j < k; ++j)
                if (d->pApplGroup->flds[j].type == 'S')
                    free(d->ADoc.flds[j].str);
            free(d->ADoc.flds);
            d->ADoc.flds = nullptr;
            return false;
        }
    }
    return true;
}

/* The application of the folder's groups with those ids, or null. */
ArcAppl *dc_Appl(CommonServerInternalFolder *f, ArcAgid agid, ArcAid aid)
{
    ArcFolder *def = f->pArcFolder;
    for (int g = 0; def != nullptr && def->appl_grps != nullptr && g < def->appl_grp_num; ++g) {
        ArcApplGroup &ag = def->appl_grps[g];
        if (ag.agid != agid)
            continue;
        for (int a = 0; ag.appls != nullptr && a < ag.appl_num; ++a)
            if (ag.appls[a].aid == aid)
                return &ag.appls[a];
    }
    return nullptr;
}

/* The session's user views as the image lists them, each pointing at its
 * application's view text in the restored folder (a view whose application
 * the folder does not hold is dropped); *ppDocView gets the one at the
 * document's position. False without memory. */
bool dc_Views(CommonServerInternalServer *pS, CommonServerInternalFolder *f,
              const CsImgDocImage *img, CommonServerInternalUserView **ppDocView)
{
    *ppDocView = nullptr;
    CsFreeUserViews(pS);
    for (uint32_t k = 0; k < img->NumViews; ++k) {
        ArcAppl *a = dc_Appl(f, img->pViews[k].agid, img->pViews[k].aid);
        if (a == nullptr)
            continue;
        CommonServerInternalUserView *v = static_cast<CommonServerInternalUserView *>(
            calloc(1, sizeof(CommonServerInternalUserView)));
        if (v == nullptr)
            return false;
        v->pAppl = a;
        v->agid = img->pViews[k].agid;
        v->aid = img->pViews[k].aid;
        if (a->id_info.view == nullptr) {
            if ((a->id_info.view = static_cast<char *>(calloc(1, 1))) == nullptr) {
                free(v);
                return false;
            }
            v->NewBuffer = 1;
        } else {
            v->NewBuffer = 0;
        }
        v->pIdInfoView = a->id_info.view;
        v->pPrev = pS->pUserViewLast;
        if (pS->pUserViewLast != nullptr)
            pS->pUserViewLast->pNext = v;
        else
            pS->pUserViewFirst = v;
        pS->pUserViewLast = v;
        pS->NumUserViews++;
        if (k == img->ViewPos)
            *ppDocView = v;
    }
    return true;
}

} // namespace

CsvImageRC CsvSaveDoc(CsvServer *pCsvServer, CsvDoc *pCsvDoc, const ArcKey *pKey,
                      const char *pFileName, unsigned char *pBuffer, size_t Size, size_t *pLength)
{
    return CsImgSaveSession(
        pCsvServer, pCsvDoc,
        [](CommonServerInternalServer *pS, void *pOf) -> const void * {
            CommonServerInternalDoc *d = dc_RecordOf(pS, static_cast<const CsvDoc *>(pOf));
            return d != nullptr && d->ADoc.handle != nullptr ? d : nullptr;
        },
        [](CsImageWriter *w, const CommonServerInternalServer *pS, const void *rec) {
            CsImgWriteDoc(w, pS, static_cast<const CommonServerInternalDoc *>(rec),
                          &pIconvStartupHandle);
        },
        pKey, kKind, pFileName, pBuffer, Size, pLength);
}

CsvImageRC CsvRestoreDoc(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvHit *pCsvHit,
                         const ArcKey *pKey, const char *pFileName, const unsigned char *pImage,
                         size_t Length, CsvDoc **ppCsvDoc)
{
    if (ppCsvDoc == nullptr)
        return CSV_IMAGE_BAD_ARGS;
    *ppCsvDoc = nullptr;
    CommonServerInternalServer *pS = nullptr;
    DcRestore                   rs = {pCsvFolder, pCsvHit, nullptr, nullptr, {}};

    CsvImageRC rc = CsImgRestoreSession(
        pCsvServer, &pS, dc_FindHit,
        [](const unsigned char *p, size_t len, CommonServerInternalServer *pS, void *ctx) {
            return CsImgReadDoc(p, len, pS, &pIconvStartupHandle,
                                &static_cast<DcRestore *>(ctx)->img);
        },
        &rs, pKey, kKind, pFileName, pImage, Length);
    if (rc != CSV_IMAGE_OKAY)
        return rc;
    CommonServerInternalFolder *f = rs.f;
    CommonServerInternalHit    *h = rs.h;
    CsImgDocImage              &img = rs.img;
    CommonServerInternalDoc    *d = img.pDoc;
    /* The image is the document of this hit, or it is not used. */
    if (d->Ag != h->Ag || !dc_SameHandle(&d->DocHandle, h->pADoc->handle)) {
        CsImgFreeDocImage(&img);
        return CSV_IMAGE_REFUSED;
    }

    d->pFolder = f;
    d->pHit = h;
    d->pApplGroup = h->pApplGroup;
    d->pAppl = h->pAppl;
    d->pServer = pS;
    d->UserDoc.Reserved = d;
    d->UserDoc.pUserData = nullptr;
    d->UserDoc.pResGrp = nullptr;
    d->UserDoc.pLogViewClassName = h->pAppl->name;
    d->ResHandle.migr_srvr = CsImgMigrServer(pS, img.ResMigr);
    if (!dc_CopyValues(d, h->pADoc)) {
        CsImgFreeDocImage(&img);
        return CSV_IMAGE_MEMORY;
    }
    if (d->pNoteInfo == nullptr)
        d->pNoteInfo = static_cast<CommonServerInternalNoteInfo *>(
            calloc(1, sizeof(CommonServerInternalNoteInfo)));
    for (CommonServerInternalNote *n = d->pNoteInfo != nullptr ? d->pNoteInfo->pNoteFirst : nullptr;
         n != nullptr; n = n->pNext) {
        n->pDoc = d;
        n->pServer = pS;
    }

    /* It becomes the session's only document, with the image's views. */
    CsvCloseAllDocs(pCsvServer);
    CommonServerInternalUserView *view = nullptr;
    bool                          views = dc_Views(pS, f, &img, &view);
    free(img.pViews);
    img.pViews = nullptr;
    d->pPrev = pS->pDocLast;
    d->pNext = nullptr;
    if (pS->pDocLast != nullptr)
        pS->pDocLast->pNext = d;
    else
        pS->pDocFirst = d;
    pS->pDocLast = d;
    pS->NumDocs++;
    if (!views || d->pNoteInfo == nullptr) {
        CsvCloseDoc(&d->UserDoc);
        return CSV_IMAGE_MEMORY;
    }
    d->pUserView = view;
    if (d->UserDoc.RequiresResGrp && d->DocHandle.rid != 0) {
        CommonServerInternalResGrp *g = CsGetResGrp(pS, h->pApplGroup, d->DocHandle.rid);
        d->UserDoc.pResGrp = g != nullptr ? &g->UserResGrp : nullptr;
    }
    *ppCsvDoc = &d->UserDoc;
    return CSV_IMAGE_OKAY;
}
