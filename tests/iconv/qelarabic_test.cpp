/* Arabic shaping: joining tables, vowel-mark removal, presentation forms by
 * shaping value, Lam-Alef ligatures, the Seen tail and single-byte shaping. */
#include "iconv/qellayoutp.h"
#include "iconv/qellayouttab.h"
#include "layout_helpers.h"

#include <gtest/gtest.h>

using namespace qellayout;

namespace
{

TEST(ArabicTables, LinksAndForms)
{
    struct Row {
        uint16_t ch, link;
    } links[] = {
        {0x0621, 0x1004}, {0x0627, 0x1D21}, {0x0628, 0x1F03}, {0x0644, 0x6D13},
        {0x0640, 0x0003}, {0x200D, 0x0003}, {0x206E, 0x0004}, {0xFE81, 0x2220},
        {0xFE82, 0x2221}, {0xFE8B, 0x2603}, {0x0041, 0x0000},
    };
    for (const Row &r : links)
        EXPECT_EQ(uba_getLink(r.ch), r.link) << std::hex << r.ch;
    EXPECT_EQ(BaseToIsolated[0x0628 - 0x0621], 0xFE8F);
    EXPECT_EQ(BaseToInitial[0x0628 - 0x0621], 0xFE91);
    for (uint16_t c = 0x063B; c <= 0x0640; c++)
        EXPECT_EQ(BaseToIsolated[c - 0x0621], 0) << std::hex << c;
    EXPECT_EQ(convertFEto06[0xFE91 - 0xFE70], 0x0628);
    EXPECT_EQ(convertFEto06[0xFEDF - 0xFE70], 0x0644);
    /* previous joins forwards, current both ways, next backwards: medial */
    EXPECT_EQ(shapeTable[3 * 16 + 3 * 4 + 3], 3);
    EXPECT_EQ(shapeTable[0 * 16 + 3 * 4 + 3], 2);
    EXPECT_EQ(shapeTable[3 * 16 + 1 * 4 + 3], 1);
    EXPECT_EQ(specialChar(0x0648), 1);
    EXPECT_EQ(specialChar(0x064E), 2);
    EXPECT_EQ(specialChar(0x0628), 0);
}

TEST(ArabicTashkeel, RemovalStyles)
{
    struct Row {
        U16  in;
        bool rtl_style;
        U16  out;
    } rows[] = {
        {{0x0628, 0x064E, 0x0628}, true, {0x0628, 0x0628, 0x0020}},
        /* the mark that moves into a removed mark's cell is not examined */
        {{0x0628, 0x064E, 0x064E, 0x0628}, true, {0x0628, 0x064E, 0x0628, 0x0020}},
        {{0x0628, 0x064E, 0x064E, 0x0628}, false, {0x0020, 0x0020, 0x0628, 0x0628}},
        /* shadda stays */
        {{0x0628, 0x0651, 0xFE76, 0x0628}, true, {0x0628, 0x0651, 0x0628, 0x0020}},
    };
    for (const Row &r : rows) {
        U16 buf = r.in;
        if (r.rtl_style)
            remove_tashkeelRTLwb(buf.data(), buf.size());
        else
            remove_tashkeelLTRwb(buf.data(), buf.size());
        EXPECT_EQ(buf, r.out);
    }
    struct SbRow {
        std::string in;
        int         page;
        std::string out;
    } sb[] = {
        {"\xC8\xF3\xC8", CP_1256, "\xC8\xC8 "},
        {"\xC8\xF1\xC8", CP_1046, "\xC8\xF1\xC8"},
        {"\x41\xCC\x42", CP_425, "\x41\x42\x40"},
    };
    for (const SbRow &r : sb) {
        std::string buf = r.in;
        remove_tashkeelRTLsb((unsigned char *)&buf[0], buf.size(), r.page);
        EXPECT_EQ(buf, r.out);
    }
}

/* UCS-2 to a visual 864 page: the vowel mark goes, the text closes up and ends
 * in a blank (beh initial 0xC8, beh final shown as isolated 0xA9). */
TEST(ArabicTransform, VowelMarkRemovedForVisualPage)
{
    ObjectGuard g(m_create_layout("Arabic.1200",
                                  "@ls shapcharset=864 orientation=rtl shaping=nominal:shaped"));
    ASSERT_NE(g.o, nullptr);
    U16          in = {0x0628, 0x064E, 0x0628};
    LayoutResult r = runLayout(g.o, &in, nullptr, in.size(), false);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.bytes, "\xC8\xA9 ");
}

