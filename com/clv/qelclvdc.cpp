/*
 * qelclvdc.cpp - viewer handles, documents and pages.
 *
 * Opening a document reads all of its records once (qelclvrc) and keeps
 * only the byte position of each page start; making a page current seeks
 * to its start and rebuilds its display lines from its records, applying
 * the carriage control (blank lines, new pages, overprinting) and testing
 * the page header against the document's validation value. Page numbers
 * are always checked against the page table.
 */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "com/clv/qelclvi.h"
#include "cs/base/qelparms.h"
#include "os/qelos.h"

using namespace qelclv;

namespace
{

// Opens line-data documents and rebuilds one page of display lines at a time. ClvInitDoc runs
// FindPages once over the records to note where pages start; ClvSetPage has GetPage seek to such a
// start, read records with GetLine, append their lines through PlaceRecord and finish with
// ValidateHeader. The record helpers work on what GetLine last left in the document (Record,
// NumInputChars, FirstCharPosition), so they have to run before the next read. CachedPageNumber
// says which page the line list holds, and a changed logical view resets it. A document sits in
// its handle's list from a successful open until ClvTermDoc.
bool IsComment(const CommonLinedataInternalDoc *pDoc)
{
    return pDoc->pPriHandle->IgnoreMachCarCtrlComments && pDoc->pCsvDoc->CarriageControl == 'M' &&
           pDoc->NumInputChars > 0 && static_cast<unsigned char>(pDoc->Record[0]) == 0x03;
}

bool HasText(const CommonLinedataInternalDoc *pDoc)
{
    return pDoc->FirstCharPosition < pDoc->NumInputChars;
}

/* A machine record that holds nothing but the control byte 0x8B. */
bool IsBareSkip(const CommonLinedataInternalDoc *pDoc)
{
    return pDoc->pCsvDoc->CarriageControl == 'M' && pDoc->NumInputChars > 0 &&
           static_cast<unsigned char>(pDoc->Record[0]) == 0x8B && !HasText(pDoc);
}

void FreeLines(CommonLinedataInternalDoc *pDoc)
{
    CommonLinedataLine *l = pDoc->pLineFirst;
    while (l != nullptr) {
        CommonLinedataLine *next = l->pNext;
        free(l->pText);
        free(l);
        l = next;
    }
    // Clears pLineCur along with the list ends, since FindLine may start from it and would
    // otherwise walk freed lines.
    pDoc->pLineFirst = pDoc->pLineLast = pDoc->pLineCur = nullptr;
}

/* Appends a line with a copy of text; null when memory runs out. */
CommonLinedataLine *AddLine(CommonLinedataInternalDoc *pDoc, const char *pText, long Physical,
                            char Cc)
{
    size_t len = strlen(pText);
    auto  *l = static_cast<CommonLinedataLine *>(calloc(1, sizeof(CommonLinedataLine)));
    char  *t = static_cast<char *>(malloc(len + 1));
    if (l == nullptr || t == nullptr) {
        free(l);
        free(t);
        return nullptr;
    }
    memcpy(t, pText, len + 1);
    l->pText = t;
    l->TextBytes = len + 1;
    l->NumTextChars = static_cast<int>(len);
    // The number is taken only once both blocks are there, so line numbers run without gaps;
    // FindLine counts on that to judge distances. TextBytes above includes the NUL, behind which
    // AppendOverstrike adds its text.
    l->Number = pDoc->LineNum++;
    l->PhysicalLineNumber = Physical;
    l->AssociatedPhysicalLineNumber = pDoc->PhysicalLineNum;
    l->CarriageControlChar = Cc;
    l->pPrev = pDoc->pLineLast;
    if (pDoc->pLineLast != nullptr)
        pDoc->pLineLast->pNext = l;
    else
        pDoc->pLineFirst = l;
    pDoc->pLineLast = l;
    return l;
}

void AddBlankLines(CommonLinedataInternalDoc *pDoc, long n)
{
    for (long i = 0; i < n; ++i)
        if (AddLine(pDoc, "", -1, 0) == nullptr)
            return;
}

/* Full overstrike: one more NUL-terminated text behind the line's texts. */
void AppendOverstrike(CommonLinedataLine *l, const char *pText)
{
    // Text AB (3 bytes) with __ appended becomes AB, NUL, __, NUL: 6 bytes and one overstrike.
    // NumTextChars goes on describing the first text alone. Without memory the line stays as it
    // was.
    size_t len = strlen(pText);
    char  *t = static_cast<char *>(realloc(l->pText, l->TextBytes + len + 1));
    if (t == nullptr)
        return;
    memcpy(t + l->TextBytes, pText, len + 1);
    l->pText = t;
    l->TextBytes += len + 1;
    l->NumOverstrikes += 1;
}

/* Merge overstrike: a position takes the new character where the old one
 * is a space or past the old text, or where a letter or digit meets
 * neither. */
void MergeOverstrike(CommonLinedataLine *l, const char *pText)
{
    // Old text 'AB 1' with new text '__X' gives 'ABX1': the underscores do not replace letters,
    // the X fills the space, and the 1 lies past the new text. Old '__' under new 'AB' gives 'AB'.
    // Where two letters or digits meet, the old one stays.
    size_t len = strlen(pText);
    size_t old = static_cast<size_t>(l->NumTextChars);
    if (old < len) {
        char *t = static_cast<char *>(realloc(l->pText, len + 1));
        if (t == nullptr)
            return;
        memset(t + old, 0, len + 1 - old);
        l->pText = t;
        l->TextBytes = len + 1;
    }
    for (size_t i = 0; i < len; ++i) {
        unsigned char o = static_cast<unsigned char>(l->pText[i]);
        unsigned char n = static_cast<unsigned char>(pText[i]);
        bool          nAlnum = ArcOS_isalpha(n) || ArcOS_isdigit(n);
        bool          oAlnum = ArcOS_isalpha(o) || ArcOS_isdigit(o);
        if (o == '\0' || ClvIsSpace(o) || (!oAlnum && nAlnum))
            l->pText[i] = static_cast<char>(n);
    }
    l->NumTextChars = static_cast<int>(strlen(l->pText));
}

// Sets PageValidForFields when the document's validation value stands at its row and column on the
// built page; otherwise the flag stays false as GetPage left it. It needs the page's lines and
// header row count, so it runs after the last record is placed. Pages in full overstrike mode
// never pass, nor do documents with fields but no validation column.
void ValidateHeader(CommonLinedataInternalDoc *pDoc)
{
    const CsvDoc *d = pDoc->pCsvDoc;
    char          mode = ClvOverstrikeMode(d);
    if (mode == 'F' || !(d->NumLDFields <= 0 || d->HeaderValidationCol > 0))
        return;
    CommonLinedataLine *l = pDoc->pLineFirst;
    for (; l != nullptr; l = l->pNext) {
        if (l->PhysicalLineNumber == d->HeaderValidationRow)
            break;
        // Merging overwrites PhysicalLineNumber with the last record's number. If record 4 is
        // printed over record 3 and the validation row is 3, the line bears 4 and only the
        // associated number still says 3.
        if (mode == 'M' && l->PhysicalLineNumber != -1 &&
            l->AssociatedPhysicalLineNumber == d->HeaderValidationRow)
            break;
    }
    if (l == nullptr)
        return;
    // The column counts from 1 and includes the control bytes: column 5 with FirstCharPosition 1
    // gives index 3. A column of 0, or one within the control bytes, gives a negative index and
    // fails.
    long   idx = static_cast<long>(d->HeaderValidationCol) - pDoc->FirstCharPosition - 1;
    size_t vlen = strnlen(d->HeaderValidationValue, sizeof d->HeaderValidationValue - 1);
    if (idx < 0 || idx >= l->NumTextChars ||
        idx + static_cast<long>(vlen) > static_cast<long>(l->NumTextChars) ||
        memcmp(l->pText + idx, d->HeaderValidationValue, vlen) != 0)
        return;
    pDoc->PageValidForFields = true;
    int locked = 0;
    for (int k = 0; k < pDoc->NumLockedViewFields; ++k)
        locked += pDoc->ViewFields[k].Width;
    pDoc->Doc.NumLockedFieldCharsOnCurrentPage = locked;
    pDoc->Doc.LockingHeadersOnCurrentPage =
        (d->LogView.LockHeaderRows && pDoc->Doc.NumHeaderRowsOnCurrentPage > 0) ? 1 : 0;
}

/* Places the record that stands in Record on the page being built. */
void PlaceRecord(CommonLinedataInternalDoc *pDoc, CommonLinedataLine **ppLastRecordLine)
{
    const CsvDoc *d = pDoc->pCsvDoc;
    // These records leave the page as it is and do not advance PhysicalLineNum, so record numbers
    // count placed records only.
    if (IsComment(pDoc) || IsBareSkip(pDoc))
        return;
    unsigned char               c0 = static_cast<unsigned char>(pDoc->Record[0]);
    const CommonLinedataCarCtl *row = ClvCarCtlRow(pDoc->pCarriageControls, c0);
    char                        mode = ClvOverstrikeMode(d);
    bool                        hasText = HasText(pDoc);

    AddBlankLines(pDoc, row->NumBlankLinesBefore);

    CommonLinedataLine *prev = *ppLastRecordLine;
    // With 'A' the record's own '+' asks for overprinting; with 'M' it is the record before, whose
    // byte 0x01 leaves the line open. Mode 'S' gives each placed record its own line, and a record
    // without text never overprints.
    bool                overprints = mode != 'S' && hasText && prev != nullptr &&
                      ((d->CarriageControl == 'A' && c0 == '+') ||
                       (d->CarriageControl == 'M' &&
                        static_cast<unsigned char>(prev->CarriageControlChar) == 0x01));

    const char *text = hasText ? pDoc->Record + pDoc->FirstCharPosition : "";
    // Without carriage control a leading form feed only marks the page start, which FindPages has
    // already used, so it is not shown.
    if (d->CarriageControl != 'A' && d->CarriageControl != 'M' && *text == '\x0C')
        ++text;
    if (!overprints) {
        const char         *shown = (!row->IncludeLine || !hasText) ? " " : text;
        CommonLinedataLine *l = AddLine(pDoc, shown, pDoc->PhysicalLineNum, static_cast<char>(c0));
        if (l != nullptr)
            *ppLastRecordLine = l;
    } else {
        /* A record whose control prints nothing adds no text to the line. */
        if (row->IncludeLine && mode == 'F')
            AppendOverstrike(prev, text);
        else if (row->IncludeLine && mode == 'M')
            MergeOverstrike(prev, text);
        // The next 'M' record looks at this byte. With controls 0x01, 0x01, 0x09 the first three
        // records share one line, and the fourth starts a new one because the line now carries
        // 0x09.
        if (d->CarriageControl == 'M')
            prev->CarriageControlChar = static_cast<char>(c0);
        prev->PhysicalLineNumber = pDoc->PhysicalLineNum;
    }
    AddBlankLines(pDoc, row->NumBlankLinesAfter);

    // LineNum counts display lines, inserted blank lines included. With 2 page-header records, one
    // blank line inserted before the first, and 1 field-header record, the counts are 3 and 1, 4
    // in all. With no field-header records both tests meet on the same record and the second count
    // is 0.
    if (pDoc->PhysicalLineNum == d->NumPageHeaderRows)
        pDoc->Doc.NumPageHeaderRowsOnCurrentPage = pDoc->LineNum;
    if (pDoc->PhysicalLineNum == static_cast<long>(d->NumPageHeaderRows) + d->NumFieldHeaderRows)
        pDoc->Doc.NumFieldHeaderRowsOnCurrentPage =
            pDoc->LineNum - pDoc->Doc.NumPageHeaderRowsOnCurrentPage;
    pDoc->Doc.NumHeaderRowsOnCurrentPage =
        pDoc->Doc.NumPageHeaderRowsOnCurrentPage + pDoc->Doc.NumFieldHeaderRowsOnCurrentPage;
    pDoc->PhysicalLineNum += 1;
}

/* The first pass: the page table. False when a file request failed. */
bool FindPages(CommonLinedataInternalDoc *pDoc, CsvPageNum PageLimit)
{
    const CsvDoc     *d = pDoc->pCsvDoc;
    std::vector<long> starts;
    long              lines = 0, plain = 0, recStart = 0;
    bool              pendingAfter = false, first = true;
    ClvDoc           *pub = &pDoc->Doc;

    while (!GetLine(pDoc)) {
        bool comment = IsComment(pDoc);
        bool hasText = HasText(pDoc);
        if (!comment && hasText) {
            long chars = pDoc->NumInputChars - pDoc->FirstCharPosition;
            long bytes = static_cast<long>(strlen(pDoc->Record + pDoc->FirstCharPosition));
            if (chars > pub->MaxCharsOnLineForResetLogView)
                pub->MaxCharsOnLineForResetLogView = static_cast<int>(chars);
            if (bytes > pub->MaxBytesOnLineForResetLogView)
                pub->MaxBytesOnLineForResetLogView = static_cast<int>(bytes);
        }
        unsigned char               c0 = static_cast<unsigned char>(pDoc->Record[0]);
        const CommonLinedataCarCtl *row = ClvCarCtlRow(pDoc->pCarriageControls, c0);
        bool                        noCc = d->CarriageControl != 'A' && d->CarriageControl != 'M';
        // pendingAfter carries the previous record's request for a new page over to this one. The
        // page start stored is the position before the record, so the record that causes the break
        // is the first of the new page.
        bool                        newPage = row->NewPageBefore || pendingAfter || first ||
                       (d->PageBreakLinecount > 0 && lines >= d->PageBreakLinecount) ||
                       (noCc && hasText && pDoc->Record[pDoc->FirstCharPosition] == '\x0C');
        if (newPage) {
            starts.push_back(recStart);
            // With a limit of 5 the pass stops at the seventh page start instead of reading on.
            // The page counted last is still in lines and plain and is compared after the loop.
            if (PageLimit > 0 && static_cast<long>(starts.size()) >= PageLimit + 2)
                break;
            if (!first && !comment) {
                if (lines > pub->MaxLinesOnAnyPage)
                    pub->MaxLinesOnAnyPage = lines;
                if (plain > pub->MaxLinesOnAnyPageOverstrike)
                    pub->MaxLinesOnAnyPageOverstrike = plain;
                lines = plain = 0;
            }
        }
        if (!comment) {
            long n = 1 + row->NumBlankLinesBefore + row->NumBlankLinesAfter;
            if (IsBareSkip(pDoc))
                n -= 1;
            lines += n;
            bool overprints = (d->CarriageControl == 'A' && c0 == '+') ||
                              (d->CarriageControl == 'M' && c0 == 0x01);
            if (!overprints)
                plain += n;
        }
        pendingAfter = row->NewPageAfter;
        recStart = pDoc->FilePosition;
        first = false;
    }
    if (pDoc->FileError)
        return false;
    if (lines > pub->MaxLinesOnAnyPage)
        pub->MaxLinesOnAnyPage = lines;
    if (plain > pub->MaxLinesOnAnyPageOverstrike)
        pub->MaxLinesOnAnyPageOverstrike = plain;
    // A page start at the end of the data with no line behind it makes no page. The end position
    // then closes the page before it.
    if (!starts.empty() && lines == 0)
        starts.pop_back();
    if (!starts.empty()) {
        // One entry more than pages: page i runs from entry i to entry i + 1, so GetPage needs no
        // special case for the last page. Without any page the table stays null and NumPages is 0.
        pDoc->pPageFilePosition = static_cast<long *>(malloc((starts.size() + 1) * sizeof(long)));
        if (pDoc->pPageFilePosition == nullptr)
            return false;
        memcpy(pDoc->pPageFilePosition, starts.data(), starts.size() * sizeof(long));
        pDoc->pPageFilePosition[starts.size()] = recStart;
    }
    pDoc->NumPagesFound = static_cast<long>(starts.size());
    pub->NumPages =
        PageLimit <= 0 || PageLimit > pDoc->NumPagesFound ? pDoc->NumPagesFound : PageLimit;
    return true;
}

// Does not unlink the document: it has to be off the handle's list already, or never have been on
// it. The fixed-view text in the CsvDoc is left alone, since that record is the caller's.
void FreeDoc(CommonLinedataInternalDoc *pDoc)
{
    FreeLines(pDoc);
    free(pDoc->pPageFilePosition);
    free(pDoc->pCompBuffer);
    free(pDoc->pLineBuffer);
    if (pDoc->UsingIconv && pDoc->pIconvHandle != nullptr)
        ArcICONV_Term(pDoc->pIconvHandle);
    free(pDoc);
}

} // namespace

