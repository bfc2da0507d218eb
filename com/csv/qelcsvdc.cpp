/*
 * qelcsvdc.cpp - open documents: retrieval of a hit's document with the
 * large-object descriptor split off its front, the physical view from the
 * application's fixed-view text, segments of a document stored in parts,
 * closing, the walks and the readers of an open document.
 *
 * Layer: qel_csv.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"
#include "cs/api/qelcsget.h"
#include "cs/api/qelcssto.h"
#include "cs/base/qelparms.h"
#include "cs/rec/qelcslob.h"
#include "cs/rec/qelcsfree.h"
#include "os/qelos.h"

using namespace qelcsv;

namespace
{

/* ---- the document record ---------------------------------------------------------------- */

bool dc_IsExit(const CommonServerInternalDoc *d)
{
    return CsIsExitDoc(&d->ADoc);
}

/* Frees the document's own values array and its strings. */
void dc_FreeValues(CommonServerInternalDoc *d)
{
    // Only fields of type S own a string, and the group's definition tells which they are. The
    // group must therefore still be there when a document is freed.
    if (d->ADoc.flds != nullptr && d->pApplGroup != nullptr)
        for (int k = 0; k < d->pApplGroup->flds_num; ++k)
            if (d->pApplGroup->flds[k].type == 'S')
                free(d->ADoc.flds[k].str);
    free(d->ADoc.flds);
    d->ADoc.flds = nullptr;
}

/* Own copies of the hit's document, values and handle; false without
 * memory (nothing is kept then). */
bool dc_CopyDoc(CommonServerInternalDoc *d, const ArcDoc *src)
{
    d->ADoc = *src;
    // The plain copy above also takes over the hit's pointers, so they are cleared here before
    // anything can fail. Freeing the record must not touch memory that belongs to the hit.
    d->ADoc.alloc_type = 0;
    d->ADoc.flds = nullptr;
    d->ADoc.handle = nullptr;
    int n = d->pApplGroup != nullptr ? d->pApplGroup->flds_num : 0;
    if (n > 0 && src->flds != nullptr) {
        d->ADoc.flds = static_cast<ArcField *>(calloc(static_cast<size_t>(n), sizeof(ArcField)));
        if (d->ADoc.flds == nullptr)
            return false;
        for (int k = 0; k < n; ++k) {
            if (d->pApplGroup->flds[k].type == 'S') {
                const char *v = src->flds[k].str;
                // calloc has left the other strings null, so after a failure in the middle
                // dc_FreeValues can free the whole array, copied or not.
                if (v != nullptr && (d->ADoc.flds[k].str = strdup(v)) == nullptr) {
                    dc_FreeValues(d);
                    return false;
                }
            } else {
                d->ADoc.flds[k] = src->flds[k];
            }
        }
    }
    if (src->handle != nullptr) {
        d->DocHandle = *src->handle;
        // The copied pointer still belongs to the hit's handle; it is cleared and then replaced by
        // a copy of the text.
        d->DocHandle.extra_info = nullptr;
        if (src->handle->extra_info != nullptr &&
            (d->DocHandle.extra_info = strdup(src->handle->extra_info)) == nullptr) {
            dc_FreeValues(d);
            return false;
        }
        // The handle pointer aims into the record itself, so a document record must not be moved
        // or copied as plain bytes.
        d->ADoc.handle = &d->DocHandle;
    }
    return true;
}

// The record must be in the list, because the count is reduced without a check. Its own links are
// cleared afterwards, so it no longer leads back into the list.
void dc_Unlink(CommonServerInternalServer *pS, CommonServerInternalDoc *d)
{
    if (d->pPrev != nullptr)
        d->pPrev->pNext = d->pNext;
    else
        pS->pDocFirst = d->pNext;
    if (d->pNext != nullptr)
        d->pNext->pPrev = d->pPrev;
    else
        pS->pDocLast = d->pPrev;
    d->pPrev = d->pNext = nullptr;
    pS->NumDocs--;
}

/* The other open document of the session that shares the note record or
 * the descriptor of d, or null. */
CommonServerInternalDoc *dc_SharerOfNotes(CommonServerInternalServer    *pS,
                                          const CommonServerInternalDoc *d)
{
    // Sharing is told by comparing pointers; there is no use count. That is why each holder of a
    // note record has to be in the session's list.
    for (CommonServerInternalDoc *o = pS->pDocFirst; o != nullptr; o = o->pNext)
        if (o != d && o->pNoteInfo == d->pNoteInfo)
            return o;
    return nullptr;
}
// Tells whether the descriptor is still in use by another open document, so that CsvCloseDoc frees
// it only with its last user.
bool dc_LargeObjectShared(CommonServerInternalServer *pS, const CommonServerInternalDoc *d)
{
    for (CommonServerInternalDoc *o = pS->pDocFirst; o != nullptr; o = o->pNext)
        if (o != d && o->pArcLargeObject == d->pArcLargeObject)
            return true;
    return false;
}

/* Makes the record (not linked yet): own copies of the hit's document and
 * the note record of an open document of the same document, or a new one. */
CommonServerInternalDoc *dc_AllocateDoc(CommonServerInternalServer *pS,
                                        CommonServerInternalFolder *pFolder,
                                        CommonServerInternalHit    *pHit,
                                        CommonServerInternalDoc    *pSame)
{
    // calloc matters here: the view fields that BuildPhysicalView does not set, the links and the
    // pointers all count on being zero.
    CommonServerInternalDoc *d =
        static_cast<CommonServerInternalDoc *>(calloc(1, sizeof(CommonServerInternalDoc)));
    if (d == nullptr)
        return nullptr;
    // The public part leads back to the whole record through this pointer.
    d->UserDoc.Reserved = d;
    d->pFolder = pFolder;
    d->pHit = pHit;
    d->Ag = pHit->Ag;
    d->pApplGroup = pHit->pApplGroup;
    d->pAppl = pHit->pAppl;
    d->pServer = pS;
    // dc_CopyDoc leaves nothing behind when it fails, so freeing the record is enough.
    if (!dc_CopyDoc(d, pHit->pADoc)) {
        free(d);
        return nullptr;
    }
    if (pSame != nullptr) {
        d->pNoteInfo = pSame->pNoteInfo;
        // The state of the notes is taken from the open document, which may be newer than that of
        // the hit. A state that is already known there also spares dc_Open the retrieval of notes.
        if (d->ADoc.handle != nullptr && pSame->ADoc.handle != nullptr)
            d->DocHandle.annot = pSame->DocHandle.annot;
    } else {
        d->pNoteInfo = static_cast<CommonServerInternalNoteInfo *>(
            calloc(1, sizeof(CommonServerInternalNoteInfo)));
        // By now the copies of values and handle text exist, so all of them have to be freed with
        // the record.
        if (d->pNoteInfo == nullptr) {
            dc_FreeValues(d);
            free(d->DocHandle.extra_info);
            free(d);
            return nullptr;
        }
    }
    return d;
}