TEST(ArabicTransform, ShapingValues)
{
    struct Row {
        const char *modifier;
        U16         in, out;
    } rows[] = {
        {"@ls orientation=rtl shaping=nominal:shaped",
         {0x0628, 0x062A, 0x0628},
         {0xFE91, 0xFE98, 0xFE90}},
        /* Waw joins only backwards: the letter after it stands alone */
        {"@ls orientation=rtl shaping=nominal:shaped",
         {0x0628, 0x0648, 0x0628},
         {0xFE91, 0xFEEE, 0xFE8F}},
        {"@ls orientation=rtl shaping=nominal:shform1",
         {0x0628, 0x0648, 0x0628},
         {0xFE91, 0xFEED, 0xFE91}},
        {"@ls orientation=rtl shaping=nominal:shform2",
         {0x0628, 0x0648, 0x0628},
         {0xFE92, 0xFEEE, 0xFE92}},
        {"@ls orientation=rtl shaping=nominal:shform3",
         {0x0628, 0x062A, 0x0628},
         {0xFE90, 0xFE96, 0xFE90}},
        /* visual output keeps presentation forms: isolated ones */
        {"@ls orientation=rtl shaping=shaped:shform4",
         {0xFE91, 0xFE98, 0xFE90},
         {0xFE8F, 0xFE95, 0xFE8F}},
        {"@ls orientation=rtl typeoftext=visual:implicit shaping=shaped:nominal",
         {0xFE91, 0xFE98, 0xFE90},
         {0x0628, 0x062A, 0x0628}},
        /* left-to-right display order holds the word reversed */
        {"@ls shaping=nominal:shaped", {0x0628, 0x062A, 0x0628}, {0xFE90, 0xFE98, 0xFE91}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.modifier);
        ObjectGuard g(m_create_layout("Arabic.1200", r.modifier));
        ASSERT_NE(g.o, nullptr);
        LayoutResult res = runLayout(g.o, &r.in, nullptr, r.in.size(), true);
        ASSERT_EQ(res.rc, 0);
        EXPECT_EQ(res.wide, r.out);
    }
}

TEST(ArabicTransform, LamAlef)
{
    struct Row {
        const char *modifier;
        U16         in;
        size_t      cap;
        U16         out;
    } rows[] = {
        /* joined: the freed cell becomes a blank at the line's edge */
        {"@ls orientation=rtl shaping=nominal:shaped", {0x0644, 0x0627}, 2, {0x0020, 0xFEFB}},
        {"@ls shaping=nominal:shaped", {0x0644, 0x0627}, 2, {0xFEFB, 0x0020}},
        {"@ls shaping=nominal:shaped", {0x0628, 0x0644, 0x0627}, 3, {0xFEFC, 0xFE91, 0x0020}},
        /* deshaped beside a placeholder: Lam and Alef in the two cells */
        {"@ls typeoftext=visual:implicit shaping=shaped:nominal",
         {0xFEFB, 0xF8FF},
         2,
         {0x0644, 0x0627}},
        /* deshaped with room to grow, each ligature in turn */
        {"@ls orientation=rtl typeoftext=visual:implicit shaping=shaped:nominal",
         {0xFEFB, 0xFEFB},
         4,
         {0x0644, 0x0627, 0x0644, 0x0627}},
        /* deshaped with room to grow */
        {"@ls typeoftext=visual:implicit shaping=shaped:nominal", {0xFEFB}, 2, {0x0644, 0x0627}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.modifier);
        ObjectGuard g(m_create_layout("Arabic.1200", r.modifier));
        ASSERT_NE(g.o, nullptr);
        LayoutResult res = runLayout(g.o, &r.in, nullptr, r.cap, true);
        ASSERT_EQ(res.rc, 0);
        EXPECT_EQ(res.wide, r.out);
    }

    /* Without a placeholder or room, a single-byte page gets 0x1A. */
    ObjectGuard sb(m_create_layout(
        "Arabic.1200", "@ls shapcharset=1256 typeoftext=visual:implicit shaping=shaped:nominal"));
    ASSERT_NE(sb.o, nullptr);
    U16          lig = {0xFEFB};
    LayoutResult none = runLayout(sb.o, &lig, nullptr, 1, false);
    ASSERT_EQ(none.rc, 0);
    EXPECT_EQ(none.bytes, "\x1A");
    LayoutResult room = runLayout(sb.o, &lig, nullptr, 2, false);
    EXPECT_EQ(room.bytes, "\xE1\xC7");

    /* Visual to visual onto a page without ligatures: split in two cells. */
    ObjectGuard split(m_create_layout("Arabic.864", "@ls shapcharset=1256 typeoftext=visual"));
    ASSERT_NE(split.o, nullptr);
    std::string  in864 = "\x9D";
    LayoutResult two = runLayout(split.o, nullptr, &in864, 2, false);
    ASSERT_EQ(two.rc, 0);
    EXPECT_EQ(two.bytes, "\xC7\xE1");
}

