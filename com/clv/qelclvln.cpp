/*
 * qelclvln.cpp - the text of a display line.
 *
 * A line comes back as its own text, scrolled, cut to a selection, widened
 * to whole words, or, on pages that passed the header validation, composed
 * from the logical view's fields in display order with the locked fields
 * held at the left while the rest scrolls.
 *
 * The composition is built in a buffer of the document sized from the
 * sum of the view's field widths at each view change (and answered texts
 * in one sized for that plus a tab per field), so no field definition can
 * write past a buffer and a line request allocates nothing. Moving the
 * locked fields to the scroll position is done by reading, not by copying
 * into the buffer, so a scroll position of any size is safe.
 */
#include <cstdlib>
#include <cstring>

#include "com/clv/qelclvi.h"
#include "os/qelos.h"

using namespace qelclv;

namespace
{

const char kEmpty[] = "";

/* The composition with the locked characters moved to the scroll position
 * and cut there: the text that scrolling shows, indexed as the buffer. */
struct ComposedView {
    const char *comp;  /* the composition */
    long        total; /* its length */
    long        scroll;
    long        locked;
    long        length; /* of the view */

    char At(long i) const
    {
        if (i < 0 || i >= length)
            return '\0';
        if (scroll > 0 && i >= scroll && i < scroll + locked)
            return comp[i - scroll];
        return i < total ? comp[i] : '\0';
    }
};

bool IsTrailByte(const char *pText, long pos)
{
    const char *p = pText;
    while (*p != '\0' && p - pText < pos)
        p = ArcOS_NextChar(p);
    return p - pText > pos;
}

/* Composes the fields of the view from the line's text into pDoc's
 * composition buffer; LastIndex[k] is the index of entry k's last
 * character. Answers the length. */
long Compose(CommonLinedataInternalDoc *pDoc, const CommonLinedataLine *pLine, long *LastIndex)
{
    char       *buf = pDoc->pCompBuffer;
    long        pos = 0;
    long        len = pLine->NumTextChars;
    const char *text = pLine->pText;
    for (int k = 0; k < pDoc->NumViewFields; ++k) {
        const ClvViewField &v = pDoc->ViewFields[k];
        long                begin = v.StartCol - pDoc->FirstCharPosition - 1;
        if (begin < 0)
            begin = 0;
        long take = 0, pad = v.Width;
        if (begin < len) {
            long end = v.EndCol - pDoc->FirstCharPosition;
            if (end < 0)
                end = 0;
            pad = end > len ? end - len : 0;
            take = v.Width - pad;
            if (take > len - begin)
                take = len - begin;
            if (take < 0)
                take = 0;
            pad = v.Width - take;
        }
        long at = pos;
        CopyFieldChars(buf, &pos, CharToByte(text, begin), take);
        /* A field never starts or ends inside a double-byte character. */
        if (pDoc->DataMayContainMultibyteChars && take > 0) {
            if (IsTrailByte(text, begin))
                buf[at] = ' ';
            if (ArcOS_IsDBCSLeadByte(static_cast<unsigned char>(buf[pos - 1])))
                buf[pos - 1] = ' ';
        }
        AddAdditionalBlanks(buf, &pos, pad);
        LastIndex[k] = pos - 1;
    }
    buf[pos] = '\0';
    return pos;
}

bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || ClvIsSpace(static_cast<unsigned char>(c));
}

/* Word-selection trim: no leading or trailing blanks and tabs; a blank
 * followed by white space is dropped, so each run shrinks to its last
 * character. */
void TrimSelection(char *p)
{
    char *r = p;
    while (*r == ' ' || *r == '\t')
        ++r;
    char *w = p;
    for (; *r != '\0'; ++r) {
        if (*r == ' ' && IsWhite(r[1]))
            continue;
        *w++ = *r;
    }
    while (w > p && (w[-1] == ' ' || w[-1] == '\t'))
        --w;
    *w = '\0';
}