// New documents go to the end, so the list runs in the order of opening and the searches over it
// find the oldest match first.
void dc_Link(CommonServerInternalServer *pS, CommonServerInternalDoc *d)
{
    d->pPrev = pS->pDocLast;
    if (pS->pDocLast != nullptr)
        pS->pDocLast->pNext = d;
    else
        pS->pDocFirst = d;
    pS->pDocLast = d;
    pS->NumDocs++;
}

/* ---- the physical view ------------------------------------------------------------------- */

void dc_CopyText(char *dst, size_t size, const char *src)
{
    if (src == nullptr) {
        dst[0] = '\0';
        return;
    }
    CsCopyCut(dst, size, src);
}

/* The number after the first occurrence of opt in the command, or 0. */
CsvNum dc_CommandNumber(const char *cmd, const char *opt)
{
    // The number may follow the option directly or after blanks: both "-c12" and "-c 12" give 12
    // for "-c". A negative number or one above 100000 counts as missing and gives 0.
    const char *p = strstr(cmd, opt);
    if (p == nullptr)
        return 0;
    p += strlen(opt);
    while (*p == ' ')
        ++p;
    long v = strtol(p, nullptr, 10);
    return v < 0 || v > 100000 ? 0 : static_cast<CsvNum>(v);
}

// Fills the public view fields from the application's fixed-view text, then decides whether an
// automatic view should start with a find. Without a fixed-view text the first part is skipped and
// its fields stay zero.
void BuildPhysicalView(CommonServerInternalDoc *d, CsvFolder *pCsvFolder, CsvHit *pCsvHit)
{
    CsvDoc     *u = &d->UserDoc;
    const char *fv = d->pAppl != nullptr ? d->pAppl->fixed_view : nullptr;
    if (fv != nullptr) {
        u->PaperWidth = ParmsGetPaperWidth(fv);
        u->PaperLength = ParmsGetPaperLength(fv);
        static const unsigned char pages[] = {'A', 'C', 'S'};
        // The parsed number is used as an index into a letter table. The cast to unsigned turns a
        // negative number into a very large one, so a single comparison refuses both ends and
        // leaves the field zero. The same pattern is used for rotation, carriage control and
        // record format.
        unsigned                   pg = static_cast<unsigned>(ParmsGetPages(fv));
        if (pg < sizeof pages)
            u->DefPagesToPrint = pages[pg];
        static const unsigned char rot[] = {'0', '9', '1', '2'};
        unsigned                   o = static_cast<unsigned>(ParmsGetOrient(fv));
        if (o < sizeof rot)
            u->Rotation = rot[o];
        /* Mode 3 is kept: the printing and viewing calls handle it. */
        switch (ParmsGetPrMode(fv)) {
        case PRMODE_SOSI1:
            u->PrMode = '1';
            break;
        case PRMODE_SOSI2:
            u->PrMode = '2';
            break;
        case PRMODE_SOSI3:
            u->PrMode = '3';
            break;
        default:
            u->PrMode = 'N';
            break;
        }
        // The parser hands over an allocated text that may be null, so it is copied into the fixed
        // field and then freed. The delimiter and the header value further down are treated the
        // same way.
        char *opts = ParmsGetPrintOptions(fv);
        dc_CopyText(u->PrintOptions, sizeof u->PrintOptions, opts);
        free(opts);
        static const unsigned char cc[] = {'N', 'A', 'M'};
        unsigned                   c = static_cast<unsigned>(ParmsGetCCType(fv));
        if (c < sizeof cc)
            u->CarriageControl = cc[c];
        u->TrcPresent = ParmsGetTrcPresent(fv) ? 1 : 0;
        static const unsigned char rf[] = {'F', 'V', 'S'};
        unsigned                   r = static_cast<unsigned>(ParmsGetRecFm(fv));
        if (r < sizeof rf)
            u->RecordFormat = rf[r];
        u->RecordLen = ParmsGetLrecl(fv);
        char *delim = ParmsGetRecordDelimiter(fv);
        dc_CopyText(u->RecordDelimiter, sizeof u->RecordDelimiter, delim);
        free(delim);
        u->Codepage = ParmsGetCodepage(fv);
        u->PageBreakLinecount = ParmsGetLinecount(fv);
        char *cmd = ParmsGetAfpToLineCommand(fv);
        if (cmd != nullptr) {
            u->AfpToLineCharsPerInch = dc_CommandNumber(cmd, "-c");
            u->AfpToLineLinesPerInch = dc_CommandNumber(cmd, "-l");
            free(cmd);
        }
        u->NumPageHeaderRows = ParmsGetNumPageHeaderRows(fv);
        u->NumFieldHeaderRows = ParmsGetNumFieldHeaderRows(fv);
        u->HeaderValidationRow = ParmsGetHeaderValidationRow(fv);
        u->HeaderValidationCol = ParmsGetHeaderValidationCol(fv);
        char *val = ParmsGetHeaderValidationValue(fv);
        dc_CopyText(u->HeaderValidationValue, sizeof u->HeaderValidationValue, val);
        free(val);
    }
    CsvNum n = CsvGetNumLinedataFieldsForHit(pCsvHit);
    if (n > 0) {
        // The array belongs to the document and is freed in CsvCloseDoc. Without memory the count
        // stays 0, so no reader walks a missing array, and the document still opens.
        u->pLDFields =
            static_cast<CsvLDField *>(calloc(static_cast<size_t>(n), sizeof(CsvLDField)));
        if (u->pLDFields != nullptr) {
            u->NumLDFields = n;
            CsvGetLinedataFieldsForHit(pCsvFolder, pCsvHit, u->pLDFields);
            for (CsvNum k = 0; k < n; ++k)
                if (u->pLDFields[k].MapsToCrit)
                    u->DoInitialFindIfAutoview = 1;
        }
    }
    if (pCsvFolder != nullptr)
        for (CsvNum k = 0; k < pCsvFolder->NumQueryCrit; ++k) {
            CsvNum c = pCsvFolder->QueryOrder[k];
            // A query criterion of type T asks for the initial find too, independently of the
            // line-data fields.
            if (c >= 0 && c < pCsvFolder->NumCrit && pCsvFolder->Crit[c].Type == 'T')
                u->DoInitialFindIfAutoview = 1;
        }
}

/* ---- user views ----------------------------------------------------------------------------- */

CommonServerInternalUserView *dc_UserView(CommonServerInternalServer *pS, ArcApplGroup *ag,
                                          ArcAppl *a)
{
    // There is one user view per group and application in a session, so documents of the same
    // application share it. A new one is made only when the list has none.
    for (CommonServerInternalUserView *v = pS->pUserViewFirst; v != nullptr; v = v->pNext)
        if (v->agid == ag->agid && v->aid == a->aid)
            return v;
    CommonServerInternalUserView *v = static_cast<CommonServerInternalUserView *>(
        calloc(1, sizeof(CommonServerInternalUserView)));
    if (v == nullptr)
        return nullptr;
    v->pAppl = a;
    v->agid = ag->agid;
    v->aid = a->aid;
    // A missing view text is replaced by an allocated empty one, which lets the user view point at
    // a valid text. NewBuffer records that this session made it, so that CsFreeUserViews knows to
    // take it away again.
    if (a->id_info.view == nullptr) {
        a->id_info.view = static_cast<char *>(calloc(1, 1));
        if (a->id_info.view == nullptr) {
            free(v);
            return nullptr;
        }
        v->NewBuffer = 1;
    }
    v->pIdInfoView = a->id_info.view;
    v->pPrev = pS->pUserViewLast;
    if (pS->pUserViewLast != nullptr)
        pS->pUserViewLast->pNext = v;
    else
        pS->pUserViewFirst = v;
    pS->pUserViewLast = v;
    pS->NumUserViews++;
    return v;
}