/* On visual 420 and 864 the blank after a Seen letter is its tail: it stays
 * with the letter at the letter's level. */
TEST(ArabicTransform, SeenTail)
{
    ObjectGuard g(m_create_layout("Arabic.1200", "@ls shapcharset=864"));
    ASSERT_NE(g.o, nullptr);
    U16          in = {'a', ' ', 0x0633, ' ', 'b'};
    LayoutResult r = runLayout(g.o, &in, nullptr, in.size(), false);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.levels, (std::vector<unsigned char>{0, 0, 1, 1, 0}));
    EXPECT_EQ(r.toSource, (std::vector<size_t>{0, 1, 3, 2, 4}));

    ObjectGuard  plain(m_create_layout("Arabic.1200", "@ls shapcharset=1256"));
    LayoutResult p = runLayout(plain.o, &in, nullptr, in.size(), false);
    EXPECT_EQ(p.levels, (std::vector<unsigned char>{0, 0, 1, 0, 0}));
}

/* A piece of a longer text joins the characters around it: those before the
 * input index (at most three, marks skipped) and, when the output is too
 * short, the two after what was taken. The context is not written and the
 * levels handed back are plain levels. Input is 1256 in the low byte: beh
 * 0xC8, alef 0xC7, waw 0xE6, fatha 0xF3. */
TEST(ArabicTransform, ContextAroundThePiece)
{
    const char *rtl = "@ls shapcharset=13488 orientation=rtl";
    const long  none = -1;
    struct Row {
        const char                *name;
        const char                *modifier;
        U16                        in;
        long                       index; /* none: no index */
        size_t                     cap;
        U16                        out;
        std::vector<unsigned char> levels;
        int                        rc;
    } rows[] = {
        /* before the index: beh joins forwards, the first letter joins it */
        {"Arabic.1256", rtl, {0xC8, 0xC8, 0xC8}, 1, 4, {0xFE92, 0xFE90}, {1, 1}, 0},
        {"Arabic.1256", rtl, {0xC8, 0xC7}, 1, 4, {0xFE8E}, {1}, 0},
        /* alef and a Latin letter do not join forwards */
        {"Arabic.1256", rtl, {0xC7, 0xC8, 0xC8}, 1, 4, {0xFE91, 0xFE90}, {1, 1}, 0},
        {"Arabic.1256", rtl, {'a', 0xC8, 0xC8}, 1, 4, {0xFE91, 0xFE90}, {1, 1}, 0},
        /* a Lam-Alef ligature joins too; its freed cell is a blank at the edge */
        {"Arabic.1256", rtl, {0xC8, 0xE1, 0xC7}, 1, 2, {0x0020, 0xFEFC}, {1, 1}, 0},
        /* marks are skipped on both sides of the edge, within three characters */
        {"Arabic.1256", rtl, {0xC8, 0xF3, 0xC8, 0xC8}, 2, 4, {0xFE92, 0xFE90}, {1, 1}, 0},
        {"Arabic.1256", rtl, {0xC8, 0xC8, 0xF3, 0xC8}, 2, 4, {0x064E, 0xFE90}, {1, 1}, 0},
        {"Arabic.1256", rtl, {0xC8, 0xF3, 0xF3, 0xC8}, 3, 4, {0xFE90}, {1}, 0},
        {"Arabic.1256", rtl, {0xC8, 0xF3, 0xF3, 0xF3, 0xC8}, 4, 4, {0xFE8F}, {1}, 0},
        {"Arabic.1256",
         "@ls shapcharset=13488 orientation=rtl typeoftext=explicit:visual",
         {0xC8, 0xC8, 0xC8},
         1,
         4,
         {0xFE92, 0xFE90},
         {1, 1},
         0},
        /* display order of a left-to-right line */
        {"Arabic.1256",
         "@ls shapcharset=13488",
         {0xC8, 0xC8, 0xC8},
         1,
         4,
         {0xFE90, 0xFE92},
         {1, 1},
         0},
        /* no context: a Unicode object, and visual input */
        {"Arabic.1200",
         "@ls orientation=rtl shaping=nominal:shaped",
         {0x0628, 0x0628, 0x0628},
         1,
         4,
         {0xFE91, 0xFE90},
         {1, 1},
         0},
        {"Arabic.1256",
         "@ls shapcharset=13488 orientation=rtl typeoftext=visual:implicit",
         {0xC8, 0xC8, 0xC8},
         1,
         4,
         {0xFE91, 0xFE90},
         {1, 1},
         0},
        /* after a short output: the last letter joins what was left */
        {"Arabic.1256", rtl, {0xC8, 0xC8, 0xC8}, none, 2, {0xFE91, 0xFE92}, {1, 1}, -1},
        {"Arabic.1256", rtl, {0xC8, 0xC8, 0xC7}, none, 2, {0xFE91, 0xFE92}, {1, 1}, -1},
        {"Arabic.1256", rtl, {0xC8, 0xC8, ' '}, none, 2, {0xFE91, 0xFE90}, {1, 1}, -1},
        {"Arabic.1256", rtl, {0xC8, 0xE6, 0xC8}, none, 2, {0xFE91, 0xFEEE}, {1, 1}, -1},
        {"Arabic.1256", rtl, {0xC8, 0xC8, 0xF3, 0xC8}, none, 2, {0xFE91, 0xFE92}, {1, 1}, -1},
        {"Arabic.1256", rtl, {0xC8, 0xC8, 0xF3, 0xF3, 0xC8}, none, 2, {0xFE91, 0xFE90}, {1, 1}, -1},
        /* both edges of a one-letter piece */
        {"Arabic.1256", rtl, {0xC8, 0xC8, 0xC8}, 1, 1, {0xFE92}, {1}, -1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.modifier) + " index " + std::to_string(r.index) + " cap " +
                     std::to_string(r.cap) + " first " + std::to_string(r.in[0]));
        ObjectGuard g(m_create_layout(r.name, r.modifier));
        ASSERT_NE(g.o, nullptr);
        size_t       index = r.index == none ? 0 : (size_t)r.index;
        LayoutResult res =
            runLayout(g.o, &r.in, nullptr, r.cap, true, r.index == none ? nullptr : &index);
        EXPECT_EQ(res.rc, r.rc);
        EXPECT_EQ(res.wide, r.out);
        res.levels.resize(r.levels.size());
        EXPECT_EQ(res.levels, r.levels);
        if (r.index != none) {
            EXPECT_EQ(index, r.rc == 0 ? r.in.size() : (size_t)r.index + r.cap);
        }
    }

    /* The single-byte entry point takes the same context. */
    ObjectGuard  g(m_create_layout("Arabic.1256", rtl));
    std::string  bytes = "\xC8\xC8\xC8";
    size_t       index = 1;
    LayoutResult res = runLayout(g.o, nullptr, &bytes, 4, true, &index);
    ASSERT_EQ(res.rc, 0);
    EXPECT_EQ(res.wide, (U16{0xFE92, 0xFE90}));
    EXPECT_EQ(index, 3u);
}

