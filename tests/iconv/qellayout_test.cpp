/* Layout objects: creation, modifier, values, reordering with maps and levels,
 * page conversion and the transformation's results. Expected results follow
 * the engine's own automaton, traced by hand. */
#include "iconv/qellayoutp.h"
#include "iconv/qellayouttab.h"
#include "layout_helpers.h"

#include <gtest/gtest.h>

#include <string.h>

using namespace qellayout;

namespace
{

// Reads one descriptor, the input and output side of a value. The mask may join several values,
// whose bits then come back together in the same descriptor. The list has to end with a zero
// entry. The record starts as zero, so a failed query, which is reported but does not stop the
// test, returns defined contents.
LayoutTextDescriptorRec getDescr(LayoutObject o, uint32_t mask)
{
    LayoutTextDescriptorRec r{0, 0};
    LayoutValueRec          v[2] = {{mask, &r}, {0, nullptr}};
    int                     index = -1;
    EXPECT_EQ(m_getvalues_layout(o, v, &index), 0);
    return r;
}

/* ---- creation and values ---------------------------------------------------- */

TEST(LayoutValues, CreationDefaultsByPageClass)
{
    // The defaults depend on the page and not on the language in the name: Arabic.13488 gets the
    // same nominal output as Hebrew.862, while 864 and 420 get contextual numerals, shaped text
    // and active shape editing. The input side is nominal in every row.
    struct Row {
        const char *name;
        uint32_t    numerals_out, shaping_out;
        int32_t     shape_editing;
    } rows[] = {
        {"Arabic.864", NUMERALS_CONTEXTUAL, TEXT_SHAPED, 1},
        {"Arabic.420", NUMERALS_CONTEXTUAL, TEXT_SHAPED, 1},
        {"Hebrew.862", NUMERALS_NOMINAL, TEXT_NOMINAL, 0},
        {"Arabic.13488", NUMERALS_NOMINAL, TEXT_NOMINAL, 0},
        {"Arabic.1200", NUMERALS_NOMINAL, TEXT_NOMINAL, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ObjectGuard g(m_create_layout(r.name, nullptr));
        ASSERT_NE(g.o, nullptr);
        EXPECT_EQ(getDescr(g.o, LAYOUT_NUMERALS).inp, (uint32_t)NUMERALS_NOMINAL);
        EXPECT_EQ(getDescr(g.o, LAYOUT_NUMERALS).out, r.numerals_out);
        EXPECT_EQ(getDescr(g.o, LAYOUT_TEXTSHAPING).inp, (uint32_t)TEXT_NOMINAL);
        EXPECT_EQ(getDescr(g.o, LAYOUT_TEXTSHAPING).out, r.shaping_out);
        // Two values asked for in one query. Without a modifier an object turns implicit,
        // unswapped text into visual, swapped text, which is the default that the reordering rows
        // below build on.
        LayoutTextDescriptorRec type = getDescr(g.o, LAYOUT_TYPEOFTEXT | LAYOUT_SWAPPING);
        EXPECT_EQ(type.inp, (uint32_t)(TEXT_IMPLICIT | SWAPPING_NO));
        EXPECT_EQ(type.out, (uint32_t)(TEXT_VISUAL | SWAPPING_YES));
        // Starts at -1, which is neither of the expected shape editing values, so a query that
        // wrote nothing would be noticed.
        int32_t        editing = -1, check = -1;
        LayoutValueRec v[] = {
            {LAYOUT_ACTIVESHAPEED, &editing}, {LAYOUT_CHECKMODE, &check}, {0, nullptr}};
        ASSERT_EQ(m_getvalues_layout(g.o, v, nullptr), 0);
        EXPECT_EQ(editing, r.shape_editing);
        EXPECT_EQ(check, MODE_EDIT);
    }
}

// A name without a page gives EBADF; an unknown page or a bad modifier gives EINVAL. The page is
// not simply read as a number, since 864 behind a long run of zeros is refused. A modifier must
// begin with @ls, and each item needs a known name and a valid value.
TEST(LayoutValues, CreationFailures)
{
    struct Row {
        const char *name;
        const char *modifier;
        int         err;
    } rows[] = {
        {"Arabic", nullptr, EBADF},
        {"Arabic.4711", nullptr, EINVAL},
        {"Arabic.000000000000000000864", nullptr, EINVAL},
        {"Arabic.864", "orientation=rtl", EINVAL},
        {"Arabic.864", "@ls bogus=rtl", EINVAL},
        {"Arabic.864", "@ls orientation=sideways", EINVAL},
        {"Arabic.864", "@ls orientation", EINVAL},
        {"Arabic.864", "@ls o=l o=l o=l o=l o=l o=l o=l o=l o=l o=l", EINVAL},
    };
    for (const Row &r : rows) {
        // The modifier may be null, which must not be appended to a std::string, so a dash stands
        // in for it.
        SCOPED_TRACE(std::string(r.name) + " " + (r.modifier ? r.modifier : "-"));
        // Cleared for each row, since a successful call need not reset errno and the value of the
        // row before would otherwise satisfy the check.
        errno = 0;
        EXPECT_EQ(m_create_layout(r.name, r.modifier), nullptr);
        EXPECT_EQ(errno, r.err);
    }
}

// A value pair is written as input:output, and a single value goes to both sides. Names and values
// may be shortened, as in orient=r and sw:n. Items may be separated by a comma, a blank or a tab,
// and a name is joined to its value by an equals sign, a colon or a blank. What the modifier does
// not name keeps its default, left-to-right on both sides and swapping on output only.
TEST(LayoutValues, ModifierSetsBothSidesOrEach)
{
    struct Row {
        const char             *modifier;
        LayoutTextDescriptorRec orientation, swapping;
    } rows[] = {
        {"@ls orientation=rtl:ltr,swapping=yes",
         {ORIENTATION_RTL, ORIENTATION_LTR},
         {SWAPPING_YES, SWAPPING_YES}},
        {"@ls orient=r", {ORIENTATION_RTL, ORIENTATION_RTL}, {SWAPPING_NO, SWAPPING_YES}},
        {"@ls\tsw:n orientation contextual:rtl",
         {ORIENTATION_CONTEXTUAL, ORIENTATION_RTL},
         {SWAPPING_NO, SWAPPING_NO}},
        {"@ls", {ORIENTATION_LTR, ORIENTATION_LTR}, {SWAPPING_NO, SWAPPING_YES}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.modifier);
        ObjectGuard g(m_create_layout("Arabic.864", r.modifier));
        ASSERT_NE(g.o, nullptr);
        LayoutTextDescriptorRec o = getDescr(g.o, LAYOUT_ORIENTATION);
        LayoutTextDescriptorRec s = getDescr(g.o, LAYOUT_SWAPPING);
        EXPECT_EQ(o.inp, r.orientation.inp);
        EXPECT_EQ(o.out, r.orientation.out);
        EXPECT_EQ(s.inp, r.swapping.inp);
        EXPECT_EQ(s.out, r.swapping.out);
    }
}

TEST(LayoutValues, ModifierShapeCharsetAndSilentRefusal)
{
    /* checkmode is parsed but cannot be set: the refusal is not reported. */
    ObjectGuard g(m_create_layout("Arabic.1200", "@ls shapcharset=864 checkmode=stream"));
    ASSERT_NE(g.o, nullptr);
    // The caller provides the buffer and the query writes the charset name into it as a terminated
    // string.
    char           cs[LAYOUT_CHARSET_SIZE] = {0};
    int32_t        cs_size = 0, query = 0;
    // Joined with LAYOUT_QUERY_SIZE, a name asks for the size of its value instead of the value.
    // The expected 8 bytes are a descriptor with its two 32-bit sides, inp and out.
    LayoutValueRec v[] = {{LAYOUT_SHAPECHARSET, cs},
                          {LAYOUT_SHAPECSSIZE, &cs_size},
                          {LAYOUT_TEXTSHAPING | LAYOUT_QUERY_SIZE, &query},
                          {0, nullptr}};
    ASSERT_EQ(m_getvalues_layout(g.o, v, nullptr), 0);
    EXPECT_STREQ(cs, "864");
    EXPECT_EQ(cs_size, 1);
    EXPECT_EQ(query, 8);
}

// Each list holds an acceptable entry followed by a refused one. The call stops at the second and
// reports position 1, counted from zero, but the first entry stays in force: there is no rollback.
// All rows work on the same object, so the settings of earlier rows are still present in later
// ones.
TEST(LayoutValues, SetValuesRefusalsStopTheList)
{
    ObjectGuard g(m_create_layout("Arabic.864", nullptr));
    ASSERT_NE(g.o, nullptr);
    LayoutTextDescriptorRec visual{TEXT_VISUAL, TEXT_VISUAL};
    LayoutTextDescriptorRec contextual{NUMERALS_NOMINAL, NUMERALS_CONTEXTUAL};
    LayoutTextDescriptorRec rtl{ORIENTATION_RTL, ORIENTATION_RTL};
    LayoutTextDescriptorRec bad_orient{0x7, ORIENTATION_LTR};
    LayoutTextDescriptorRec lamalef_bad{0x12345678, 0};
    int32_t                 dir = 1;
    // The first row depends on its order: contextual output numerals are the default of page 864,
    // but they are refused once both sides have been made visual. Other refusals are a value with
    // undefined bits, a charset that is unknown or has leading zeros, and names that cannot be
    // set.
    struct Row {
        LayoutValueRec first;
        LayoutValueRec refused;
    } rows[] = {
        {{LAYOUT_TYPEOFTEXT, &visual}, {LAYOUT_NUMERALS, &contextual}},
        {{LAYOUT_ORIENTATION, &rtl}, {LAYOUT_ACTIVEDIR, &dir}},
        {{LAYOUT_ORIENTATION, &rtl}, {LAYOUT_ORIENTATION, &bad_orient}},
        {{LAYOUT_ORIENTATION, &rtl}, {LAYOUT_LAMALEFMODE, &lamalef_bad}},
        {{LAYOUT_ORIENTATION, &rtl}, {LAYOUT_WORD | LAYOUT_ORIENTATION, &rtl}},
        {{LAYOUT_ORIENTATION, &rtl}, {LAYOUT_SHAPECHARSET, (void *)"4711"}},
        {{LAYOUT_ORIENTATION, &rtl}, {LAYOUT_SHAPECHARSET, (void *)"000000000000000000864"}},
        {{LAYOUT_ORIENTATION, &rtl}, {LAYOUT_INOUTDESCRMASK, &dir}},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        SCOPED_TRACE(i);
        LayoutValueRec list[] = {rows[i].first, rows[i].refused, {0, nullptr}};
        // Starts at -1, so the expected 1 must have been written by the call.
        int            index = -1;
        errno = 0;
        EXPECT_EQ(m_setvalues_layout(g.o, list, &index), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(index, 1);
    }
    // Read after all the rows: the visual type comes from the first one and the orientation from
    // the rows after it, although every one of these calls returned -1.
    EXPECT_EQ(getDescr(g.o, LAYOUT_TYPEOFTEXT).out, (uint32_t)TEXT_VISUAL);
    EXPECT_EQ(getDescr(g.o, LAYOUT_ORIENTATION).inp, (uint32_t)ORIENTATION_RTL);
}

TEST(LayoutValues, TypeOfTextAdjustsNumeralsAndShaping)
{
    ObjectGuard g(m_create_layout("Arabic.864", "@ls shaping=nominal:shform2 typeoftext=visual"));
    ASSERT_NE(g.o, nullptr);
    /* Both sides visual: contextual output numerals became nominal. */
    EXPECT_EQ(getDescr(g.o, LAYOUT_NUMERALS).out, (uint32_t)NUMERALS_NOMINAL);
    EXPECT_EQ(getDescr(g.o, LAYOUT_TEXTSHAPING).out, (uint32_t)TEXT_SHFORM2);
    // Turning the input side back to implicit makes the text types differ again, and this resets
    // the output shaping from TEXT_SHFORM2 to nominal. Setting the type of text can thus change
    // values that the list does not name, so the order of settings matters.
    LayoutTextDescriptorRec implicit{TEXT_IMPLICIT, TEXT_VISUAL};
    LayoutValueRec          v[] = {{LAYOUT_TYPEOFTEXT, &implicit}, {0, nullptr}};
    ASSERT_EQ(m_setvalues_layout(g.o, v, nullptr), 0);
    EXPECT_EQ(getDescr(g.o, LAYOUT_TEXTSHAPING).out, (uint32_t)TEXT_NOMINAL);
}

// National numerals are refused on a Hebrew page. The refused entry is the first of the list,
// hence index 0.
TEST(LayoutValues, HebrewObjectTakesOnlyNominalNumerals)
{
    ObjectGuard g(m_create_layout("Hebrew.424", nullptr));
    ASSERT_NE(g.o, nullptr);
    LayoutTextDescriptorRec national{NUMERALS_NOMINAL, NUMERALS_NATIONAL};
    LayoutValueRec          v[] = {{LAYOUT_NUMERALS, &national}, {0, nullptr}};
    int                     index = -1;
    EXPECT_EQ(m_setvalues_layout(g.o, v, &index), -1);
    EXPECT_EQ(index, 0);
}

/* ---- reordering: text and layout values to output, maps and levels ------------- */

TEST(LayoutTransform, ReorderingTable)
{
    // Capital letters in the texts stand for right-to-left letters, which H turns into characters.
    // An entry of toSource belongs to an output position and gives the input position it came
    // from, while levels are listed by input position, odd for right-to-left. In "A 12 b" the
    // output starts with the 1 from input position 2, and levels[2] is 2. The levels follow the
    // input side only: reversing "abc" for a right-to-left output leaves them at 0.
    struct Row {
        const char                *modifier;
        const char                *in;
        const char                *out;
        std::vector<size_t>        toSource;
        std::vector<unsigned char> levels;
    } rows[] = {
        {"@ls typeoftext=visual orientation=rtl:ltr", "abc", "cba", {2, 1, 0}, {1, 1, 1}},
        {"@ls", "ab CDE fg", "ab EDC fg", {0, 1, 2, 5, 4, 3, 6, 7, 8}, {0, 0, 0, 1, 1, 1, 0, 0, 0}},
        /* swapping differs: the brackets inside the right-to-left run mirror */
        {"@ls",
         "ab C(D)E fg",
         "ab E(D)C fg",
         {0, 1, 2, 7, 6, 5, 4, 3, 8, 9, 10},
         {0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0}},
        {"@ls swapping=yes",
         "ab C(D)E fg",
         "ab E)D(C fg",
         {0, 1, 2, 7, 6, 5, 4, 3, 8, 9, 10},
         {0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0}},
        {"@ls orientation=rtl:ltr",
         "ABC 123",
         "123 CBA",
         {4, 5, 6, 3, 2, 1, 0},
         {1, 1, 1, 1, 2, 2, 2}},
        /* neutral between a right-to-left letter and a number: level 1 */
        {"@ls", "A 12 b", "12 A b", {2, 3, 1, 0, 4, 5}, {1, 1, 2, 2, 0, 0}},
        {"@ls orientation=ltr:rtl", "abc", "cba", {2, 1, 0}, {0, 0, 0}},
        {"@ls orientation=contextual:ltr",
         "ABC def",
         "def CBA",
         {4, 5, 6, 3, 2, 1, 0},
         {1, 1, 1, 1, 2, 2, 2}},
        /* a first strong left-to-right character defers to the last one */
        {"@ls orientation=ltr:contextual", "ab CD", "CD ba", {3, 4, 2, 1, 0}, {0, 0, 0, 1, 1}},
        {"@ls typeoftext=visual:implicit",
         "ab EDC fg",
         "ab CDE fg",
         {0, 1, 2, 5, 4, 3, 6, 7, 8},
         {0, 0, 0, 1, 1, 1, 0, 0, 0}},
        {"@ls typeoftext=implicit", "ab CDE", "ab CDE", {0, 1, 2, 3, 4, 5}, {0, 0, 0, 0, 0, 0}},
        {"@ls typeoftext=visual orientation=rtl",
         "ab CDE",
         "ab CDE",
         {0, 1, 2, 3, 4, 5},
         {1, 1, 1, 1, 1, 1}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.modifier) + " | " + r.in);
        // A new object for each row, because a contextual direction found in one text is carried
        // on to the next text on the same object.
        ObjectGuard g(m_create_layout("Hebrew.13488", r.modifier));
        ASSERT_NE(g.o, nullptr);
        U16          in = H(r.in);
        // The room equals the input length, which is enough because reordering and mirroring keep
        // the number of characters. The wide input is given here and the byte input is null.
        LayoutResult res = runLayout(g.o, &in, nullptr, in.size(), true);
        ASSERT_EQ(res.rc, 0);
        // For the bracket rows, "C(D)E" reversed is "E)D(C". When swapping differs between the
        // sides each bracket is then mirrored, which gives "E(D)C"; when it is equal the reversed
        // text stays as it is.
        EXPECT_EQ(res.wide, H(r.out));
        EXPECT_EQ(res.toSource, r.toSource);
        EXPECT_EQ(res.levels, r.levels);
        // The two maps must be inverse to each other. For "ABC 123" toSource[0] is 4, so
        // toTarget[4] has to be 0.
        for (size_t j = 0; j < res.toSource.size(); j++)
            EXPECT_EQ(res.toTarget[res.toSource[j]], j);
    }
}

// The byte text of page 1256 is shaped into UCS-2, set by shapcharset. In the second row 0xC8 is
// the letter U+0628, which comes out as its isolated form U+FE8F behind the digits and the blank.
// In the last row the same digits have no Arabic letter before them, so they stay European and
// keep level 0.
TEST(LayoutTransform, ArabicNumerals)
{
    struct Row {
        const char                *modifier;
        std::string                in; /* 1256 bytes */
        U16                        out;
        std::vector<size_t>        toSource;
        std::vector<unsigned char> levels;
    } rows[] = {
        {"@ls shapcharset=13488 numerals=nominal:national", "12", {0x0661, 0x0662}, {0, 1}, {2, 2}},
        /* contextual: digits after an Arabic letter become Arabic-Indic */
        {"@ls shapcharset=13488",
         "\xC8 12",
         {0x0661, 0x0662, 0x0020, 0xFE8F},
         {2, 3, 1, 0},
         {1, 1, 2, 2}},
        {"@ls shapcharset=13488", "12", {'1', '2'}, {0, 1}, {0, 0}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.modifier);
        ObjectGuard g(m_create_layout("Arabic.1256", r.modifier));
        ASSERT_NE(g.o, nullptr);
        LayoutResult res = runLayout(g.o, nullptr, &r.in, r.in.size(), true);
        ASSERT_EQ(res.rc, 0);
        EXPECT_EQ(res.wide, r.out);
        EXPECT_EQ(res.toSource, r.toSource);
        EXPECT_EQ(res.levels, r.levels);
    }
}

TEST(LayoutTransform, SingleBytePages)
{
    /* Visual Hebrew EBCDIC to logical UCS-2. */
    ObjectGuard g(
        m_create_layout("Hebrew.424", "@ls shapcharset=13488 typeoftext=visual:implicit"));
    ASSERT_NE(g.o, nullptr);
    // In display order these bytes are U+05D2, U+05D1, U+05D0, a blank and the digit 1. The
    // logical text is the same five characters from the last to the first.
    std::string  in = "\x43\x42\x41\x40\xF1";
    LayoutResult res = runLayout(g.o, nullptr, &in, in.size(), true);
    ASSERT_EQ(res.rc, 0);
    EXPECT_EQ(res.wide, (U16{'1', ' ', 0x05D0, 0x05D1, 0x05D2}));

    /* The same page on both sides keeps every byte, also those without a
     * character of their own. */
    ObjectGuard same(m_create_layout("Hebrew.424", "@ls typeoftext=implicit"));
    // Implicit text on both sides needs no reordering, so every byte from 1 to 255 must come out
    // at its own place.
    ASSERT_NE(same.o, nullptr);
    std::string all;
    for (int b = 1; b < 256; b++)
        all.push_back((char)b);
    LayoutResult copy = runLayout(same.o, nullptr, &all, all.size(), false);
    ASSERT_EQ(copy.rc, 0);
    EXPECT_EQ(copy.bytes, all);
}

/* Spot checks of the generated page tables, both directions. */
TEST(LayoutTransform, PageTables)
{
    struct Row {
        int      cls;
        uint8_t  byte;
        uint16_t ucs2;
    } rows[] = {
        {CP_424, 0x41, 0x05D0},  {CP_862, 0x80, 0x05D0},  {CP_856, 0x80, 0x05D0},
        {CP_916, 0xE0, 0x05D0},  {CP_1255, 0xE0, 0x05D0}, {CP_1255, 0xFA, 0x05EA},
        {CP_1256, 0xC7, 0x0627}, {CP_1089, 0xC7, 0x0627}, {CP_420, 0x56, 0x0627},
        {CP_1046, 0xC7, 0x0627}, {CP_864, 0x9D, 0xFEFB},  {CP_864, 0x1A, 0x001C},
        {CP_864, 0x7F, 0x001A},  {CP_864, 0x1C, 0x007F},  {CP_425, 0x40, 0x0020},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.cls) + " " + std::to_string(r.byte));
        EXPECT_EQ(FromSingleByteToUnicode[r.cls][r.byte], r.ucs2);
        uint8_t row = MasterUnicodeToSingleByte[r.cls][r.ucs2 >> 8];
        // The test takes row 0 to mean that the page has nothing under this high byte, so looking
        // further would prove nothing.
        ASSERT_NE(row, 0);
        EXPECT_EQ(ExtendedUnicodeToSingleByte[row][r.ucs2 & 0xFF], r.byte);
    }
    /* 864 shows final forms with the isolated glyph and has no base letters */
    uint8_t row = MasterUnicodeToSingleByte[CP_864][0xFE];
    // U+FE90 and U+FE8F share one byte, so a text with the final form cannot get it back from the
    // page.
    EXPECT_EQ(ExtendedUnicodeToSingleByte[row][0x90], ExtendedUnicodeToSingleByte[row][0x8F]);
    row = MasterUnicodeToSingleByte[CP_864][0x06];
    EXPECT_EQ(ExtendedUnicodeToSingleByte[row][0x28], 0xA9);
}

