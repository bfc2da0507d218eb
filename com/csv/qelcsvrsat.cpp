/*
 * qelcsvrsat.cpp - the page attributes and page identifiers of a document
 * stored in parts, read from its descriptor and converted once to the front
 * end's code page.
 *
 * Layer: qel_csv.
 */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"
#include "cs/rec/qelcslob.h"
#include "iconv/qeliconv.h"

using namespace qelcsv;

namespace
{

// One null covers both a missing record and a document without a descriptor, so callers need a
// single test.
ArcLargeObject *at_Lo(CsvDoc *pCsvDoc)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    return d != nullptr ? d->pArcLargeObject : nullptr;
}

/* Converts every text into copies that replace the originals only when all
 * of them converted. */
bool at_Convert(CommonServerInternalServer *pS, CommonServerInternalDoc *d)
{
    ArcLargeObject *lo = d->pArcLargeObject;
    // The converter is kept in the session and reused for further documents as long as their code
    // page is the same; another code page replaces it.
    if (pS->pXlateHandle == nullptr ||
        pS->DocAttributesCodepage != static_cast<int32_t>(lo->page_info_cpgid)) {
        if (pS->pXlateHandle != nullptr)
            ArcICONV_Term(pS->pXlateHandle);
        // Cleared before the new start, so that a failure cannot leave a closed handle behind for
        // the next document.
        pS->pXlateHandle = nullptr;
        pS->DocAttributesCodepage = 0;
        if (ArcICONV_Init(pIconvStartupHandle, lo->page_info_cpgid,
                          static_cast<ArcIconvCP>(GuiCodepage),
                          &pS->pXlateHandle) != ARCICONV_OKAY) {
            pS->pXlateHandle = nullptr;
            return false;
        }
        pS->DocAttributesCodepage = static_cast<int32_t>(lo->page_info_cpgid);
    }
    // The slots are addresses of the descriptor's own text pointers, which lets the last loop swap
    // the texts in place.
    std::vector<char **> slots;
    for (uint8_t k = 0; k < lo->idx_names_num; ++k)
        slots.push_back(&lo->idx_names[k].name);
    for (uint32_t p = 0; p < lo->page_info_num; ++p) {
        ArcLargeObjectPageInfo *pi = ArcCS_LargeObjectPage(lo, p);
        if (pi == nullptr)
            continue;
        // Page identifiers are converted only when the document declares them valid.
        if (d->UserDoc.PageIdentifiersAreValid && pi->page_id != nullptr)
            slots.push_back(&pi->page_id);
        for (uint8_t v = 0; v < pi->val_num; ++v)
            slots.push_back(&pi->val[v].value);
    }
    std::vector<char *> out(slots.size(), nullptr);
    bool                ok = true;
    for (size_t k = 0; k < slots.size() && ok; ++k) {
        // A null text is converted as an empty one, so after success no collected slot is null.
        const char *in = *slots[k] != nullptr ? *slots[k] : "";
        size_t      n = 0;
        // The terminator is converted along with the text, and the result must end in a zero byte;
        // anything else counts as a failure.
        ok = ArcICONV_ConvertAndAlloc(pS->pXlateHandle, in, strlen(in) + 1, &out[k], &n) ==
                 ARCICONV_OKAY &&
             out[k] != nullptr && n > 0 && out[k][n - 1] == '\0';
    }
    if (!ok) {
        // Entries that were not reached are still null, which free accepts.
        for (char *c : out)
            free(c);
        return false;
    }
    for (size_t k = 0; k < slots.size(); ++k) {
        // The descriptor now owns the copies. Pointers to the old texts taken before this point
        // are invalid.
        free(*slots[k]);
        *slots[k] = out[k];
    }
    return true;
}

} // namespace

CsvNum CsvGetNumDocAttributes(CsvDoc *pCsvDoc)
{
    ArcLargeObject *lo = at_Lo(pCsvDoc);
    return lo != nullptr ? lo->idx_names_num : 0;
}

