/*
 * The layout engine: the layout object and its values, the choice of page
 * tables, the page conversions and the transformation itself (which calls
 * the reordering automaton of qelbidiuni.cpp and the Arabic shaping of
 * qelarabic.cpp).
 *
 * Continuation: ContinueTransform and the automaton's state carry over from
 * one call to the next piece of the same text. A call that fails (short
 * output, no memory) leaves that state as it found it, so that a retry with a
 * larger buffer starts from the same point.
 */
#include "qellayoutp.h"
#include "qellayouttab.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace qellayout
{

namespace
{

/* The CCSIDs the engine knows and their page classes; the position in this
 * list is a page's CCSID index. 1200 is UCS-2 like 13488. */
struct KnownPage {
    uint32_t ccsid;
    // The class is the number that indexes FromSingleByteToUnicode and MasterUnicodeToSingleByte.
    // Two CCSIDs with the same class, such as 856 and 62208, therefore convert exactly alike.
    int      cls;
};
const KnownPage kPages[] = {
    {420, CP_420},   {425, CP_425},       {864, CP_864},       {1046, CP_1046},
    {1089, CP_1089}, {1256, CP_1256},     {424, CP_424},       {862, CP_862},
    {856, CP_856},   {916, CP_916},       {1255, CP_1255},     {8612, CP_420},
    {12708, CP_420}, {13488, CP_UNICODE}, {61952, CP_UNICODE}, {1200, CP_UNICODE},
    {62208, CP_856}, {62209, CP_862},     {62210, CP_916},     {62211, CP_424},
    {62213, CP_862}, {62215, CP_1255},    {62218, CP_864},     {62220, CP_856},
    {62221, CP_862}, {62222, CP_916},     {62223, CP_1255},    {62224, CP_420},
    {62225, CP_864}, {62226, CP_1046},    {62227, CP_1089},    {62228, CP_1256},
    {62229, CP_424}, {62230, CP_856},     {62231, CP_862},     {62232, CP_916},
    {62233, CP_420}, {62234, CP_420},     {62235, CP_424},     {62236, CP_856},
    {62237, CP_862}, {62238, CP_916},     {62239, CP_1255},    {62240, CP_424},
    {62241, CP_856}, {62242, CP_862},     {62243, CP_916},     {62244, CP_1255},
    {62245, CP_424}, {62251, CP_425},
};
const int kPageCount = (int)(sizeof kPages / sizeof kPages[0]);

/* The identity table between two pages of one class. No other pair of pages
 * has a direct single-byte table: they convert through UCS-2. */
struct IdentityTable {
    uint8_t v[256];
    // Filled by a constexpr constructor, so kIdentity is ready before any code runs. S2Stables
    // holds a pointer into it, which is why it is a namespace-scope object and not a temporary.
    constexpr IdentityTable() : v()
    {
        for (int i = 0; i < 256; i++)
            v[i] = (uint8_t)i;
    }
};
constexpr IdentityTable kIdentity;
const uint8_t *const    S2Stables[1] = {kIdentity.v};

/* A CCSID text ("864") to its CCSID index, -1 when unknown. The text is
 * kept in the engine's charset slots, so a longer one (leading zeros) is
 * refused rather than written past them. */
static_assert(sizeof(LocalRec::InCharSet) == sizeof(LocalRec::OutCharSet) &&
                  sizeof(LocalRec::InCharSet) <= LAYOUT_CHARSET_SIZE,
              "charset slots");
// The length test comes first because callers strcpy an accepted text into the charset slots
// without a further check.
int lookupCharset(const char *text)
{
    if (text == nullptr || *text == '\0' || strlen(text) >= sizeof(LocalRec::InCharSet))
        return -1;
    char         *end = nullptr;
    unsigned long v = strtoul(text, &end, 10);
    // strtoul itself would take leading blanks and a sign, so the first character must be a digit.
    // "864x" is refused because end stops at the x.
    if (*end != '\0' || text[0] < '0' || text[0] > '9')
        return -1;
    for (int i = 0; i < kPageCount; i++)
        if (kPages[i].ccsid == v)
            return i;
    return -1;
}

// Relies on the Arabic classes being numbered without a gap from CP_420 to CP_1256; a class added
// inside that range is treated as Arabic by BidiCreate.
bool isArabicClass(int cls)
{
    return cls >= CP_420 && cls <= CP_1256;
}

LocalRec *local(LayoutObject plh)
{
    return plh->private_data;
}

// The null test must stay first, as the other two read through the pointer. BidiCreate sets the
// key after private_data, and BidiClose clears both.
bool valid(LayoutObject plh)
{
    return plh != nullptr && plh->validation_key == LAYOUT_VALIDATION_KEY &&
           plh->private_data != nullptr;
}

/* The text descriptors, their masks and the nibble their values live in. */
struct Descriptor {
    uint32_t                mask;
    uint32_t                field;
    LayoutTextDescriptorRec LayoutCoreRec::*member;
};
// The order of the entries matters: setEntry keeps new values in an array parallel to this one and
// picks the type of text as element 2 and the numerals as element 5.
const Descriptor kDescriptors[] = {
    {LAYOUT_ORIENTATION, 0xF, &LayoutCoreRec::orientation},
    {LAYOUT_CONTEXT, 0xF0, &LayoutCoreRec::context},
    {LAYOUT_TYPEOFTEXT, 0xF00, &LayoutCoreRec::type_of_text},
    {LAYOUT_IMPLICITALG, 0xF000, &LayoutCoreRec::implicit_alg},
    {LAYOUT_SWAPPING, 0xF0000, &LayoutCoreRec::swapping},
    {LAYOUT_NUMERALS, 0xF00000, &LayoutCoreRec::numerals},
    {LAYOUT_TEXTSHAPING, 0xF000000, &LayoutCoreRec::text_shaping},
};

// Expects v already cut down to the descriptor's own nibble, as setEntry does, and exactly one
// mask bit group. A combined mask falls to the default and is refused.
bool validDescriptorValue(uint32_t mask, uint32_t v)
{
    switch (mask) {
    case LAYOUT_ORIENTATION:
        return v >= ORIENTATION_LTR && v <= ORIENTATION_CONTEXTUAL;
    case LAYOUT_CONTEXT:
        return v == CONTEXT_LTR || v == CONTEXT_RTL;
    case LAYOUT_TYPEOFTEXT:
        return v == TEXT_IMPLICIT || v == TEXT_EXPLICIT || v == TEXT_VISUAL;
    case LAYOUT_IMPLICITALG:
        return v == ALGOR_BASIC || v == ALGOR_IMPLICIT;
    case LAYOUT_SWAPPING:
        return v == SWAPPING_NO || v == SWAPPING_YES;
    case LAYOUT_NUMERALS:
        return v == NUMERALS_NOMINAL || v == NUMERALS_NATIONAL || v == NUMERALS_CONTEXTUAL;
    case LAYOUT_TEXTSHAPING:
        return v >= TEXT_SHAPED && v <= TEXT_SHFORM4 && (v & 0xFFFFFF) == 0;
    default:
        return false;
    }
}

const uint32_t kReadOnly =
    LAYOUT_ACTIVEDIR | LAYOUT_ACTIVESHAPEED | LAYOUT_SHAPECSSIZE | LAYOUT_SHAPECTXSIZE;
const uint32_t kEngineBits = LAYOUT_SPECIALSH | LAYOUT_ONECELL | LAYOUT_WORD | LAYOUT_LAMALEFMODE;
// Names outside this set are refused by setEntry even when getEntry can answer them, as with
// LAYOUT_CHECKMODE and LAYOUT_INOUTDESCRMASK.
const uint32_t kSettable = LAYOUT_ALLTEXTDESCR | LAYOUT_SHAPECHARSET | kEngineBits;

/* Checks one entry of a value list and, when it is acceptable, sets it. */
bool setEntry(LayoutObject plh, uint32_t mask, void *value)
{
    // Works in two phases: all checks fill local variables, and the object is changed after the
    // last of them. A refused entry thus leaves the object as it was, so any new check belongs
    // before the first assignment.
    LayoutCoreRec &core = plh->core;
    LocalRec      *L = local(plh);
    if (value == nullptr || (mask & kReadOnly) || (mask & ~kSettable) || mask == 0)
        return false;
    // A name in the top four bits cannot share an entry with a name in the lower 28 bits.
    if ((mask & 0xF0000000u) && (mask & 0x0FFFFFFFu))
        return false;

    int cs_index = -1;
    if (mask & LAYOUT_SHAPECHARSET) {
        cs_index = lookupCharset((const char *)value);
        if (cs_index < 0)
            return false;
    }

    LayoutTextDescriptorRec nv[7];
    if (mask & LAYOUT_ALLTEXTDESCR) {
        const LayoutTextDescriptorRec *rec = (const LayoutTextDescriptorRec *)value;
        for (int d = 0; d < 7; d++) {
            // Start from the current value even for descriptors the entry does not name. The
            // cross-checks below then see the combination that would result, for example new
            // numerals against the type of text already in force.
            nv[d] = core.*kDescriptors[d].member;
            if (!(mask & kDescriptors[d].mask))
                continue;
            // One record can carry several descriptors because each reads its own nibble:
            // 0x00500021 splits into 0x1 for orientation, 0x20 for context and 0x500000 for
            // numerals. Both sides, inp and out, must be acceptable.
            nv[d].inp = rec->inp & kDescriptors[d].field;
            nv[d].out = rec->out & kDescriptors[d].field;
            if (!validDescriptorValue(kDescriptors[d].mask, nv[d].inp) ||
                !validDescriptorValue(kDescriptors[d].mask, nv[d].out))
                return false;
        }
        const LayoutTextDescriptorRec &type = nv[2];
        const LayoutTextDescriptorRec &num = nv[5];
        // These limits apply when the entry names the numerals itself. A change of the type of
        // text alone is not refused for them; the numerals are adjusted further down instead.
        if (mask & LAYOUT_NUMERALS) {
            if (type.inp == TEXT_VISUAL && type.out == TEXT_VISUAL &&
                num.out == NUMERALS_CONTEXTUAL)
                return false;
            if (!core.active_shape_editing && num.out != NUMERALS_NOMINAL)
                return false;
        }
    }

    uint32_t engine_in = 0, engine_out = 0;
    if (mask & kEngineBits) {
        const LayoutTextDescriptorRec *rec = (const LayoutTextDescriptorRec *)value;
        engine_in = rec->inp;
        engine_out = rec->out;
        if (mask & LAYOUT_LAMALEFMODE) {
            // The whole word is compared, not just some of its bits, so a value for another engine
            // name in the same record makes the entry fail.
            if ((engine_in != 0 && engine_in != LAMALEF_SPLIT) ||
                (engine_out != 0 && engine_out != LAMALEF_SPLIT))
                return false;
        }
        if (mask & LAYOUT_SPECIALSH) {
            // Bits 28 and 29 exclude each other: 0, 0x10000000 and 0x20000000 pass, 0x30000000 is
            // refused.
            uint32_t a = engine_in & 0x30000000u, b = engine_out & 0x30000000u;
            if (a == 0x30000000u || b == 0x30000000u)
                return false;
        }
    }

    /* Everything is acceptable: set it. */
    if (mask & LAYOUT_SHAPECHARSET) {
        // CS_Index has to be stored before SetCP2CPtable runs, since that function derives the
        // output page and the direct table from it. The copies fit because lookupCharset has
        // limited the length.
        L->CS_Index = cs_index;
        strcpy(core.shape_charset, (const char *)value);
        strcpy(L->OutCharSet, core.shape_charset);
        core.shape_charset_size = 1;
        SetCP2CPtable(L);
    }
    if (mask & LAYOUT_ALLTEXTDESCR) {
        for (int d = 0; d < 7; d++)
            if (mask & kDescriptors[d].mask)
                core.*kDescriptors[d].member = nv[d];
        // A new type of text can make older settings impossible, so they are brought in line here:
        // contextual numerals become nominal between two visual texts, and a single-form shaping
        // request becomes nominal when either side is implicit.
        if (mask & LAYOUT_TYPEOFTEXT) {
            if (core.type_of_text.inp == TEXT_VISUAL && core.type_of_text.out == TEXT_VISUAL &&
                core.numerals.out == NUMERALS_CONTEXTUAL)
                core.numerals.out = NUMERALS_NOMINAL;
            if ((core.type_of_text.inp == TEXT_IMPLICIT ||
                 core.type_of_text.out == TEXT_IMPLICIT) &&
                core.text_shaping.out != TEXT_SHAPED && core.text_shaping.out != TEXT_NOMINAL)
                core.text_shaping.out = TEXT_NOMINAL;
        }
        // The orientations resolved for the previous piece no longer fit, so the next transform
        // must resolve them again instead of carrying them over.
        if (mask & (LAYOUT_TYPEOFTEXT | LAYOUT_ORIENTATION))
            L->ContinueTransform = 0;
    }
    if (mask & LAYOUT_WORD) {
        L->Word.inp = engine_in & WORD_BREAK;
        L->Word.out = engine_out & WORD_BREAK;
    }
    if (mask & LAYOUT_LAMALEFMODE) {
        L->LamAlefMode.inp = engine_in;
        L->LamAlefMode.out = engine_out;
    }
    if (mask & LAYOUT_SPECIALSH) {
        L->SpecialSh.inp = engine_in & 0x30000000u;
        L->SpecialSh.out = engine_out & 0x30000000u;
    }
    if (mask & LAYOUT_ONECELL) {
        L->OneCell.inp = engine_in & ONECELL_ON;
        L->OneCell.out = engine_out & ONECELL_ON;
    }
    return true;
}

/* The values that a query gives as one 32-bit word, and as an {inp, out} pair. */
struct WordValue {
    uint32_t mask;
    int32_t LayoutCoreRec::*member;
};
// Unlike the descriptors, these names are matched whole: a mask that combines two of them finds no
// entry, and the query fails.
const WordValue kWordValues[] = {
    {LAYOUT_ACTIVEDIR, &LayoutCoreRec::active_dir},
    {LAYOUT_ACTIVESHAPEED, &LayoutCoreRec::active_shape_editing},
    {LAYOUT_SHAPECSSIZE, &LayoutCoreRec::shape_charset_size},
    {LAYOUT_CHECKMODE, &LayoutCoreRec::check_mode},
    {LAYOUT_INOUTDESCRMASK, &LayoutCoreRec::in_out_text_descr_mask},
};
struct PairValue {
    uint32_t                mask;
    LayoutTextDescriptorRec LocalRec::*member;
};
const PairValue kPairValues[] = {
    {LAYOUT_ONECELL, &LocalRec::OneCell},
    {LAYOUT_WORD, &LocalRec::Word},
    {LAYOUT_LAMALEFMODE, &LocalRec::LamAlefMode},
    {LAYOUT_SPECIALSH, &LocalRec::SpecialSh},
};

// With LAYOUT_QUERY_SIZE in the name, value receives an int32_t holding the size of the answer,
// and the answer itself is not written. An unknown name fails before anything is stored.
bool getEntry(LayoutObject plh, uint32_t name, void *value)
{
    const LayoutCoreRec &core = plh->core;
    const LocalRec      *L = local(plh);
    bool                 size_only = (name & LAYOUT_QUERY_SIZE) != 0;
    uint32_t             mask = name & ~(uint32_t)LAYOUT_QUERY_SIZE;
    int32_t              size = 0;
    if (value == nullptr || mask == 0)
        return false;

    // Any mix of text descriptors is answered in one record. The values can be ORed together
    // because each lives in its own nibble, the reverse of the split done by setEntry.
    if ((mask & ~(uint32_t)LAYOUT_ALLTEXTDESCR) == 0) {
        size = (int32_t)sizeof(LayoutTextDescriptorRec);
        if (!size_only) {
            LayoutTextDescriptorRec r{0, 0};
            for (const Descriptor &d : kDescriptors) {
                if (mask & d.mask) {
                    r.inp |= (core.*d.member).inp;
                    r.out |= (core.*d.member).out;
                }
            }
            *(LayoutTextDescriptorRec *)value = r;
        }
    } else {
        int32_t                 word = 0;
        LayoutTextDescriptorRec pair{0, 0};
        enum { NONE, WORD, PAIR, EDIT, TEXT } kind = NONE;
        for (const WordValue &w : kWordValues)
            if (mask == w.mask)
                word = core.*w.member, kind = WORD;
        for (const PairValue &pv : kPairValues)
            if (mask == pv.mask)
                pair = L->*pv.member, kind = PAIR;
        // One side of the descriptors packed into a single word; in_out_text_descr_mask selects
        // which ones take part, and the rest stay zero.
        if (mask == LAYOUT_INONLYDESCR || mask == LAYOUT_OUTONLYDESCR) {
            for (const Descriptor &d : kDescriptors)
                if ((uint32_t)core.in_out_text_descr_mask & d.mask)
                    word |= (int32_t)(mask == LAYOUT_INONLYDESCR ? (core.*d.member).inp
                                                                 : (core.*d.member).out);
            kind = WORD;
        } else if (mask == LAYOUT_SHAPECTXSIZE) {
            kind = EDIT;
        } else if (mask == LAYOUT_SHAPECHARSET) {
            kind = TEXT;
        }
        if (kind == NONE)
            return false;
        switch (kind) {
        case NONE:
            return false;
        case WORD:
            size = (int32_t)sizeof(int32_t);
            if (!size_only)
                *(int32_t *)value = word;
            break;
        case PAIR:
            size = (int32_t)sizeof(LayoutTextDescriptorRec);
            if (!size_only)
                *(LayoutTextDescriptorRec *)value = pair;
            break;
        case EDIT:
            size = (int32_t)sizeof(LayoutEditSizeRec);
            if (!size_only)
                *(LayoutEditSizeRec *)value = core.shape_context_size;
            break;
        case TEXT:
            size = LAYOUT_CHARSET_SIZE;
            if (!size_only) {
                const char *text = core.shape_charset[0] ? core.shape_charset : "UTF-8";
                // strncpy pads with zeros up to LAYOUT_CHARSET_SIZE - 1 and the terminator goes
                // into the last byte, so the caller's buffer must have the full
                // LAYOUT_CHARSET_SIZE bytes even for a short text such as "864".
                strncpy((char *)value, text, LAYOUT_CHARSET_SIZE - 1);
                ((char *)value)[LAYOUT_CHARSET_SIZE - 1] = '\0';
            }
            break;
        }
    }
    if (size_only)
        *(int32_t *)value = size;
    return true;
}

/* ---- page conversion ---------------------------------------------------------- */

LayoutWChar SingleByteToUnicode(const LocalRec *L, const LayoutCoreRec &core, unsigned char b)
{
    // Reads org_CP_Index, not inp_CP_Index, because the entry points set inp_CP_Index to
    // CP_UNICODE for part of a call while org_CP_Index keeps the object's real input page.
    int  in = L->org_CP_Index, out = L->CP_Index;
    bool both_visual = core.type_of_text.inp == TEXT_VISUAL && core.type_of_text.out == TEXT_VISUAL;
    LayoutWChar u;
    if (in == CP_UNICODE)
        return b; /* bytes handed to a UCS-2 object are ISO 8859-1 */
    // A direct table exists just for input and output pages of one class. The byte goes through
    // that table first and is then looked up in the output page.
    if (L->CP2CPtable != nullptr) {
        unsigned char   mapped = L->CP2CPtable[b];
        const uint16_t *tab = FromSingleByteToUnicode[out];
        if (out == CP_864 && both_visual && (in == CP_420 || in == CP_864))
            tab = FromSingleByteToUnicode[11];
        u = tab[mapped];
        // A byte with no UCS-2 value on its page moves into the private use area, so that
        // different unmapped bytes stay distinct: 0x9F becomes 0xF09F.
        if (u == UC_NOCHAR)
            u = (LayoutWChar)(0xF000 + mapped);
    } else {
        const uint16_t *tab = FromSingleByteToUnicode[in];
        if (in == CP_864 && out == CP_1046 && both_visual)
            tab = FromSingleByteToUnicode[11];
        u = tab[b];
    }
    // U+FEEB is the initial form of heh and U+0647 the letter itself. Implicit text needs the
    // letter, so that its form can be chosen from its neighbours.
    if (in == CP_1046 && core.type_of_text.inp == TEXT_IMPLICIT &&
        core.type_of_text.out == TEXT_VISUAL && u == 0xFEEB)
        u = 0x0647;
    // Presentation forms of implicit text are reduced to base letters. The range bounds the index:
    // 0xFE70 gives 0 and 0xFEFC gives 140, so convertFEto06 must have at least 141 entries.
    if (in == CP_864 && core.type_of_text.inp == TEXT_IMPLICIT && u >= 0xFE70 && u <= 0xFEFC)
        u = convertFEto06[u - 0xFE70];
    return u;
}

// A two-stage lookup: the high byte of c chooses a row, the low byte the place in it. U+05D0 reads
// the row number at 0x05 and then column 0xD0.
unsigned char UnicodeToSingleByte(LayoutWChar c, int cls)
{
    uint8_t row = MasterUnicodeToSingleByte[cls][c >> 8];
    // Row 0 means that the page has nothing under this high byte. The low byte of UC_NOCHAR is
    // then looked up in the row for high byte 0, which yields the page's substitute.
    if (row == 0) {
        c = UC_NOCHAR;
        row = MasterUnicodeToSingleByte[cls][0];
    }
    return ExtendedUnicodeToSingleByte[row][c & 0xFF];
}

/* ---- the transformation --------------------------------------------------------- */

/* What a failed call puts back. */
struct Continuation {
    uint8_t  ContinueTransform;
    int      BaseLevel, ImplicitState, formShp;
    uint32_t orient_in, orient_out;
};

Continuation saveContinuation(const LocalRec *L)
{
    // The values are matched to the members of Continuation by position, so this order must follow
    // the declaration. A field added there also needs a line in restoreContinuation.
    return {L->ContinueTransform, L->BaseLevel, L->ImplicitState,
            L->formShp,           L->orient_in, L->orient_out};
}

void restoreContinuation(LocalRec *L, const Continuation &c)
{
    L->ContinueTransform = c.ContinueTransform;
    L->BaseLevel = c.BaseLevel;
    L->ImplicitState = c.ImplicitState;
    L->formShp = c.formShp;
    L->orient_in = c.orient_in;
    L->orient_out = c.orient_out;
}

uint32_t resolveOrientation(uint32_t value, uint32_t context, const LayoutWChar *text, size_t n,
                            bool output)
{
    // An explicit orientation is taken as it is; the text is examined for a contextual one. A text
    // without a strong character falls back to the context descriptor.
    if (value != ORIENTATION_CONTEXTUAL)
        return value;
    int first = OrientFirstStrongChar(text, n);
    // The output side differs from the input side when the text starts with a left-to-right
    // character: the last strong character then decides. The same text can thus resolve to LTR for
    // input and RTL for output.
    if (first == 1 && output)
        first = OrientLastStrongChar(text, n);
    if (first == 1)
        return ORIENTATION_LTR;
    if (first == 2)
        return ORIENTATION_RTL;
    return context == CONTEXT_RTL ? ORIENTATION_RTL : ORIENTATION_LTR;
}

// Factor for the size query in prologue: 100 input characters are answered with 400 for these two
// charset names and with 100 for any other.
size_t outputUnit(const LayoutCoreRec &core)
{
    return (strcmp(core.shape_charset, "UTF-8") == 0 ||
            strcmp(core.shape_charset, "UNIVERSAL") == 0)
               ? 4
               : 1;
}

/* The output may grow beyond the input only by splitting ligatures, at most
 * one cell per input character: the work buffers never need more than 2n. */
size_t workCap(size_t n, size_t cap)
{
    // At least n cells, even for a smaller cap, since the copying loop writes one per input
    // character. With n = 10, a cap of 5 gives 10, 15 gives 15 and 50 gives 20. Comparing cap / 2
    // with n means that 2 * n is computed only where it cannot overflow.
    return cap < n ? n : (cap / 2 > n ? 2 * n : cap);
}

bool allocWork(LocalRec *L, size_t n, size_t cap)
{
    // Arrays indexed by output position get outn elements, those indexed by input position n. If
    // one allocation fails, the buffers already replaced stay owned by the LocalRec and serve a
    // later call or are released by BidiClose.
    size_t outn = workCap(n, cap);
    return CheckAlloc((void **)&L->buffer_out, &L->SizeOfOutBuffer, outn, sizeof(LayoutWChar)) &&
           CheckAlloc((void **)&L->OutToInp, &L->SizeOfOutToInp, outn, sizeof(size_t)) &&
           CheckAlloc((void **)&L->flags_out, &L->SizeOfFlagsOut, outn, 1) &&
           CheckAlloc((void **)&L->InpToOut, &L->SizeOfInpToOut, n, sizeof(size_t)) &&
           CheckAlloc((void **)&L->level_map, &L->SizeOfLevelMap, n, 1) &&
           CheckAlloc((void **)&L->SpecialTreatment, &L->SizeOfSpecialTreatment, n, 1);
}

void reverseInput(LocalRec *L)
{
    // j is one past the cell to swap, which keeps the unsigned arithmetic from going below zero;
    // with size 0 or 1 the loop does not run.
    for (size_t i = 0, j = L->size; i + 1 < j; i++, j--) {
        LayoutWChar t = L->buffer_in[i];
        L->buffer_in[i] = L->buffer_in[j - 1];
        L->buffer_in[j - 1] = t;
    }
}

/* Steps shared by both entry points, over buffer_in[0..size): orientations,
 * reordering or copying, shaping and the output. 0, or ENOMEM. */
int transformUcs2(LayoutObject plh, void *OutBuf, size_t cap, size_t *OutSize, size_t *ToTarget,
                  size_t *ToSource, unsigned char *BidiLvl)
{
    LayoutCoreRec &core = plh->core;
    LocalRec      *L = local(plh);
    size_t         n = L->size;
    // CheckAlloc clears these buffers on each call, so nothing of the previous piece is left in
    // the maps, flags or levels. buffer_in is not among them, because the entry points have
    // already filled it.
    if (!allocWork(L, n, cap))
        return ENOMEM;
    L->out_cap = workCap(n, cap);

    // Contextual orientations are resolved on the first piece of a text and kept for the following
    // ones; otherwise each piece could choose its own direction by its own first letter.
    if (!L->ContinueTransform) {
        L->orient_in =
            resolveOrientation(core.orientation.inp, core.context.inp, L->buffer_in, n, false);
        L->orient_out =
            resolveOrientation(core.orientation.out, core.context.out, L->buffer_in, n, true);
    }
    uint32_t saved_orient_in = L->orient_in;
    // Mirroring and shaping are requested by a difference between the input and output
    // descriptors: equal values switch them off, even when both say yes or both say shaped.
    L->symmetric = core.swapping.inp != core.swapping.out;
    L->txtShp_flag = core.text_shaping.out != core.text_shaping.inp ? core.text_shaping.out : 0;
    L->tables_flag = core.type_of_text.out;
    const bool rtl_in = bidi_is_rtl(L->orient_in), rtl_out = bidi_is_rtl(L->orient_out);

    if (core.type_of_text.inp == core.type_of_text.out) {
        // Text of the same type on both sides is not reordered, at most turned round. Between
        // visual texts of opposite orientation, four characters get OutToInp 3, 2, 1, 0; implicit
        // and explicit texts keep their storage order.
        bool reversed = core.type_of_text.inp == TEXT_VISUAL && rtl_in != rtl_out;
        for (size_t j = 0; j < n; j++) {
            size_t src = reversed ? n - 1 - j : j;
            L->OutToInp[j] = src;
            L->buffer_out[j] = L->buffer_in[src];
            L->flags_out[j] = 0;
            L->level_map[j] = rtl_in ? 1 : 0;
        }
        L->size_out = n;
        // Splitting lam-alef ligatures needs extra cells, so it is tried just when the caller's
        // buffer has more than n.
        if ((L->CP_Index == CP_425 || L->CP_Index == CP_1089 || L->CP_Index == CP_1256) && cap > n)
            expandLamAlef(L, reversed);
    } else {
        // Visual input of the opposite orientation is first reversed in storage and then handled
        // as if it had the output's orientation. Maps and levels come out relative to the reversed
        // text and are turned back after shaping.
        bool inverted = core.type_of_text.inp == TEXT_VISUAL && rtl_in != rtl_out;
        if (inverted) {
            reverseInput(L);
            L->orient_in = L->orient_out;
        }
        L->num_flag =
            core.numerals.inp == core.numerals.out ? (uint32_t)NUM_UNCHANGED : core.numerals.out;
        UCB2VIS(L, &core);
        if (L->araLet && L->txtShp_flag != 0) {
            // The marks at the text's edges go into level_map and carry the context found by
            // takeContext, so they must be in place before pass4 chooses the letter forms.
            markEdgeLetters(L);
            pass4(L);
        }
        /* The edge marks serve shaping only: the levels handed back are the
         * embedding levels (so a one-character text loses its 128 too). */
        for (size_t i = 0; i < n; i++)
            L->level_map[i] &= (uint8_t)~LEVEL_MARKS;
        if (inverted) {
            // Index k of the reversed text is character n - 1 - k of the caller's text: with n =
            // 5, 1 becomes 3. level_map is indexed by input position, so it is reversed as a whole
            // instead.
            for (size_t j = 0; j < L->size_out; j++)
                L->OutToInp[j] = n - 1 - L->OutToInp[j];
            for (size_t i = 0, j = n; i + 1 < j; i++, j--) {
                uint8_t t = L->level_map[i];
                L->level_map[i] = L->level_map[j - 1];
                L->level_map[j - 1] = t;
            }
            // orient_in carries over to the next piece, which must again see the real input
            // orientation and not the one borrowed for this pass.
            L->orient_in = saved_orient_in;
        }
    }

    // Runs on the UCS-2 result, before the length is cut to cap and before the conversion to
    // bytes.
    if (L->CP_Index == CP_864)
        ConvertTo864(L);
    if (L->size_out > cap)
        L->size_out = cap;
    // cap counts characters, not bytes: for UCS-2 output the caller's buffer must hold cap *
    // sizeof(LayoutWChar) bytes.
    if (L->CP_Index == CP_UNICODE) {
        memcpy(OutBuf, L->buffer_out, L->size_out * sizeof(LayoutWChar));
    } else {
        unsigned char *out = (unsigned char *)OutBuf;
        for (size_t j = 0; j < L->size_out; j++)
            out[j] = UnicodeToSingleByte(L->buffer_out[j], L->CP_Index);
        // Visual text that stays visual has not been through pass4, so for page 1046 the shaping
        // is done here on the converted bytes.
        if (core.type_of_text.inp == core.type_of_text.out && L->CP_Index == CP_1046 &&
            L->txtShp_flag != 0 && core.active_shape_editing &&
            core.type_of_text.inp == TEXT_VISUAL)
            BidiShape(out, L->size_out, L->OneCell.out != 0, 0, rtl_out ? 2 : 1,
                      (int)core.text_shaping.out);
    }

    /* The input-to-output map is the inverse of the output-to-input one; an
     * input cell that shaping folded into another takes its neighbour's place. */
    for (size_t i = 0; i < n; i++)
        L->InpToOut[i] = (size_t)-1;
    // The first output cell that names an input character wins, so a character split into two
    // cells maps to the first of them. Entries that point outside the input are skipped.
    for (size_t j = 0; j < L->size_out; j++)
        if (L->OutToInp[j] < n && L->InpToOut[L->OutToInp[j]] == (size_t)-1)
            L->InpToOut[L->OutToInp[j]] = j;
    // Ascending order lets a run of folded characters share one place. With n = 3 and OutToInp 2,
    // 0, the first loop gives 1, none, 0, and this one completes it to 1, 1, 0. A folded first
    // character gets 0.
    for (size_t i = 0; i < n; i++)
        if (L->InpToOut[i] == (size_t)-1)
            L->InpToOut[i] = i > 0 ? L->InpToOut[i - 1] : 0;
    // The caller's arrays need n elements for ToTarget and BidiLvl, while ToSource takes size_out
    // elements, which can be more than n.
    if (ToTarget != nullptr)
        memcpy(ToTarget, L->InpToOut, n * sizeof(size_t));
    if (ToSource != nullptr)
        memcpy(ToSource, L->OutToInp, L->size_out * sizeof(size_t));
    if (BidiLvl != nullptr)
        memcpy(BidiLvl, L->level_map, n);
    *OutSize = L->size_out;
    // Set on success alone: from here on the next call counts as a continuation until a null input
    // or a new type of text or orientation resets it.
    L->ContinueTransform = 1;
    return 0;
}

/* Context for shaping. The text of a call is a piece of a longer one: with
 * InpBufIndex the input is read from shape_context_size.back characters
 * before the index, and those characters are context, not text. They take
 * part in one decision only: whether the first letter of the text (after any
 * transparent marks) joins the nearest context character before it that is
 * not transparent, looked for among those characters and no further (see
 * markEdgeLetters). They are not reordered, not written and not counted, and
 * the automaton does not see them (its state carries over from the call that
 * transformed them). The same holds at the other edge for up to
 * shape_context_size.front characters left after the text when the output
 * was too short to take them all. Context is read only from input in logical
 * order (implicit or explicit), where the characters beside the text in
 * storage are its neighbours in reading order; visual input has none, and
 * neither have objects whose page is not Arabic (their context size is 0).
 * at(i) gives input character i as UCS-2. */
template <typename At>
void takeContext(LocalRec *L, const LayoutCoreRec &core, size_t start, size_t n, size_t total,
                 At at)
{
    const size_t kMax = 8;
    LayoutWChar  ctx[kMax];
    // Cleared before the early return, so that link bits of an earlier call cannot influence
    // visual text.
    L->ctxBefore = 0;
    L->ctxAfter = 0;
    if (core.type_of_text.inp == TEXT_VISUAL)
        return;
    // With start = 10 and back = 3 this reads characters 7, 8 and 9, in storage order. At the
    // start of the input nb shrinks to what is there, down to 0.
    size_t nb =
        start < (size_t)core.shape_context_size.back ? start : (size_t)core.shape_context_size.back;
    nb = nb < kMax ? nb : kMax;
    for (size_t k = 0; k < nb; k++)
        ctx[k] = at(start - nb + k);
    L->ctxBefore = contextLinkBits(ctx, nb, 1);
    // Non-zero when the output was too short for all the text. With total = 20, start = 10, n = 4
    // and front = 2, the characters at 14 and 15 are the context.
    size_t left = total - start - n;
    size_t na =
        left < (size_t)core.shape_context_size.front ? left : (size_t)core.shape_context_size.front;
    na = na < kMax ? na : kMax;
    for (size_t k = 0; k < na; k++)
        ctx[k] = at(start + n + k);
    L->ctxAfter = contextLinkBits(ctx, na, 0);
}

/* Checks common to both entry points. 1: go on with *n characters from
 * *start; 0: the call is complete with *rc; errno is set on failure. */
int prologue(LayoutObject plh, bool have_input, size_t InpSize, void *OutBuf, size_t *OutSize,
             size_t *InpBufIndex, size_t *n, size_t *start, int *rc)
{
    // The order of the checks is part of the behaviour: the object first, because later steps read
    // it; then the null input, which needs neither OutSize nor OutBuf; then the size query, which
    // needs no OutBuf.
    if (!valid(plh)) {
        errno = EBADF;
        *rc = -1;
        return 0;
    }
    // A null input is a request, not an error: it ends the current text, so that the next call
    // resolves its orientations anew.
    if (!have_input) {
        local(plh)->ContinueTransform = 0;
        if (OutSize != nullptr)
            *OutSize = 0;
        *rc = 0;
        return 0;
    }
    if (OutSize == nullptr) {
        errno = EINVAL;
        *rc = -1;
        return 0;
    }
    *start = InpBufIndex != nullptr ? *InpBufIndex : 0;
    // An index past the end is treated as the end, which also keeps the subtraction below from
    // wrapping; the call then succeeds with no output.
    if (*start > InpSize)
        *start = InpSize;
    *n = InpSize - *start;
    if (*n == 0) {
        *OutSize = 0;
        *rc = 0;
        return 0;
    }
    // An *OutSize of 0 asks how much room is needed. Neither the index nor the continuation state
    // is touched, so the real call can follow directly.
    if (*OutSize == 0) {
        *OutSize = *n * outputUnit(plh->core);
        *rc = 0;
        return 0;
    }
    if (OutBuf == nullptr) {
        errno = EINVAL;
        *rc = -1;
        return 0;
    }
    return 1;
}

int epilogue(LayoutObject plh, int core_rc, bool overflow, size_t taken, size_t *InpBufIndex,
             const Continuation &before)
{
    LocalRec *L = local(plh);
    // Running out of memory returns ENOMEM itself, while the other failures return -1. The index
    // is not moved.
    if (core_rc == ENOMEM) {
        restoreContinuation(L, before);
        errno = ENOMEM;
        return ENOMEM;
    }
    // Advances for a short output too: the part that fitted has been transformed and written, and
    // the index counts it relative to the caller's starting value.
    if (InpBufIndex != nullptr)
        *InpBufIndex += taken;
    if (overflow) {
        restoreContinuation(L, before);
        errno = E2BIG;
        return -1;
    }
    return 0;
}

} // namespace

// Vertical text whose lines run from right to left counts as right-to-left as well.
int bidi_is_rtl(uint32_t orientation)
{
    return orientation == ORIENTATION_RTL || orientation == ORIENTATION_TTBRL;
}

// Makes room for count elements and returns 1, or 0 on failure. Old contents are not kept: both
// ways to success leave the buffer zeroed. *capacity counts elements, so a buffer must be passed
// with the same elem each time.
int CheckAlloc(void **buf, size_t *capacity, size_t count, size_t elem)
{
    // A request for nothing still yields a real block, so a successful call leaves a non-null
    // pointer.
    if (count == 0)
        count = 1;
    if (*buf != nullptr && *capacity >= count) {
        memset(*buf, 0, *capacity * elem);
        return 1;
    }
    if (count > (size_t)-1 / elem)
        return 0;
    // The new block is obtained before the old one is released, so a failure leaves the buffer and
    // its capacity as they were.
    void *p = calloc(count, elem);
    if (p == nullptr)
        return 0;
    free(*buf);
    *buf = p;
    *capacity = count;
    return 1;
}

/* Chooses the direct table between the input and output pages. */
void SetCP2CPtable(LocalRec *L)
{
    // Both CCSID indexes must be valid positions in kPages before this is called. All page fields
    // are derived here, so a change of either index has to be followed by this call.
    int in = kPages[L->inp_CS_Index].cls, out = kPages[L->CS_Index].cls;
    L->inp_CP_Index = in;
    L->org_CP_Index = in;
    L->CP_Index = out;
    // A null table sends SingleByteToUnicode through the input page's own UCS-2 table. Two UCS-2
    // pages are left out because the table maps single bytes.
    L->CP2CPtable = (in == out && in != CP_UNICODE) ? S2Stables[0] : nullptr;
}

LayoutObject BidiCreate(const char *attrobj, const char *modifier)
{
    // The page is the text after the first dot: "xx.864" selects CCSID 864. A missing dot gives
    // EBADF, an unknown page EINVAL.
    const char *dot = attrobj != nullptr ? strchr(attrobj, '.') : nullptr;
    if (dot == nullptr) {
        errno = EBADF;
        return nullptr;
    }
    int cs = lookupCharset(dot + 1);
    if (cs < 0) {
        errno = EINVAL;
        return nullptr;
    }
    // calloc leaves the work buffers null with capacity 0, the state in which CheckAlloc allocates
    // them on first use.
    LayoutObject plh = (LayoutObject)calloc(1, sizeof(struct _LayoutObject));
    LocalRec    *L = (LocalRec *)calloc(1, sizeof(LocalRec));
    if (plh == nullptr || L == nullptr) {
        free(plh);
        free(L);
        errno = ENOMEM;
        return nullptr;
    }
    plh->methods.create = m_create_layout;
    plh->methods.destroy = BidiClose;
    plh->methods.getvalues = BidiGetValues;
    plh->methods.setvalues = BidiSetValues;
    plh->methods.transform = BidiTransform;
    plh->methods.wcstransform = wcsBidiTransform;
    plh->private_data = L;

    LayoutCoreRec &core = plh->core;
    core.active_dir = 1;
    strcpy(core.shape_charset, dot + 1);
    bool arabic = isArabicClass(kPages[cs].cls);
    core.active_shape_editing = arabic ? 1 : 0;
    if (arabic) {
        // Non-Arabic pages keep the zero context size from calloc, which makes takeContext read no
        // neighbours for them.
        core.shape_charset_size = 1;
        core.shape_context_size.front = 2;
        core.shape_context_size.back = 3;
    }
    // Unless the modifier says otherwise, an object turns implicit left-to-right text into visual
    // text with mirroring. Contextual numerals and shaping are added for Arabic pages.
    core.orientation = {ORIENTATION_LTR, ORIENTATION_LTR};
    core.context = {CONTEXT_LTR, CONTEXT_LTR};
    core.type_of_text = {TEXT_IMPLICIT, TEXT_VISUAL};
    core.implicit_alg = {ALGOR_BASIC, ALGOR_BASIC};
    core.swapping = {SWAPPING_NO, SWAPPING_YES};
    core.numerals = {NUMERALS_NOMINAL,
                     arabic ? (uint32_t)NUMERALS_CONTEXTUAL : (uint32_t)NUMERALS_NOMINAL};
    core.text_shaping = {TEXT_NOMINAL, arabic ? (uint32_t)TEXT_SHAPED : (uint32_t)TEXT_NOMINAL};
    core.check_mode = MODE_EDIT;
    core.in_out_text_descr_mask = LAYOUT_ALLTEXTDESCR;

    L->OneCell = {ONECELL_ON, 0};
    L->Word = {0, 0};
    L->LamAlefMode = {LAMALEF_SPLIT, LAMALEF_SPLIT};
    L->SpecialSh = {0, 0};
    L->inp_CS_Index = cs;
    L->CS_Index = cs;
    strcpy(L->InCharSet, core.shape_charset);
    strcpy(L->OutCharSet, core.shape_charset);
    L->formShp = 1;
    SetCP2CPtable(L);
    // The key must be set before the modifier is parsed: if parsing fails, BidiClose would
    // otherwise reject the object and release nothing.
    plh->validation_key = LAYOUT_VALIDATION_KEY;

    if (modifier != nullptr && ParseModifier(plh, modifier) != 0) {
        BidiClose(plh);
        errno = EINVAL;
        return nullptr;
    }
    return plh;
}

int BidiClose(LayoutObject plh)
{
    if (!valid(plh)) {
        errno = EBADF;
        return -1;
    }
    // The buffers belong to the LocalRec, so a work buffer added to it needs its own free here,
    // before the record goes. Those not yet allocated are null, which free accepts.
    LocalRec *L = local(plh);
    free(L->SpecialTreatment);
    free(L->level_map);
    free(L->InpToOut);
    free(L->OutToInp);
    free(L->flags_out);
    free(L->buffer_in);
    free(L->buffer_out);
    free(L->base_in);
    free(L);
    plh->validation_key = 0;
    plh->private_data = nullptr;
    free(plh);
    return 0;
}

/* Walks a value list, entry by entry; the first entry that fails ends it. */
template <typename Fn>
static int walkValues(LayoutObject plh, LayoutValues values, int *index_returned, Fn fn)
{
    if (!valid(plh) || values == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // A zero name ends the list. Entries before the failing one have already taken effect and are
    // not undone; if the third entry fails, *index_returned is 2. On success it is not written.
    for (int k = 0; values[k].name != 0; k++) {
        if (!fn(plh, values[k].name, values[k].value)) {
            if (index_returned != nullptr)
                *index_returned = k;
            errno = EINVAL;
            return -1;
        }
    }
    return 0;
}

int BidiSetValues(LayoutObject plh, LayoutValues values, int *index_returned)
{
    return walkValues(plh, values, index_returned, setEntry);
}

int BidiGetValues(LayoutObject plh, LayoutValues values, int *index_returned)
{
    return walkValues(plh, values, index_returned, getEntry);
}

int BidiTransform(LayoutObject plh, const char *InpBuf, size_t InpSize, void *OutBuf,
                  size_t *OutSize, size_t *ToTarget, size_t *ToSource, unsigned char *BidiLvl,
                  size_t *InpBufIndex)
{
    size_t n = 0, start = 0;
    int    rc = 0;
    // A length of (size_t)-1 stands for a null-terminated text. This must be settled before
    // prologue, which computes with InpSize.
    if (InpBuf != nullptr && InpSize == (size_t)-1)
        InpSize = strlen(InpBuf);
    if (!prologue(plh, InpBuf != nullptr, InpSize, OutBuf, OutSize, InpBufIndex, &n, &start, &rc))
        return rc;
    LayoutCoreRec &core = plh->core;
    LocalRec      *L = local(plh);
    Continuation   before = saveContinuation(L);
    // A short buffer is not refused outright: with 100 characters and *OutSize of 40, the first 40
    // are transformed, the index moves by 40 and the call ends with E2BIG.
    bool           overflow = *OutSize < n;
    if (overflow)
        n = *OutSize;

    if (!CheckAlloc((void **)&L->base_in, &L->SizeOfBaseIn, n, 1) ||
        !CheckAlloc((void **)&L->buffer_in, &L->SizeOfInpBuffer, n, sizeof(LayoutWChar)))
        return epilogue(plh, ENOMEM, overflow, n, InpBufIndex, before);
    // The text is copied because tashkeelsb is given the bytes to work on, while InpBuf is const
    // and still serves as the source of context below.
    memcpy(L->base_in, InpBuf + start, n);
    int org = L->org_CP_Index;
    if ((L->CP_Index == CP_420 || L->CP_Index == CP_864) &&
        (org == CP_425 || org == CP_1046 || org == CP_1089 || org == CP_1256))
        tashkeelsb(L, &core, L->base_in, n);
    for (size_t i = 0; i < n; i++)
        L->buffer_in[i] = SingleByteToUnicode(L, core, L->base_in[i]);
    L->size = n;
    // Context comes from InpBuf and not from base_in, which holds just the characters from start
    // to start + n.
    takeContext(L, core, start, n, InpSize,
                [&](size_t i) { return SingleByteToUnicode(L, core, (unsigned char)InpBuf[i]); });

    // buffer_in is UCS-2 from here on, and inp_CP_Index says so during the transformation. It must
    // be put back whatever the result, as later calls depend on it.
    L->inp_CP_Index = CP_UNICODE;
    int core_rc = transformUcs2(plh, OutBuf, *OutSize, OutSize, ToTarget, ToSource, BidiLvl);
    L->inp_CP_Index = org;
    return epilogue(plh, core_rc, overflow, n, InpBufIndex, before);
}

int wcsBidiTransform(LayoutObject plh, const LayoutWChar *InpBuf, size_t InpSize, void *OutBuf,
                     size_t *OutSize, size_t *ToTarget, size_t *ToSource, unsigned char *BidiLvl,
                     size_t *InpBufIndex)
{
    size_t n = 0, start = 0;
    int    rc = 0;
    if (InpBuf != nullptr && InpSize == (size_t)-1) {
        InpSize = 0;
        while (InpBuf[InpSize] != 0)
            InpSize++;
    }
    if (!prologue(plh, InpBuf != nullptr, InpSize, OutBuf, OutSize, InpBufIndex, &n, &start, &rc))
        return rc;
    LayoutCoreRec &core = plh->core;
    LocalRec      *L = local(plh);
    Continuation   before = saveContinuation(L);
    bool           overflow = *OutSize < n;
    if (overflow)
        n = *OutSize;

    if (!CheckAlloc((void **)&L->buffer_in, &L->SizeOfInpBuffer, n, sizeof(LayoutWChar)))
        return epilogue(plh, ENOMEM, overflow, n, InpBufIndex, before);
    const LayoutWChar *in = InpBuf + start;
    // For an object with a single-byte input page each wide cell carries one byte of that page in
    // its low eight bits: 0x01C7 is read as byte 0xC7.
    if (L->inp_CP_Index == CP_UNICODE) {
        memcpy(L->buffer_in, in, n * sizeof(LayoutWChar));
        if (L->CP_Index == CP_420 || L->CP_Index == CP_864)
            tashkeelwb(L, &core, L->buffer_in, n);
    } else {
        for (size_t i = 0; i < n; i++)
            L->buffer_in[i] = SingleByteToUnicode(L, core, (unsigned char)(in[i] & 0xFF));
    }
    L->size = n;
    // The lambda tests inp_CP_Index, so takeContext has to run before that field is switched to
    // CP_UNICODE; afterwards single-byte context would be taken as UCS-2.
    takeContext(L, core, start, n, InpSize, [&](size_t i) {
        return L->inp_CP_Index == CP_UNICODE
                   ? InpBuf[i]
                   : SingleByteToUnicode(L, core, (unsigned char)(InpBuf[i] & 0xFF));
    });
    int org = L->inp_CP_Index;
    L->inp_CP_Index = CP_UNICODE;
    int core_rc = transformUcs2(plh, OutBuf, *OutSize, OutSize, ToTarget, ToSource, BidiLvl);
    L->inp_CP_Index = org;
    return epilogue(plh, core_rc, overflow, n, InpBufIndex, before);
}

} // namespace qellayout
