/*
 * qelcsvpr.cpp - printers and server printing: the session's printer list
 * (read from the server, or taken from the server that holds a hit's or a
 * document's application group) and its accessors, printer administration,
 * printer ids, saved option sets, the fax data of a document, and one bulk
 * print of hits or of a document with its option text.
 */
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"
#include "cs/api/qelcsblk.h"
#include "cs/api/qelcsget.h"
#include "cs/api/qelcsseg.h"
#include "cs/base/qelparms.h"
#include "cs/rec/qelcsfree.h"
#include "os/qelos.h"

namespace
{

// Turns the public handle into the session record, but gives null unless that session is logged
// on. Callers that are about to ask the server for something use this; plain list accessors call
// CsServerRecord directly, so they still answer from the list without a logon.
CommonServerInternalServer *pr_Live(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    return pS != nullptr && CsLoggedOn(pS) ? pS : nullptr;
}

// Starts from the session's okay result and overwrites the code and message, so the other fields
// keep whatever CsOkay puts there. It needs a session record; pr_NoSession is the counterpart for
// callers that have none.
CsvRtn pr_Failed(CommonServerInternalServer *pS, CsvMsgID ID)
{
    CsvRtn r = CsOkay(pS);
    r.RC = CSV_RC_MISC_ERROR;
    r.Msg.ID = ID;
    return r;
}

// Builds the result from a zeroed structure, because there may be no session record to hand to
// CsOkay. Entry points also return it when a printer, hit, document or info argument is null or
// has no record behind it.
CsvRtn pr_NoSession()
{
    CsvRtn r{};
    r.RC = CSV_RC_MISC_ERROR;
    r.Msg.ID = CSV_MSG_VALUE_NOT_SPECIFIED;
    return r;
}

/* Sets the callback user data to the session for one call. */
class pr_CallbackScope
{
  public:
    // Remembers the former user data before replacing it, so scopes can nest. The query callbacks
    // cast this pointer back to CommonServerInternalServer, so a query that feeds them has to run
    // while a scope is alive.
    explicit pr_CallbackScope(CommonServerInternalServer *pS) : pS_(pS), saved_(pS->Server.pri_cb)
    {
        pS->Server.pri_cb = pS;
    }
    ~pr_CallbackScope() { pS_->Server.pri_cb = saved_; }
    // Copying is disabled because a second object would restore the saved pointer a second time,
    // possibly after another call had set its own.
    pr_CallbackScope(const pr_CallbackScope &) = delete;
    pr_CallbackScope &operator=(const pr_CallbackScope &) = delete;

