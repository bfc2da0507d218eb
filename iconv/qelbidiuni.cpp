/*
 * The reordering automaton of the layout engine: classifies each UCS-2
 * character, resolves embedding levels with a 19-state table, reorders by
 * levels and writes the output with digit shapes and mirroring.
 *
 * Levels are absolute: the base level (0 for a left-to-right paragraph, 1 for
 * a right-to-left one) plus the level of the automaton state a character is
 * met in. Characters met in a pending state take a provisional level and are
 * settled by the next state that is not pending.
 */
#include "qellayoutp.h"
#include "qellayouttab.h"

#include <string.h>

namespace qellayout
{

namespace
{

struct Transition {
    uint8_t action; /* 0 none, 3 pending get level 1, 4 restart pending, 5 end pending */
    uint8_t next;
};

/* Columns: B S L R EN AN ET ES CS W N. */
#define T(a, n)                                                                                    \
    {                                                                                              \
        a, n                                                                                       \
    }
const Transition StateMachineTable[19][11] = {
    {T(0, 0), T(0, 0), T(0, 0), T(0, 3), T(0, 0), T(0, 1), T(0, 0), T(0, 0), T(0, 0), T(0, 0),
     T(0, 0)},
    {T(0, 0), T(0, 0), T(0, 0), T(0, 3), T(0, 0), T(0, 1), T(0, 4), T(0, 4), T(0, 2), T(0, 4),
     T(0, 4)},
    {T(0, 0), T(0, 0), T(0, 0), T(0, 3), T(0, 0), T(0, 1), T(0, 4), T(0, 4), T(0, 4), T(0, 4),
     T(0, 4)},
    {T(0, 0), T(0, 0), T(0, 0), T(0, 3), T(0, 6), T(0, 1), T(0, 5), T(0, 4), T(0, 4), T(0, 4),
     T(0, 4)},
    {T(0, 0), T(0, 0), T(0, 0), T(0, 3), T(3, 6), T(3, 1), T(0, 5), T(0, 4), T(0, 4), T(0, 4),
     T(0, 4)},
    {T(0, 0), T(0, 0), T(0, 0), T(0, 3), T(3, 6), T(3, 1), T(0, 5), T(0, 4), T(0, 4), T(0, 4),
     T(0, 4)},
    {T(0, 0), T(0, 0), T(0, 0), T(0, 3), T(0, 6), T(0, 1), T(0, 8), T(0, 7), T(0, 7), T(0, 4),
     T(0, 4)},
    {T(0, 0), T(0, 0), T(0, 0), T(0, 3), T(0, 6), T(3, 1), T(0, 5), T(0, 4), T(0, 4), T(0, 4),
     T(0, 4)},
    {T(0, 0), T(0, 0), T(0, 0), T(0, 3), T(0, 6), T(0, 1), T(0, 5), T(0, 4), T(0, 4), T(0, 4),
     T(0, 4)},
    {T(0, 9), T(0, 9), T(0, 16), T(0, 9), T(0, 11), T(0, 14), T(0, 10), T(0, 9), T(0, 9), T(0, 9),
     T(0, 9)},
    {T(0, 9), T(0, 9), T(5, 16), T(0, 9), T(0, 11), T(5, 14), T(4, 10), T(0, 9), T(0, 9), T(0, 9),
     T(0, 9)},
    {T(0, 9), T(0, 9), T(0, 16), T(0, 9), T(0, 11), T(0, 14), T(0, 13), T(0, 12), T(0, 12), T(0, 9),
     T(0, 9)},
    {T(0, 9), T(0, 9), T(3, 16), T(0, 9), T(0, 11), T(3, 14), T(3, 10), T(0, 9), T(0, 9), T(0, 9),
     T(0, 9)},
    {T(0, 9), T(0, 9), T(0, 16), T(0, 9), T(0, 11), T(0, 14), T(0, 10), T(0, 9), T(0, 9), T(0, 9),
     T(0, 9)},
    {T(0, 9), T(0, 9), T(0, 16), T(0, 9), T(0, 11), T(0, 14), T(0, 10), T(0, 9), T(0, 15), T(0, 9),
     T(0, 9)},
    {T(0, 9), T(0, 9), T(3, 16), T(0, 9), T(3, 11), T(0, 14), T(3, 10), T(0, 9), T(0, 9), T(0, 9),
     T(0, 9)},
    {T(0, 9), T(0, 9), T(0, 16), T(0, 9), T(0, 18), T(0, 14), T(0, 17), T(0, 17), T(0, 17),
     T(0, 17), T(0, 17)},
    {T(0, 9), T(0, 9), T(0, 16), T(0, 9), T(0, 18), T(3, 14), T(0, 17), T(0, 17), T(0, 17),
     T(0, 17), T(0, 17)},
    {T(0, 9), T(0, 9), T(0, 16), T(0, 9), T(0, 18), T(0, 14), T(0, 16), T(0, 17), T(0, 17),
     T(0, 17), T(0, 17)},
};
#undef T

/* The level each state adds and whether characters met in it stay pending. */
const uint8_t StateLevel[19] = {0, 2, 2, 1, 1, 1, 2, 2, 2, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1};
const uint8_t StatePending[19] = {0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0};

const size_t NO_PENDING = (size_t)-1;

/* Mirrored characters: pairs, sorted by the first of each entry. */
const LayoutWChar kMirror[24][2] = {
    {0x0028, 0x0029}, {0x0029, 0x0028}, {0x003C, 0x003E}, {0x003E, 0x003C}, {0x005B, 0x005D},
    {0x005D, 0x005B}, {0x007B, 0x007D}, {0x007D, 0x007B}, {0x00AB, 0x00BB}, {0x00BB, 0x00AB},
    {0x207D, 0x207E}, {0x207E, 0x207D}, {0x208D, 0x208E}, {0x208E, 0x208D}, {0x2329, 0x232A},
    {0x232A, 0x2329}, {0xFE59, 0xFE5A}, {0xFE5A, 0xFE59}, {0xFE5B, 0xFE5C}, {0xFE5C, 0xFE5B},
    {0xFE5D, 0xFE5E}, {0xFE5E, 0xFE5D}, {0xFE64, 0xFE65}, {0xFE65, 0xFE64},
};

/* Non-spacing marks: inclusive ranges, sorted. */
const LayoutWChar kSpacing[12][2] = {
    {0x0300, 0x036F}, {0x0483, 0x0486}, {0x0591, 0x05BD}, {0x05BF, 0x05BF},
    {0x05C1, 0x05C2}, {0x05C4, 0x05C4}, {0x05F5, 0x05F5}, {0x064B, 0x0652},
    {0x0670, 0x0670}, {0x06D6, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED},
};

bool isEuropeanDigit(LayoutWChar c)
{
    return c >= '0' && c <= '9';
}
bool isArabicDigit(LayoutWChar c)
{
    return c >= 0x0660 && c <= 0x0669;
}

/* The automaton's walk over one text. */
struct Automaton {
    LocalRec *L;
    size_t    pending = NO_PENDING; /* first character of the pending run */

