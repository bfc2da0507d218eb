/*
 * qelclvmp.cpp - line mapping: between the display lines of the current
 * page and the records they were built from, with columns, and a record's
 * control character and bytes rebuilt.
 *
 * Every answer comes from the current page's line list (qelclvdc): a line
 * number is looked up with FindLine, a record by walking the list, so a
 * line or record that the page does not have answers -1 or false and no
 * index ever leaves the list. A line's text begins at record byte
 * FirstCharPosition (after the control and TRC bytes); a document without
 * carriage control drops a leading form feed from the text and keeps it as
 * the line's CarriageControlChar, which the columns count back in.
 */
#include <climits>
#include <cstring>

#include "com/clv/qelclvi.h"

using namespace qelclv;

namespace
{

bool HasCarriageControl(const CsvDoc *d)
{
    return d->CarriageControl == 'A' || d->CarriageControl == 'M';
}

/* The record column of the text's first character, less 1. */
long TextOffset(const CommonLinedataInternalDoc *pDoc, const CommonLinedataLine *l)
{
    bool formFeed = !HasCarriageControl(pDoc->pCsvDoc) && l->CarriageControlChar == '\x0C';
    return pDoc->FirstCharPosition + (formFeed ? 1 : 0);
}

/* The first line whose record number (actual: PhysicalLineNumber, else
 * AssociatedPhysicalLineNumber) is Record. */
CommonLinedataLine *FirstLineOfRecord(CommonLinedataInternalDoc *pDoc, long Record, bool actual)
{
    if (Record < 1)
        return nullptr;
    for (CommonLinedataLine *l = pDoc->pLineFirst; l != nullptr; l = l->pNext)
        if ((actual ? l->PhysicalLineNumber : l->AssociatedPhysicalLineNumber) == Record)
            return l;
    return nullptr;
}

long Clamp(long v, long lo, long hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

extern "C" {

CsvBool ClvIsPhysicalLine(ClvDoc *pDoc, long LineNumber)
{
    CommonLinedataInternalDoc *doc = ClvPri(pDoc);
    CommonLinedataLine        *l = doc != nullptr ? FindLine(doc, LineNumber) : nullptr;
    return l != nullptr && l->PhysicalLineNumber != -1 ? 1 : 0;
}

long ClvGetPhysicalLineForLogicalLine(ClvDoc *pDoc, long LineNumber)
{
    CommonLinedataInternalDoc *doc = ClvPri(pDoc);
    CommonLinedataLine        *l = doc != nullptr ? FindLine(doc, LineNumber) : nullptr;
    return l != nullptr ? l->AssociatedPhysicalLineNumber : -1;
}

long ClvGetFirstLogicalLineForPhysicalLine(ClvDoc *pDoc, long PhysicalLineNumber)
{
    CommonLinedataInternalDoc *doc = ClvPri(pDoc);
    CommonLinedataLine        *l =
        doc != nullptr ? FirstLineOfRecord(doc, PhysicalLineNumber, false) : nullptr;
    return l != nullptr ? l->Number : -1;
}

long ClvGetLastLogicalLineForPhysicalLine(ClvDoc *pDoc, long PhysicalLineNumber)
{
    CommonLinedataInternalDoc *doc = ClvPri(pDoc);
    CommonLinedataLine        *l =
        doc != nullptr ? FirstLineOfRecord(doc, PhysicalLineNumber, false) : nullptr;
    if (l == nullptr)
        return -1;
    while (l->pNext != nullptr && l->pNext->AssociatedPhysicalLineNumber == PhysicalLineNumber)
        l = l->pNext;
    return l->Number;
}

CsvBool ClvConvertLogicalToPhysical(ClvDoc *pDoc, long *pLineNumber, long *pNumLines, int *pColumn,
                                    int *pNumChars, CsvBool Actual)
{
    CommonLinedataInternalDoc *doc = ClvPri(pDoc);
    if (doc == nullptr || pLineNumber == nullptr || pNumLines == nullptr || pColumn == nullptr ||
        pNumChars == nullptr)
        return 0;
    CommonLinedataLine *l = FindLine(doc, *pLineNumber);
    if (l == nullptr)
        return 0;

    /* Columns beyond the text stop at its end; counts below 0 are 0. */
    long        col = Clamp(*pColumn, 0, l->NumTextChars);
    const char *from = CharToByte(l->pText, col);
    const char *to = CharToByte(from, *pNumChars < 0 ? 0 : *pNumChars);
    long        records = 0;
    long        n = *pNumLines;
    for (const CommonLinedataLine *p = l; p != nullptr && n > 0; p = p->pNext, --n)
        if (p->PhysicalLineNumber != -1)
            ++records;

    *pLineNumber = Actual ? l->PhysicalLineNumber : l->AssociatedPhysicalLineNumber;
    *pColumn = static_cast<int>((from - l->pText) + TextOffset(doc, l) + 1);
    *pNumChars = static_cast<int>(to - from);
    *pNumLines = records;
    return 1;
}

CsvBool ClvConvertPhysicalToLogical(ClvDoc *pDoc, long *pPhysicalLineNumber, long *pNumLines,
                                    int *pColumn, int *pNumChars, CsvBool Actual)
{
    CommonLinedataInternalDoc *doc = ClvPri(pDoc);
    if (doc == nullptr || pPhysicalLineNumber == nullptr || pNumLines == nullptr ||
        pColumn == nullptr || pNumChars == nullptr)
        return 0;
    long                record = *pPhysicalLineNumber;
    CommonLinedataLine *l = FirstLineOfRecord(doc, record, Actual != 0);
    if (l == nullptr)
        return 0;

    long col = Clamp(static_cast<long>(*pColumn) - TextOffset(doc, l) - 1, 0, l->NumTextChars);
    long chars = Clamp(*pNumChars, 0, l->NumTextChars - col);
    long end; /* the first record past the count */
    if (__builtin_add_overflow(record, *pNumLines, &end))
        end = *pNumLines < 0 ? LONG_MIN : LONG_MAX;
    long lines = 0;
    for (const CommonLinedataLine *p = l; p != nullptr && p->AssociatedPhysicalLineNumber < end;
         p = p->pNext)
        ++lines;

    *pPhysicalLineNumber = l->Number;
    *pColumn = static_cast<int>(col);
    *pNumChars = static_cast<int>(chars);
    *pNumLines = lines;
    return 1;
}

CsvBool ClvGetCarriageControlChar(ClvDoc *pDoc, long PhysicalLineNumber, char *pChar)
{
    CommonLinedataInternalDoc *doc = ClvPri(pDoc);
    if (doc == nullptr || pChar == nullptr)
        return 0;
    const CommonLinedataLine *l = FirstLineOfRecord(doc, PhysicalLineNumber, true);
    if (l == nullptr || (!HasCarriageControl(doc->pCsvDoc) && l->CarriageControlChar == '\x0C'))
        return 0;
    *pChar = l->CarriageControlChar;
    return 1;
}

CsvBool ClvRetrievePhysicalLine(ClvDoc *pDoc, long PhysicalLineNumber, char *pBuffer,
                                size_t BufferSize)
{
    CommonLinedataInternalDoc *doc = ClvPri(pDoc);
    if (doc == nullptr || pBuffer == nullptr || BufferSize < 1)
        return 0;
    const CommonLinedataLine *l = FirstLineOfRecord(doc, PhysicalLineNumber, true);
    if (l == nullptr)
        return 0;
    const CsvDoc *d = doc->pCsvDoc;
    size_t        room = BufferSize - 1, o = 0;
    if (HasCarriageControl(d) || l->CarriageControlChar == '\x0C')
        if (o < room)
            pBuffer[o++] = l->CarriageControlChar;
    if (d->TrcPresent && o < room)
        pBuffer[o++] = '1';
    size_t len = strlen(l->pText);
    size_t n = len < room - o ? len : room - o;
    memcpy(pBuffer + o, l->pText, n);
    pBuffer[o + n] = '\0';
    return 1;
}

} // extern "C"