  private:
    CommonServerInternalServer *pS_;
    void                       *saved_;
};

// Reduces a type letter to the ones the public structure reports: 'F', 'P' and 'I' pass through
// and anything else becomes 0. pr_Append stores the result in the public part only and leaves the
// server record's own type untouched.
CsvPrinterType pr_Type(ArcPrinterType t)
{
    return t == 'F' || t == 'P' || t == 'I' ? t : 0;
}

// Copies with truncation and always ends the text with a NUL; a null source gives an empty string.
// With a size of 5, "Office" becomes "Offi".
void pr_Copy(char *out, size_t size, const char *in)
{
    snprintf(out, size, "%s", in != nullptr ? in : "");
}

/* Appends a new entry for rec (owned as the list says) to the session. */
CommonServerInternalPrinter *pr_Append(CommonServerInternalServer *pS, ArcPrinter *rec)
{
    // calloc leaves the id array, its counts and the next link at zero, which
    // pr_PrinterIdQueryCallback and the list walks rely on for a fresh entry.
    auto *p =
        static_cast<CommonServerInternalPrinter *>(calloc(1, sizeof(CommonServerInternalPrinter)));
    if (p == nullptr)
        return nullptr;
    // The public name points into the record instead of being copied, so the record has to live as
    // long as the entry, and code that replaces the record's contents must do so in place or reset
    // this pointer.
    p->UserPrinter.pName = rec->name;
    p->UserPrinter.Type = pr_Type(rec->type);
    // The back pointer from the public part to its own entry; it must be set before the handle is
    // given to a caller.
    p->UserPrinter.Reserved = p;
    p->pArcPrinter = rec;
    p->pServer = pS;
    // Links the entry at the tail, so the list keeps the order in which the records arrive. On an
    // empty list pPrinterLast is null, so the entry becomes both first and last.
    p->pPrev = pS->pPrinterLast;
    if (pS->pPrinterLast != nullptr)
        pS->pPrinterLast->pNext = p;
    else
        pS->pPrinterFirst = p;
    pS->pPrinterLast = p;
    ++pS->NumPrinters;
    return p;
}

// Keeps the record the query hands over by storing its pointer in a new entry, with no copy. A
// return of 1 tells the query that no entry could be allocated and the record was not taken.
int pr_PrinterQueryCallback(void *pri_cb, ArcPrinter *prt)
{
    auto *pS = static_cast<CommonServerInternalServer *>(pri_cb);
    return pr_Append(pS, prt) != nullptr ? 0 : 1;
}

// Refreshes one existing entry during a query that reports printers one by one.
// CsvGetLatestPrinterInfo puts the wanted entry in pCallbackPrinter, and records with another pid
// are passed over. It returns 1 on both paths, the value pr_PrinterQueryCallback gives for a
// record it did not take, since here the contents are copied at most.
int pr_OnePrinterQueryCallback(void *pri_cb, ArcPrinter *prt)
{
    auto                        *pS = static_cast<CommonServerInternalServer *>(pri_cb);
    CommonServerInternalPrinter *p = pS->pCallbackPrinter;
    if (p == nullptr || p->pArcPrinter == nullptr || p->pArcPrinter->pid != prt->pid)
        return 1;
    *p->pArcPrinter = *prt;
    // The record was overwritten in place, so the name address is unchanged and handles held by
    // callers stay valid; only the type has to be derived afresh.
    p->UserPrinter.pName = p->pArcPrinter->name;
    p->UserPrinter.Type = pr_Type(prt->type);
    return 1;
}

void pr_PrinterIdQueryCallback(void *pri_cb, ArcId id)
{
    auto                        *pS = static_cast<CommonServerInternalServer *>(pri_cb);
    CommonServerInternalPrinter *p = pS->pCallbackPrinter;
    if (p == nullptr)
        return;
    // True when the array is full and also for a fresh entry, where both counts are 0. realloc of
    // a null pointer then acts as malloc, so the first id needs no case of its own.
    if (p->NumIds == p->Num_Alloc) {
        long  room = p->Num_Alloc + CS_PRINTER_IDS_STEP;
        // The result goes to a separate variable because realloc leaves the old block allocated
        // when it fails; assigning it straight to pIds would lose the ids already collected.
        void *grown = realloc(p->pIds, static_cast<size_t>(room) * sizeof(long));
        if (grown == nullptr)
            return; /* the ids read so far stay */
        p->pIds = static_cast<long *>(grown);
        p->Num_Alloc = room;
    }
    p->pIds[p->NumIds++] = id;
}

/* A new server record of the info's texts, cut to their fields. */
ArcPrinter pr_Record(const CsvPrinterInfo *pInfo)
{
    // Fields without a source in the info, among them the pid, start as zero. CsvPrinterUpdate
    // therefore has to fill in the pid itself before it calls the server.
    ArcPrinter rec{};
    pr_Copy(rec.name, sizeof rec.name, pInfo->pName);
    pr_Copy(rec.desc, sizeof rec.desc, pInfo->pDesc);
    pr_Copy(rec.queue, sizeof rec.queue, pInfo->pQueue);
    rec.type = pr_Type(pInfo->Type);
    return rec;
}

/* The server that holds the application group: its migration server when
 * the session lists it, else the session's own. */
ArcServer *pr_Holder(CommonServerInternalServer *pS, const ArcApplGroup *ag)
{
    // Compares addresses only and takes the server from the session's own list node, so a
    // migration pointer that is not in the list is never followed.
    if (ag != nullptr && ag->migr_srvr != nullptr)
        for (ArcMigrServer *m = pS->Server.migr_srvr; m != nullptr; m = m->next)
            if (m == ag->migr_srvr)
                return &m->srvr;
    return &pS->Server;
}

/* The application group of a hit or a document, null without one. */
ArcApplGroup *pr_GroupOf(void *pHitOrDoc, CsvBool IsHit)
{
    if (pHitOrDoc == nullptr)
        return nullptr;
    // The pointer is untyped, so the flag alone decides which cast is used. Callers must pass a
    // CsvHit when IsHit is set and a CsvDoc otherwise.
    if (IsHit) {
        CommonServerInternalHit *h = CsHitRecord(static_cast<CsvHit *>(pHitOrDoc));
        return h != nullptr ? h->pApplGroup : nullptr;
    }
    CommonServerInternalDoc *d = CsDocRecord(static_cast<CsvDoc *>(pHitOrDoc));
    return d != nullptr ? d->pApplGroup : nullptr;
}

/* GetFaxInfo: the fax keys of the document's print options into the
 * requested outputs (null: not requested), each cut to its size. The
 * outputs are emptied first, so a failed read or an exit document leaves
 * them empty. */
CsvRtn pr_GetFaxInfo(CommonServerInternalServer *pS, ArcApplGroup *ag, ArcDoc *doc, char *pRecvName,
                     char *pRecvCompany, char *pRecvFax, char *pSndrName, char *pSndrCompany,
                     char *pSndrTel, char *pSndrFax, char *pSndrCoverPage)
{
    // One row per output, with the key that CsBuildPrintOptions writes for the same value. The
    // sizes are the fixed CSV_FAX_ sizes, so each buffer a caller supplies must be at least that
    // large.
    const struct {
        const char *key;
        char       *out;
        size_t      size;
    } rows[] = {
        {"RAttn", pRecvName, CSV_FAX_NAME_SIZE},
        {"RCompany", pRecvCompany, CSV_FAX_NAME_SIZE},
        {"RFax", pRecvFax, CSV_FAX_NUMBER_SIZE},
        {"SFrom", pSndrName, CSV_FAX_NAME_SIZE},
        {"SCompany", pSndrCompany, CSV_FAX_NAME_SIZE},
        {"SPhone", pSndrTel, CSV_FAX_NUMBER_SIZE},
        {"SFax", pSndrFax, CSV_FAX_NUMBER_SIZE},
        {"SCoverPage", pSndrCoverPage, CSV_FAX_COVER_SIZE},
    };
    for (const auto &r : rows)
        if (r.out != nullptr)
            r.out[0] = '\0';
    // An exit document returns okay with empty outputs, before the server is asked for its printer
    // options.
    if (CsIsExitDoc(doc))
        return CsOkay(pS);
    char  *opts = nullptr;
    ArcCS  rc = ArcCS_DocPrinterOptions(&pS->Server, ag, doc, &opts);
    CsvRtn rtn = CsConvertReturnCode(pS, rc, ACTIVITY_BULK_PRINT);
    if (rtn.RC == CSV_RC_OKAY && opts != nullptr)
        for (const auto &r : rows)
            if (r.out != nullptr)
                ParmsGetEntryValue(opts, PRINT_OPTIONS_SECTION, r.key, r.out, r.size);
    // The option text belongs to this function once the call returns, and it is freed on failure
    // as well; free accepts the null left when nothing was delivered.
    free(opts);
    return rtn;
}

/* ---- the option text ------------------------------------------------------------- */

/* The value with CR and LF removed and a leading section delimiter dropped,
 * so that it cannot start a line, a key or a section of its own. */
std::string pr_Clean(const char *v)
{
    std::string out;
    for (const char *c = v; *c != '\0'; ++c)
        if (*c != '\r' && *c != '\n')
            out += *c;
    if (!out.empty() && (out[0] == SECTION_OPEN_DELIM || out[0] == SECTION_OPEN_DELIM_GT))
        out.erase(0, 1);
    return out;
}

// Appends one KEY=value line. A null value writes nothing, while an empty string still writes
// "KEY=", so a reader can tell a value that was not given from one given as empty. The added LF is
// the only line end, since pr_Clean strips those inside the value.
void pr_Entry(std::string &text, const std::string &key, const char *value)
{
    if (value == nullptr)
        return;
    text += key;
    text += '=';
    text += pr_Clean(value);
    text += '\n';
}

/* Lines of value (a CR before a LF dropped) as KEY_1 ... KEY_6: the server
 * prints the receiver lines of an 'I' printer from FROM_1 and TO_1 on, as it
 * numbers page ranges, so a line under KEY_0 would never be printed. */
void pr_Lines(std::string &text, const char *key, const char *value)
{
    if (value == nullptr)
        return;
    int         n = 0;
    const char *p = value;
    // Stops after six lines and drops the rest. For example "A\r\nB" gives KEY_1=A and KEY_2=B;
    // the CR goes away in pr_Clean, not here.
    while (n < 6) {
        const char *lf = strchr(p, '\n');
        if (lf == nullptr) {
            // The last piece has no LF. It is skipped when empty, so a text that ends in LF does
            // not produce an extra blank entry: "A\n" gives KEY_1 alone. A blank line in the
            // middle is kept and uses up a number, so "A\n\nB" puts B under KEY_3.
            if (*p != '\0')
                pr_Entry(text, key + std::to_string(n + 1), p);
            break;
        }
        std::string line(p, static_cast<size_t>(lf - p));
        pr_Entry(text, key + std::to_string(n + 1), line.c_str());
        ++n;
        p = lf + 1;
    }
}

/* ---- the print list -------------------------------------------------------------- */

int pr_BulkPrintCallback(void *pri_cb, ArcApplGroup **appl_grp, ArcAppl **appl, ArcDoc **doc)
{
    // Hands the server one document per call, using pPrtCur as the position between calls.
    // pr_PrintList must set that position to the head of the list before the bulk print starts.
    auto *pS = static_cast<CommonServerInternalServer *>(pri_cb);
    // Exit documents are not held by the server, so they are stepped over here and handled
    // afterwards through the print exit.
    while (pS->pPrtCur != nullptr && CsIsExitDoc(pS->pPrtCur->pArcDoc))
        pS->pPrtCur = pS->pPrtCur->pNext;
    // A null document marks the end of the list; the group and application outputs are left as
    // they were.
    if (pS->pPrtCur == nullptr) {
        *doc = nullptr;
        return 0;
    }
    *appl_grp = pS->pPrtCur->pApplGroup;
    *appl = pS->pPrtCur->pAppl;
    *doc = pS->pPrtCur->pArcDoc;
    // Moves on before returning, so the next call starts behind the document just delivered.
    pS->pPrtCur = pS->pPrtCur->pNext;
    return 0;
}

// Prints what is in the session's print list: first the server's documents in one bulk call, then
// the exit documents one by one. It builds and frees the option text itself but leaves the list to
// the caller, who frees it with pr_FreePrtList. The notes travel as a separate argument, outside
// the option text.
CsvRtn pr_PrintList(CommonServerInternalServer *pS, CommonServerInternalPrinter *pP,
                    const CsPrintTexts &texts, const char *pNotes)
{
    char *opts = CsBuildPrintOptions(pP->UserPrinter.Type, &texts);
    if (opts == nullptr)
        return pr_Failed(pS, CSV_MSG_SERVER_FAILED_PRT);
    long numServer = 0;
    long numExit = 0;
    // Counts both kinds up front so that the bulk call is skipped when it would have nothing to
    // print. Three documents, one of them an exit document, give numServer 2 and numExit 1.
    for (CommonServerInternalPrt *e = pS->pPrtFirst; e != nullptr; e = e->pNext)
        (CsIsExitDoc(e->pArcDoc) ? numExit : numServer)++;
    CsvRtn rtn = CsOkay(pS);
    bool   printed = false;
    if (numServer > 0) {
        // The position has to be set before the bulk call, as the callback begins reading from it.
        // It is cleared again afterwards so that it does not point into a list about to be freed.
        pS->pPrtCur = pS->pPrtFirst;
        pr_CallbackScope scope(pS);
        ArcCS            rc =
            ArcCS_DocBulkPrint(&pS->Server, pP->pArcPrinter, opts, pNotes, pr_BulkPrintCallback);
        pS->pPrtCur = nullptr;
        rtn = CsConvertReturnCode(pS, rc, ACTIVITY_BULK_PRINT);
        printed = rtn.RC == CSV_RC_OKAY;
    }
    // Exit documents are printed only when the server part succeeded or was not needed; after a
    // server error that error is returned and the exit is not called.
    if (numExit > 0 && rtn.RC == CSV_RC_OKAY) {
        // Without a print exit, a list of nothing but exit documents is a failure, while a mixed
        // list keeps the okay result of its server part.
        if (qelcsv::pPrintDocExit == nullptr) {
            /* Nothing can print these documents. */
            if (!printed)
                rtn = pr_Failed(pS, CSV_MSG_SERVER_FAILED_PRT);
        } else {
            for (CommonServerInternalPrt *e = pS->pPrtFirst; e != nullptr; e = e->pNext) {
                if (!CsIsExitDoc(e->pArcDoc))
                    continue;
                long ex = qelcsv::pPrintDocExit(CsGetExitHandleFromArcDoc(e->pArcDoc),
                                                pP->UserPrinter.pName);
                // The first nonzero code ends the loop and becomes the result. Documents handed
                // over before it are not taken back.
                if (ex != 0) {
                    rtn = CsConvertExternalExitException(pS, ex, nullptr);
                    break;
                }
            }
        }
    } else if (numServer == 0 && numExit == 0) {
        rtn = pr_Failed(pS, CSV_MSG_SERVER_FAILED_PRT);
    }
    free(opts);
    return rtn;
}

// Frees the list nodes only; the groups, applications and documents they point to belong to the
// hits and documents. Resetting pPrtLast matters because pr_AddPrt links through it when it is not
// null.
void pr_FreePrtList(CommonServerInternalServer *pS)
{
    while (pS->pPrtFirst != nullptr) {
        CommonServerInternalPrt *n = pS->pPrtFirst->pNext;
        delete pS->pPrtFirst;
        pS->pPrtFirst = n;
    }
    pS->pPrtLast = nullptr;
    pS->pPrtCur = nullptr;
}

// Adds at the tail, so documents print in the order given. new can throw std::bad_alloc; the
// public print functions catch it, so that it does not leave an extern "C" function.
void pr_AddPrt(CommonServerInternalServer *pS, ArcApplGroup *ag, ArcAppl *appl, ArcDoc *doc)
{
    auto *e = new CommonServerInternalPrt{ag, appl, doc, nullptr};
    if (pS->pPrtLast != nullptr)
        pS->pPrtLast->pNext = e;
    else
        pS->pPrtFirst = e;
    pS->pPrtLast = e;
}

// Declared ahead because the printer functions register it as the session's list cleanup, while
// its body needs pr_OptListFree from the option set part further down.
void pr_AllListsFree(CommonServerInternalServer *pS);

} // namespace

