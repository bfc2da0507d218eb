/*
 * Arabic shaping for the layout engine: removal of vowel marks that a target
 * page cannot show, Lam-Alef ligatures (joining, splitting and the cell that a
 * ligature frees), the choice of presentation forms (shaping) or base letters
 * (deshaping), the Seen tail, and the single-byte shaping pass of visual 1046
 * text.
 *
 * Shaping runs after reordering, on buffer_out in display order, with the
 * output-to-input map and the flag bytes moved along with every character.
 */
#include "qellayoutp.h"
#include "qellayouttab.h"

#include <string.h>

namespace qellayout
{

namespace
{

/* shapeTable: the form offset (0 isolated, 1 final, 2 initial, 3 medial) by
 * the joining bits of the previous, the current and the next character
 * (index previous * 16 + current * 4 + next; bit 0 joins towards the
 * preceding character, bit 1 towards the following one). */
struct ShapeTableInit {
    uint8_t v[64];
    constexpr ShapeTableInit() : v()
    {
        for (int p = 0; p < 4; p++)
            for (int c = 0; c < 4; c++)
                for (int n = 0; n < 4; n++)
                    v[p * 16 + c * 4 + n] =
                        (uint8_t)((((p & 2) && (c & 1)) ? 1 : 0) + (((c & 2) && (n & 1)) ? 2 : 0));
    }
};
constexpr ShapeTableInit kShapeTable;

enum { FORM_ISOLATED = 0, FORM_FINAL = 1, FORM_INITIAL = 2, FORM_MEDIAL = 3 };

enum {
    LINK_PRECEDING = 0x01,
    LINK_FOLLOWING = 0x02,
    LINK_TRANSPARENT = 0x04,
    LINK_LAM = 0x10,
    LINK_ALEF = 0x20
};

bool is_seen(LayoutWChar c)
{
    return c >= 0x0633 && c <= 0x0636;
}

/* The Alef part of a Lam-Alef ligature, in isolated form. */
LayoutWChar convertToAlef(LayoutWChar c)
{
    switch (c) {
    case 0xFEF5:
    case 0xFEF6:
        return 0xFE81;
    case 0xFEF7:
    case 0xFEF8:
        return 0xFE83;
    case 0xFEF9:
    case 0xFEFA:
        return 0xFE87;
    default:
        return 0xFE8D;
    }
}

/* The ligature code (U+065C..U+065F) of a Lam followed by this Alef, or 0. */
LayoutWChar Lamalef(LayoutWChar alef)
{
    switch (alef) {
    case 0x0622:
        return 0x065C;
    case 0x0623:
        return 0x065D;
    case 0x0625:
        return 0x065E;
    case 0x0627:
        return 0x065F;
    default:
        return 0;
    }
}

/* The Alef base letter of a ligature code or of a ligature form. */
LayoutWChar ligatureAlef(LayoutWChar c)
{
    static const LayoutWChar alef[4] = {0x0622, 0x0623, 0x0625, 0x0627};
    if (c >= 0xFEF5 && c <= 0xFEFC)
        return alef[(c - 0xFEF5) / 2];
    return alef[(c - 0x065C) & 3];
}

bool isLigatureCode(LayoutWChar c)
{
    return c >= 0x065C && c <= 0x065F;
}

/* A presentation form from U+FE70 up taken back to its base letter (ligature
 * forms give their ligature code); anything else is returned as it is. */
LayoutWChar toBase(LayoutWChar c)
{
    if (c >= 0xFE70 && c <= 0xFEFC) {
        uint16_t high = (uint16_t)(presLink[c - 0xFE70] >> 8);
        if (high != 0)
            return (LayoutWChar)(0x0600 + high);
    }
    return c;
}

LayoutWChar placeholder(const LocalRec *L)
{
    return L->LamAlefMode.out == LAMALEF_SPLIT ? (LayoutWChar)UC_PLACEHOLDER
                                               : (LayoutWChar)UC_SPACE;
}

void swapCells(LocalRec *L, size_t a, size_t b)
{
    LayoutWChar t = L->buffer_out[a];
    L->buffer_out[a] = L->buffer_out[b];
    L->buffer_out[b] = t;
    size_t m = L->OutToInp[a];
    L->OutToInp[a] = L->OutToInp[b];
    L->OutToInp[b] = m;
    uint8_t f = L->flags_out[a];
    L->flags_out[a] = L->flags_out[b];
    L->flags_out[b] = f;
}

void reverseOut(LocalRec *L)
{
    for (size_t i = 0, j = L->size_out; i + 1 < j; i++, j--)
        swapCells(L, i, j - 1);
}

/* Moves cells [from, to) one place up (towards the end); cell from is free. */
void shiftUp(LocalRec *L, size_t from, size_t to)
{
    size_t n = to - from;
    memmove(L->buffer_out + from + 1, L->buffer_out + from, n * sizeof(LayoutWChar));
    memmove(L->OutToInp + from + 1, L->OutToInp + from, n * sizeof(size_t));
    memmove(L->flags_out + from + 1, L->flags_out + from, n);
}

/* Moves cells (from, to] one place down (towards the start); cell to is free. */
void shiftDown(LocalRec *L, size_t from, size_t to)
{
    size_t n = to - from;
    memmove(L->buffer_out + from, L->buffer_out + from + 1, n * sizeof(LayoutWChar));
    memmove(L->OutToInp + from, L->OutToInp + from + 1, n * sizeof(size_t));
    memmove(L->flags_out + from, L->flags_out + from + 1, n);
}

size_t countLamAlef(const LocalRec *L)
{
    size_t n = 0;
    for (size_t i = 0; i < L->size_out; i++)
        if (isLamAlef(L->buffer_out[i]))
            n++;
    return n;
}

bool hasPlaceholderBeside(const LocalRec *L, size_t p, size_t *where)
{
    if (p > 0 && L->buffer_out[p - 1] == UC_PLACEHOLDER) {
        *where = p - 1;
        return true;
    }
    if (p + 1 < L->size_out && L->buffer_out[p + 1] == UC_PLACEHOLDER) {
        *where = p + 1;
        return true;
    }
    return false;
}

/* Of two neighbouring cells, the one that comes first in reading order:
 * display order of left-to-right lines holds Arabic reversed. */
size_t logicalFirst(const LocalRec *L, size_t a, size_t b)
{
    bool   visual_ltr = L->tables_flag == TEXT_VISUAL && !bidi_is_rtl(L->orient_out);
    size_t lo = a < b ? a : b, hi = a < b ? b : a;
    return visual_ltr ? hi : lo;
}

} // namespace

const uint8_t shapeTable[64] = {
#define R4(i) kShapeTable.v[i], kShapeTable.v[i + 1], kShapeTable.v[i + 2], kShapeTable.v[i + 3]
    R4(0),  R4(4),  R4(8),  R4(12), R4(16), R4(20), R4(24), R4(28),
    R4(32), R4(36), R4(40), R4(44), R4(48), R4(52), R4(56), R4(60),
#undef R4
};

uint16_t uba_getLink(LayoutWChar ch)
{
    if (ch == 0x0621)
        return 0x1004;
    if (ch >= 0x0622 && ch <= 0x06D3)
        return araLink[ch - 0x0622];
    if (ch == 0x200D)
        return 3;
    if (ch >= 0x206D && ch <= 0x206F)
        return 4;
    if (ch >= 0xFE70 && ch <= 0xFEFC)
        return presLink[ch - 0xFE70];
    return 0;
}

int specialChar(LayoutWChar ch)
{
    if (ch == 0x0624 || ch == 0x0648 || (ch >= 0x065C && ch <= 0x065F) || ch == 0xFEED ||
        ch == 0xFEEE)
        return 1;
    if (ch >= 0x064B && ch <= 0x0652)
        return 2;
    return 0;
}

int isLamAlef(LayoutWChar ch)
{
    return ch >= 0xFEF5 && ch <= 0xFEFC;
}

/* ---- vowel marks ------------------------------------------------------------ */

int isTashkeelsb(unsigned char ch, int codepage_flag)
{
    switch (codepage_flag) {
    case CP_1046:
    case CP_1089:
        return ch >= 0xEB && ch <= 0xF2 && ch != 0xF1;
    case CP_1256:
        return (ch >= 0xF0 && ch <= 0xF3) || ch == 0xF5 || ch == 0xF6 || ch == 0xFA;
    case CP_425:
        return ch == 0xBE || (ch >= 0xCC && ch <= 0xCF) || ch == 0xDA || ch == 0xEA;
    default:
        return 0;
    }
}

int isTashkeelwb(LayoutWChar ch)
{
    return (ch >= 0x064B && ch <= 0x0650) || ch == 0x0652 || (ch >= 0xFE70 && ch <= 0xFE72) ||
           ch == 0xFE74 || (ch >= 0xFE76 && ch <= 0xFE7B) || ch == 0xFE7E || ch == 0xFE7F;
}

static unsigned char sbFill(int codepage_flag)
{
    return codepage_flag == CP_425 ? 0x40 : 0x20;
}

/* Right-to-left style: the characters after a mark move one cell towards the
 * start and the last cell gets the fill. The scan goes on after the removed
 * cell, so the character that moved into it is not examined. Left-to-right
 * style: the characters before a mark move one cell towards the end and the
 * first cell gets the fill; every position is examined. Both run in one pass:
 * the result is what removing the marks one at a time in scan order gives. */
template <typename Ch, typename IsMark>
static void removeRTL(Ch *buf, size_t n, Ch fill, IsMark isMark)
{
    size_t w = 0, r = 0;
    while (r < n) {
        if (isMark(buf[r])) {
            r++;
            if (r < n)
                buf[w++] = buf[r++];
        } else {
            buf[w++] = buf[r++];
        }
    }
    while (w < n)
        buf[w++] = fill;
}

template <typename Ch, typename IsMark>
static void removeLTR(Ch *buf, size_t n, Ch fill, IsMark isMark)
{
    size_t w = n;
    for (size_t r = n; r > 0; r--)
        if (!isMark(buf[r - 1]))
            buf[--w] = buf[r - 1];
    while (w > 0)
        buf[--w] = fill;
}

void remove_tashkeelRTLsb(unsigned char *buf, size_t n, int codepage_flag)
{
    removeRTL(buf, n, sbFill(codepage_flag),
              [codepage_flag](unsigned char c) { return isTashkeelsb(c, codepage_flag) != 0; });
}

void remove_tashkeelLTRsb(unsigned char *buf, size_t n, int codepage_flag)
{
    removeLTR(buf, n, sbFill(codepage_flag),
              [codepage_flag](unsigned char c) { return isTashkeelsb(c, codepage_flag) != 0; });
}

void remove_tashkeelRTLwb(LayoutWChar *buf, size_t n)
{
    removeRTL(buf, n, (LayoutWChar)UC_SPACE, [](LayoutWChar c) { return isTashkeelwb(c) != 0; });
}

void remove_tashkeelLTRwb(LayoutWChar *buf, size_t n)
{
    removeLTR(buf, n, (LayoutWChar)UC_SPACE, [](LayoutWChar c) { return isTashkeelwb(c) != 0; });
}

/* The style follows the input: visual right-to-left and implicit text use the
 * right-to-left style, visual left-to-right text the left-to-right one, and
 * any other type of text keeps its marks. */
static int tashkeelStyle(const LayoutCoreRec *core)
{
    if (core->type_of_text.inp == TEXT_IMPLICIT)
        return 1;
    if (core->type_of_text.inp == TEXT_VISUAL)
        return bidi_is_rtl(core->orientation.inp) ? 1 : 2;
    return 0;
}

void tashkeelsb(LocalRec *L, const LayoutCoreRec *core, unsigned char *InpBuf, size_t InpSize)
{
    switch (tashkeelStyle(core)) {
    case 1:
        remove_tashkeelRTLsb(InpBuf, InpSize, L->org_CP_Index);
        break;
    case 2:
        remove_tashkeelLTRsb(InpBuf, InpSize, L->org_CP_Index);
        break;
    default:
        break;
    }
}

void tashkeelwb(LocalRec *, const LayoutCoreRec *core, LayoutWChar *InpBuf, size_t InpSize)
{
    switch (tashkeelStyle(core)) {
    case 1:
        remove_tashkeelRTLwb(InpBuf, InpSize);
        break;
    case 2:
        remove_tashkeelLTRwb(InpBuf, InpSize);
        break;
    default:
        break;
    }
}

/* ---- Lam-Alef ligatures and the Seen tail ----------------------------------- */

/* Each ligature becomes its Alef part and Lam (Lam first when the text was
 * reversed) while the output has room; the rest of the text moves on. */
void expandLamAlef(LocalRec *L, int invertFlag)
{
    for (size_t p = 0; p < L->size_out && L->size_out < L->out_cap; p++) {
        LayoutWChar c = L->buffer_out[p];
        if (!isLamAlef(c))
            continue;
        shiftUp(L, p + 1, L->size_out);
        L->size_out++;
        L->OutToInp[p + 1] = L->OutToInp[p];
        L->flags_out[p + 1] = L->flags_out[p];
        L->buffer_out[p] = invertFlag ? (LayoutWChar)UC_LAM_ISO : convertToAlef(c);
        L->buffer_out[p + 1] = invertFlag ? convertToAlef(c) : (LayoutWChar)UC_LAM_ISO;
        p++;
    }
}

/* A U+200B directly before or after one of the Seen letters takes the
 * letter's flag byte, so that the tail stays with its letter. Works on the
 * input side, before reordering. */
void SpecialTail(LocalRec *L)
{
    for (size_t i = 0; i < L->size; i++) {
        if (!is_seen(L->buffer_in[i]))
            continue;
        if (i > 0 && L->buffer_in[i - 1] == UC_ZWSP)
            L->SpecialTreatment[i - 1] = L->SpecialTreatment[i];
        if (i + 1 < L->size && L->buffer_in[i + 1] == UC_ZWSP)
            L->SpecialTreatment[i + 1] = L->SpecialTreatment[i];
    }
}

/* extrachar 1: before deshaping, every ligature without a placeholder beside
 * it gets one (after it on left-to-right lines, before it on right-to-left
 * ones), taken from the blanks at the start (left-to-right) or end of the line
 * or from free output room, so that it can be split into two letters.
 * extrachar 0: after shaping, the placeholders are taken out and the text
 * closed up; the freed cells become blanks at the end (left-to-right output)
 * or at the start (right-to-left output). Neither grows the text by more than
 * the ligatures need, nor beyond the output capacity. */
void HandleLamAlefSpecial(LocalRec *L, int extrachar, size_t initialSpaceCount, size_t lamalefCount)
{
    bool rtl = bidi_is_rtl(L->orient_out);
    if (extrachar) {
        size_t spaces = initialSpaceCount;
        size_t added = 0;
        for (size_t p = 0; p < L->size_out && added < lamalefCount; p++) {
            size_t where;
            if (!isLamAlef(L->buffer_out[p]) || hasPlaceholderBeside(L, p, &where))
                continue;
            size_t q = rtl ? p : p + 1; /* the placeholder's cell after the move */
            if (!rtl && spaces > 0 && L->buffer_out[0] == UC_SPACE) {
                shiftDown(L, 0, p);
                q = p;
                spaces--;
            } else if (rtl && spaces > 0 && L->buffer_out[L->size_out - 1] == UC_SPACE) {
                shiftUp(L, q, L->size_out - 1);
                spaces--;
            } else if (L->size_out < L->out_cap) {
                shiftUp(L, q, L->size_out);
                L->size_out++;
            } else {
                continue;
            }
            size_t lig = rtl ? q + 1 : q - 1;
            L->buffer_out[q] = UC_PLACEHOLDER;
            L->OutToInp[q] = L->OutToInp[lig];
            L->flags_out[q] = L->flags_out[lig];
            added++;
            p = rtl ? lig : q; /* go on after the ligature and its placeholder */
        }
        return;
    }
    (void)lamalefCount;
    size_t w = 0;
    size_t freed = 0;
    for (size_t r = 0; r < L->size_out; r++) {
        if (L->buffer_out[r] == UC_PLACEHOLDER) {
            freed++;
            continue;
        }
        L->buffer_out[w] = L->buffer_out[r];
        L->OutToInp[w] = L->OutToInp[r];
        L->flags_out[w] = L->flags_out[r];
        w++;
    }
    if (freed == 0)
        return;
    if (rtl) {
        /* Move the closed-up text to the end; blanks fill the start. */
        memmove(L->buffer_out + freed, L->buffer_out, w * sizeof(LayoutWChar));
        memmove(L->OutToInp + freed, L->OutToInp, w * sizeof(size_t));
        memmove(L->flags_out + freed, L->flags_out, w);
        for (size_t i = 0; i < freed; i++) {
            L->buffer_out[i] = UC_SPACE;
            L->flags_out[i] = 0;
            L->OutToInp[i] = w > 0 ? L->OutToInp[freed] : 0;
        }
    } else {
        for (size_t i = w; i < w + freed; i++) {
            L->buffer_out[i] = UC_SPACE;
            L->flags_out[i] = 0;
            L->OutToInp[i] = w > 0 ? L->OutToInp[w - 1] : 0;
        }
    }
}

/* ---- shaping after reordering ------------------------------------------------ */

namespace
{

/* The walk over the text in reading order: cell k of the walk is at cellAt(k). */
struct Walk {
    size_t n;
    bool   fromStart;
    size_t cellAt(size_t k) const { return fromStart ? k : n - 1 - k; }
};

uint16_t linkOf(LayoutWChar c)
{
    return uba_getLink(toBase(c));
}

/* The joining bits of the nearest non-transparent neighbour in the walk, 0
 * when there is none; dir is -1 for the previous one, +1 for the next. */
int neighbourBits(const LocalRec *L, const Walk &w, size_t k, int dir)
{
    for (size_t j = k;;) {
        if (dir < 0) {
            if (j == 0)
                return 0;
            j--;
        } else {
            if (j + 1 >= w.n)
                return 0;
            j++;
        }
        uint16_t link = linkOf(L->buffer_out[w.cellAt(j)]);
        if (link & LINK_TRANSPARENT)
            continue;
        return link & (LINK_PRECEDING | LINK_FOLLOWING);
    }
}

/* Joins each Lam with the Alef that follows it in reading order: the Lam's cell
 * takes the ligature code and the Alef's cell the placeholder. */
void joinLamAlef(LocalRec *L, const Walk &w)
{
    for (size_t k = 0; k < w.n; k++) {
        size_t      p = w.cellAt(k);
        LayoutWChar c = toBase(L->buffer_out[p]);
        if (c != 0x0644 || (L->flags_out[p] & ST_NO_SHAPE))
            continue;
        size_t j = k + 1;
        while (j < w.n && (linkOf(L->buffer_out[w.cellAt(j)]) & LINK_TRANSPARENT))
            j++;
        if (j >= w.n)
            continue;
        size_t      q = w.cellAt(j);
        LayoutWChar code = Lamalef(toBase(L->buffer_out[q]));
        if (code == 0)
            continue;
        L->buffer_out[p] = code;
        L->buffer_out[q] = placeholder(L);
    }
}

int formFor(uint32_t shaping, int table_form, int special)
{
    switch (shaping) {
    case TEXT_SHAPED:
        if (special == 1)
            return (table_form == FORM_FINAL || table_form == FORM_MEDIAL) ? FORM_FINAL
                                                                           : FORM_ISOLATED;
        return table_form;
    case TEXT_SHFORM1:
        return special ? FORM_ISOLATED : FORM_INITIAL;
    case TEXT_SHFORM2:
        return special ? FORM_FINAL : FORM_MEDIAL;
    default: /* TEXT_SHFORM3 */
        return FORM_FINAL;
    }
}

/* Forms that a letter lacks fall back to the nearest one it has: a letter
 * that does not join forwards has no initial or medial form. */
int clampForm(int form, uint16_t link)
{
    if (!(link & LINK_FOLLOWING))
        form &= FORM_FINAL;
    if (!(link & LINK_PRECEDING))
        form &= FORM_INITIAL;
    return form;
}

void shapeCell(LocalRec *L, const Walk &w, size_t k, uint32_t shaping)
{
    size_t      p = w.cellAt(k);
    LayoutWChar base = toBase(L->buffer_out[p]);
    if (base < 0x0621 || base > 0x065F || specialChar(base) == 2 || (L->flags_out[p] & ST_NO_SHAPE))
        return;
    uint16_t link = uba_getLink(base);
    uint16_t high = (uint16_t)(link >> 8);
    if (high == 0)
        return;
    int cur = link & (LINK_PRECEDING | LINK_FOLLOWING);
    int prev = neighbourBits(L, w, k, -1), next = neighbourBits(L, w, k, +1);
    /* A letter at an edge of the text whose level byte says it joins the
     * context across that edge has that context character as its neighbour. */
    size_t src = L->OutToInp[p];
    if (src < L->size) {
        if (L->level_map[src] & LEVEL_JOINS_BEFORE)
            prev = LINK_FOLLOWING;
        if (L->level_map[src] & LEVEL_JOINS_AFTER)
            next = LINK_PRECEDING;
    }
    int table_form = shapeTable[prev * 16 + cur * 4 + next];
    int form = clampForm(formFor(shaping, table_form, specialChar(base)), link);
    L->buffer_out[p] = (LayoutWChar)(0xFE70 + high + form);
}

void deshapeCell(LocalRec *L, size_t p, bool visual_out, bool ucs2_out)
{
    LayoutWChar c = L->buffer_out[p];
    if (isLamAlef(c) || isLigatureCode(c)) {
        size_t q;
        if (hasPlaceholderBeside(L, p, &q)) {
            size_t first = logicalFirst(L, p, q);
            size_t second = first == p ? q : p;
            L->buffer_out[first] = 0x0644;
            L->buffer_out[second] = ligatureAlef(c);
            L->OutToInp[q] = L->OutToInp[p];
            L->flags_out[q] = L->flags_out[p];
            if (visual_out) {
                L->buffer_out[first] = (LayoutWChar)(0xFE70 + (uba_getLink(0x0644) >> 8));
                L->buffer_out[second] = (LayoutWChar)(0xFE70 + (uba_getLink(ligatureAlef(c)) >> 8));
            }
        } else if (!ucs2_out) {
            L->buffer_out[p] = UC_NOCHAR;
        } else if (isLigatureCode(c)) {
            L->buffer_out[p] = (LayoutWChar)(0xFE70 + (uba_getLink(c) >> 8));
        }
        return;
    }
    LayoutWChar base = toBase(c);
    if (visual_out && base >= 0x0600 && base <= 0x065F && specialChar(base) != 2) {
        uint16_t high = (uint16_t)(uba_getLink(base) >> 8);
        if (high != 0)
            base = (LayoutWChar)(0xFE70 + high);
    }
    L->buffer_out[p] = base;
}

} // namespace

uint8_t contextLinkBits(const LayoutWChar *ctx, size_t n, int before)
{
    for (size_t k = 0; k < n; k++) {
        uint16_t link = linkOf(ctx[before ? n - 1 - k : k]);
        if (!(link & LINK_TRANSPARENT))
            return (uint8_t)(link & (LINK_PRECEDING | LINK_FOLLOWING));
    }
    return 0;
}

/* The joining letters at the edges of the text are its first and its last
 * character that is not transparent, in logical order. The first one joins
 * across the start when its link value joins towards the preceding character
 * and the context before the text joins towards the following one; the last
 * one joins across the end when it joins towards the following character and
 * the context after the text joins towards the preceding one. A letter that
 * does not join on that side (an Alef at the end, a Waw, a non-Arabic
 * character) is left as it is, and so is any letter without such context. */
void markEdgeLetters(LocalRec *L)
{
    size_t first = 0;
    while (first < L->size && (linkOf(L->buffer_in[first]) & LINK_TRANSPARENT))
        first++;
    if (first == L->size)
        return;
    if ((L->ctxBefore & LINK_FOLLOWING) && (linkOf(L->buffer_in[first]) & LINK_PRECEDING))
        L->level_map[first] |= LEVEL_JOINS_BEFORE;
    size_t last = L->size - 1;
    while (linkOf(L->buffer_in[last]) & LINK_TRANSPARENT)
        last--;
    if ((L->ctxAfter & LINK_PRECEDING) && (linkOf(L->buffer_in[last]) & LINK_FOLLOWING))
        L->level_map[last] |= LEVEL_JOINS_AFTER;
}

void pass4(LocalRec *L)
{
    const uint32_t shaping = L->txtShp_flag;
    const bool     nominal = shaping == TEXT_NOMINAL || shaping == TEXT_SHFORM4;
    const bool     visual_out = L->tables_flag == TEXT_VISUAL;
    const bool     ucs2_out = L->CP_Index == CP_UNICODE;
    const bool     rtl_in = bidi_is_rtl(L->orient_in), rtl_out = bidi_is_rtl(L->orient_out);
    const bool     reversed = rtl_in && rtl_out && shaping != TEXT_NOMINAL;
    const bool     split_mode = L->LamAlefMode.out == LAMALEF_SPLIT;

    if (L->size_out == 0)
        return;
    if (reversed)
        reverseOut(L);

    /* Blanks at the edge of the line that placeholders may take. */
    size_t spaces = 0;
    if (!rtl_out) {
        while (spaces < L->size_out && L->buffer_out[spaces] == UC_SPACE)
            spaces++;
    } else {
        while (spaces < L->size_out && L->buffer_out[L->size_out - 1 - spaces] == UC_SPACE)
            spaces++;
    }
    size_t ligatures = countLamAlef(L);
    if (ligatures > 0 && split_mode && nominal)
        HandleLamAlefSpecial(L, 1, spaces, ligatures);

    Walk w{L->size_out, !(L->orient_out == ORIENTATION_LTR || L->orient_out == ORIENTATION_TTBLR) &&
                            L->orient_out != L->orient_in};

    if (L->tables_flag == TEXT_IMPLICIT) {
        for (size_t p = 0; p < w.n; p++) {
            if (L->buffer_out[p] != UC_ZWSP)
                continue;
            if ((p > 0 && is_seen(L->buffer_out[p - 1])) ||
                (p + 1 < w.n && is_seen(L->buffer_out[p + 1])))
                L->buffer_out[p] = UC_SPACE;
        }
    }

    if (!nominal && visual_out)
        joinLamAlef(L, w);

    if (nominal) {
        for (size_t p = 0; p < w.n; p++)
            deshapeCell(L, p, visual_out, ucs2_out);
    } else {
        /* Forms depend on the neighbours' base letters, so every cell is read
         * before any is changed. */
        LayoutWChar *orig = L->buffer_out;
        for (size_t k = 0; k < w.n; k++)
            orig[w.cellAt(k)] = toBase(orig[w.cellAt(k)]);
        for (size_t k = 0; k < w.n; k++)
            shapeCell(L, w, k, shaping);
    }

    if (reversed)
        reverseOut(L);
    bool placeholders = false;
    for (size_t p = 0; p < L->size_out && !placeholders; p++)
        placeholders = L->buffer_out[p] == UC_PLACEHOLDER;
    if (placeholders && split_mode)
        HandleLamAlefSpecial(L, 0, spaces, ligatures);
}

/* Each base letter U+0621..U+064A except Tatweel becomes its isolated form:
 * the 864 page holds presentation forms only. */
void ConvertTo864(LocalRec *L)
{
    for (size_t i = 0; i < L->size_out; i++) {
        LayoutWChar c = L->buffer_out[i];
        if (c >= 0x0621 && c <= 0x064A && c != 0x0640 && BaseToIsolated[c - 0x0621] != 0)
            L->buffer_out[i] = BaseToIsolated[c - 0x0621];
    }
}

/* ---- single-byte shaping of visual 1046 text --------------------------------- */

namespace
{

/* CHRGRP: the joining group of a 1046 byte (0 none, 1 joins backwards only,
 * 2 joins both ways, 3 transparent), from the page and the joining table. */
int CHRGRP(unsigned char ch)
{
    uint16_t link = uba_getLink(toBase(FromSingleByteToUnicode[CP_1046][ch]));
    if (link & LINK_TRANSPARENT)
        return 3;
    if ((link & 3) == 3)
        return 2;
    return (link & LINK_PRECEDING) ? 1 : 0;
}

} // namespace

/* One step of the shaping state machine: the state is the joining group of
 * the last non-transparent character, given the look-ahead neighbours. */
int csd_engine(int state, unsigned char ch, const unsigned char *neighbours, int count)
{
    int group = CHRGRP(ch);
    if (group == 3) {
        for (int i = 0; i < count; i++)
            if (CHRGRP(neighbours[i]) != 3)
                return state;
        return state;
    }
    return group;
}

int csd_special(int state, unsigned char ch, unsigned char neighbour)
{
    int group = CHRGRP(ch);
    (void)neighbour;
    return group == 3 ? state : group;
}

/* Reads the text in reading order (from its end for right-to-left text). The
 * page's presentation forms are already those of display, so no byte is
 * changed. */
void BidiShape(unsigned char *Buffer, size_t length_t, int Onecell, int OS_flag, int orient,
               int csd)
{
    (void)Onecell;
    (void)OS_flag;
    int state = 0;
    for (size_t k = 0; k < length_t; k++) {
        size_t        i = orient == 2 ? length_t - 1 - k : k;
        unsigned char nb[3] = {0x20, 0x20, 0x20};
        for (int j = 0; j < 3; j++) {
            size_t step = (size_t)j + 1;
            if (orient == 2 ? i >= step : i + step < length_t)
                nb[j] = Buffer[orient == 2 ? i - step : i + step];
        }
        if (csd == TEXT_SHAPED)
            state = csd_engine(state, Buffer[i], nb, 3);
        else
            state = csd_special(state, Buffer[i], nb[0]);
    }
}

} // namespace qellayout