CsvRtn dc_Error(CommonServerInternalServer *pS, CsvRC RC, CsvMsgID Msg)
{
    // Takes the other fields from CsOkay and sets only the code and the message number.
    CsvRtn rc = CsOkay(pS);
    rc.RC = RC;
    rc.Msg.ID = Msg;
    return rc;
}

/* ---- exit documents ---------------------------------------------------------------------- */

/* The exit's chunk of the open document: handed on like the server's. */
CsvBool ExitDataCallback(long ServerHandle, char *pData, long Length)
{
    CommonServerInternalServer *pS = nullptr;
    if (pMutexServer != nullptr)
        ArcOS_WaitForMutex(pMutexServer);
    // The exit knows the session only by its logon handle, so the session list is searched for it,
    // under the mutex where one exists. The mutex is released before the front end is called, so a
    // slow callback does not hold up other threads.
    for (CommonServerInternalServer *s = pSrvFirst; s != nullptr; s = s->pNext)
        if (s->ExitLogonHandle == ServerHandle) {
            pS = s;
            break;
        }
    if (pMutexServer != nullptr)
        ArcOS_ReleaseMutex(pMutexServer);
    // Answering 0 tells the exit to stop; here it means an unknown session or a negative length,
    // and nothing is handed on.
    if (pS == nullptr || Length < 0)
        return 0;
    CsYieldControlCallback();
    CsDataCallback(pS, pData, static_cast<size_t>(Length));
    // The cancel flag is looked at after the chunk was handed on, so a cancel made during the
    // callback stops the exit at this same chunk.
    return CsFlagGet(&pS->ExitOperationCancelled) ? 0 : 1;
}

/* The resource handle of the hit's document: a new record in *ppRes (freed
 * with ArcCS_ResHandleFree), or none when the handle names no resources. */
CsvRtn dc_FetchResHandle(CommonServerInternalServer *pS, ArcApplGroup *ag, ArcDocHandle *hd,
                         ArcResHandle **ppRes)
{
    *ppRes = nullptr;
    // A document without resources is a normal case: the result is okay and the handle stays null,
    // so callers must test the handle as well as the code.
    if (hd == nullptr || hd->rid == 0)
        return CsOkay(pS);
    ArcCS arc = ArcCS_ResHandleGetInfo(&pS->Server, ag->agid, ag->migr_srvr, hd->rid, ppRes);
    return CsConvertReturnCode(pS, arc, ACTIVITY_DOC_RETRIEVAL);
}

int dc_CompLetter(CommonServerInternalServer *pS, const ArcDocHandle *hd)
{
    // The document keeps its own compression only when the session asked for that and a handle
    // exists; otherwise 'N' is passed.
    return (pS->DataOptions & CSV_DATA_OPTION_KEEP_COMPRESSION) && hd != nullptr ? hd->comp_type
                                                                                 : 'N';
}

} // namespace

/* ---- the data callback ------------------------------------------------------------------------
 */

int CsDataCallback(void *pri_cb, char *buf, size_t len)
{
    // Takes each chunk from the library or from an exit and hands it to the front end. For a large
    // object the descriptor at the front of the stream is cut off first and gathered into
    // pCallbackArcLargeObject. The return value is 1 in every case; stopping is done through
    // CsvCancelOperation.
    CommonServerInternalServer *pS = static_cast<CommonServerInternalServer *>(pri_cb);
    CsvFolder *cf = pS->pFolderCallback != nullptr ? pS->pFolderCallback->pCsvFolder : nullptr;
    if (!pS->DataCallbackIsForLargeObject) {
        // When the front end answers 0, its callback is dropped before the cancel, so chunks that
        // still arrive are swallowed and not handed on.
        if (pS->pDataCallback != nullptr && !pS->pDataCallback(cf, buf, static_cast<long>(len))) {
            pS->pDataCallback = nullptr;
            CsvCancelOperation(&pS->UserServer);
        }
        return 1;
    }
    if (pS->DataCallbackFirstCall)
        pS->LargeObjectHeaderLenCaptured = 0;
    if (pS->LargeObjectHeaderLenCaptured < pS->LargeObjectHeaderLen) {
        size_t missing = pS->LargeObjectHeaderLen - pS->LargeObjectHeaderLenCaptured;
        // The descriptor may be spread over several chunks. With a length of 100 and chunks of 60
        // and 80, the first gives 60 bytes and hands nothing on; the second gives the missing 40
        // and hands on its last 40.
        size_t take = len < missing ? len : missing;
        ArcCS  arc = ArcCS_DocGetLargeObject(&pIconvStartupHandle, buf, take,
                                            pS->DataCallbackFirstCall ? 1 : 0,
                                             &pS->pCallbackArcLargeObject);
        // Only the first piece is passed with the flag set; the later ones continue the descriptor
        // that was begun with it.
        pS->DataCallbackFirstCall = 0;
        pS->DataCallbackLargeObjectResult = arc;
        pS->LargeObjectHeaderLenCaptured += static_cast<uint32_t>(take);
        // The library's own result is kept in the session, because the transfer itself will end
        // merely as cancelled. dc_Open uses it to report the real cause.
        if (arc != ARCCS_OKAY) {
            pS->pDataCallback = nullptr;
            CsvCancelOperation(&pS->UserServer);
            return 1;
        }
        if (take < len || pS->LargeObjectHeaderLenCaptured == pS->LargeObjectHeaderLen) {
            /* The rest of the chunk after the descriptor; an empty rest is
             * not handed on. */
            if (take == len)
                return 1;
            buf += take;
            len -= take;
        } else {
            return 1;
        }
    }
    if (pS->pDataCallback != nullptr && !pS->pDataCallback(cf, buf, static_cast<long>(len))) {
        pS->pDataCallback = nullptr;
        CsvCancelOperation(&pS->UserServer);
    }
    return 1;
}

void CsBeginTransfer(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder,
                     CsvDataCB DataCBFunc, CsvYieldCB YieldCBFunc)
{
    // Sets the session up for one transfer; CsEndTransfer must follow on every path. The
    // large-object flag starts at 0, so a caller that expects a descriptor, as dc_Open does, has
    // to set it after this call.
    pS->pDataCallback = DataCBFunc;
    pS->pFolderCallback = pFolder;
    pS->DataCallbackIsForLargeObject = 0;
    pS->DataCallbackFirstCall = 1;
    pS->DataCallbackLargeObjectResult = ARCCS_OKAY;
    // The yield callback is kept in a global variable and not in the session. The message handler
    // is set only when a callback was given.
    if (YieldCBFunc != nullptr) {
        pYieldControlCallback = YieldCBFunc;
        pS->Server.msg_hndlr = CsYieldControlCallback;
    }
    CsOperationBegin(pS);
}

