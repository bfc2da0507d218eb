/*
 * qelcsvsrpr.cpp - the printer image ("prt") and the print-option image
 * ("pop") of a session: its printer list and its print-option sets, for a
 * front end that keeps them between two requests.
 *
 * Printer image below the seal: the head ("QPRT", version); whether the
 * list counts as retrieved; the count; per printer its type, its ArcPrinter
 * (presence, record) and its ids (count, then each). A list that was built
 * for a hit or a document borrows its records and is built again from the
 * document each time, so it is written as an empty list that is not
 * retrieved.
 *
 * Print-option image: the head ("QPOP", version); PrtOptsRetrieved; the
 * count; per set its settings (type, public, fax texts) and its
 * ArcPrinterOptions (name, type, option text) through the record's wire
 * codec.
 *
 * A restore replaces the session's list only once its image was read
 * whole; what it builds is owned as a retrieval owns it (each printer its
 * ArcPrinter and ids, each set its ArcPrinterOptions, whose name the set's
 * pName points at), so the list frees of the printer calls and the logoff
 * free it.
 */
#include "com/sr/qelcsvsri.h"
#include "cs/rec/qelcsfree.h"
#include "cs/rec/qelxdrcs.h"

#include <stdlib.h>
#include <string.h>

namespace
{

const char kPrtTag[] = "QPRT";
const char kPrtKind[] = "prt";
const char kOptTag[] = "QPOP";
const char kOptKind[] = "pop";

constexpr uint32_t kMaxPrtOpts = 10000;
constexpr uint32_t kMaxPrinterIds = 1000000; /* ids of one printer */
constexpr size_t   kPrinterMin = 1 + 1 + 4;  /* type, no record, no ids */
constexpr size_t   kPrtOptMin = 3 + 8 * 4 + 4;

#define ROW(T, f, k)                                                                               \
    CsImageRow                                                                                     \
    {                                                                                              \
        k, offsetof(T, f), sizeof(T::f)                                                            \
    }

/* A print-option set's own settings; its name is its record's. */
const CsImageRow kPrtOpt[] = {
    ROW(CsvPrtOpt, Type, CS_IROW_I8),
    ROW(CsvPrtOpt, Public, CS_IROW_I8),
    ROW(CsvPrtOpt, FaxReceiverName, CS_IROW_FIXED),
    ROW(CsvPrtOpt, FaxReceiverCompany, CS_IROW_FIXED),
    ROW(CsvPrtOpt, FaxReceiverFaxNumber, CS_IROW_FIXED),
    ROW(CsvPrtOpt, FaxSenderName, CS_IROW_FIXED),
    ROW(CsvPrtOpt, FaxSenderCompany, CS_IROW_FIXED),
    ROW(CsvPrtOpt, FaxSenderTelNumber, CS_IROW_FIXED),
    ROW(CsvPrtOpt, FaxSenderFaxNumber, CS_IROW_FIXED),
    ROW(CsvPrtOpt, FaxSenderCoverPage, CS_IROW_FIXED),
};
static_assert(sizeof(CsvPrinterType) == 1 && sizeof(CsvBool) == 1, "the option rows' widths");

/* What a restore reads before it replaces the session's list. */
template <typename T>
struct PrList {
    CsvBool retrieved;
    T      *first;
};

/* The restore's read of a list image with its reader. */
template <typename T,
          T *(*Read)(const unsigned char *, size_t, CommonServerInternalServer *, CsvBool *, int *)>
int pr_ReadList(const unsigned char *p, size_t len, CommonServerInternalServer *pS, void *ctx)
{
    PrList<T> *l = static_cast<PrList<T> *>(ctx);
    int        ok = 0;
    l->first = Read(p, len, pS, &l->retrieved, &ok);
    return ok;
}

void pr_FreeOpts(CommonServerInternalPrtOpt *o)
{
    while (o != nullptr) {
        CommonServerInternalPrtOpt *next = o->pNext;
        ArcCS_PrinterOptionsFree(o->pArcPrtOptions);
        free(o);
        o = next;
    }
}

/* The session's print-option list emptied (as a logoff does). */
void pr_OptListFree(CommonServerInternalServer *pS)
{
    pr_FreeOpts(pS->pPrtOptFirst);
    pS->pPrtOptFirst = pS->pPrtOptLast = nullptr;
    pS->NumPrtOpts = 0;
    pS->PrtOptsRetrieved = 0;
}

/* Logoff frees both lists of the session. */
void pr_AllListsFree(CommonServerInternalServer *pS)
{
    CsvDestroyPrintersList(&pS->UserServer);
    pr_OptListFree(pS);
}

} // namespace

/* ---- printers ------------------------------------------------------------------------------ */