// Returns a malloc'd, NUL-terminated text that the caller owns, or null when memory runs out. It
// starts with the print options section header, followed by one key per line, the layout
// ParmsGetEntryValue reads back for saved sets. Exceptions from std::string end here, so callers
// test for null only.
char *CsBuildPrintOptions(CsvPrinterType Type, const CsPrintTexts *pTexts)
{
    try {
        std::string text;
        text += SECTION_OPEN_DELIM;
        text += PRINT_OPTIONS_SECTION;
        text += SECTION_CLOSE_DELIM;
        text += '\n';
        text += "Copies=" + std::to_string(pTexts->Copies) + "\n";
        // The printer type decides how the receiver is written. A fax printer gets one RAttn and
        // one RCompany value; other types get the same texts split into numbered FROM_ and TO_
        // lines.
        if (Type == CSV_PRINTER_FAX) {
            pr_Entry(text, "RAttn", pTexts->pRecvName);
            pr_Entry(text, "RCompany", pTexts->pRecvCompany);
        } else {
            pr_Lines(text, "FROM_", pTexts->pRecvName);
            pr_Lines(text, "TO_", pTexts->pRecvCompany);
        }
        pr_Entry(text, "RFax", pTexts->pRecvFax);
        pr_Entry(text, "SFrom", pTexts->pSndrName);
        pr_Entry(text, "SCompany", pTexts->pSndrCompany);
        pr_Entry(text, "SPhone", pTexts->pSndrTel);
        pr_Entry(text, "SFax", pTexts->pSndrFax);
        pr_Entry(text, "SCoverPage", pTexts->pSndrCoverPage);
        pr_Entry(text, "SSubject", pTexts->pSubject);
        int n = 1;
        // Ranges are numbered from 1 in list order. Pages 2 to 5 followed by page 8 give
        // PAGE_RANGE_BGN_1=2, PAGE_RANGE_END_1=5, PAGE_RANGE_BGN_2=8 and PAGE_RANGE_END_2=8. A
        // null list writes no range keys.
        for (const CsvPageRange *r = pTexts->pRanges; r != nullptr; r = r->pNext, ++n) {
            text +=
                "PAGE_RANGE_BGN_" + std::to_string(n) + "=" + std::to_string(r->FromPage) + "\n";
            text += "PAGE_RANGE_END_" + std::to_string(n) + "=" + std::to_string(r->ToPage) + "\n";
        }
        // Copied into malloc memory because the owners release it with C functions; pr_PrintList
        // uses free. The extra byte holds the closing NUL.
        char *out = static_cast<char *>(malloc(text.size() + 1));
        if (out != nullptr)
            memcpy(out, text.c_str(), text.size() + 1);
        return out;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void CsDeletePrinter(CommonServerInternalServer *pS, CommonServerInternalPrinter *pP)
{
    // The destruct exit runs first, while the entry is still linked and its name still points to a
    // live record.
    if (qelcsv::pPrinterDestructExit != nullptr)
        qelcsv::pPrinterDestructExit(&pP->UserPrinter);
    if (pP->pPrev != nullptr)
        pP->pPrev->pNext = pP->pNext;
    else
        pS->pPrinterFirst = pP->pNext;
    if (pP->pNext != nullptr)
        pP->pNext->pPrev = pP->pPrev;
    else
        pS->pPrinterLast = pP->pPrev;
    free(pP->pIds);
    // Entries of a list built for a hit or document borrow the server's records, so only the
    // records of a list read by query, or added to one, are freed here. The flag must therefore
    // still describe the list when its entries are deleted.
    if (!pS->PrinterListBuiltForDoc && pP->pArcPrinter != nullptr)
        ArcCS_PrinterFree(pP->pArcPrinter);
    free(pP);
    --pS->NumPrinters;
}

// Looks for the application's printer first and the user's second, within the list currently
// loaded. A pid of 0 means none is set. If the application names pid 7, which is not in the list,
// and the user names pid 3, which is, the result is printer 3. With no list loaded the result is
// null.
CsvPrinter *GetDefaultPrinter(CommonServerInternalServer *pS, const ArcAppl *pAppl)
{
    for (int pass = 0; pass < 2; ++pass) {
        ArcPid id = pass == 0 ? (pAppl != nullptr ? pAppl->pid : 0) : pS->User.pid;
        if (id == 0)
            continue;
        for (CommonServerInternalPrinter *p = pS->pPrinterFirst; p != nullptr; p = p->pNext)
            if (p->pArcPrinter != nullptr && p->pArcPrinter->pid == id)
                return &p->UserPrinter;
    }
    return nullptr;
}

extern "C" {

CsvRtn CsvRetrievePrinters(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = pr_Live(pCsvServer);
    if (pS == nullptr)
        return pr_NoSession();
    // A list built for a hit or document may show another server's printers, so it is dropped
    // before the full list is read.
    if (pS->PrinterListBuiltForDoc)
        CsvDestroyPrintersList(pCsvServer);
    // The full list is read once and then reused; CsvDestroyPrintersList forces a new read by
    // clearing the flag.
    if (pS->PrintersRetrieved)
        return CsOkay(pS);
    // Registered before the query, so the cleanup is in place as soon as entries can exist.
    CsSetSessionListFree(CS_LIST_PRINTERS, pr_AllListsFree);
    ArcCS rc;
    {
        // The inner block limits the changed user data to the query itself; it is restored before
        // the return code is converted.
        pr_CallbackScope scope(pS);
        rc = ArcCS_PrinterQuery(&pS->Server, pr_PrinterQueryCallback);
    }
    CsvRtn rtn = CsConvertReturnCode(pS, rc, ACTIVITY_PRINTER_QUERY);
    if (rtn.RC == CSV_RC_OKAY)
        pS->PrintersRetrieved = 1;
    else
        CsvDestroyPrintersList(pCsvServer); /* as before the call: nothing read */
    return rtn;
}

// Replaces the printer list with that of the server holding the hit's or document's application
// group. Printer handles obtained earlier become invalid once the user's groups have been read
// successfully.
CsvRtn CsvRetrievePrintersForHitOrDoc(CsvServer *pCsvServer, void *pHitOrDoc, CsvBool IsHit)
{
    CommonServerInternalServer *pS = pr_Live(pCsvServer);
    if (pS == nullptr)
        return pr_NoSession();
    if (pHitOrDoc == nullptr)
        return pr_Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    /* The printer lists of every server come with the user's groups, once
     * per session; a failed read leaves the list as it was. */
    CsvRtn rtn = CsRetrieveGroupsForUserSpecial(pS);
    if (rtn.RC != CSV_RC_OKAY)
        return rtn;
    CsvDestroyPrintersList(pCsvServer);
    CsSetSessionListFree(CS_LIST_PRINTERS, pr_AllListsFree);
    /* The entries point into the server's own list, which keeps them. */
    pS->PrinterListBuiltForDoc = 1;
    // Must follow the setting of PrinterListBuiltForDoc: if an append fails, the entries added so
    // far stay, and the flag keeps a later destroy from freeing the server's records with them.
    for (ArcPrinterList *l = pr_Holder(pS, pr_GroupOf(pHitOrDoc, IsHit))->prt_list; l != nullptr;
         l = l->next)
        if (l->prt != nullptr && pr_Append(pS, l->prt) == nullptr)
            return pr_Failed(pS, CSV_MSG_NOT_ENOUGH_MEMORY);
    return CsOkay(pS);
}

void CsvDestroyPrintersList(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (pS == nullptr)
        return;
    // CsDeletePrinter moves pPrinterLast back by one each time, which is what ends this loop.
    while (pS->pPrinterLast != nullptr)
        CsDeletePrinter(pS, pS->pPrinterLast);
    pS->NumPrinters = 0;
    pS->PrintersRetrieved = 0;
    // Cleared only after the loop, because CsDeletePrinter reads it to decide whether the records
    // may be freed.
    pS->PrinterListBuiltForDoc = 0;
}

long CsvGetNumPrinters(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    return pS != nullptr ? pS->NumPrinters : 0;
}

CsvPrinter *CsvGetFirstPrinter(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    return pS != nullptr && pS->pPrinterFirst != nullptr ? &pS->pPrinterFirst->UserPrinter
                                                         : nullptr;
}

CsvPrinter *CsvGetLastPrinter(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    return pS != nullptr && pS->pPrinterLast != nullptr ? &pS->pPrinterLast->UserPrinter : nullptr;
}

CsvPrinter *CsvGetNextPrinter(CsvPrinter *pCsvPrinter)
{
    CommonServerInternalPrinter *p = CsPrinterRecord(pCsvPrinter);
    return p != nullptr && p->pNext != nullptr ? &p->pNext->UserPrinter : nullptr;
}

CsvPrinter *CsvGetPrevPrinter(CsvPrinter *pCsvPrinter)
{
    CommonServerInternalPrinter *p = CsPrinterRecord(pCsvPrinter);
    return p != nullptr && p->pPrev != nullptr ? &p->pPrev->UserPrinter : nullptr;
}

// Returns a pointer into the printer's record, not a copy. It lasts no longer than the entry, and
// CsvPrinterUpdate or CsvGetLatestPrinterInfo may change the text behind it.
char *CsvGetPrinterDesc(CsvPrinter *pCsvPrinter)
{
    CommonServerInternalPrinter *p = CsPrinterRecord(pCsvPrinter);
    return p != nullptr && p->pArcPrinter != nullptr ? p->pArcPrinter->desc : nullptr;
}

long CsvGetPrinterPID(CsvPrinter *pCsvPrinter)
{
    CommonServerInternalPrinter *p = CsPrinterRecord(pCsvPrinter);
    return p != nullptr && p->pArcPrinter != nullptr ? p->pArcPrinter->pid : 0;
}

char *CsvGetPrinterUpdateUserid(CsvPrinter *pCsvPrinter)
{
    CommonServerInternalPrinter *p = CsPrinterRecord(pCsvPrinter);
    return p != nullptr && p->pArcPrinter != nullptr ? p->pArcPrinter->upd_userid : nullptr;
}

int64_t CsvGetPrinterUpdateDate(CsvPrinter *pCsvPrinter)
{
    CommonServerInternalPrinter *p = CsPrinterRecord(pCsvPrinter);
    return p != nullptr && p->pArcPrinter != nullptr
               ? static_cast<int64_t>(p->pArcPrinter->upd_date)
               : 0;
}

// Clears the info first, so an unknown printer yields null texts and type 0. The texts point into
// the printer's record, and the caller must not free them or keep them past the entry.
void CsvRetrievePrinterInfo(CsvPrinter *pCsvPrinter, CsvPrinterInfo *pInfo)
{
    CommonServerInternalPrinter *p = CsPrinterRecord(pCsvPrinter);
    if (pInfo == nullptr)
        return;
    *pInfo = CsvPrinterInfo{};
    if (p == nullptr || p->pArcPrinter == nullptr)
        return;
    pInfo->pName = p->pArcPrinter->name;
    pInfo->pDesc = p->pArcPrinter->desc;
    pInfo->pQueue = p->pArcPrinter->queue;
    pInfo->Type = p->UserPrinter.Type;
}

CsvPrinter *CsvGetDefaultPrinterForDoc(CsvDoc *pCsvDoc)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    return d != nullptr && d->pServer != nullptr ? GetDefaultPrinter(d->pServer, d->pAppl)
                                                 : nullptr;
}

// The session is passed in because the default is looked up in its list and its user; the hit
// supplies the application. The document version takes the session from the document instead.
CsvPrinter *CsvGetDefaultPrinterForHit(CsvServer *pCsvServer, CsvHit *pCsvHit)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    CommonServerInternalHit    *h = CsHitRecord(pCsvHit);
    return pS != nullptr && h != nullptr ? GetDefaultPrinter(pS, h->pAppl) : nullptr;
}

CsvRtn CsvPrinterAdd(CsvServer *pCsvServer, CsvPrinterInfo *pInfo)
{
    CommonServerInternalServer *pS = pr_Live(pCsvServer);
    if (pS == nullptr || pInfo == nullptr)
        return pr_NoSession();
    ArcPrinter rec = pr_Record(pInfo);
    CsvRtn rtn = CsConvertReturnCode(pS, ArcCS_PrinterAdd(&pS->Server, &rec), ACTIVITY_PRINTER_ADD);
    // The entry is added locally only to a complete list read from the server. With no list
    // loaded, the next CsvRetrievePrinters brings the new printer, and a list built for a hit or
    // document holds borrowed records.
    if (rtn.RC != CSV_RC_OKAY || !pS->PrintersRetrieved || pS->PrinterListBuiltForDoc)
        return rtn;
    auto *copy = static_cast<ArcPrinter *>(malloc(sizeof(ArcPrinter)));
    if (copy == nullptr)
        return rtn;
    *copy = rec;
    // The printer already exists on the server at this point, so a lack of memory for the local
    // entry does not turn the result into a failure.
    if (pr_Append(pS, copy) == nullptr)
        free(copy);
    return rtn;
}

CsvRtn CsvPrinterUpdate(CsvServer *pCsvServer, CsvPrinter *pCsvPrinter, CsvPrinterInfo *pInfo)
{
    CommonServerInternalServer  *pS = pr_Live(pCsvServer);
    CommonServerInternalPrinter *p = CsPrinterRecord(pCsvPrinter);
    if (pS == nullptr || p == nullptr || p->pArcPrinter == nullptr || pInfo == nullptr)
        return pr_NoSession();
    ArcPrinter rec = pr_Record(pInfo);
    // The pid comes from the existing entry, as the public info has no field for it in this code
    // and the record would otherwise go out with 0.
    rec.pid = p->pArcPrinter->pid;
    CsvRtn rtn =
        CsConvertReturnCode(pS, ArcCS_PrinterUpdate(&pS->Server, &rec), ACTIVITY_PRINTER_UPDATE);
    // The local record changes only after the server accepted the update. Borrowed records of a
    // list built for a hit or document are left alone.
    if (rtn.RC == CSV_RC_OKAY && !pS->PrinterListBuiltForDoc) {
        *p->pArcPrinter = rec;
        p->UserPrinter.pName = p->pArcPrinter->name;
        p->UserPrinter.Type = pr_Type(rec.type);
    }
    return rtn;
}

CsvRtn CsvPrinterDelete(CsvServer *pCsvServer, CsvPrinter *pCsvPrinter)
{
    CommonServerInternalServer  *pS = pr_Live(pCsvServer);
    CommonServerInternalPrinter *p = CsPrinterRecord(pCsvPrinter);
    if (pS == nullptr || p == nullptr || p->pArcPrinter == nullptr)
        return pr_NoSession();
    CsvRtn rtn = CsConvertReturnCode(pS, ArcCS_PrinterDelete(&pS->Server, p->pArcPrinter),
                                     ACTIVITY_PRINTER_DELETE);
    // On success the entry is freed, so the caller's printer handle must not be used again. On
    // failure it stays in the list.
    if (rtn.RC == CSV_RC_OKAY)
        CsDeletePrinter(pS, p);
    return rtn;
}

// Shared body for adding and removing a printer id. Exactly one of user and group goes to the
// server as non-null: a given user wins over a group, a group is used when no user is given, and
// the zeroed user record stands in when neither is.
static CsvRtn pr_IdChange(CsvServer *pCsvServer, CsvPrinter *pCsvPrinter, CsvUser *pCsvUser,
                          CsvGroup *pCsvGroup, bool add)
{
    CommonServerInternalServer  *pS = pr_Live(pCsvServer);
    CommonServerInternalPrinter *p = CsPrinterRecord(pCsvPrinter);
    if (pS == nullptr || p == nullptr || p->pArcPrinter == nullptr)
        return pr_NoSession();
    /* The user's record, else the group's, else an empty user record. A
     * handle that names no record of this session is refused. */
    CommonServerInternalUser *u = CsUserRecord(pCsvUser);
    auto *g = pCsvGroup != nullptr ? static_cast<CommonServerInternalGroup *>(pCsvGroup->Reserved)
                                   : nullptr;
    // The group handle is checked only when no user is given, since it is ignored otherwise.
    // Comparing pServer keeps records of another session from being used with this one's
    // connection.
    if ((pCsvUser != nullptr && (u == nullptr || u->pArcUser == nullptr || u->pServer != pS)) ||
        (pCsvUser == nullptr && pCsvGroup != nullptr &&
         (g == nullptr || g->pArcGroup == nullptr || g->pServer != pS)))
        return pr_Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    ArcUser   none{};
    ArcUser  *user = u != nullptr ? u->pArcUser : g == nullptr ? &none : nullptr;
    ArcGroup *group = u == nullptr && g != nullptr ? g->pArcGroup : nullptr;
    ArcCS     rc = add ? ArcCS_PrinterIdAdd(&pS->Server, p->pArcPrinter, user, group)
                       : ArcCS_PrinterIdDelete(&pS->Server, p->pArcPrinter, user, group);
    return CsConvertReturnCode(pS, rc, add ? ACTIVITY_PRINTER_ADD : ACTIVITY_PRINTER_DELETE);
}

CsvRtn CsvIdPrinterAdd(CsvServer *pCsvServer, CsvPrinter *pCsvPrinter, CsvUser *pCsvUser,
                       CsvGroup *pCsvGroup)
{
    return pr_IdChange(pCsvServer, pCsvPrinter, pCsvUser, pCsvGroup, true);
}

CsvRtn CsvIdPrinterDelete(CsvServer *pCsvServer, CsvPrinter *pCsvPrinter, CsvUser *pCsvUser,
                          CsvGroup *pCsvGroup)
{
    return pr_IdChange(pCsvServer, pCsvPrinter, pCsvUser, pCsvGroup, false);
}

CsvRtn CsvRetrieveIdsPrinter(CsvServer *pCsvServer, CsvPrinter *pCsvPrinter)
{
    CommonServerInternalServer  *pS = pr_Live(pCsvServer);
    CommonServerInternalPrinter *p = CsPrinterRecord(pCsvPrinter);
    if (pS == nullptr || p == nullptr || p->pArcPrinter == nullptr)
        return pr_NoSession();
    // The id callback receives nothing but the session, so the printer to fill is passed through
    // this field. It has to be set before the query and is cleared after it.
    pS->pCallbackPrinter = p;
    ArcCS rc;
    {
        pr_CallbackScope scope(pS);
        rc = ArcCS_PrinterIdQuery(&pS->Server, p->pArcPrinter, pr_PrinterIdQueryCallback);
    }
    pS->pCallbackPrinter = nullptr;
    return CsConvertReturnCode(pS, rc, ACTIVITY_PRINTER_QUERY);
}

long CsvGetNumIdsPrinter(CsvPrinter *pCsvPrinter)
{
    CommonServerInternalPrinter *p = CsPrinterRecord(pCsvPrinter);
    return p != nullptr ? p->NumIds : 0;
}

// Index counts from 0. An index outside the collected ids gives 0, and with NumIds at 0 the array,
// which may be null, is not touched.
long CsvGetIdPrinter(CsvPrinter *pCsvPrinter, long Index)
{
    CommonServerInternalPrinter *p = CsPrinterRecord(pCsvPrinter);
    return p != nullptr && Index >= 0 && Index < p->NumIds ? p->pIds[Index] : 0;
}

void CsvIdsPrinterFree(CsvPrinter *pCsvPrinter)
{
    CommonServerInternalPrinter *p = CsPrinterRecord(pCsvPrinter);
    if (p == nullptr)
        return;
    // The pointer and both counts are reset together; the callback would otherwise take the old
    // capacity as real and write through a freed array.
    free(p->pIds);
    p->pIds = nullptr;
    p->NumIds = 0;
    p->Num_Alloc = 0;
}

// Runs the full printer query but updates only the entry given, through
// pr_OnePrinterQueryCallback. If the server reports no printer with that pid, the entry keeps its
// old data.
CsvRtn CsvGetLatestPrinterInfo(CsvServer *pCsvServer, CsvPrinter *pCsvPrinter)
{
    CommonServerInternalServer  *pS = pr_Live(pCsvServer);
    CommonServerInternalPrinter *p = CsPrinterRecord(pCsvPrinter);
    if (pS == nullptr || p == nullptr || p->pArcPrinter == nullptr)
        return pr_NoSession();
    pS->pCallbackPrinter = p;
    ArcCS rc;
    {
        pr_CallbackScope scope(pS);
        rc = ArcCS_PrinterQuery(&pS->Server, pr_OnePrinterQueryCallback);
    }
    pS->pCallbackPrinter = nullptr;
    return CsConvertReturnCode(pS, rc, ACTIVITY_PRINTER_QUERY);
}

CsvRtn CsvPrintHits(CsvPrinter *pCsvPrinter, CsvHit **ppHits, long NumHits, long Copies,
                    const char *pRecvName, const char *pRecvCompany, const char *pRecvFax,
                    const char *pSndrName, const char *pSndrCompany, const char *pSndrTel,
                    const char *pSndrFax, const char *pSndrCoverPage, const char *pSubject,
                    const char *pNotes)
{
    CommonServerInternalPrinter *p = CsPrinterRecord(pCsvPrinter);
    if (p == nullptr || p->pServer == nullptr || p->pArcPrinter == nullptr)
        return pr_NoSession();
    CommonServerInternalServer *pS = p->pServer;
    try {
        // Hits without a record are skipped and the others still print. A null array or a count of
        // 0 leaves the list empty, which pr_PrintList reports as a failure.
        for (long i = 0; i < NumHits && ppHits != nullptr; ++i) {
            CommonServerInternalHit *h = CsHitRecord(ppHits[i]);
            if (h != nullptr)
                pr_AddPrt(pS, h->pApplGroup, h->pAppl, h->pADoc);
        }
    } catch (const std::bad_alloc &) {
        // Some nodes may already be linked when new throws, so the partial list is freed before
        // returning; the next print would otherwise include them.
        pr_FreePrtList(pS);
        return pr_Failed(pS, CSV_MSG_SERVER_FAILED_PRT);
    }
    // Filled by position, so the order must match the fields of CsPrintTexts. The last value is
    // the page range list, which is null because hits are printed whole.
    CsPrintTexts t{Copies,   pRecvName, pRecvCompany,   pRecvFax, pSndrName, pSndrCompany,
                   pSndrTel, pSndrFax,  pSndrCoverPage, pSubject, nullptr};
    CsvRtn       rtn = pr_PrintList(pS, p, t, pNotes);
    pr_FreePrtList(pS);
    return rtn;
}

CsvRtn CsvPrintDoc(CsvPrinter *pCsvPrinter, CsvDoc *pCsvDoc, long Copies, const char *pRecvName,
                   const char *pRecvCompany, const char *pRecvFax, const char *pSndrName,
                   const char *pSndrCompany, const char *pSndrTel, const char *pSndrFax,
                   const char *pSndrCoverPage, const char *pSubject, const char *pNotes,
                   CsvPageRange *pRanges)
{
    CommonServerInternalPrinter *p = CsPrinterRecord(pCsvPrinter);
    CommonServerInternalDoc     *d = CsDocRecord(pCsvDoc);
    if (p == nullptr || p->pServer == nullptr || p->pArcPrinter == nullptr || d == nullptr)
        return pr_NoSession();
    CommonServerInternalServer *pS = p->pServer;
    try {
        // A document is printed as a list of one, through the same path as hits. If new throws,
        // nothing has been linked, so there is no list to free.
        pr_AddPrt(pS, d->pApplGroup, d->pAppl, &d->ADoc);
    } catch (const std::bad_alloc &) {
        return pr_Failed(pS, CSV_MSG_SERVER_FAILED_PRT);
    }
    CsPrintTexts t{Copies,   pRecvName, pRecvCompany,   pRecvFax, pSndrName, pSndrCompany,
                   pSndrTel, pSndrFax,  pSndrCoverPage, pSubject, pRanges};
    CsvRtn       rtn = pr_PrintList(pS, p, t, pNotes);
    pr_FreePrtList(pS);
    return rtn;
}

} // extern "C"