void CsEndTransfer(CommonServerInternalServer *pS)
{
    // The large-object flag is cleared here, so results that depend on it must be judged before
    // this call. The gathered descriptor is left alone, since it is passed on to the document
    // record.
    CsOperationEnd(pS);
    pS->DataCallbackIsForLargeObject = 0;
    pS->DataCallbackFirstCall = 0;
    pS->pDataCallback = nullptr;
    pS->pFolderCallback = nullptr;
    pS->Server.msg_hndlr = nullptr;
    pYieldControlCallback = nullptr;
}

CommonServerInternalDoc *CsFindDocForDoc(CommonServerInternalServer *pS, ArcApplGroup *pApplGroup,
                                         ArcDocHandle                  *pHandle,
                                         const CommonServerInternalDoc *pSkip)
{
    if (pS == nullptr || pHandle == nullptr)
        return nullptr;
    // Compares handles together with their groups and not hit pointers, so two hits of the same
    // document find the same open one. Documents marked by CsvIgnoreDocDuringHitTest are passed
    // over, as is pSkip.
    for (CommonServerInternalDoc *d = pS->pDocFirst; d != nullptr; d = d->pNext)
        if (d != pSkip && !d->IgnoreDuringHitTest && d->ADoc.handle != nullptr &&
            ArcCS_DocHandleCmp(d->pApplGroup, &d->DocHandle, pApplGroup, pHandle) == 0)
            return d;
    return nullptr;
}

/* The open document of the same document as the hit (server or exit). */
static CommonServerInternalDoc *dc_SameDoc(CommonServerInternalServer *pS,
                                           CommonServerInternalHit    *h)
{
    // An exit document has no server handle to compare, so the exit's own handle identifies it,
    // and only other exit documents are considered.
    if (CsIsExitDoc(h->pADoc)) {
        QelExitHandle eh = CsGetExitHandleFromHit(h);
        for (CommonServerInternalDoc *d = pS->pDocFirst; d != nullptr; d = d->pNext)
            if (!d->IgnoreDuringHitTest && dc_IsExit(d) &&
                CsGetExitHandleFromArcDoc(&d->ADoc) == eh)
                return d;
        return nullptr;
    }
    return CsFindDocForDoc(pS, h->pApplGroup, h->pADoc->handle, nullptr);
}

void CsFreeUserViews(CommonServerInternalServer *pS)
{
    while (pS->pUserViewFirst != nullptr) {
        CommonServerInternalUserView *v = pS->pUserViewFirst;
        pS->pUserViewFirst = v->pNext;
        // The text is freed only if this session allocated it and the application still points to
        // it. If the application's pointer has been exchanged since, it is left alone.
        if (v->NewBuffer && v->pAppl != nullptr && v->pAppl->id_info.view == v->pIdInfoView) {
            free(v->pIdInfoView);
            v->pAppl->id_info.view = nullptr;
        }
        free(v);
    }
    pS->pUserViewLast = nullptr;
    pS->NumUserViews = 0;
}

/* ---- opening ----------------------------------------------------------------------------------
 */