void CsImgWritePrinters(CsImageWriter *w, const CommonServerInternalServer *pS)
{
    CsImgPutHead(w, kPrtTag);
    bool keep = !pS->PrinterListBuiltForDoc;
    CsImgPutU8(w, keep ? pS->PrintersRetrieved : 0);
    uint32_t n = 0;
    for (const CommonServerInternalPrinter *p = pS->pPrinterFirst; keep && p != nullptr;
         p = p->pNext)
        ++n;
    CsImgPutU32(w, n);
    for (const CommonServerInternalPrinter *p = pS->pPrinterFirst; keep && p != nullptr;
         p = p->pNext) {
        CsImgPutU8(w, static_cast<uint8_t>(p->UserPrinter.Type));
        CsImgPutU8(w, p->pArcPrinter != nullptr);
        if (p->pArcPrinter != nullptr)
            CsImgPutArcPrinter(w, p->pArcPrinter);
        long ids = p->pIds != nullptr && p->NumIds > 0 ? p->NumIds : 0;
        CsImgPutU32(w, static_cast<uint32_t>(ids));
        for (long k = 0; k < ids; ++k)
            CsImgPutU32(w, static_cast<uint32_t>(p->pIds[k]));
    }
}

void CsImgFreePrinters(CommonServerInternalPrinter *p)
{
    while (p != nullptr) {
        CommonServerInternalPrinter *next = p->pNext;
        ArcCS_PrinterFree(p->pArcPrinter);
        free(p->pIds);
        free(p);
        p = next;
    }
}

CommonServerInternalPrinter *CsImgReadPrinters(const unsigned char *p, size_t len,
                                               CommonServerInternalServer *pS, CsvBool *pRetrieved,
                                               int *pOk)
{
    *pOk = 0;
    CsImageReader r = {p, len, 0};
    uint8_t       retrieved = 0;
    uint32_t      n = 0;
    if (!CsImgGetHead(&r, kPrtTag) || !CsImgGetU8(&r, &retrieved) || retrieved > 1 ||
        !CsImgGetCount(&r, &n, CS_IMAGE_MAX_PRINTERS, kPrinterMin))
        return nullptr;
    CommonServerInternalPrinter *first = nullptr, *last = nullptr;
    bool                         ok = true;
    for (uint32_t i = 0; ok && i < n; ++i) {
        auto *x = static_cast<CommonServerInternalPrinter *>(
            calloc(1, sizeof(CommonServerInternalPrinter)));
        if (x == nullptr) {
            ok = false;
            break;
        }
        x->pPrev = last;
        if (last != nullptr)
            last->pNext = x;
        else
            first = x;
        last = x;
        x->UserPrinter.Reserved = x;
        x->pServer = pS;
        uint8_t  type = 0;
        int      present = 0;
        uint32_t ids = 0;
        ok = CsImgGetU8(&r, &type) && CsImgGetPresent(&r, &present);
        x->UserPrinter.Type = static_cast<CsvPrinterType>(type);
        if (ok && present) {
            x->pArcPrinter = static_cast<ArcPrinter *>(calloc(1, sizeof(ArcPrinter)));
            ok = x->pArcPrinter != nullptr && CsImgGetArcPrinter(&r, x->pArcPrinter);
            if (ok)
                x->UserPrinter.pName = x->pArcPrinter->name;
        }
        /* The count is capped and checked against the bytes left first. */
        ok = ok && CsImgGetCount(&r, &ids, kMaxPrinterIds, 4);
        if (ok && ids > 0) {
            x->pIds = static_cast<long *>(calloc(ids, sizeof(long)));
            ok = x->pIds != nullptr;
            for (uint32_t k = 0; ok && k < ids; ++k) {
                uint32_t id = 0;
                ok = CsImgGetU32(&r, &id) != 0;
                x->pIds[k] = static_cast<long>(static_cast<int32_t>(id));
            }
            if (ok)
                x->NumIds = x->Num_Alloc = static_cast<long>(ids);
        }
    }
    if (!ok || r.bad || r.left != 0) {
        CsImgFreePrinters(first);
        return nullptr;
    }
    *pRetrieved = retrieved;
    *pOk = 1;
    return first;
}

CsvImageRC CsvSavePrinters(CsvServer *pCsvServer, const ArcKey *pKey, const char *pFileName,
                           unsigned char *pBuffer, size_t Size, size_t *pLength)
{
    return CsImgSaveSession(
        pCsvServer, nullptr, nullptr,
        [](CsImageWriter *w, const CommonServerInternalServer *pS, const void *) {
            CsImgWritePrinters(w, pS);
        },
        pKey, kPrtKind, pFileName, pBuffer, Size, pLength);
}

CsvImageRC CsvRestorePrinters(CsvServer *pCsvServer, const ArcKey *pKey, const char *pFileName,
                              const unsigned char *pImage, size_t Length)
{
    CommonServerInternalServer         *pS = nullptr;
    PrList<CommonServerInternalPrinter> list = {0, nullptr};

    CsvImageRC rc = CsImgRestoreSession(pCsvServer, &pS, nullptr,
                                        pr_ReadList<CommonServerInternalPrinter, CsImgReadPrinters>,
                                        &list, pKey, kPrtKind, pFileName, pImage, Length);
    if (rc != CSV_IMAGE_OKAY)
        return rc;
    CsSetSessionListFree(CS_LIST_PRINTERS, pr_AllListsFree);
    CsvDestroyPrintersList(pCsvServer);
    pS->pPrinterFirst = list.first;
    for (CommonServerInternalPrinter *x = list.first; x != nullptr; x = x->pNext) {
        pS->pPrinterLast = x;
        ++pS->NumPrinters;
    }
    pS->PrintersRetrieved = list.retrieved;
    pS->PrinterListBuiltForDoc = 0;
    return CSV_IMAGE_OKAY;
}