const char *OwnText(CommonLinedataInternalDoc *pDoc, CommonLinedataLine *pLine, long n, long scroll,
                    long selStart, bool wordSel)
{
    long        len = pLine->NumTextChars;
    const char *text = pLine->pText;
    if (n < 1) {
        if (scroll < 1 || (pDoc->Doc.NumLockedFieldCharsOnCurrentPage > 0 &&
                           pLine->Number < pDoc->Doc.NumPageHeaderRowsOnCurrentPage))
            return text;
        if (scroll >= len)
            return kEmpty;
        if (pDoc->DataMayContainMultibyteChars && IsTrailByte(text, scroll)) {
            /* The position cuts a double-byte character: show a blank for
             * its second half. */
            strcpy(pDoc->pLineBuffer, CharToByte(text, scroll));
            pDoc->pLineBuffer[0] = ' ';
            return pDoc->pLineBuffer;
        }
        return CharToByte(text, scroll);
    }
    if (selStart >= len)
        return kEmpty;
    long start = selStart;
    if (wordSel) {
        while (start > 0 && !ClvIsSpace(static_cast<unsigned char>(text[start]))) {
            --start;
            ++n;
        }
        while (start + n < len && !ClvIsSpace(static_cast<unsigned char>(text[start + n - 1])))
            ++n;
    }
    if (n > len - start)
        n = len - start;
    const char *from = CharToByte(text, start);
    CopyChars(pDoc->pLineBuffer, from, n);
    pDoc->pLineBuffer[CharToByte(from, n) - from] = '\0';
    if (wordSel)
        TrimSelection(pDoc->pLineBuffer);
    return pDoc->pLineBuffer;
}

} // namespace

namespace qelclv
{

const char *CharToByte(const char *pText, long n)
{
    const char *p = pText;
    for (long i = 0; i < n && *p != '\0'; ++i)
        p = ArcOS_NextChar(p);
    return p;
}

void CopyChars(char *pDest, const char *pSrc, long n)
{
    if (n <= 0)
        return;
    memcpy(pDest, pSrc, CharToByte(pSrc, n) - pSrc);
}

void MoveChars(char *pDest, const char *pSrc, long n)
{
    if (n <= 0)
        return;
    memmove(pDest, pSrc, CharToByte(pSrc, n) - pSrc);
}

void CopyFieldChars(char *pBuffer, long *pPosition, const char *pSrc, long n)
{
    if (n <= 0)
        return;
    CopyChars(pBuffer + *pPosition, pSrc, n);
    *pPosition += n;
}

void AddAdditionalBlanks(char *pBuffer, long *pPosition, long n)
{
    if (n <= 0)
        return;
    memset(pBuffer + *pPosition, ' ', n);
    *pPosition += n;
}

bool ClvSizeLineBuffers(CommonLinedataInternalDoc *pDoc)
{
    size_t total = static_cast<size_t>(pDoc->TotalFieldCharsForCurrentLogView);
    size_t lineSize = total + CLV_SELECT_TAB_ROOM + 1;
    if (lineSize < CLV_BUFFER_SIZE)
        lineSize = CLV_BUFFER_SIZE;
    char *comp = static_cast<char *>(realloc(pDoc->pCompBuffer, total + 1));
    if (comp != nullptr)
        pDoc->pCompBuffer = comp;
    if (lineSize != pDoc->LineBufferSize) {
        char *line = static_cast<char *>(realloc(pDoc->pLineBuffer, lineSize));
        if (line != nullptr) {
            pDoc->pLineBuffer = line;
            pDoc->LineBufferSize = lineSize;
        }
    }
    return comp != nullptr && pDoc->LineBufferSize == lineSize;
}

} // namespace qelclv

