/*
 * qelcsvsrfn.cpp - the folder-name image (".fnm"): the session's folder
 * list, so that the next request finds its folders without asking the
 * server again.
 *
 * Layout below the seal: the head ("QFNM", version), the count, then per
 * folder in list order its ArcFolder as listed (without its field,
 * application-group and map pointers, which a list entry does not hold),
 * the list name, and the name of the migration server it comes from (empty
 * for the session's own server).
 */
#include "com/sr/qelcsvsri.h"
#include "cs/rec/qelcsfree.h"

#include <stdlib.h>
#include <string.h>

namespace
{

// Offset and size both come from the member itself, so a row follows the record when a member
// moves or a text buffer is resized. The kind is given by hand and must match the member's width.
#define ROW(T, f, k)                                                                               \
    CsImageRow                                                                                     \
    {                                                                                              \
        k, offsetof(T, f), sizeof(T::f)                                                            \
    }

// The order of these rows is the order of the bytes in the image. Writer and reader both walk this
// table, so adding, dropping or moving a row changes the format, and kFolderMin has to change with
// it.
const CsImageRow kFolder[] = {
    ROW(ArcFolder, fid, CS_IROW_I32),          ROW(ArcFolder, name, CS_IROW_FIXED),
    ROW(ArcFolder, desc, CS_IROW_FIXED),       ROW(ArcFolder, search_type, CS_IROW_I8),
    ROW(ArcFolder, id_info.id, CS_IROW_I32),   ROW(ArcFolder, id_info.id_perms, CS_IROW_I16),
    ROW(ArcFolder, id_info.hits, CS_IROW_I32), ROW(ArcFolder, upd_userid, CS_IROW_FIXED),
    ROW(ArcFolder, upd_date, CS_IROW_I64),
};
// The row engine copies 1, 2, 4 or 8 bytes according to the kind and does not look at the row's
// size for integers. A member of another width would be cut short or overrun into its neighbour,
// so the build stops here instead.
static_assert(sizeof(ArcFid) == 4 && sizeof(ArcId) == 4 && sizeof(ArcFolderIdPerms) == 2 &&
                  sizeof(ArcSearchType) == 1 && sizeof(ArcDateType) == 8,
              "the folder rows' widths");

const char kTag[] = "QFNM";
const char kKind[] = "fnm";

/* The least bytes of one folder in the image: its fixed rows and five
 * empty texts. */
constexpr size_t kFolderMin = 4 + 4 + 4 + 1 + 4 + 2 + 4 + 4 + 8 + 4 + 4;

/* A logoff frees the folder list that a restore built. */
void fn_ListFree(CommonServerInternalServer *pS)
{
    CsvDestroyFoldersList(&pS->UserServer);
}

} // namespace

// An upper figure for one folder's plain bytes, without the head, the folder count or the seal.
// kFolderMin already holds the length words, and each buffer size is added whole although at most
// size - 1 characters of it are written.
long CsvFolderGetSize(void)
{
    return static_cast<long>(kFolderMin + sizeof(((ArcFolder *)nullptr)->name) +
                             sizeof(((ArcFolder *)nullptr)->desc) +
                             sizeof(((ArcFolder *)nullptr)->upd_userid) +
                             CSV_FOLDER_LIST_NAME_SIZE + sizeof(((ArcServer *)nullptr)->name));
}

// Runs twice for each save, first to measure and then to write, so it must give the same bytes
// both times and change nothing in the session.
void CsImgWriteFolderNames(CsImageWriter *w, const CommonServerInternalServer *pS)
{
    CsImgPutHead(w, kTag);
    // The count goes ahead of the folders, so it is taken in a pass of its own. That pass must
    // skip the same entries as the writing loop, or the reader would expect more or fewer folders
    // than follow.
    uint32_t n = 0;
    for (const CommonServerInternalFolder *f = pS->pFolderFirst; f != nullptr; f = f->pNext)
        if (f->pArcFolderOrig != nullptr)
            ++n;
    CsImgPutU32(w, n);
    for (const CommonServerInternalFolder *f = pS->pFolderFirst; f != nullptr; f = f->pNext) {
        const ArcFolder *a = f->pArcFolderOrig;
        if (a == nullptr)
            continue;
        CsImgPutRows(w, a, kFolder, sizeof kFolder / sizeof kFolder[0]);
        CsImgPutFixed(w, f->Name, sizeof f->Name);
        // Only the name is stored, since a pointer means nothing to a later session. The sizeof
        // operand is not evaluated, so it is harmless when migr_srvr is null.
        CsImgPutFixed(w, a->migr_srvr != nullptr ? a->migr_srvr->srvr.name : "",
                      sizeof a->migr_srvr->srvr.name);
    }
}