    void settle(size_t upto, int level)
    {
        if (pending == NO_PENDING)
            return;
        for (size_t j = pending; j < upto; j++)
            L->level_map[j] = (uint8_t)level;
        pending = NO_PENDING;
    }

    /* Feeds the character at position i (i == size: the closing UBAT_B). */
    void step(size_t i, int cls)
    {
        const Transition &t = StateMachineTable[L->ImplicitState][cls];
        if (t.action == 3)
            settle(i, 1);
        else if (t.action == 4 || t.action == 5)
            pending = NO_PENDING;
        int level = StateLevel[t.next] + L->BaseLevel;
        if (!StatePending[t.next]) {
            settle(i, level);
        } else if (pending == NO_PENDING) {
            pending = i;
        }
        if (i < L->size)
            L->level_map[i] = (uint8_t)level;
        L->ImplicitState = t.next;
    }
};

int effectiveLevel(const LocalRec *L, size_t i)
{
    return L->level_map[i] + ((L->SpecialTreatment[i] & ST_EXTRA_LEVEL) ? 1 : 0);
}

/* pass1 and the automaton: classes, numeral and mirroring marks, levels. */
void pass1(LocalRec *L)
{
    Automaton a{L};
    int       prevCls = UBAT_N;
    int       lastStrong = UBAT_N; /* nearest L, R, EN or AN before */
    bool      prevArabicDigit = false;
    for (size_t i = 0; i < L->size; i++) {
        LayoutWChar c = L->buffer_in[i];
        uint8_t     fl = 0;
        int         cls = getchtype(c);

        if (cls == UBAT_W && L->Word.out == WORD_BREAK)
            cls = UBAT_S;
        if (c == 0x2028)
            L->linsepPos = 1;
        else if (c == 0x206C)
            L->formShp = 0;
        else if (c == 0x206D)
            L->formShp = 1;
        else if (c == 0x206E)
            L->num_flag = NUMERALS_NATIONAL;
        else if (c == 0x206F)
            L->num_flag = NUMERALS_NOMINAL;

        bool euro = isEuropeanDigit(c), arabic = isArabicDigit(c);
        if (euro || arabic) {
            bool national = false;
            switch (L->num_flag) {
            case NUMERALS_NOMINAL:
                cls = UBAT_EN;
                fl |= ST_MARKED | ST_EUROPEAN;
                break;
            case NUMERALS_NATIONAL:
                national = euro;
                break;
            case NUMERALS_CONTEXTUAL:
                national =
                    euro && (prevArabicDigit || lastStrong == UBAT_R || lastStrong == UBAT_AN);
                break;
            default:
                break;
            }
            if (national) {
                cls = UBAT_AN;
                fl |= ST_MARKED | ST_NATIONAL;
            }
        }
        prevArabicDigit = cls == UBAT_AN && (arabic || (fl & ST_NATIONAL));

        if (c == UC_SPACE && i > 0 && L->tables_flag == TEXT_VISUAL &&
            (L->CP_Index == CP_420 || L->CP_Index == CP_864) && L->buffer_in[i - 1] >= 0x0633 &&
            L->buffer_in[i - 1] <= 0x0636) {
            L->buffer_in[i] = UC_ZWSP; /* the Seen tail */
            c = UC_ZWSP;
            cls = UBAT_R;
        }
        if ((c >= 0x0601 && c <= 0x067E) || (c >= 0xFE71 && c <= 0xFEFE))
            L->araLet = 1;
        if (UCQSPAC(c))
            cls = prevCls;
        if (cls == UBAT_BD)
            cls = UBAT_N;
        if (cls == UBAT_N && L->symmetric)
            fl |= ST_MARKED;
        if (!L->formShp)
            fl |= ST_NO_SHAPE;

        L->SpecialTreatment[i] = fl;
        a.step(i, cls);
        if (c == 0x2028)
            L->level_map[i] = 0;
        prevCls = cls;
        if (cls == UBAT_L || cls == UBAT_R || cls == UBAT_EN || cls == UBAT_AN)
            lastStrong = cls;
    }
    a.step(L->size, UBAT_B);

    /* Characters that end at an even (left-to-right) level are not mirrored;
     * digits keep their shape marks. */
    for (size_t i = 0; i < L->size; i++) {
        LayoutWChar c = L->buffer_in[i];
        if (L->buffer_in[i] == 0x2028)
            L->level_map[i] = 0;
        if ((effectiveLevel(L, i) & 1) == 0 && !isEuropeanDigit(c) && !isArabicDigit(c))
            L->SpecialTreatment[i] &= (uint8_t)~ST_MARKED;
    }
}

void reverseMap(size_t *map, size_t from, size_t to)
{
    while (from + 1 < to) {
        size_t t = map[from];
        map[from] = map[to - 1];
        map[to - 1] = t;
        from++;
        to--;
    }
}

/* pass2: the output-to-input map by levels. */
void pass2(LocalRec *L)
{
    size_t n = L->size;
    int    highest = 0, lowest = 255;
    for (size_t i = 0; i < n; i++) {
        L->OutToInp[i] = i;
        int lev = effectiveLevel(L, i);
        if (lev > highest)
            highest = lev;
        if (lev < lowest)
            lowest = lev;
    }
    /* Runs are reversed from the highest level down to the lowest odd level
     * at or above the lowest level of the text. */
    int lowestOdd = lowest | 1;
    for (int lev = highest; lev >= lowestOdd; lev--) {
        size_t i = 0;
        while (i < n) {
            if (effectiveLevel(L, L->OutToInp[i]) < lev) {
                i++;
                continue;
            }
            size_t j = i;
            while (j < n && effectiveLevel(L, L->OutToInp[j]) >= lev)
                j++;
            reverseMap(L->OutToInp, i, j);
            i = j;
        }
    }
    if (bidi_is_rtl(L->orient_out))
        reverseMap(L->OutToInp, 0, n);
}

/* pass3: the output text in map order, with digit shapes and mirroring. */
void pass3(LocalRec *L)
{
    for (size_t j = 0; j < L->size; j++) {
        size_t      src = L->OutToInp[j];
        LayoutWChar c = L->buffer_in[src];
        uint8_t     fl = L->SpecialTreatment[src];
        if (fl & ST_MARKED) {
            if (isEuropeanDigit(c) && (fl & ST_NATIONAL))
                c = (LayoutWChar)(0x0660 + (c - '0'));
            else if (isArabicDigit(c) && (fl & ST_EUROPEAN))
                c = (LayoutWChar)('0' + (c - 0x0660));
            else if (!isEuropeanDigit(c) && !isArabicDigit(c) && L->symmetric)
                c = UCQSYMM(c);
        }
        if (c == 0x066A)
            c = '%';
        L->buffer_out[j] = c;
        L->flags_out[j] = fl;
        L->InpToOut[src] = j;
    }
    L->size_out = L->size;
}

} // namespace

int getchtype(LayoutWChar ch)
{
    uint8_t m = MasterTable[ch >> 8];
    if (m < 16)
        return m;
    return ExtendedTable[m - 16][ch & 0xFF];
}

LayoutWChar UCQSYMM(LayoutWChar ch)
{
    size_t lo = 0, hi = sizeof kMirror / sizeof kMirror[0];
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (kMirror[mid][0] == ch)
            return kMirror[mid][1];
        if (kMirror[mid][0] < ch)
            lo = mid + 1;
        else
            hi = mid;
    }
    return ch;
}