TEST(LayoutTransform, SizesAndErrors)
{
    ObjectGuard g(m_create_layout("Hebrew.13488", nullptr));
    ASSERT_NE(g.o, nullptr);
    U16 in = H("ab CDE");

    // A null output with size 0 only asks for the length: nothing is converted, and size comes
    // back as the 6 units needed.
    size_t size = 0;
    EXPECT_EQ(m_wtransform_layout(g.o, in.data(), in.size(), nullptr, &size, nullptr, nullptr,
                                  nullptr, nullptr),
              0);
    EXPECT_EQ(size, in.size());

    U16 zt = H("abc");
    zt.push_back(0);
    U16 out(8, 0);
    size = out.size();
    // The length (size_t)-1 says that the input ends at a zero unit. The terminator is not
    // counted, so "abc" gives 3.
    EXPECT_EQ(m_wtransform_layout(g.o, zt.data(), (size_t)-1, out.data(), &size, nullptr, nullptr,
                                  nullptr, nullptr),
              0);
    EXPECT_EQ(size, 3u);

    // Six units into room for four fail with E2BIG, yet the output is filled. It is not the start
    // of the full result "ab EDC": only the first four input characters were processed, and a
    // single C has nothing to be reversed with.
    LayoutResult shortOut = runLayout(g.o, &in, nullptr, 4, true);
    EXPECT_EQ(shortOut.rc, -1);
    EXPECT_EQ(shortOut.err, E2BIG);
    EXPECT_EQ(shortOut.wide, H("ab C"));

    errno = 0;
    EXPECT_EQ(m_wtransform_layout(g.o, in.data(), in.size(), out.data(), nullptr, nullptr, nullptr,
                                  nullptr, nullptr),
              -1);
    EXPECT_EQ(errno, EINVAL);
    // A null output is a length query only with size 0; with a size of 4 it claims room that does
    // not exist and is refused.
    size = 4;
    errno = 0;
    EXPECT_EQ(m_wtransform_layout(g.o, in.data(), in.size(), nullptr, &size, nullptr, nullptr,
                                  nullptr, nullptr),
              -1);
    EXPECT_EQ(errno, EINVAL);

    // A zeroed record was never made by m_create_layout and is refused with EBADF. It lives on the
    // stack, so m_destroy_layout must also refuse it and not try to release it.
    struct _LayoutObject fake;
    memset(&fake, 0, sizeof fake);
    size = 4;
    errno = 0;
    EXPECT_EQ(m_wtransform_layout(&fake, in.data(), in.size(), out.data(), &size, nullptr, nullptr,
                                  nullptr, nullptr),
              -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(m_destroy_layout(&fake), -1);
    EXPECT_EQ(m_destroy_layout(nullptr), -1);
}

TEST(LayoutTransform, PiecesOfOneTextAndRetryAfterOverflow)
{
    /* The paragraph direction found in the first piece of a text carries on
     * into the next piece; a null input starts a new text. */
    ObjectGuard g(m_create_layout("Hebrew.13488", "@ls orientation=contextual:ltr"));
    ASSERT_NE(g.o, nullptr);
    U16          rtl = H("AB 12"), ltr = H("ab CD");
    LayoutResult first = runLayout(g.o, &rtl, nullptr, rtl.size(), true);
    EXPECT_EQ(first.wide, H("12 BA"));
    // On its own this text starts with a left-to-right letter. Here it inherits the right-to-left
    // direction of the piece before it: a and b get level 2 inside a paragraph of level 1, and the
    // right-to-left letters move to the front.
    LayoutResult carried = runLayout(g.o, &ltr, nullptr, ltr.size(), true);
    EXPECT_EQ(carried.wide, H("DC ab"));
    EXPECT_EQ(carried.levels, (std::vector<unsigned char>{2, 2, 1, 1, 1}));
    size_t size = 0;
    // The reset call. It converts nothing, but the next text on this object resolves its direction
    // from its own characters.
    EXPECT_EQ(
        m_wtransform_layout(g.o, nullptr, 0, nullptr, &size, nullptr, nullptr, nullptr, nullptr),
        0);
    LayoutResult fresh = runLayout(g.o, &ltr, nullptr, ltr.size(), true);
    EXPECT_EQ(fresh.wide, H("ab DC"));

    /* A call that overflows leaves the state as it found it: the retry
     * resolves the direction from its own text. */
    ObjectGuard  h(m_create_layout("Hebrew.13488", "@ls orientation=contextual:ltr"));
    // Room for two of five units. Had this failed call kept the right-to-left direction it found,
    // the next text would come out as "DC ab", like the carried piece above.
    LayoutResult overflow = runLayout(h.o, &rtl, nullptr, 2, true);
    EXPECT_EQ(overflow.err, E2BIG);
    LayoutResult retry = runLayout(h.o, &ltr, nullptr, ltr.size(), true);
    EXPECT_EQ(retry.wide, H("ab DC"));

    /* The input index skips what was processed and advances. */
    size_t index = 3;
    U16    out(8, 0);
    size = out.size();
    ASSERT_EQ(m_wtransform_layout(h.o, ltr.data(), ltr.size(), out.data(), &size, nullptr, nullptr,
                                  nullptr, &index),
              0);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(index, 5u);
}

} // namespace