void CsImgFreeFolderNames(CommonServerInternalFolder *pFirst)
{
    while (pFirst != nullptr) {
        CommonServerInternalFolder *next = pFirst->pNext;
        ArcCS_FolderFree(pFirst->pArcFolderOrig);
        free(pFirst);
        pFirst = next;
    }
}

// An image with no folders also gives a null list, so callers must look at *pOf the result through
// *pOk: null with 1 is an empty list, null with 0 a refused image.
CommonServerInternalFolder *CsImgReadFolderNames(const unsigned char *p, size_t len,
                                                 CommonServerInternalServer *pS, int *pOk)
{
    *pOk = 0;
    CsImageReader r = {p, len, 0};
    uint32_t      n = 0;
    // At 43 bytes for the smallest folder, an image with 100 bytes left can claim at most 2
    // folders. A false count is therefore refused before the loop allocates anything.
    if (!CsImgGetHead(&r, kTag) || !CsImgGetCount(&r, &n, CS_IMAGE_MAX_FOLDERS, kFolderMin))
        return nullptr;
    CommonServerInternalFolder *first = nullptr, *last = nullptr;
    bool                        ok = true;
    for (uint32_t i = 0; ok && i < n; ++i) {
        CommonServerInternalFolder *f = static_cast<CommonServerInternalFolder *>(
            calloc(1, sizeof(CommonServerInternalFolder)));
        if (f == nullptr) {
            ok = false;
            break;
        }
        // The entry is linked before it is filled, so that a failure in any later step still finds
        // it on the list and frees it with the others.
        f->pPrev = last;
        if (last != nullptr)
            last->pNext = f;
        else
            first = f;
        last = f;
        f->pServerPrimary = pS;
        f->pArcFolderOrig = static_cast<ArcFolder *>(calloc(1, sizeof(ArcFolder)));
        char migr[sizeof(((ArcServer *)nullptr)->name)];
        ok = f->pArcFolderOrig != nullptr &&
             CsImgGetRows(&r, f->pArcFolderOrig, kFolder, sizeof kFolder / sizeof kFolder[0]) &&
             CsImgGetFixed(&r, f->Name, sizeof f->Name) && CsImgGetFixed(&r, migr, sizeof migr);
        // The pointer found belongs to the session's own list of migration servers. A name that
        // matches none of them leaves migr_srvr null, just as an empty name does.
        if (ok)
            f->pArcFolderOrig->migr_srvr = CsImgMigrServer(pS, migr);
    }
    // Bytes left over after the last folder refuse the image as well, so it must match the count
    // exactly.
    if (!ok || r.bad || r.left != 0) {
        CsImgFreeFolderNames(first);
        return nullptr;
    }
    *pOk = 1;
    return first;
}

CsvImageRC CsvSaveFolderNames(CsvServer *pCsvServer, const ArcKey *pKey, const char *pFileName,
                              unsigned char *pBuffer, size_t Size, size_t *pLength)
{
    return CsImgSaveSession(
        pCsvServer, nullptr, nullptr,
        [](CsImageWriter *w, const CommonServerInternalServer *pS, const void *) {
            CsImgWriteFolderNames(w, pS);
        },
        pKey, kKind, pFileName, pBuffer, Size, pLength);
}

CsvImageRC CsvRestoreFolderNames(CsvServer *pCsvServer, const ArcKey *pKey, const char *pFileName,
                                 const unsigned char *pImage, size_t Length)
{
    CommonServerInternalServer *pS = nullptr;
    CommonServerInternalFolder *first = nullptr;

    // The address of first travels as ctx, and the reader stores its list there. On any failure
    // nothing is left to free, because CsImgReadFolderNames has already released a partial list.
    CsvImageRC rc = CsImgRestoreSession(
        pCsvServer, &pS, nullptr,
        [](const unsigned char *p, size_t len, CommonServerInternalServer *pS, void *ctx) {
            int ok = 0;
            *static_cast<CommonServerInternalFolder **>(ctx) =
                CsImgReadFolderNames(p, len, pS, &ok);
            return ok;
        },
        &first, pKey, kKind, pFileName, pImage, Length);
    if (rc != CSV_IMAGE_OKAY)
        return rc;
    /* The image is whole: it replaces the list. */
    CsSetSessionListFree(CS_LIST_FOLDERS, fn_ListFree);
    // The old list goes only now, after the new one was read in full, so a refused image leaves
    // the session's folders as they were.
    CsvDestroyFoldersList(pCsvServer);
    pS->pFolderFirst = first;
    // The reader links the entries but knows nothing of the session's tail and count, so this walk
    // ends with pFolderLast on the last entry and adds one to NumFolders for each.
    for (CommonServerInternalFolder *f = first; f != nullptr; f = f->pNext) {
        pS->pFolderLast = f;
        ++pS->NumFolders;
    }
    return CSV_IMAGE_OKAY;
}