namespace qelclv
{

CommonLinedataLine *FindLine(CommonLinedataInternalDoc *pDoc, long LineNumber)
{
    CommonLinedataLine *first = pDoc->pLineFirst, *last = pDoc->pLineLast;
    if (first == nullptr || LineNumber < 0 || LineNumber > last->Number)
        return nullptr;
    CommonLinedataLine *cur = pDoc->pLineCur != nullptr ? pDoc->pLineCur : first;
    long                a = LineNumber, l = last->Number, c = cur->Number;
    long                ac = a > c ? a - c : c - a;
    CommonLinedataLine *p;
    bool                forward;
    if (l - a >= a && ac >= a) {
        p = first;
        forward = true;
    } else if (ac >= l - a) {
        p = last;
        forward = false;
    } else {
        p = cur;
        forward = a > c;
    }
    while (p != nullptr && p->Number != a)
        p = forward ? p->pNext : p->pPrev;
    if (p != nullptr)
        pDoc->pLineCur = p;
    return p;
}

// The caller must keep PageNum below NumPages, as ClvSetPage does; the table is read at PageNum +
// 1 too. A cached page keeps its lines and only pLineCur goes back to the first one.
bool GetPage(CommonLinedataInternalDoc *pDoc, long PageNum)
{
    if (PageNum == pDoc->CachedPageNumber) {
        pDoc->pLineCur = pDoc->pLineFirst;
        return true;
    }
    FreeLines(pDoc);
    ClvDoc *pub = &pDoc->Doc;
    pDoc->LineNum = 0;
    pDoc->PhysicalLineNum = 1;
    pub->NumHeaderRowsOnCurrentPage = 0;
    pub->NumPageHeaderRowsOnCurrentPage = 0;
    pub->NumFieldHeaderRowsOnCurrentPage = 0;
    pub->LockingHeadersOnCurrentPage = 0;
    pub->NumLockedFieldCharsOnCurrentPage = 0;
    pDoc->FileError = false;
    pDoc->FilePosition = pDoc->pPageFilePosition[PageNum];
    long next = pDoc->pPageFilePosition[PageNum + 1];

    /* A failed seek or read ends the page early. */
    if (pDoc->pPriHandle->pFileRequestFunc(pDoc->pCsvDoc, 'S', pDoc->FilePosition, nullptr,
                                           nullptr)) {
        pDoc->NewPage = true;
        CommonLinedataLine *lastRecordLine = nullptr;
        while (!GetLine(pDoc)) {
            PlaceRecord(pDoc, &lastRecordLine);
            if (pDoc->FilePosition == next)
                break;
        }
    }
    pDoc->CachedPageNumber = PageNum;
    // ValidateHeader only ever sets the flag, so the previous page's answer has to go first.
    pDoc->PageValidForFields = false;
    ValidateHeader(pDoc);
    pDoc->pLineCur = pDoc->pLineFirst;
    return true;
}

} // namespace qelclv