/* ---- option sets ----------------------------------------------------------------- */

namespace
{

// Gets the internal entry from the pointer pr_OptInsert stored in the public part. A CsvPrtOpt
// filled in by a caller for saving is not passed through here.
CommonServerInternalPrtOpt *pr_OptRecord(CsvPrtOpt *p)
{
    return p != nullptr ? static_cast<CommonServerInternalPrtOpt *>(p->Reserved) : nullptr;
}

void pr_OptFields(CsvPrtOpt *o, const char *text)
{
    struct Row {
        const char *key;
        char       *out;
        size_t      size;
    } rows[] = {
        {"RAttn", o->FaxReceiverName, sizeof o->FaxReceiverName},
        {"RCompany", o->FaxReceiverCompany, sizeof o->FaxReceiverCompany},
        {"RFax", o->FaxReceiverFaxNumber, sizeof o->FaxReceiverFaxNumber},
        {"SFrom", o->FaxSenderName, sizeof o->FaxSenderName},
        {"SCompany", o->FaxSenderCompany, sizeof o->FaxSenderCompany},
        {"SPhone", o->FaxSenderTelNumber, sizeof o->FaxSenderTelNumber},
        {"SFax", o->FaxSenderFaxNumber, sizeof o->FaxSenderFaxNumber},
        {"SCoverPage", o->FaxSenderCoverPage, sizeof o->FaxSenderCoverPage},
    };
    for (const Row &r : rows) {
        // Emptied before the lookup, so a key missing from the text, or a null text, leaves an
        // empty field and not the value of an earlier set.
        r.out[0] = '\0';
        if (text != nullptr)
            ParmsGetEntryValue(text, PRINT_OPTIONS_SECTION, r.key, r.out, r.size);
    }
}

/* Takes rec into the session's list, sorted by name without regard to case
 * (equal names keep their order of arrival). */
CommonServerInternalPrtOpt *pr_OptInsert(CommonServerInternalServer *pS, ArcPrinterOptions *rec)
{
    auto *o =
        static_cast<CommonServerInternalPrtOpt *>(calloc(1, sizeof(CommonServerInternalPrtOpt)));
    if (o == nullptr)
        return nullptr;
    // The public name points into rec, so the list entry keeps rec from here on. It is released by
    // pr_OptListFree, CsvDeletePrtOpt or a later save that replaces it.
    o->UserPrtOpt.pName = rec->name;
    // Option sets know the types 'F' and 'P' only; unlike pr_Type, 'I' becomes 0 here.
    o->UserPrtOpt.Type = rec->type == 'F' || rec->type == 'P' ? rec->type : 0;
    // An id of 0 marks a set as public; other ids are those of the user who owns it.
    o->UserPrtOpt.Public = rec->id == 0;
    o->UserPrtOpt.Reserved = o;
    pr_OptFields(&o->UserPrtOpt, rec->buf);
    o->pArcPrtOptions = rec;
    o->pServer = pS;
    CommonServerInternalPrtOpt *after = pS->pPrtOptFirst;
    // The test for less or equal walks past equal names. With "alpha" and "Beta" in the list, a
    // new "BETA" goes behind "Beta".
    while (after != nullptr && ArcOS_stricmp(after->UserPrtOpt.pName, rec->name) <= 0)
        after = after->pNext;
    o->pNext = after;
    // With no later entry the new one goes behind the current last. On an empty list both
    // neighbours are null, so it becomes first and last.
    o->pPrev = after != nullptr ? after->pPrev : pS->pPrtOptLast;
    if (o->pPrev != nullptr)
        o->pPrev->pNext = o;
    else
        pS->pPrtOptFirst = o;
    if (after != nullptr)
        after->pPrev = o;
    else
        pS->pPrtOptLast = o;
    ++pS->NumPrtOpts;
    return o;
}

int pr_PrtOptionsQueryCallback(void *pri_cb, ArcPrinterOptions *opts)
{
    return pr_OptInsert(static_cast<CommonServerInternalServer *>(pri_cb), opts) != nullptr ? 0 : 1;
}

// Takes the entry out of the list and lowers the count but frees nothing; callers free the record
// and the entry afterwards.
void pr_OptUnlink(CommonServerInternalServer *pS, CommonServerInternalPrtOpt *o)
{
    if (o->pPrev != nullptr)
        o->pPrev->pNext = o->pNext;
    else
        pS->pPrtOptFirst = o->pNext;
    if (o->pNext != nullptr)
        o->pNext->pPrev = o->pPrev;
    else
        pS->pPrtOptLast = o->pPrev;
    --pS->NumPrtOpts;
}

void pr_OptListFree(CommonServerInternalServer *pS)
{
    while (pS->pPrtOptFirst != nullptr) {
        CommonServerInternalPrtOpt *o = pS->pPrtOptFirst;
        pr_OptUnlink(pS, o);
        ArcCS_PrinterOptionsFree(o->pArcPrtOptions);
        free(o);
    }
    // Cleared so that the next CsvRetrievePrtOpts reads the sets again. The number of sets is
    // already back to 0, as each unlink lowered it.
    pS->PrtOptsRetrieved = 0;
}

/* Logoff frees both lists of the session. */
void pr_AllListsFree(CommonServerInternalServer *pS)
{
    CsvDestroyPrintersList(&pS->UserServer);
    pr_OptListFree(pS);
}

} // namespace