/* Transformed piece by piece through a small output buffer, a text gives the
 * forms it gets in one piece. */
TEST(ArabicTransform, PiecesJoinLikeTheWholeText)
{
    /* beh teh alef beh waw beh beh */
    const U16   text = {0xC8, 0xCA, 0xC7, 0xC8, 0xE6, 0xC8, 0xC8};
    const U16   whole = {0xFE91, 0xFE98, 0xFE8E, 0xFE91, 0xFEEE, 0xFE91, 0xFE90};
    ObjectGuard g(m_create_layout("Arabic.1256", "@ls shapcharset=13488 orientation=rtl"));
    ASSERT_NE(g.o, nullptr);
    EXPECT_EQ(runLayout(g.o, &text, nullptr, text.size(), true).wide, whole);
    for (size_t cap = 1; cap <= 3; cap++) {
        SCOPED_TRACE(cap);
        U16    joined;
        size_t index = 0;
        while (index < text.size()) {
            size_t       before = index;
            LayoutResult res = runLayout(g.o, &text, nullptr, cap, true, &index);
            ASSERT_TRUE(res.rc == 0 || res.err == E2BIG);
            ASSERT_GT(index, before);
            joined.insert(joined.end(), res.wide.begin(), res.wide.end());
        }
        EXPECT_EQ(joined, whole);
    }
}

TEST(ArabicTransform, SingleByteShapingLeavesVisual1046Unchanged)
{
    ObjectGuard g(m_create_layout("Arabic.1046", "@ls typeoftext=visual shaping=nominal:shaped"));
    ASSERT_NE(g.o, nullptr);
    std::string  in = "\xA7\xA8\xC8 abc";
    LayoutResult r = runLayout(g.o, nullptr, &in, in.size(), false);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.bytes, in);
}

} // namespace