static CsvRtn dc_Open(CommonServerInternalServer *pS, CsvFolder *pCsvFolder, CsvHit *pCsvHit,
                      CsvDoc **ppCsvDoc, CsvBool DoNotCallback, CsvBool ConvertToLinedata,
                      CsvDataCB DataCBFunc, CsvYieldCB YieldCBFunc, bool ForResInfo)
{
    CommonServerInternalFolder *f = CsFolderRecord(pCsvFolder);
    CommonServerInternalHit    *h = CsHitRecord(pCsvHit);
    if (f == nullptr || h == nullptr || h->pADoc == nullptr || h->pApplGroup == nullptr ||
        h->pAppl == nullptr || ppCsvDoc == nullptr)
        return dc_Error(pS, CSV_RC_MISC_ERROR, CSV_MSG_NO_MESSAGE);
    bool          exitDoc = CsIsExitDoc(h->pADoc);
    // An exit document works without a server handle, so hd stays null for it; for a server
    // document a missing handle is an error.
    ArcDocHandle *hd = exitDoc ? nullptr : h->pADoc->handle;
    if (!exitDoc && hd == nullptr)
        return dc_Error(pS, CSV_RC_MISC_ERROR, CSV_MSG_NO_MESSAGE);

    /* 1. The resource handle. */
    ArcResHandle               *res = nullptr;
    CsvRtn                      rc = CsOkay(pS);
    // A cached group comes with a reference. Each path from here must either release it or pass it
    // on to the document.
    CommonServerInternalResGrp *cached =
        hd != nullptr && hd->rid != 0 ? CsGetResGrp(pS, h->pApplGroup, hd->rid) : nullptr;
    ArcResHandle cachedHandle{};
    if (cached != nullptr) {
        // The cached handle is copied to the stack, so res can be used in the same way whether it
        // came from the cache or from the server.
        cachedHandle = CsResGrpHandle(cached);
        res = &cachedHandle;
    } else if (!ForResInfo) {
        // When only resource information is wanted nothing is fetched, and the handle remains
        // unknown unless it was cached.
        rc = dc_FetchResHandle(pS, h->pApplGroup, hd, &res);
        if (rc.RC != CSV_RC_OKAY)
            return rc;
    }
    /* Frees a fetched handle (the cached one is a copy on the stack). */
    auto freeRes = [&]() {
        if (res != &cachedHandle)
            ArcCS_ResHandleFree(res);
        res = nullptr;
    };

    /* 2. The data. */
    if (!DoNotCallback && !ForResInfo) {
        if (!exitDoc) {
            CommonServerInternalStorageSet *ss = CsGetStorageSet(pS, h->pApplGroup);
            CsBeginTransfer(pS, f, DataCBFunc, YieldCBFunc);
            // These fields are set after CsBeginTransfer, which resets the flag. The length from
            // the handle tells the callback how many bytes at the front belong to the descriptor.
            pS->DataCallbackIsForLargeObject = ArcCS_DocIsLargeObject(hd) ? 1 : 0;
            pS->LargeObjectHeaderLen = hd->len;
            pS->LargeObjectHeaderLenCaptured = 0;
            pS->pCallbackArcLargeObject = nullptr;
            // Both bits of 0x44 must be set together with AnnotationsSupported; one bit alone
            // gives 'N'. Step 9 applies the same test.
            int   notes = AnnotationsSupported && f->pArcFolder != nullptr &&
                                (f->pArcFolder->search_type & 0x44) == 0x44
                              ? 'Y'
                              : 'N';
            void *saved = pS->Server.pri_cb;
            // CsDataCallback takes its first argument as the session record, so the pointer is set
            // for this call only and then put back.
            pS->Server.pri_cb = pS;
            ArcCS arc = ArcCS_DocGet(&pS->Server, h->pApplGroup, h->pAppl,
                                     ss != nullptr ? ss->pArcStorageSet : nullptr, h->pADoc, res,
                                     ConvertToLinedata ? 'L' : h->pAppl->doc_type,
                                     dc_CompLetter(pS, hd), notes, CsDataCallback, nullptr, 0);
            pS->Server.pri_cb = saved;
            rc = CsConvertReturnCode(pS, arc, ACTIVITY_DOC_RETRIEVAL);
            // A broken descriptor makes the callback cancel the transfer, so the code says
            // cancelled. The result saved by the callback then replaces it; a cancel by the user,
            // where that result is still okay, stays a cancel.
            if (pS->DataCallbackIsForLargeObject && rc.RC == CSV_RC_CANCEL &&
                pS->DataCallbackLargeObjectResult != ARCCS_OKAY)
                rc = CsConvertReturnCode(pS, pS->DataCallbackLargeObjectResult,
                                         ACTIVITY_DOC_RETRIEVAL);
            else if (rc.RC == CSV_RC_OKAY && pS->DataCallbackIsForLargeObject &&
                     (pS->pCallbackArcLargeObject == nullptr ||
                      pS->pCallbackArcLargeObject->misc != nullptr))
                /* The stream ended inside the descriptor. */
                rc = CsConvertReturnCode(pS, ARCCS_FAILED, ACTIVITY_DOC_RETRIEVAL);
            CsEndTransfer(pS);
            if (rc.RC == CSV_RC_DOC_UNAVAILABLE) {
                char name[201];
                // The buffer of 201 holds 200 characters and the terminator. The name is then
                // saved in the session, because the insert must stay valid after this local buffer
                // is gone.
                CsvGetDocNameForHit(&pS->UserServer, pCsvFolder, pCsvHit, name, 200);
                CsSetInsert(pS, 0, const_cast<char *>(CsSaveInsertText(pS, 0, name)), CSV_STRING);
            }
        } else if (pOpenDocExit != nullptr) {
            pS->pDataCallback = DataCBFunc;
            pS->pFolderCallback = f;
            pS->DataCallbackIsForLargeObject = 0;
            if (YieldCBFunc != nullptr)
                pYieldControlCallback = YieldCBFunc;
            // The cancel flag is cleared before the exit starts; one left from an earlier document
            // would stop the new transfer at its first chunk.
            CsFlagSet(&pS->ExitOperationCancelled, 0);
            CsFlagSet(&pS->ExitOperationInProgress, 1);
            long ex =
                pOpenDocExit(CsGetExitHandleFromHit(h), reinterpret_cast<void *>(ExitDataCallback),
                             YieldCBFunc != nullptr ? CsYieldControlCallback : nullptr);
            CsFlagSet(&pS->ExitOperationInProgress, 0);
            pS->pDataCallback = nullptr;
            pS->pFolderCallback = nullptr;
            pYieldControlCallback = nullptr;
            if (ex != 0)
                rc = CsConvertExternalExitException(pS, ex, nullptr);
        }
        if (rc.RC != CSV_RC_OKAY) {
            // Everything gained so far is given back: a partly read descriptor, a fetched handle
            // and the reference on the cached group.
            if (pS->pCallbackArcLargeObject != nullptr)
                ArcCS_LargeObjectFree(pS->pCallbackArcLargeObject, 1);
            pS->pCallbackArcLargeObject = nullptr;
            freeRes();
            CsReleaseResGrp(cached);
            return rc;
        }
    }

    /* 3. The record. */
    CommonServerInternalDoc *same = dc_SameDoc(pS, h);
    CommonServerInternalDoc *d = dc_AllocateDoc(pS, f, h, same);
    if (d == nullptr) {
        if (pS->pCallbackArcLargeObject != nullptr)
            ArcCS_LargeObjectFree(pS->pCallbackArcLargeObject, 1);
        pS->pCallbackArcLargeObject = nullptr;
        freeRes();
        CsReleaseResGrp(cached);
        return dc_Error(pS, CSV_RC_MISC_ERROR, CSV_MSG_NOT_ENOUGH_MEMORY);
    }
    CsvDoc *u = &d->UserDoc;

    /* 4. Descriptor, types, physical view. */
    if (DoNotCallback || ForResInfo)
        d->pArcLargeObject = same != nullptr ? same->pArcLargeObject : nullptr;
    else
        d->pArcLargeObject = pS->pCallbackArcLargeObject;
    // The descriptor now belongs to the record, so the session must not keep a pointer that a
    // later error path would free.
    pS->pCallbackArcLargeObject = nullptr;
    d->PageInfoNum = 0;
    d->CurrentValueNum = -1;
    d->ConvertToLinedata = ConvertToLinedata ? 1 : 0;
    CsDocTypeOfAppl(h->pAppl->doc_type, &u->Type, &u->ViewerType);
    BuildPhysicalView(d, pCsvFolder, pCsvHit);

    /* 5. User view. */
    d->pUserView = dc_UserView(pS, h->pApplGroup, h->pAppl);

    /* 6. Resources. */
    if (ForResInfo) {
        // With no handle fetched, the need for resources is worked out from the application type
        // and the resource number of the document.
        u->RequiresResGrp = h->pAppl->doc_type == 'A' && hd != nullptr && hd->rid != 0;
        u->pResGrp = cached != nullptr ? &cached->UserResGrp : nullptr;
        if (cached != nullptr)
            d->ResHandle = cachedHandle;
        else
            d->ResHandle.rid = 0;
    } else {
        u->RequiresResGrp = res != nullptr ? 1 : 0;
        /* The document keeps the reference taken on the cached group. */
        u->pResGrp = cached != nullptr ? &cached->UserResGrp : nullptr;
        // The handle is copied by value into the record before a fetched one is freed.
        if (res != nullptr)
            d->ResHandle = *res;
        freeRes();
    }

    /* 7. Logical view. */
    u->pLogViewClassName = h->pAppl->name;
    // The record is linked before the logical view and the notes are set up, and from here on
    // closing it is the work of CsvCloseDoc, which accepts listed documents only.
    dc_Link(pS, d);
    if (LogicalViewsSupported)
        CsvGetDefaultLogView(u, &u->LogView, 0);
    else
        CsvGetResetLogView(u, &u->LogView);

    /* 8. Segments and page identifiers. */
    const ArcLargeObject *lo = d->pArcLargeObject;
    if (lo != nullptr && lo->segs_num > 0) {
        u->NumSegments = static_cast<CsvSegNum>(lo->segs_num);
        u->NumPagesInSegment = static_cast<CsvNum>(lo->pages_seg);
        // The last segment holds what the full ones leave over: 25 pages in 3 segments of 10 give
        // 25 - 2 * 10 = 5. The calculation is done in signed 64 bits so that it does not wrap in
        // the descriptor's own types.
        u->NumPagesInLastSegment = static_cast<CsvNum>(static_cast<int64_t>(lo->pages) -
                                                       static_cast<int64_t>(lo->segs_num - 1) *
                                                           static_cast<int64_t>(lo->pages_seg));
    } else {
        // A document that is not stored in parts counts as one segment, so CsvGetDocSegment
        // accepts the number 0 for it.
        u->NumSegments = 1;
    }
    // A large object also needs page information in its descriptor; any other document depends
    // only on the application's preprocessor parameters.
    u->PageIdentifiersAreValid = (lo == nullptr || lo->page_info_num != 0) &&
                                         h->pAppl->preprocessor != nullptr &&
                                         ParmsGetLoadPageIdentifier(h->pAppl->preprocessor)
                                     ? 1
                                     : 0;
    u->pFixedViewBufferForAscii = nullptr;

    /* 9. Notes at once when their state is not known. */
    if (!ForResInfo && AnnotationsSupported && f->pArcFolder != nullptr &&
        (f->pArcFolder->search_type & 0x44) == 0x44 && d->ADoc.handle != nullptr &&
        d->DocHandle.annot == 'U')
        CsRetrieveNotes(pS, d);

    *ppCsvDoc = u;
    return CsOkay(pS);
}