extern "C" {

const char *ClvGetLine(ClvDoc *pDoc, long LineNumber, int NumCharsScrolled,
                       int SelectedAreaStartingChar, int SelectedAreaNumChars,
                       CsvBool SeparateFieldsWithTabs, CsvBool TextSelect)
{
    CommonLinedataInternalDoc *doc = ClvPri(pDoc);
    if (doc == nullptr || doc->pLineBuffer == nullptr)
        return nullptr;
    CommonLinedataLine *line = FindLine(doc, LineNumber);
    if (line == nullptr)
        return nullptr;
    const bool wordSel = TextSelect && SelectedAreaNumChars > 0;
    long       selStart = SelectedAreaStartingChar < 0 ? 0 : SelectedAreaStartingChar;
    long       scroll = NumCharsScrolled;
    long       n = SelectedAreaNumChars;
    if (n > pDoc->MaxCharsOnLineForCurrentLogView - selStart)
        n = pDoc->MaxCharsOnLineForCurrentLogView - selStart;

    const CsvDoc *d = doc->pCsvDoc;
    /* A view that gives no field order (the reset view) shows the line
     * itself: composing nothing would blank every line of the page. */
    bool composed = d->NumLDFields > 0 && doc->PageValidForFields && doc->NumViewFields > 0 &&
                    line->Number >= pDoc->NumPageHeaderRowsOnCurrentPage;
    if (!composed)
        return OwnText(doc, line, n, scroll, selStart, wordSel);

    long         lastIndex[CLV_MAX_DISPORD];
    ComposedView v;
    v.comp = doc->pCompBuffer;
    v.total = Compose(doc, line, lastIndex);
    v.scroll = scroll > 0 ? scroll : 0;
    v.locked = pDoc->NumLockedFieldCharsOnCurrentPage;
    v.length = v.total;
    if (v.scroll > 0 && v.scroll + v.locked > v.total)
        v.length = v.scroll + v.locked;
    char  *out = doc->pLineBuffer;
    size_t room = doc->LineBufferSize - 1;

    if (n < 1) {
        size_t o = 0;
        for (long i = v.scroll; i < v.length && o < room; ++i) {
            char c = v.At(i);
            if (c == '\0')
                break;
            out[o++] = c;
        }
        out[o] = '\0';
        return out;
    }

    const bool hasLocks = doc->NumLockedViewFields > 0;
    long       limit = pDoc->MaxCharsOnLineForCurrentLogView - (hasLocks ? v.scroll : 0);
    if (selStart >= limit)
        return kEmpty;
    for (int k = 0; k < doc->NumLockedViewFields; ++k)
        lastIndex[k] += v.scroll;
    long start = selStart + (hasLocks ? v.scroll : 0);
    if (wordSel) {
        while (start > v.scroll && !ClvIsSpace(static_cast<unsigned char>(v.At(start)))) {
            --start;
            ++n;
        }
        while (start + n <= v.length &&
               !ClvIsSpace(static_cast<unsigned char>(v.At(start + n - 1))))
            ++n;
    }

    /* The entry where the selection begins: among the locked entries when
     * it begins in the locked area, else among the others. */
    int m = doc->NumViewFields;
    if (SeparateFieldsWithTabs) {
        bool inLocked = selStart < pDoc->NumLockedFieldCharsOnCurrentPage;
        int  from = inLocked ? 0 : doc->NumLockedViewFields;
        int  to = inLocked ? doc->NumLockedViewFields : doc->NumViewFields;
        for (m = from; m < to && lastIndex[m] < start; ++m) {
        }
        if (m >= to)
            m = doc->NumViewFields;
    }
    size_t o = 0;
    long   taken = 0;
    for (long j = start; taken < n && o < room; ++j) {
        char c = v.At(j);
        if (c == '\0')
            break;
        out[o++] = c;
        ++taken;
        if (m < doc->NumViewFields && j == lastIndex[m]) {
            if (taken < n && v.At(j + 1) != '\0' && o < room)
                out[o++] = '\t';
            ++m;
            while (m < doc->NumViewFields && lastIndex[m] <= j)
                ++m;
        }
    }
    out[o] = '\0';
    if (wordSel)
        TrimSelection(out);
    return out;
}

const char *ClvGetOverstruckLine(ClvDoc *pDoc, long LineNumber, int OverstrikeNumber,
                                 int NumCharsScrolled)
{
    CommonLinedataInternalDoc *doc = ClvPri(pDoc);
    if (doc == nullptr)
        return nullptr;
    CommonLinedataLine *line = FindLine(doc, LineNumber);
    if (line == nullptr || OverstrikeNumber < 0 || OverstrikeNumber > line->NumOverstrikes)
        return nullptr;
    const char *p = line->pText;
    const char *end = line->pText + line->TextBytes;
    for (int i = 0; i < OverstrikeNumber && p < end; ++i)
        p += strnlen(p, end - p) + 1;
    if (p >= end)
        return nullptr;
    long len = static_cast<long>(strnlen(p, end - p));
    if (NumCharsScrolled >= len)
        return kEmpty;
    return NumCharsScrolled > 0 ? CharToByte(p, NumCharsScrolled) : p;
}

} // extern "C"