extern "C" {

CsvRtn CsvRetrievePrtOpts(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = pr_Live(pCsvServer);
    if (pS == nullptr)
        return pr_NoSession();
    if (pS->PrtOptsRetrieved)
        return CsOkay(pS);
    CsSetSessionListFree(CS_LIST_PRINTERS, pr_AllListsFree);
    ArcCS rc;
    {
        pr_CallbackScope scope(pS);
        rc = ArcCS_PrinterOptionsQuery(&pS->Server, pr_PrtOptionsQueryCallback);
    }
    CsvRtn rtn = CsConvertReturnCode(pS, rc, ACTIVITY_PRINTER_QUERY);
    // A failed read may have delivered some sets already; the list is then emptied, so that a
    // partial list is not taken for a complete one.
    if (rtn.RC == CSV_RC_OKAY)
        pS->PrtOptsRetrieved = 1;
    else
        pr_OptListFree(pS);
    return rtn;
}

// Saves the caller's set on the server and brings the session's list in line with it. The caller
// keeps its structure, since the name and texts are copied into a new record. That record goes to
// the list on success and is freed on the failure paths.
CsvRtn CsvSavePrtOpt(CsvServer *pCsvServer, CsvPrtOpt *pCsvPrtOpt, void *pHitOrDoc, CsvBool IsHit)
{
    CommonServerInternalServer *pS = pr_Live(pCsvServer);
    if (pS == nullptr || pCsvPrtOpt == nullptr)
        return pr_NoSession();
    // Sets are matched by name, so one without a name is refused before anything is allocated.
    if (pCsvPrtOpt->pName == nullptr || pCsvPrtOpt->pName[0] == '\0')
        return pr_Failed(pS, CSV_MSG_INVALID_PRTOPT);
    CsSetSessionListFree(CS_LIST_PRINTERS, pr_AllListsFree);
    auto *rec = static_cast<ArcPrinterOptions *>(calloc(1, sizeof(ArcPrinterOptions)));
    if (rec == nullptr)
        return pr_Failed(pS, CSV_MSG_NOT_ENOUGH_MEMORY);
    /* A private set belongs to the user logged on to the server that holds
     * the hit's or document's group (a migration server's own user id). */
    ArcServer *holder = pr_Holder(pS, pr_GroupOf(pHitOrDoc, IsHit));
    rec->id = pCsvPrtOpt->Public ? 0 : holder != &pS->Server ? holder->user.uid : pS->User.uid;
    pr_Copy(rec->name, sizeof rec->name, pCsvPrtOpt->pName);
    rec->type = pCsvPrtOpt->Type == 'F' || pCsvPrtOpt->Type == 'P' ? pCsvPrtOpt->Type : 0;
    CsPrintTexts t{};
    // The option text always has a Copies line, so a saved set carries 1. pr_OptFields does not
    // read it back.
    t.Copies = 1;
    t.pRecvName = pCsvPrtOpt->FaxReceiverName;
    t.pRecvCompany = pCsvPrtOpt->FaxReceiverCompany;
    t.pRecvFax = pCsvPrtOpt->FaxReceiverFaxNumber;
    t.pSndrName = pCsvPrtOpt->FaxSenderName;
    t.pSndrCompany = pCsvPrtOpt->FaxSenderCompany;
    t.pSndrTel = pCsvPrtOpt->FaxSenderTelNumber;
    t.pSndrFax = pCsvPrtOpt->FaxSenderFaxNumber;
    t.pSndrCoverPage = pCsvPrtOpt->FaxSenderCoverPage;
    /* The fax texts as RAttn ... SCoverPage, as a fax printer writes them. */
    rec->buf = CsBuildPrintOptions(CSV_PRINTER_FAX, &t);
    if (rec->buf == nullptr) {
        free(rec);
        return pr_Failed(pS, CSV_MSG_NOT_ENOUGH_MEMORY);
    }
    CommonServerInternalPrtOpt *known = nullptr;
    // Matches the exact name, case included, and whether the set is public or private, so a public
    // and a private set may share a name. The comparison uses the copied name, so a name too long
    // for its field matches its cut form.
    for (CommonServerInternalPrtOpt *o = pS->pPrtOptFirst; o != nullptr && known == nullptr;
         o = o->pNext)
        if (strcmp(o->pArcPrtOptions->name, rec->name) == 0 &&
            (o->pArcPrtOptions->id == 0) == (rec->id == 0))
            known = o;
    // The choice between update and add rests on the session's list alone, not on a question to
    // the server.
    ArcCS  rc = known != nullptr ? ArcCS_PrinterOptionsUpdate(&pS->Server, rec)
                                 : ArcCS_PrinterOptionsAdd(&pS->Server, rec);
    CsvRtn rtn = CsConvertReturnCode(pS, rc, ACTIVITY_PRINTER_QUERY);
    if (rtn.RC != CSV_RC_OKAY) {
        ArcCS_PrinterOptionsFree(rec);
        return rtn;
    }
    // The entry stays where it is: its name is identical, so the sorting still holds, and its
    // Public flag is unchanged because the match required it. Only the record, the pointers into
    // it and the fields derived from it are replaced.
    if (known != nullptr) {
        ArcCS_PrinterOptionsFree(known->pArcPrtOptions);
        known->pArcPrtOptions = rec;
        known->UserPrtOpt.pName = rec->name;
        known->UserPrtOpt.Type = rec->type;
        pr_OptFields(&known->UserPrtOpt, rec->buf);
    } else if (pr_OptInsert(pS, rec) == nullptr) {
        // The set is saved on the server even though no local entry could be made, so the record
        // is freed and the okay result stands.
        ArcCS_PrinterOptionsFree(rec);
    }
    return rtn;
}

// Takes the session from the entry itself. The entry is removed only after the server has deleted
// the set, and the caller's handle is invalid from then on.
CsvRtn CsvDeletePrtOpt(CsvPrtOpt *pCsvPrtOpt)
{
    CommonServerInternalPrtOpt *o = pr_OptRecord(pCsvPrtOpt);
    if (o == nullptr || o->pServer == nullptr)
        return pr_NoSession();
    CommonServerInternalServer *pS = o->pServer;
    CsvRtn rtn = CsConvertReturnCode(pS, ArcCS_PrinterOptionsDelete(&pS->Server, o->pArcPrtOptions),
                                     ACTIVITY_PRINTER_QUERY);
    if (rtn.RC == CSV_RC_OKAY) {
        pr_OptUnlink(pS, o);
        ArcCS_PrinterOptionsFree(o->pArcPrtOptions);
        free(o);
    }
    return rtn;
}

long CsvGetNumPrtOpts(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    return pS != nullptr ? pS->NumPrtOpts : 0;
}

// Start of a walk in name order with CsvGetNextPrtOpt. The list is empty until CsvRetrievePrtOpts
// or CsvSavePrtOpt has filled it, and null is returned then.
CsvPrtOpt *CsvGetFirstPrtOpt(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    return pS != nullptr && pS->pPrtOptFirst != nullptr ? &pS->pPrtOptFirst->UserPrtOpt : nullptr;
}

CsvPrtOpt *CsvGetLastPrtOpt(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    return pS != nullptr && pS->pPrtOptLast != nullptr ? &pS->pPrtOptLast->UserPrtOpt : nullptr;
}

CsvPrtOpt *CsvGetNextPrtOpt(CsvPrtOpt *pCsvPrtOpt)
{
    CommonServerInternalPrtOpt *o = pr_OptRecord(pCsvPrtOpt);
    return o != nullptr && o->pNext != nullptr ? &o->pNext->UserPrtOpt : nullptr;
}

CsvPrtOpt *CsvGetPrevPrtOpt(CsvPrtOpt *pCsvPrtOpt)
{
    CommonServerInternalPrtOpt *o = pr_OptRecord(pCsvPrtOpt);
    return o != nullptr && o->pPrev != nullptr ? &o->pPrev->UserPrtOpt : nullptr;
}

} // extern "C"