// Starts the walk over the names and, on first use, converts the texts. The other getters do not
// convert, so this call has to come before them when texts in the front end's code page are
// wanted.
char *CsvGetFirstDocAttribute(CsvDoc *pCsvDoc)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    if (d == nullptr || d->pArcLargeObject == nullptr)
        return nullptr;
    d->CurrentAttributeIndex = 0;
    if (!d->AttributesHaveBeenXlated) {
        if (!at_Convert(d->pServer, d))
            return nullptr;
        // Set only after success: a failed conversion is tried again on the next call, while a
        // finished one is not converted twice.
        d->AttributesHaveBeenXlated = 1;
    }
    return d->pArcLargeObject->idx_names_num > 0 ? d->pArcLargeObject->idx_names[0].name : nullptr;
}

// With three names the index goes 0, 1, 2 and then stays at 2 while null is returned.
// CsvGetFirstDocAttributeValue moves the same index, so a value search in between changes where
// this walk continues.
char *CsvGetNextDocAttribute(CsvDoc *pCsvDoc)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    if (d == nullptr || d->pArcLargeObject == nullptr ||
        d->CurrentAttributeIndex + 1 >= d->pArcLargeObject->idx_names_num)
        return nullptr;
    d->CurrentAttributeIndex++;
    return d->pArcLargeObject->idx_names[d->CurrentAttributeIndex].name;
}

// Continues from the cursor that CsvGetFirstDocAttributeValue set: PageInfoNum is the entry and
// CurrentValueNum the last value returned in it. If an entry's values have ids 0, 1, 0 and
// attribute 0 is wanted, the calls return positions 0 and 2, then go on to the next entry with the
// position back at -1.
CsvDocAttributeValue *CsvGetNextDocAttributeValue(CsvDoc *pCsvDoc)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    if (d == nullptr || d->pArcLargeObject == nullptr)
        return nullptr;
    ArcLargeObject *lo = d->pArcLargeObject;
    for (; d->PageInfoNum < lo->page_info_num; d->PageInfoNum++, d->CurrentValueNum = -1) {
        ArcLargeObjectPageInfo *pi =
            ArcCS_LargeObjectPage(lo, static_cast<uint32_t>(d->PageInfoNum));
        if (pi == nullptr)
            continue;
        for (int v = d->CurrentValueNum + 1; v < pi->val_num; ++v)
            if (pi->val[v].id == d->CurrentAttributeIndex) {
                d->CurrentValueNum = v;
                // The session has a single result record, so the next value found, even for
                // another document, overwrites it.
                CsvDocAttributeValue *out = &d->pServer->DocAttibuteValue;
                out->pValue = pi->val[v].value;
                out->PageNumber = static_cast<long>(pi->page_num);
                out->Level = pi->val[v].level;
                return out;
            }
    }
    return nullptr;
}

// The name is compared with the texts as they stand in the descriptor, converted or not. The first
// equal name wins, and an unknown name leaves the cursor where it was.
CsvDocAttributeValue *CsvGetFirstDocAttributeValue(CsvDoc *pCsvDoc, const char *pAttribute)
{
    CommonServerInternalDoc *d = CsDocRecord(pCsvDoc);
    if (d == nullptr || d->pArcLargeObject == nullptr || pAttribute == nullptr)
        return nullptr;
    ArcLargeObject *lo = d->pArcLargeObject;
    for (uint8_t k = 0; k < lo->idx_names_num; ++k)
        if (lo->idx_names[k].name != nullptr && strcmp(lo->idx_names[k].name, pAttribute) == 0) {
            d->CurrentAttributeIndex = k;
            d->PageInfoNum = 0;
            d->CurrentValueNum = -1;
            return CsvGetNextDocAttributeValue(pCsvDoc);
        }
    return nullptr;
}