CsvRtn CsvOpenDoc(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvHit *pCsvHit, CsvDoc **ppCsvDoc,
                  CsvBool DoNotCallback, CsvBool ConvertToLinedata, CsvDataCB DataCBFunc,
                  CsvYieldCB YieldCBFunc)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    // The logon is checked here because dc_Open uses the server connection without testing it
    // again.
    if (pS == nullptr || !CsLoggedOn(pS))
        return CsNotLoggedOn();
    return dc_Open(pS, pCsvFolder, pCsvHit, ppCsvDoc, DoNotCallback, ConvertToLinedata, DataCBFunc,
                   YieldCBFunc, false);
}

CsvRtn CsvOpenDocForResInfo(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvHit *pCsvHit,
                            CsvDoc **ppCsvDoc)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (pS == nullptr || !CsLoggedOn(pS))
        return CsNotLoggedOn();
    // No data is transferred and no callbacks are used. The last argument makes dc_Open rely on a
    // cached resource handle only, so the caller may need CsvGetResHandleInfo to get the handle
    // from the server.
    return dc_Open(pS, pCsvFolder, pCsvHit, ppCsvDoc, 1, 0, nullptr, nullptr, true);
}

CsvRtn CsvGetResHandleInfo(CsvServer *pCsvServer, CsvHit *pCsvHit, CsvDoc *pCsvDoc)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (pS == nullptr || !CsLoggedOn(pS))
        return CsNotLoggedOn();
    CommonServerInternalHit *h = CsHitRecord(pCsvHit);
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    if (h == nullptr || d == nullptr || h->pADoc == nullptr || h->pApplGroup == nullptr)
        return dc_Error(pS, CSV_RC_MISC_ERROR, CSV_MSG_NO_MESSAGE);
    ArcResHandle *res = nullptr;
    ArcDocHandle *hd = h->pADoc->handle;
    CsvRtn        rc = dc_FetchResHandle(pS, h->pApplGroup, hd, &res);
    // A handle is returned only when hd exists and names resources, so hd can be used inside this
    // branch without a further test.
    if (res != nullptr) {
        d->ResHandle = *res;
        /* The hit's cached group gets the handle too. */
        CommonServerInternalResGrp *cached = CsGetResGrp(pS, h->pApplGroup, hd->rid);
        if (cached != nullptr) {
            CsSetResGrpHandle(cached, res);
            // CsGetResGrp has taken a reference, which is given back at once; the reference held
            // by an open document is a separate one.
            CsReleaseResGrp(cached);
        }
        ArcCS_ResHandleFree(res);
    } else {
        // The number -1 marks that the server was asked and gave no handle, while dc_Open writes 0
        // when it did not ask.
        d->ResHandle.rid = -1;
    }
    return rc;
}

/* ---- segments ------------------------------------------------------------------------------- */

CsvRtn CsvGetDocSegment(CsvDoc *pCsvDoc, CsvSegNum SegmentNum, CsvDataCB DataCBFunc,
                        CsvYieldCB YieldCBFunc)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    if (d == nullptr)
        return CsNotLoggedOn();
    CommonServerInternalServer *pS = d->pServer;
    if (!CsLoggedOn(pS))
        return CsNotLoggedOn();
    // Segments are counted from 0. An exit document has no server handle to read from, so it is
    // refused with the same message.
    if (SegmentNum < 0 || SegmentNum >= pCsvDoc->NumSegments || dc_IsExit(d) ||
        d->ADoc.handle == nullptr)
        return dc_Error(pS, CSV_RC_MISC_ERROR, CSV_MSG_INVALID_SEGMENT_NUM);
    CommonServerInternalStorageSet *ss = CsGetStorageSet(pS, d->pApplGroup);
    // The large-object flag stays 0 after this call, so the chunks go straight to the front end
    // and no descriptor is cut off. The one read at opening is passed to the library below
    // instead.
    CsBeginTransfer(pS, d->pFolder, DataCBFunc, YieldCBFunc);
    // Line data is delivered if either the session option or the choice made when the document was
    // opened asks for it.
    int   type = (pS->DataOptions & CSV_DATA_OPTION_CONVERT_TO_LINEDATA) || d->ConvertToLinedata
                     ? 'L'
                     : d->pAppl->doc_type;
    void *saved = pS->Server.pri_cb;
    pS->Server.pri_cb = pS;
    ArcCS arc = ArcCS_DocGet(&pS->Server, d->pApplGroup, d->pAppl,
                             ss != nullptr ? ss->pArcStorageSet : nullptr, &d->ADoc,
                             pCsvDoc->RequiresResGrp ? &d->ResHandle : nullptr, type,
                             dc_CompLetter(pS, &d->DocHandle), 'N', CsDataCallback,
                             d->pArcLargeObject, static_cast<unsigned long>(SegmentNum));
    pS->Server.pri_cb = saved;
    CsvRtn rc = CsConvertReturnCode(pS, arc, ACTIVITY_DOC_RETRIEVAL);
    CsEndTransfer(pS);
    return rc;
}

/* ---- closing -------------------------------------------------------------------------------- */

void CsvCloseDoc(CsvDoc *pCsvDoc)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    if (d == nullptr)
        return;
    CommonServerInternalServer *pS = d->pServer;
    /* Only a document of the session's own list is closed. */
    bool listed = false;
    // The list is walked and pointers are compared before anything is changed, so a record that is
    // not in the session's list is left untouched.
    for (CommonServerInternalDoc *o = pS->pDocFirst; o != nullptr && !listed; o = o->pNext)
        listed = o == d;
    if (!listed)
        return;
    // Unlinking comes first, so the searches for sharers below see only the documents that stay
    // open.
    dc_Unlink(pS, d);
    // The exit is told while the record is still complete; after this its parts are freed one by
    // one.
    if (pDocDestructExit != nullptr)
        pDocDestructExit(pCsvDoc);
    dc_FreeValues(d);
    // A descriptor still used by another open document is left to that one.
    if (d->pArcLargeObject != nullptr && !dc_LargeObjectShared(pS, d))
        ArcCS_LargeObjectFree(d->pArcLargeObject, 1);
    d->pArcLargeObject = nullptr;
    if (d->pNoteInfo != nullptr) {
        CommonServerInternalDoc *other = dc_SharerOfNotes(pS, d);
        if (other != nullptr) {
            // The notes pass to a document that stays open. Only when there is none are they
            // destroyed and their record freed.
            CsMoveNotes(d->pNoteInfo, d, other);
        } else {
            CsDestroyNotes(d->pNoteInfo);
            free(d->pNoteInfo);
        }
        d->pNoteInfo = nullptr;
    }
    if (pCsvDoc->pResGrp != nullptr)
        CsReleaseResGrp(static_cast<CommonServerInternalResGrp *>(pCsvDoc->pResGrp->Reserved));
    pCsvDoc->pResGrp = nullptr;
    free(pCsvDoc->pLDFields);
    free(pCsvDoc->pFixedViewBufferForAscii);
    free(d->DocHandle.extra_info);
    // The exit handle is read from the record, so this must happen before the final free.
    if (dc_IsExit(d) && pCloseDocExit != nullptr)
        pCloseDocExit(CsGetExitHandleFromArcDoc(&d->ADoc));
    free(d);
}