extern "C" {

CsvRtn CsvGetFaxInfoForHit(CsvServer *pCsvServer, CsvHit *pCsvHit, char *pRecvName,
                           char *pRecvCompany, char *pRecvFax, char *pSndrName, char *pSndrCompany,
                           char *pSndrTel, char *pSndrFax, char *pSndrCoverPage)
{
    CommonServerInternalServer *pS = pr_Live(pCsvServer);
    CommonServerInternalHit    *h = CsHitRecord(pCsvHit);
    // The group and the document record are both needed to ask for the printer options. When one
    // is missing the function returns here, before pr_GetFaxInfo has emptied the outputs, so the
    // caller's buffers keep their contents.
    if (pS == nullptr || h == nullptr || h->pApplGroup == nullptr || h->pADoc == nullptr)
        return pr_NoSession();
    return pr_GetFaxInfo(pS, h->pApplGroup, h->pADoc, pRecvName, pRecvCompany, pRecvFax, pSndrName,
                         pSndrCompany, pSndrTel, pSndrFax, pSndrCoverPage);
}

CsvRtn CsvGetFaxInfoForDoc(CsvDoc *pCsvDoc, char *pRecvName, char *pRecvCompany, char *pRecvFax,
                           char *pSndrName, char *pSndrCompany, char *pSndrTel, char *pSndrFax,
                           char *pSndrCoverPage)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    // The document already carries the internal session record, so the logon is tested directly
    // here; pr_Live expects the public handle.
    if (d == nullptr || d->pServer == nullptr || !CsLoggedOn(d->pServer) ||
        d->pApplGroup == nullptr)
        return pr_NoSession();
    return pr_GetFaxInfo(d->pServer, d->pApplGroup, &d->ADoc, pRecvName, pRecvCompany, pRecvFax,
                         pSndrName, pSndrCompany, pSndrTel, pSndrFax, pSndrCoverPage);
}

} // extern "C"