extern "C" {

CsvBool ClvIsSpace(int c)
{
    return ArcOS_isspace(c) && !ArcOS_IsDBCSLeadByte(c) ? 1 : 0;
}

CsvBool ClvInit(ClvHandle *pHandle, ClvFileRequestCB pFileRequestFunc,
                ClvGetCodepageCB pGetCodepageFunc, ClvIconvErrorCB pIconvErrorFunc,
                const uint16_t *pDbcsTable, uint16_t NumDbcsTableEntries, CsvLanguage Language,
                CsvNum GuiCodepage, CsvBool UseIconvForConversion,
                ArcIconvStartupHandle iconv_startup_hndl)
{
    if (pHandle == nullptr)
        return 0;
    *pHandle = nullptr;
    if (pFileRequestFunc == nullptr || pGetCodepageFunc == nullptr)
        return 0;
    auto *h = static_cast<ClvHandlePri *>(calloc(1, sizeof(ClvHandlePri)));
    if (h == nullptr)
        return 0;
    h->pMutexDocList = ArcOS_CreateMutex();
    h->pMutexCodepageList = ArcOS_CreateMutex();
    if (h->pMutexDocList == nullptr || h->pMutexCodepageList == nullptr) {
        if (h->pMutexDocList != nullptr)
            ArcOS_DestroyMutex(h->pMutexDocList);
        if (h->pMutexCodepageList != nullptr)
            ArcOS_DestroyMutex(h->pMutexCodepageList);
        free(h);
        return 0;
    }
    h->pDbcsTable = pDbcsTable;
    h->NumDbcsTableEntries = pDbcsTable != nullptr ? NumDbcsTableEntries : 0;
    h->Language = Language;
    h->GuiCodepage = GuiCodepage;
    h->UseIconvForConversion = UseIconvForConversion != 0;
    h->iconv_startup_hndl = iconv_startup_hndl;
    h->pFileRequestFunc = pFileRequestFunc;
    h->pGetCodepageFunc = pGetCodepageFunc;
    h->pIconvErrorFunc = pIconvErrorFunc;
    h->CharForThouSep = ',';
    *pHandle = h;
    return 1;
}

void ClvTerm(ClvHandle Handle)
{
    if (Handle == nullptr)
        return;
    CommonLinedataCodepage *e = Handle->pCodepageFirst;
    while (e != nullptr) {
        CommonLinedataCodepage *next = e->pNext;
        free(e);
        e = next;
    }
    Handle->pCodepageFirst = Handle->pCodepageLast = nullptr;
    // ClvTermDoc unlinks the first document, which moves pDocFirst on and ends the loop. It takes
    // the document mutex, so the mutexes are destroyed only afterwards.
    while (Handle->pDocFirst != nullptr)
        ClvTermDoc(&Handle->pDocFirst->Doc);
    ArcOS_DestroyMutex(Handle->pMutexDocList);
    ArcOS_DestroyMutex(Handle->pMutexCodepageList);
    free(Handle);
}

ClvDoc *ClvInitDoc(ClvHandle Handle, CsvDoc *pCsvDoc, CsvPageNum PageLimit)
{
    if (Handle == nullptr || pCsvDoc == nullptr)
        return nullptr;
    auto *doc =
        static_cast<CommonLinedataInternalDoc *>(calloc(1, sizeof(CommonLinedataInternalDoc)));
    if (doc == nullptr)
        return nullptr;
    doc->pPriHandle = Handle;
    doc->pCsvDoc = pCsvDoc;
    doc->Doc.pCsvDoc = pCsvDoc;
    doc->Doc.Reserved = doc;

    ClvSetUpTranslation(doc);
    doc->FileIsOpen = true;
    if (!FindPages(doc, PageLimit)) {
        FreeDoc(doc);
        return nullptr;
    }
    // Needs the record widths found by FindPages. It also sets CachedPageNumber to CLV_NO_PAGE;
    // the 0 from calloc would make GetPage take page 0 for already built.
    ClvProcessChangedLogView(&doc->Doc);

    ArcOS_WaitForMutex(Handle->pMutexDocList);
    doc->pPrev = Handle->pDocLast;
    if (Handle->pDocLast != nullptr)
        Handle->pDocLast->pNext = doc;
    else
        Handle->pDocFirst = doc;
    Handle->pDocLast = doc;
    Handle->NumDocs += 1;
    ArcOS_ReleaseMutex(Handle->pMutexDocList);
    return &doc->Doc;
}

// Unlinking is done under the mutex and freeing after it, when the document can no longer be
// reached through the list. pDoc is invalid on return.
void ClvTermDoc(ClvDoc *pDoc)
{
    CommonLinedataInternalDoc *doc = ClvPri(pDoc);
    if (doc == nullptr)
        return;
    ClvHandlePri *h = doc->pPriHandle;
    ArcOS_WaitForMutex(h->pMutexDocList);
    if (doc->pPrev != nullptr)
        doc->pPrev->pNext = doc->pNext;
    else
        h->pDocFirst = doc->pNext;
    if (doc->pNext != nullptr)
        doc->pNext->pPrev = doc->pPrev;
    else
        h->pDocLast = doc->pPrev;
    h->NumDocs -= 1;
    ArcOS_ReleaseMutex(h->pMutexDocList);
    FreeDoc(doc);
}

CsvBool ClvSetPage(ClvDoc *pDoc, CsvPageNum PageNum)
{
    CommonLinedataInternalDoc *doc = ClvPri(pDoc);
    if (doc == nullptr || PageNum < 0 || PageNum >= pDoc->NumPages)
        return 0;
    if (!GetPage(doc, static_cast<long>(PageNum)))
        return 0;
    pDoc->NumLinesOnCurrentPage = doc->LineNum;
    return 1;
}

long ClvGetPageOffsetInFile(ClvDoc *pDoc, CsvPageNum PageNum)
{
    CommonLinedataInternalDoc *doc = ClvPri(pDoc);
    if (doc == nullptr || doc->pPageFilePosition == nullptr)
        return 0;
    if (PageNum < 0)
        PageNum = 0;
    // NumPages itself is a valid index because of the table's extra entry; where a page limit cut
    // pages off, it is the start of the first page left out.
    if (PageNum > pDoc->NumPages)
        PageNum = pDoc->NumPages;
    return doc->pPageFilePosition[PageNum];
}

void ClvProcessChangedLogView(ClvDoc *pDoc)
{
    CommonLinedataInternalDoc *doc = ClvPri(pDoc);
    if (doc == nullptr)
        return;
    const CsvDoc *d = doc->pCsvDoc;
    doc->NumViewFields = 0;
    int total = 0;
    if (d->NumLDFields > 0 && d->pLDFields != nullptr) {
        int n = d->LogView.NumLDFieldDisplayOrders;
        if (n > CLV_MAX_DISPORD)
            n = CLV_MAX_DISPORD;
        for (int k = 0; k < n; ++k) {
            // Field numbers count from 1. An unknown number keeps its place as a field of width 0,
            // so index k still matches the display order. Columns 5 to 9 give width 5; an end
            // before the start gives 0.
            int           fno = d->LogView.LDFieldDisplayOrders[k];
            ClvViewField &v = doc->ViewFields[k];
            v = ClvViewField{1, 0, 0};
            if (fno >= 1 && fno <= d->NumLDFields) {
                const CsvLDField &f = d->pLDFields[fno - 1];
                /* A field reaches at most to the end of the longest record. */
                v.StartCol = f.StartCol < 1 ? 1 : f.StartCol;
                v.EndCol = f.EndCol > CLV_RECORD_MAX ? CLV_RECORD_MAX : f.EndCol;
                v.Width = v.EndCol >= v.StartCol ? v.EndCol - v.StartCol + 1 : 0;
            }
            total += v.Width;
        }
        doc->NumViewFields = n < 0 ? 0 : n;
    }
    long locked = d->LogView.NumLockedFields;
    doc->NumLockedViewFields =
        locked < 0 ? 0
                   : (locked > doc->NumViewFields ? doc->NumViewFields : static_cast<int>(locked));
    doc->TotalFieldCharsForCurrentLogView = total;
    pDoc->MaxCharsOnLineForCurrentLogView =
        total > pDoc->MaxCharsOnLineForResetLogView ? total : pDoc->MaxCharsOnLineForResetLogView;
    if (!ClvSizeLineBuffers(doc))
        doc->NumViewFields = 0;
    // Forces the next GetPage to rebuild, since the lock width and the validation result were
    // worked out with the old view.
    doc->CachedPageNumber = CLV_NO_PAGE;
}

void ClvSetFixedViewBufferForAscii(ClvDoc *pDoc)
{
    CommonLinedataInternalDoc *doc = ClvPri(pDoc);
    if (doc == nullptr)
        return;
    CsvDoc *d = doc->pCsvDoc;
    // The old text goes first, so the pointer is null whenever this call ends without a new one.
    free(d->pFixedViewBufferForAscii);
    d->pFixedViewBufferForAscii = nullptr;

    char           *phys = nullptr, *log = nullptr;
    ClvGetBuffersCB get = doc->pPriHandle->pGetBuffersFunc;
    if (get == nullptr || !get(d, &phys, &log) || phys == nullptr || *phys == '\0')
        return;

    /* Room for the text and what the rewrite adds: a section header, four
     * numbers and one line per field. */
    int nfields = d->pLDFields == nullptr || d->NumLDFields < 0 ? 0 : d->NumLDFields;
    if (nfields > PARMS_MAX_FIELDS)
        nfields = PARMS_MAX_FIELDS;
    size_t len = strlen(phys);
    // With 10 fields the room is the text and its NUL plus 64 + 160 + 960 bytes; cap is passed to
    // each Parms call as the limit.
    size_t cap = len + 1 + 64 + 4 * 40 + static_cast<size_t>(nfields) * 96;
    char  *buf = static_cast<char *>(calloc(1, cap));
    if (buf == nullptr)
        return;
    memcpy(buf, phys, len + 1);
    d->pFixedViewBufferForAscii = buf;

    if (pDoc->NumPages > 1 && ClvSetPage(pDoc, 1)) {
        long pageHdr = 0;
        long nph = d->NumPageHeaderRows, nfh = d->NumFieldHeaderRows;
        for (CommonLinedataLine *l = doc->pLineFirst; l != nullptr; l = l->pNext) {
            if (l->PhysicalLineNumber < 1)
                continue;
            if (l->PhysicalLineNumber == nph) {
                pageHdr = l->Number + 1;
                ParmsSetNumPageHeaderRows(buf, cap, static_cast<int>(pageHdr));
            }
            if (l->PhysicalLineNumber == nph + nfh)
                ParmsSetNumFieldHeaderRows(buf, cap, static_cast<int>(l->Number - pageHdr + 1));
            if (l->PhysicalLineNumber == d->HeaderValidationRow)
                ParmsSetHeaderValidationRow(buf, cap, static_cast<int>(l->Number + 1));
        }
    }
    // The text form has no control bytes, so columns here and in the fields below are shifted and
    // count from 0: record column 2 behind one control byte becomes 0.
    ParmsSetHeaderValidationCol(
        buf, cap, static_cast<int>(d->HeaderValidationCol - doc->FirstCharPosition - 1));

    ParmsField fields[PARMS_MAX_FIELDS];
    memset(fields, 0, sizeof fields);
    for (int i = 0; i < nfields; ++i) {
        const CsvLDField &f = d->pLDFields[i];
        fields[i].start_col = static_cast<int>(f.StartCol - (doc->FirstCharPosition + 1));
        fields[i].end_col = static_cast<int>(f.EndCol - (doc->FirstCharPosition + 1));
        size_t dl = strnlen(f.Desc, sizeof f.Desc - 1);
        memcpy(fields[i].desc, f.Desc,
               dl < sizeof fields[i].desc - 1 ? dl : sizeof fields[i].desc - 1);
    }
    ParmsSetFields(buf, cap, nfields, fields);
}

void ClvSetLinePad(ClvDoc *pDoc, CsvBool PadLinesToMax)
{
    if (CommonLinedataInternalDoc *doc = ClvPri(pDoc))
        doc->PadLinesToMax = PadLinesToMax != 0;
}

void ClvSetDocStringConversionExit(ClvDoc *pDoc, CsvStringConversionExit pExit)
{
    if (CommonLinedataInternalDoc *doc = ClvPri(pDoc))
        doc->pStringConversionExit = pExit;
}

// FindPages and PlaceRecord both depend on this setting, so it belongs before ClvInitDoc: a later
// change alters pages built from then on, but not the page table or line maxima of open documents.
void ClvIgnoreMachineCarriageControlComments(ClvHandle Handle, CsvBool Ignore)
{
    if (Handle != nullptr)
        Handle->IgnoreMachCarCtrlComments = Ignore != 0;
}

void ClvSetCharForThouSep(ClvHandle Handle, char CharForThouSep)
{
    if (Handle != nullptr)
        Handle->CharForThouSep = CharForThouSep;
}

void ClvSetBidiSystem(ClvHandle Handle, CsvBool BidiSystem)
{
    if (Handle != nullptr)
        Handle->BidiSystem = BidiSystem != 0;
}

void ClvSetGetBuffersFunc(ClvHandle Handle, ClvGetBuffersCB pGetBuffersFunc)
{
    if (Handle != nullptr)
        Handle->pGetBuffersFunc = pGetBuffersFunc;
}

} // extern "C"