void CsvCloseAllFolderDocs(CsvServer *pCsvServer, CsvFolder *pCsvFolder)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    CommonServerInternalFolder *f = CsFolderRecord(pCsvFolder);
    if (pS == nullptr || f == nullptr)
        return;
    for (CommonServerInternalDoc *d = pS->pDocFirst; d != nullptr;) {
        // The following record is fetched first, because closing frees the current one together
        // with its links.
        CommonServerInternalDoc *next = d->pNext;
        if (d->pFolder == f)
            CsvCloseDoc(&d->UserDoc);
        d = next;
    }
}

void CsvCloseAllDocs(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (pS == nullptr)
        return;
    // Each pass closes the first document, which takes it off the list, so the loop ends when the
    // list is empty.
    while (pS->pDocFirst != nullptr)
        CsvCloseDoc(&pS->pDocFirst->UserDoc);
}

/* ---- walks and readers ---------------------------------------------------------------------- */

long CsvGetNumDocs(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    return pS != nullptr ? pS->NumDocs : 0;
}
CsvDoc *CsvGetFirstDoc(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    return pS != nullptr && pS->pDocFirst != nullptr ? &pS->pDocFirst->UserDoc : nullptr;
}
CsvDoc *CsvGetLastDoc(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    return pS != nullptr && pS->pDocLast != nullptr ? &pS->pDocLast->UserDoc : nullptr;
}
CsvDoc *CsvGetNextDoc(CsvDoc *pCsvDoc)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    return d != nullptr && d->pNext != nullptr ? &d->pNext->UserDoc : nullptr;
}
CsvDoc *CsvGetPrevDoc(CsvDoc *pCsvDoc)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    return d != nullptr && d->pPrev != nullptr ? &d->pPrev->UserDoc : nullptr;
}

CsvFolder *CsvGetFolderForDoc(CsvDoc *pCsvDoc)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    return d != nullptr && d->pFolder != nullptr ? d->pFolder->pCsvFolder : nullptr;
}
CsvHit *CsvGetHitForDoc(CsvDoc *pCsvDoc)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    return d != nullptr && d->pHit != nullptr ? &d->pHit->UserHit : nullptr;
}
CsvDoc *CsvGetDocForHit(CsvServer *pCsvServer, CsvHit *pCsvHit)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    CommonServerInternalHit    *h = CsHitRecord(pCsvHit);
    if (pS == nullptr || h == nullptr || h->pADoc == nullptr)
        return nullptr;
    // Finds a document by what it is and not by the hit that opened it, so another hit for the
    // same document gives the same open one.
    CommonServerInternalDoc *d = dc_SameDoc(pS, h);
    return d != nullptr ? &d->UserDoc : nullptr;
}
void CsvIgnoreDocDuringHitTest(CsvDoc *pCsvDoc)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    // The mark is never taken back here. From then on the searches pass this document over, so
    // opening the same hit again gets its own note record and descriptor.
    if (d != nullptr)
        d->IgnoreDuringHitTest = 1;
}
CsvBool CsvDocIsLargeObject(CsvDoc *pCsvDoc)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    return d != nullptr && d->pArcLargeObject != nullptr ? 1 : 0;
}
void *CsvGetLargeObjectPointer(CsvDoc *pCsvDoc)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    // The descriptor still belongs to the document and may be shared, so the caller must not free
    // it or use it after the last document with it is closed.
    return d != nullptr ? d->pArcLargeObject : nullptr;
}
CsvBool CsvGetBuffers(CsvDoc *pCsvDoc, char **ppPhysBuffer, char **ppLogBuffer)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    // Hands out the application's and the user view's own texts, not copies. An output is null
    // when the document or the text is missing, and the return value is 1 even then.
    if (ppPhysBuffer != nullptr)
        *ppPhysBuffer = d != nullptr && d->pAppl != nullptr ? d->pAppl->fixed_view : nullptr;
    if (ppLogBuffer != nullptr)
        *ppLogBuffer =
            d != nullptr && d->pUserView != nullptr ? d->pUserView->pIdInfoView : nullptr;
    return 1;
}
char *CsvGetExtensionForDoc(CsvDoc *pCsvDoc)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    // Only documents of type U with a fixed-view text have an extension; any other gives null.
    if (d == nullptr || pCsvDoc->Type != 'U' || d->pAppl == nullptr ||
        d->pAppl->fixed_view == nullptr)
        return nullptr;
    return ParmsGetExtension(d->pAppl->fixed_view);
}

void CsvGetDocNameForHit(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvHit *pCsvHit,
                         char *pBuffer, int MaxChars)
{
    // The buffer must hold MaxChars characters and a terminator, so one byte more than MaxChars.
    if (pBuffer == nullptr || MaxChars < 1)
        return;
    pBuffer[0] = '\0';
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    CommonServerInternalFolder *f = CsFolderRecord(pCsvFolder);
    if (pS == nullptr || f == nullptr || pCsvHit == nullptr || f->pArcFolder == nullptr)
        return;
    const ArcFolder *def = f->pArcFolder;
    auto             named = [&](CsvNum crit) {
        return crit >= 0 && crit < def->flds_num && (def->flds[crit].id_info.mask & 0x08) != 0;
    };
    // If at least one displayed criterion carries the mark 0x08, the name is made of the marked
    // ones; otherwise the first displayed criterion alone supplies it.
    bool any = false;
    for (CsvNum k = 0; k < pCsvFolder->NumDisplayCrit && !any; ++k)
        any = named(pCsvFolder->DisplayOrder[k]);
    std::string out;
    for (CsvNum k = 0; k < pCsvFolder->NumDisplayCrit; ++k) {
        CsvNum crit = pCsvFolder->DisplayOrder[k];
        if (any ? !named(crit) : k > 0)
            continue;
        const char *v = CsvGetHitValue(pCsvServer, pCsvFolder, pCsvHit, crit);
        if (!out.empty())
            out += ' ';
        out += v != nullptr ? v : "";
        // Removes trailing blanks of the value and also the separator added before an empty value:
        // "AB" followed by an empty value stays "AB".
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        // Further values would be cut off anyway, so the loop stops once the limit is reached.
        if (out.size() >= static_cast<size_t>(MaxChars))
            break;
    }
    CsCopyCut(pBuffer, static_cast<size_t>(MaxChars) + 1, out.c_str());
}