char *CsvGetPageIdentifierForPage(CsvDoc *pCsvDoc, long PageNumber)
{
    ArcLargeObject *lo = at_Lo(pCsvDoc);
    /* Only pages 1 to pages have an index into the entries. */
    if (lo == nullptr || lo->pages == 0 || !pCsvDoc->PageIdentifiersAreValid ||
        lo->page_info_num == 0 || PageNumber < 1 || static_cast<uint64_t>(PageNumber) > lo->pages)
        return nullptr;
    // Estimates the entry by proportion, in 64 bits so that the product does not overflow. For
    // page 7 of 10 with 5 entries this is 6 * 5 / 10 = 3; if the entries stand for pages 1, 3, 5,
    // 7 and 9, that is already the right one.
    uint64_t i = static_cast<uint64_t>(PageNumber - 1) * lo->page_info_num / lo->pages;
    if (i >= lo->page_info_num)
        i = lo->page_info_num - 1;
    auto page = [&](uint64_t k) { return ArcCS_LargeObjectPage(lo, static_cast<uint32_t>(k)); };
    ArcLargeObjectPageInfo *pi = page(i);
    if (pi == nullptr)
        return nullptr;
    uint32_t want = static_cast<uint32_t>(PageNumber);
    if (pi->page_num == want)
        return pi->page_id;
    // The estimate may be off, so the search moves towards the page one entry at a time. It relies
    // on ascending page numbers: once the wanted page has been passed, it has no entry. An
    // estimate of 0 leaves nothing to search backwards.
    if (pi->page_num > want) {
        for (uint64_t k = i; k-- > 0;) {
            ArcLargeObjectPageInfo *e = page(k);
            if (e == nullptr || e->page_num < want)
                return nullptr;
            if (e->page_num == want)
                return e->page_id;
        }
        return nullptr;
    }
    for (uint64_t k = i + 1; k < lo->page_info_num; ++k) {
        ArcLargeObjectPageInfo *e = page(k);
        if (e == nullptr || e->page_num > want)
            return nullptr;
        if (e->page_num == want)
            return e->page_id;
    }
    return nullptr;
}

CsvBool CsvGetAttributeAndValueForPage(CsvDoc *pCsvDoc, long PageNumber, char **ppAttributeName,
                                       CsvDocAttributeValue *pDocAttributeValue)
{
    ArcLargeObject *lo = at_Lo(pCsvDoc);
    if (lo == nullptr || PageNumber < 1 || lo->page_info_num == 0)
        return 0;
    ArcLargeObjectPageInfo *found = nullptr;
    // Searches backwards for the last entry at or before the page. With entries at pages 1, 4 and
    // 9, page 6 gets the one at 4, and the result reports page 4, not 6. If that entry has no
    // values, earlier ones are not tried.
    for (uint32_t k = lo->page_info_num; k-- > 0;) {
        ArcLargeObjectPageInfo *e = ArcCS_LargeObjectPage(lo, k);
        if (e != nullptr && e->page_num <= static_cast<uint64_t>(PageNumber)) {
            found = e;
            break;
        }
    }
    if (found == nullptr || found->val_num == 0)
        return 0;
    const ArcLargeObjectPageValue &v = found->val[found->val_num - 1];
    // An id beyond the names gives a null name, yet the value is still returned with 1.
    if (ppAttributeName != nullptr)
        *ppAttributeName = v.id < lo->idx_names_num ? lo->idx_names[v.id].name : nullptr;
    if (pDocAttributeValue != nullptr) {
        pDocAttributeValue->pValue = v.value;
        pDocAttributeValue->Level = v.level;
        pDocAttributeValue->PageNumber = static_cast<long>(found->page_num);
    }
    return 1;
}

/* ---- storage-node ids ------------------------------------------------------------------- */

static bool at_Short(const char *&p, short *out)
{
    if (*p < '0' || *p > '9')
        return false;
    long v = 0;
    while (*p >= '0' && *p <= '9') {
        // The limit is tested after every digit, so v cannot overflow: 32767 passes, 32768 fails.
        // Signs and blanks are not accepted, and p ends on the first character that is not a
        // digit.
        v = v * 10 + (*p - '0');
        if (v > 32767)
            return false;
        ++p;
    }
    *out = static_cast<short>(v);
    return true;
}

// Reads two numbers joined by a hyphen: "12-3" gives 12 and 3. The outputs are written only when
// the whole text fits, so false leaves them untouched.
bool CsParseSNodeId(const char *snode_id, const char **end, short *pri_nid, short *sec_nid)
{
    if (snode_id == nullptr)
        return false;
    const char *p = snode_id;
    short       a = 0, b = 0;
    if (!at_Short(p, &a) || *p != '-')
        return false;
    ++p;
    if (!at_Short(p, &b))
        return false;
    // With end given, another hyphen must follow and end points to it: in "12-3-x" that is "-x".
    // Without end, the text has to stop after the second number.
    if (end != nullptr) {
        if (*p != '-')
            return false;
        *end = p;
    } else if (*p != '\0') {
        return false;
    }
    if (pri_nid != nullptr)
        *pri_nid = a;
    if (sec_nid != nullptr)
        *sec_nid = b;
    return true;
}