/* ---- print options ------------------------------------------------------------------------- */

void CsImgWritePrtOptions(CsImageWriter *w, const CommonServerInternalServer *pS)
{
    CsImgPutHead(w, kOptTag);
    CsImgPutU8(w, pS->PrtOptsRetrieved);
    uint32_t n = 0;
    for (const CommonServerInternalPrtOpt *o = pS->pPrtOptFirst; o != nullptr; o = o->pNext)
        if (o->pArcPrtOptions != nullptr)
            ++n;
    CsImgPutU32(w, n);
    for (const CommonServerInternalPrtOpt *o = pS->pPrtOptFirst; o != nullptr; o = o->pNext) {
        if (o->pArcPrtOptions == nullptr)
            continue;
        CsImgPutRows(w, &o->UserPrtOpt, kPrtOpt, sizeof kPrtOpt / sizeof kPrtOpt[0]);
        CsImgPutXdr(w, ArcXDR_ArcPrinterOptions, o->pArcPrtOptions);
    }
}

void CsImgFreePrtOptions(CommonServerInternalPrtOpt *pFirst)
{
    pr_FreeOpts(pFirst);
}

CommonServerInternalPrtOpt *CsImgReadPrtOptions(const unsigned char *p, size_t len,
                                                CommonServerInternalServer *pS, CsvBool *pRetrieved,
                                                int *pOk)
{
    *pOk = 0;
    CsImageReader r = {p, len, 0};
    uint8_t       retrieved = 0;
    uint32_t      n = 0;
    if (!CsImgGetHead(&r, kOptTag) || !CsImgGetU8(&r, &retrieved) || retrieved > 1 ||
        !CsImgGetCount(&r, &n, kMaxPrtOpts, kPrtOptMin))
        return nullptr;
    CommonServerInternalPrtOpt *first = nullptr, *last = nullptr;
    bool                        ok = true;
    for (uint32_t i = 0; ok && i < n; ++i) {
        auto *o = static_cast<CommonServerInternalPrtOpt *>(
            calloc(1, sizeof(CommonServerInternalPrtOpt)));
        if (o == nullptr) {
            ok = false;
            break;
        }
        o->pPrev = last;
        if (last != nullptr)
            last->pNext = o;
        else
            first = o;
        last = o;
        o->UserPrtOpt.Reserved = o;
        o->pServer = pS;
        o->pArcPrtOptions = static_cast<ArcPrinterOptions *>(calloc(1, sizeof(ArcPrinterOptions)));
        ok = o->pArcPrtOptions != nullptr &&
             CsImgGetRows(&r, &o->UserPrtOpt, kPrtOpt, sizeof kPrtOpt / sizeof kPrtOpt[0]) &&
             CsImgGetXdr(&r, ArcXDR_ArcPrinterOptions, o->pArcPrtOptions);
        if (ok)
            o->UserPrtOpt.pName = o->pArcPrtOptions->name;
    }
    if (!ok || r.bad || r.left != 0) {
        pr_FreeOpts(first);
        return nullptr;
    }
    *pRetrieved = retrieved;
    *pOk = 1;
    return first;
}

CsvImageRC CsvSavePrtOptions(CsvServer *pCsvServer, const ArcKey *pKey, const char *pFileName,
                             unsigned char *pBuffer, size_t Size, size_t *pLength)
{
    return CsImgSaveSession(
        pCsvServer, nullptr, nullptr,
        [](CsImageWriter *w, const CommonServerInternalServer *pS, const void *) {
            CsImgWritePrtOptions(w, pS);
        },
        pKey, kOptKind, pFileName, pBuffer, Size, pLength);
}

CsvImageRC CsvRestorePrtOptions(CsvServer *pCsvServer, const ArcKey *pKey, const char *pFileName,
                                const unsigned char *pImage, size_t Length)
{
    CommonServerInternalServer        *pS = nullptr;
    PrList<CommonServerInternalPrtOpt> list = {0, nullptr};

    CsvImageRC rc = CsImgRestoreSession(
        pCsvServer, &pS, nullptr, pr_ReadList<CommonServerInternalPrtOpt, CsImgReadPrtOptions>,
        &list, pKey, kOptKind, pFileName, pImage, Length);
    if (rc != CSV_IMAGE_OKAY)
        return rc;
    CsSetSessionListFree(CS_LIST_PRINTERS, pr_AllListsFree);
    pr_OptListFree(pS);
    pS->pPrtOptFirst = list.first;
    for (CommonServerInternalPrtOpt *o = list.first; o != nullptr; o = o->pNext) {
        pS->pPrtOptLast = o;
        ++pS->NumPrtOpts;
    }
    pS->PrtOptsRetrieved = list.retrieved;
    return CSV_IMAGE_OKAY;
}