void CsvSetDataRetrievalOptions(CsvServer *pCsvServer, unsigned long Option, CsvBool Value)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (pS == nullptr)
        return;
    if (Value)
        pS->DataOptions |= static_cast<uint32_t>(Option);
    else
        pS->DataOptions &= ~static_cast<uint32_t>(Option);
    // Set last and in both cases, so switching an option off also leaves a trace that options were
    // chosen, even if no other bit remains.
    pS->DataOptions |= CSV_DATA_OPTION_SET;
}

void CsvGetCompressionTypes(CsvDoc *pCsvDoc, unsigned char *pResCompression,
                            unsigned char *pDocCompression)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    if (d == nullptr)
        return;
    // Reads the handles kept in the record, so nothing is asked of the server. Without a document
    // the outputs stay as they were.
    if (pResCompression != nullptr)
        *pResCompression = d->ResHandle.comp_type;
    if (pDocCompression != nullptr)
        *pDocCompression = d->DocHandle.comp_type;
}

void CsvGetCompressionTypesForHit(CsvServer *pCsvServer, CsvHit *pCsvHit,
                                  unsigned char *pResCompression, unsigned char *pDocCompression)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    CommonServerInternalHit    *h = CsHitRecord(pCsvHit);
    ArcDocHandle *hd = h != nullptr && h->pADoc != nullptr ? h->pADoc->handle : nullptr;
    if (pResCompression != nullptr) {
        *pResCompression = 255;
        // The resource compression needs a call to the server, so it is made only when that output
        // is wanted, the document names resources and the session is logged on. Otherwise the
        // output keeps the 255 set above.
        if (pS != nullptr && hd != nullptr && hd->rid != 0 && h->pApplGroup != nullptr &&
            CsLoggedOn(pS)) {
            ArcResHandle *res = nullptr;
            if (ArcCS_ResHandleGetInfo(&pS->Server, h->pApplGroup->agid, h->pApplGroup->migr_srvr,
                                       hd->rid, &res) == ARCCS_OKAY &&
                res != nullptr)
                *pResCompression = res->comp_type;
            ArcCS_ResHandleFree(res);
        }
    }
    // The document's compression is in the hit's handle. Unlike the resource output it gets no
    // preset value, so it is unchanged when the handle is missing.
    if (pDocCompression != nullptr && hd != nullptr)
        *pDocCompression = hd->comp_type;
}

void CsvGetRidForHit(CsvHit *pCsvHit, long *pRid)
{
    CommonServerInternalHit *h = CsHitRecord(pCsvHit);
    // The output is left unchanged when the hit has no handle, so the caller has to set it
    // beforehand.
    if (pRid != nullptr && h != nullptr && h->pADoc != nullptr && h->pADoc->handle != nullptr)
        *pRid = h->pADoc->handle->rid;
}
void CsvGetSidForHit(CsvHit *pCsvHit, long *pSid)
{
    CommonServerInternalHit *h = CsHitRecord(pCsvHit);
    if (pSid != nullptr && h != nullptr && h->pApplGroup != nullptr)
        *pSid = h->pApplGroup->sid;
}

/* ---- group fields of a folder field --------------------------------------------------------- */

namespace
{

/* The folder's definition (with its groups and maps), or null. */
const ArcFolder *dc_Definition(CsvServer *pCsvServer, CsvFolder *pCsvFolder)
{
    CommonServerInternalFolder *f = CsFolderRecord(pCsvFolder);
    // The session is only tested for being there; the definition itself comes from the folder
    // record.
    if (CsServerRecord(pCsvServer) == nullptr || f == nullptr || f->pArcFolder == nullptr ||
        f->pArcFolder->appl_grps == nullptr)
        return nullptr;
    return f->pArcFolder;
}

/* The first mapping of folder field k into group g, or an unused index. */
ArcIndex dc_FirstMapping(const ArcFolder *def, ArcIndex g, CsvNum k)
{
    // The index returned for a bad field number or a missing map is rejected by CsFieldIsUsed.
    // Callers must still compare a used index with the group's field count.
    if (def->appl_flds == nullptr || def->appl_flds[g] == nullptr || k < 0 || k >= def->flds_num)
        return 0xFFFF;
    return def->appl_flds[g][k].first;
}

} // namespace

CsvBool CsvGetApplGroupFieldNameAndIndex(CsvServer *pCsvServer, CsvFolder *pCsvFolder, long agid,
                                         CsvNum FolderFldNum, CsvNum *ppAgFldNum,
                                         struct ArcFieldFixedInfo **ppAgFldName)
{
    const ArcFolder *def = dc_Definition(pCsvServer, pCsvFolder);
    if (def == nullptr || FolderFldNum < 0 || FolderFldNum >= def->flds_num)
        return 0;
    // The first group with this agid decides: if the field is not mapped there, the answer is 0
    // and no other group is tried.
    for (ArcIndex g = 0; g < def->appl_grp_num; ++g) {
        const ArcApplGroup &ag = def->appl_grps[g];
        if (ag.agid != agid)
            continue;
        ArcIndex k = dc_FirstMapping(def, g, FolderFldNum);
        /* The segment-date field is not one a document carries to change. */
        if (!CsFieldIsUsed(k) || ag.flds == nullptr || k >= ag.flds_num ||
            (ag.flds[k].mask & ARC_FLD_SEG_DATE) != 0)
            return 0;
        if (ppAgFldNum != nullptr)
            *ppAgFldNum = static_cast<CsvNum>(k);
        // The pointer leads into the folder's definition, so it is not the caller's to free. On a
        // return of 0 neither output is written.
        if (ppAgFldName != nullptr)
            *ppAgFldName = &ag.flds[k];
        return 1;
    }
    return 0;
}

CsvRtn CsvGetApplGroupFieldName(CsvServer *pCsvServer, CsvFolder *pCsvFolder,
                                const char *pApplGroupName, CsvNum FieldNum,
                                struct ArcFieldFixedInfo **ppFieldName, CsvNum *FldrFieldNum)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    const ArcFolder *def = dc_Definition(pCsvServer, pCsvFolder);
    ArcIndex         g = 0;
    // The loop tests the definition and the name itself, so null inputs leave g at 0 and are
    // turned into the error below.
    while (def != nullptr && pApplGroupName != nullptr && g < def->appl_grp_num &&
           strcmp(def->appl_grps[g].name, pApplGroupName) != 0)
        ++g;
    if (def == nullptr || pApplGroupName == nullptr || g >= def->appl_grp_num)
        return dc_Error(pS, CSV_RC_MISC_ERROR, CSV_MSG_NO_APPL_GROUPS);
    const ArcApplGroup &ag = def->appl_grps[g];
    // A field number out of range is not an error: the field pointer becomes null, the folder
    // field number -1, and the result is still okay.
    if (ppFieldName != nullptr)
        *ppFieldName = FieldNum >= 0 && FieldNum < ag.flds_num && ag.flds != nullptr
                           ? &ag.flds[FieldNum]
                           : nullptr;
    if (FldrFieldNum != nullptr) {
        *FldrFieldNum = -1;
        for (CsvNum k = 0; k < def->flds_num && FieldNum >= 0; ++k)
            if (dc_FirstMapping(def, g, k) == FieldNum) {
                *FldrFieldNum = k;
                break;
            }
    }
    return CsOkay(pS);
}