int UCQSPAC(LayoutWChar ch)
{
    size_t lo = 0, hi = sizeof kSpacing / sizeof kSpacing[0];
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (ch < kSpacing[mid][0])
            hi = mid;
        else if (ch > kSpacing[mid][1])
            lo = mid + 1;
        else
            return 1;
    }
    return 0;
}

int OrientFirstStrongChar(const LayoutWChar *text, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        int cls = getchtype(text[i]);
        if (cls == UBAT_L)
            return 1;
        if (cls == UBAT_R)
            return 2;
    }
    return -1;
}

int OrientLastStrongChar(const LayoutWChar *text, size_t n)
{
    for (size_t i = n; i > 0; i--) {
        int cls = getchtype(text[i - 1]);
        if (cls == UBAT_L)
            return 1;
        if (cls == UBAT_R)
            return 2;
    }
    return -1;
}

void UCB2VIS(LocalRec *L, const LayoutCoreRec *)
{
    if (!L->ContinueTransform) {
        L->BaseLevel = bidi_is_rtl(L->orient_in) ? 1 : 0;
        L->ImplicitState = L->BaseLevel ? 9 : 0;
        L->formShp = 1;
    }
    L->araLet = 0;
    L->linsepPos = 0;
    pass1(L);
    if (L->araLet)
        SpecialTail(L);
    pass2(L);
    pass3(L);
}

} // namespace qellayout
