/* Application parameter texts: the engine's edits as exact texts, the
 * typed accessors' defaults and keyword tables, and a set-then-get round
 * trip of every key. */
#include "cs/base/qelparms.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

/* A text in a buffer of the given capacity. */
struct Text {
    // Never resized after construction, so the pointer from p() stays valid for the life of the
    // object.
    std::vector<char> buf;
    // The capacity must be greater than the length of s, because the terminator is copied too and
    // nothing checks the room. Tests that want a refusal pass a tight capacity.
    explicit Text(const std::string &s, size_t cap = 4096) : buf(cap, '\0')
    {
        memcpy(buf.data(), s.c_str(), s.size() + 1);
    }
    char       *p() { return buf.data(); }
    size_t      cap() const { return buf.size(); }
    // Reads up to the first zero byte, so leftovers behind the terminator after a shortening edit
    // do not count.
    std::string str() const { return buf.data(); }
};

std::string take(char *copy)
{
    std::string s = copy != nullptr ? copy : "<none>";
    free(copy);
    return s;
}

std::string value(const char *text, const char *section, const char *key)
{
    char out[256];
    return ParmsGetEntryValue(text, section, key, out, sizeof out) != nullptr ? out : "<none>";
}

// Both sections hold the same key with different values, so an edit or a search that strays into
// the other section shows. The text is 16 characters long, which the capacity cases below count
// on.
const std::string kAB = "[A]\nK=1\n[B]\nK=2\n";

/* ---- the engine ---------------------------------------------------------------------------- */

struct EditCase {
    const char                            *name;
    std::string                            text;
    // Gets the buffer and its real capacity. The cases that expect PARMS_NO_ROOM ignore the latter
    // and pass a smaller number.
    std::function<ParmsRC(char *, size_t)> edit;
    ParmsRC                                rc;
    std::string                            expect;
};

TEST(ParmsEngine, EditsGiveExactTexts)
{
    // Capacities include the terminator. Adding "X=5" with its line feed to the 16 characters
    // gives 20 and needs 21 bytes, so a capacity of 20 is refused. For the new section the
    // capacity is 22: the header alone would fit with 21 bytes, but header and entry need 25. The
    // expected unchanged text shows that no lone header is left behind.
    const EditCase cases[] = {
        {"entry goes under its header", kAB,
         [](char *t, size_t c) { return ParmsAddOrReplaceEntry(t, c, "A", "X", "5"); }, PARMS_OK,
         "[A]\nX=5\nK=1\n[B]\nK=2\n"},
        {"missing section is appended", kAB,
         [](char *t, size_t c) { return ParmsAddOrReplaceEntry(t, c, "C", "Z", "9"); }, PARMS_OK,
         kAB + "[C]\nZ=9\n"},
        {"last line gets its line feed first", "[A]\nK=1",
         [](char *t, size_t c) { return ParmsAddOrReplaceEntry(t, c, "C", "Z", "9"); }, PARMS_OK,
         "[A]\nK=1\n[C]\nZ=9\n"},
        {"value replaced in place", kAB,
         [](char *t, size_t c) { return ParmsAddOrReplaceEntry(t, c, "B", "K", "longer"); },
         PARMS_OK, "[A]\nK=1\n[B]\nK=longer\n"},
        {"value on a last line without line feed", "[A]\nK=1",
         [](char *t, size_t c) { return ParmsAddOrReplaceEntry(t, c, "A", "K", "22"); }, PARMS_OK,
         "[A]\nK=22"},
        {"deleting A leaves B alone", kAB,
         [](char *t, size_t) {
             // The return code here is the case's own constant, so for the two deletions only the
             // text comparison tests anything.
             ParmsDeleteSection(t, "A");
             return PARMS_OK;
         },
         PARMS_OK, "[B]\nK=2\n"},
        {"deleting a missing section changes nothing", kAB,
         [](char *t, size_t) {
             ParmsDeleteSection(t, "Q");
             return PARMS_OK;
         },
         PARMS_OK, kAB},
        {"growth beyond the capacity is refused", kAB,
         [](char *t, size_t) { return ParmsAddOrReplaceEntry(t, kAB.size() + 4, "A", "X", "5"); },
         PARMS_NO_ROOM, kAB},
        {"a new section that does not fit is refused whole", kAB,
         [](char *t, size_t) { return ParmsAddOrReplaceEntry(t, kAB.size() + 6, "C", "Z", "9"); },
         PARMS_NO_ROOM, kAB},
        {"a value with a line feed is refused", kAB,
         [](char *t, size_t c) { return ParmsAddOrReplaceEntry(t, c, "A", "K", "1\n[X]"); },
         PARMS_BAD_VALUE, kAB},
        {"a value with a carriage return is refused", kAB,
         [](char *t, size_t c) { return ParmsAddOrReplaceEntry(t, c, "A", "K", "1\r"); },
         PARMS_BAD_VALUE, kAB},
        {"a line beginning with a delimiter is refused", kAB,
         [](char *t, size_t c) { return ParmsAddOrReplaceEntry(t, c, "A", "[X", "1"); },
         PARMS_BAD_VALUE, kAB},
        {"a line beginning with the 420 delimiter is refused", kAB,
         [](char *t, size_t c) { return ParmsAddLine(t, c, t, ">X<"); }, PARMS_BAD_VALUE, kAB},
        {"fields go in from the highest number down", "",
         [](char *t, size_t c) {
             // In the expected text the higher number stands above the lower one, since each line
             // is numbered by its place in the array and not by its place in the text.
             ParmsField f[2] = {{1, 2, "A", "a"}, {3, 4, "B", "b"}};
             return ParmsSetFields(t, c, 2, f);
         },
         PARMS_OK, "[@_FIXED_@]\nFLD02=3,4,B,b\nFLD01=1,2,A,a\n"},
        {"named query replaces the text", kAB,
         [](char *t, size_t c) {
             char                 v1[] = "x", v2[] = "y";
             // The two lengths are given as 0 and the values are still stored whole, so a caller
             // who stores a query need not fill them. The line is written as index, operator and
             // both values, each followed by a tab.
             ParmsNamedQueryField f[1] = {{v1, v2, 0, 0, 4}};
             return ParmsSetNamedQuery(t, c, "Q", 1, f);
         },
         PARMS_OK, "[Q]\n0=4\tx\ty\t\n"},
        {"a view with a comma is stored with 0x01", "",
         [](char *t, size_t c) { return ParmsAddView(t, c, "a,b"); }, PARMS_OK,
         "[@_FIXED_@]\nVIEWS=a\x01"
         "b\n[a\x01"
         "b]\n"},
    };
    for (const EditCase &c : cases) {
        Text t(c.text);
        EXPECT_EQ(c.edit(t.p(), t.cap()), c.rc) << c.name;
        // Compared after a refusal as well: an edit that fails must leave the text exactly as it
        // was.
        EXPECT_EQ(t.str(), c.expect) << c.name;
    }
}

// A name has to match completely and a header has to begin its line. The first four rows after the
// plain lookups each break one of these rules, in the section name or in the key.
TEST(ParmsEngine, FindersMatchWholeNamesAndKeysAtLineStarts)
{
    struct Case {
        std::string text, section, key, expect;
    } cases[] = {
        {kAB, "A", "K", "1"},
        {kAB, "B", "K", "2"},
        {"[@_FIXED_@X]\nK=1\n", "@_FIXED_@", "K", "<none>"},
        {"[@_FIXED_@]\nK=1\n", "@_FIXED_", "K", "<none>"},
        {"x[A]\nK=1\n", "A", "K", "<none>"},  /* header inside a line */
        {"[A]\nKEY=1\n", "A", "K", "<none>"}, /* K is a prefix of KEY */
        {"[A]\nK=1\n", "A", "KEY", "<none>"},
        {"[A]\nnote\nK=1\nJ=2\n", "A", "K", "<none>"}, /* hidden behind a line without '=' */
        {"[A]\nnote\nK=1\nJ=2\n", "A", "J", "2"},
        {"[A]\nK=1", "A", "K", "1"},             /* last line without line feed */
        {">A<\nK=7\n", "A", "K", "7"},           /* the 420 form */
        {"[A]\n[B]\nK=2\n", "A", "K", "<none>"}, /* empty section ends at the next header */
    };
    // All lookups are made on a constant text, so the finder has to work without changing it. A
    // stray line without '=' costs only the entry right behind it: K is lost, J is still found.
    for (const Case &c : cases)
        EXPECT_EQ(value(c.text.c_str(), c.section.c_str(), c.key.c_str()), c.expect)
            << c.text << " " << c.section << "/" << c.key;
}

// The change is made in place without a capacity, which works because both delimiter forms have
// the same length.
TEST(ParmsEngine, FixBufferTurnsHeadersForCodePage420Only)
{
    Text t(kAB);
    ParmsFixBuffer(t.p(), 500);
    EXPECT_EQ(t.str(), kAB);
    ParmsFixBuffer(t.p(), 420);
    EXPECT_EQ(t.str(), ">A<\nK=1\n>B<\nK=2\n");
    // The finder accepts the turned headers, so a text can be read without knowing which form it
    // has.
    EXPECT_EQ(value(t.p(), "B", "K"), "2");
}

// A comma inside a view name is kept in the text as the byte 0x01, and the conversion is its own
// reverse.
TEST(ParmsEngine, ViewNamesConvertBothWays)
{
    char out[8];
    // The literals are split after the escape because 'b' is a hex digit too: written together,
    // \x01b would be the single character 0x1B.
    EXPECT_STREQ(ParmsConvertViewName("a,b", EXT_TO_INT, out, sizeof out), "a\x01"
                                                                           "b");
    EXPECT_STREQ(ParmsConvertViewName("a\x01"
                                      "b",
                                      INT_TO_EXT, out, sizeof out),
                 "a,b");
    // The 8 bytes of out take 7 characters and the terminator; the rest of the name is dropped
    // without an error.
    EXPECT_STREQ(ParmsConvertViewName("abcdefghij", INT_TO_EXT, out, sizeof out), "abcdefg");
}

TEST(ParmsEngine, InitBufGivesBothDelimiterSets)
{
    // Five single characters without a terminator, so the strings below are built with an explicit
    // length.
    char b[5];
    ParmsInitBuf(0, b);
    EXPECT_EQ(std::string(b, 5), "[]@><");
    ParmsInitBuf(1, b);
    EXPECT_EQ(std::string(b, 5), "\x4A\x5A\x7C\x6E\x4C");
}

/* ---- accessors ----------------------------------------------------------------------------- */

TEST(ParmsAccessors, DefaultsOfATextWithoutFixedSection)
{
    // There is a section, but not the one that the getters look in, so each result below is a
    // default and not a stored value.
    const char *t = "[other]\nX=1\n";
    EXPECT_EQ(ParmsGetCodepage(t), 850);
    EXPECT_EQ(ParmsGetRecFm(t), RECFM_STREAM);
    EXPECT_EQ(ParmsGetLrecl(t), 1);
    EXPECT_EQ(take(ParmsGetRecordDelimiter(t)), "0A");
    EXPECT_EQ(take(ParmsGetExtension(t)), "");
    // A missing entry is not reported the same way by all text getters: the extension gives an
    // empty string, the print options give null. Callers have to handle both.
    EXPECT_EQ(take(ParmsGetPrintOptions(t)), "<none>");
    EXPECT_EQ(ParmsGetMorvSynch(t), 1);
    EXPECT_EQ(ParmsGetPages(t), PAGES_ALL);
    EXPECT_EQ(ParmsGetViewHeadingColor(t, "v"), COLOR_DEFAULT);
    EXPECT_EQ(ParmsGetViewZoom(t, "v"), 100);
    EXPECT_EQ(ParmsGetFields(t), nullptr);
    // The caller frees the array. It carries no count, only -1 behind the last entry, so an order
    // that is not set is an array that begins with -1.
    std::unique_ptr<long, decltype(&free)> order(ParmsGetViewFieldDisplayOrder(t, "v"), free);
    EXPECT_EQ(order.get()[0], -1);
}

// A stored value matches when it begins with a keyword, so ANSIX is read as ANSI. A value that
// matches nothing is no error: it gives a fixed value, here 1 for PAGES=xyz and 2 for RECFM=?.
TEST(ParmsAccessors, KeywordsMatchByPrefixAndUnmatchedGivesTheLastValue)
{
    struct Case {
        const char                      *line;
        std::function<int(const char *)> get;
        int                              expect;
    } cases[] = {
        {"CC=ANSIX", [](const char *t) { return static_cast<int>(ParmsGetCCType(t)); }, 1},
        {"ORIENT=90", [](const char *t) { return static_cast<int>(ParmsGetOrient(t)); }, 1},
        {"ORIENT=0", [](const char *t) { return static_cast<int>(ParmsGetOrient(t)); }, 0},
        {"PAGES=xyz", [](const char *t) { return static_cast<int>(ParmsGetPages(t)); }, 1},
        {"PAGES=SEL", [](const char *t) { return static_cast<int>(ParmsGetPages(t)); }, 2},
        {"RECFM=V", [](const char *t) { return static_cast<int>(ParmsGetRecFm(t)); }, 1},
        {"RECFM=?", [](const char *t) { return static_cast<int>(ParmsGetRecFm(t)); }, 2},
        {"PR=SOSI3", [](const char *t) { return static_cast<int>(ParmsGetPrMode(t)); }, 3},
        {"TRC=257", [](const char *t) { return static_cast<int>(ParmsGetTrcPresent(t)); }, 1},
        {"CDPG=  37", [](const char *t) { return ParmsGetCodepage(t); }, 37},
    };
    for (const Case &c : cases) {
        // Each line gets a text of its own, so no other entry can influence the result.
        std::string t = std::string("[@_FIXED_@]\n") + c.line + "\n";
        EXPECT_EQ(c.get(t.c_str()), c.expect) << c.line;
    }
}

TEST(ParmsAccessors, NumbersFieldsAndLimits)
{
    // A comma is accepted as the decimal sign.
    EXPECT_FLOAT_EQ(ParmsGetPaperWidth("[@_FIXED_@]\nPWIDTH=8,5\n"), 8.5f);
    // The number of copies is held between 1 and 99, whatever the text says.
    EXPECT_EQ(ParmsGetPrtOptionsCopies("[@_PRINT_OPTIONS_@]\nCopies=0\n"), 1);
    EXPECT_EQ(ParmsGetPrtOptionsCopies("[@_PRINT_OPTIONS_@]\nCopies=150\n"), 99);
    // The stored value has 24 digits, and the getter returns the first 20.
    EXPECT_EQ(take(ParmsGetExtension("[@_FIXED_@]\nEXTENSION=123456789012345678901234\n")),
              "12345678901234567890");

    // FLD02 has only a start column and FLD03 does not exist. The count is 2, because fields are
    // looked up by consecutive numbers and FLD04 lies behind the gap.
    const char *t = "[@_FIXED_@]\nFLD01=10,14,ACCT,Account\nFLD02=10\nFLD04=1,1,X,x\n";
    EXPECT_EQ(ParmsGetNumFields(t), 2);
    std::unique_ptr<ParmsField, decltype(&free)> f(ParmsGetFields(t), free);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f.get()[0].start_col, 10);
    EXPECT_EQ(f.get()[0].end_col, 14);
    EXPECT_STREQ(f.get()[0].db_name, "ACCT");
    EXPECT_STREQ(f.get()[0].desc, "Account");
    EXPECT_EQ(f.get()[1].start_col, 10);
    // With no end column in the text, the field ends where it starts.
    EXPECT_EQ(f.get()[1].end_col, 10);
    EXPECT_STREQ(f.get()[1].db_name, "");
    // The entry behind the last field has start column 0, which marks the end of the array.
    EXPECT_EQ(f.get()[2].start_col, 0); /* FLD03 is missing: the walk stops */

    // 35 fields numbered without a gap, so only the limit of 30 can end the count. The numbers
    // need two digits, FLD01 and not FLD1.
    std::string many = "[@_FIXED_@]\n";
    for (int i = 1; i <= 35; ++i)
        many += "FLD" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "=1\n";
    EXPECT_EQ(ParmsGetNumFields(many.c_str()), 30);
}

TEST(ParmsAccessors, ViewsAddDeleteAndDefault)
{
    // The text starts empty, so adding the first view also has to make the fixed section.
    Text t("");
    ASSERT_EQ(ParmsAddView(t.p(), t.cap(), "one"), PARMS_OK);
    ASSERT_EQ(ParmsAddView(t.p(), t.cap(), "a,b"), PARMS_OK);
    ASSERT_EQ(ParmsSetDefaultView(t.p(), t.cap(), "a,b"), PARMS_OK);
    ASSERT_EQ(ParmsSetViewZoom(t.p(), t.cap(), "a,b", 150), PARMS_OK);
    EXPECT_EQ(ParmsGetNumViews(t.p()), 2);
    // The pointers and the names are released by one free. Slots without a view hold an empty
    // string and not null, up to the twentieth.
    char **names = ParmsGetViewNames(t.p());
    ASSERT_NE(names, nullptr);
    EXPECT_STREQ(names[0], "one");
    EXPECT_STREQ(names[1], "a,b");
    EXPECT_STREQ(names[19], "");
    free(names);
    EXPECT_EQ(take(ParmsGetDefaultViewName(t.p())), "a,b");
    EXPECT_EQ(ParmsGetViewZoom(t.p(), "a,b"), 150);

    // The two places compare names differently, so this call takes the view out of the list but
    // leaves it as the default view.
    ASSERT_EQ(ParmsDeleteView(t.p(), t.cap(), "A,B"), PARMS_OK); /* case ignored in VIEWS */
    EXPECT_EQ(ParmsGetNumViews(t.p()), 1);
    EXPECT_EQ(take(ParmsGetDefaultViewName(t.p())), "a,b"); /* DEFVIEW is compared exactly */
    // The name is no longer in the list, and the call must still succeed and clear what the first
    // one left: the default view goes, and the zoom falls back to 100.
    ASSERT_EQ(ParmsDeleteView(t.p(), t.cap(), "a,b"), PARMS_OK);
    EXPECT_EQ(take(ParmsGetDefaultViewName(t.p())), "<none>");
    EXPECT_EQ(ParmsGetViewZoom(t.p(), "a,b"), 100);
    ASSERT_EQ(ParmsDeleteView(t.p(), t.cap(), "one"), PARMS_OK);
    // Once the last view is gone no empty VIEWS line stays behind, only the section header.
    EXPECT_EQ(t.str(), "[@_FIXED_@]\n");
}

TEST(ParmsAccessors, NamedQueryReadsBackIntoTheText)
{
    Text                 t("");
    char                 a[] = "10", b[] = "20", c[] = "abc";
    // The second entry has no second value, which is stored and read back as length 0.
    ParmsNamedQueryField in[2] = {{a, b, 0, 0, 8}, {c, nullptr, 0, 0, 1}};
    ASSERT_EQ(ParmsSetNamedQuery(t.p(), t.cap(), "Q", 2, in), PARMS_OK);
    // One slot for a query with two entries: the result is the number of entries filled, not the
    // number stored in the text.
    ParmsNamedQueryField out[1];
    EXPECT_EQ(ParmsGetNamedQuery(t.p(), "Q", out, 1), 1); /* the array's capacity holds */
    ParmsNamedQueryField all[4];
    ASSERT_EQ(ParmsGetNamedQuery(t.p(), "Q", all, 4), 2);
    EXPECT_EQ(all[0].opr, 8);
    // The values are not terminated, since the text goes on behind them with a tab, so they have
    // to be taken by their length.
    EXPECT_EQ(std::string(all[0].pValue1, all[0].value1_len), "10");
    EXPECT_EQ(std::string(all[0].pValue2, all[0].value2_len), "20");
    EXPECT_EQ(std::string(all[1].pValue1, all[1].value1_len), "abc");
    EXPECT_EQ(all[1].value2_len, 0);
    // The values point into the text itself. Nothing is to be freed, and an edit of the text makes
    // the pointers stale.
    EXPECT_GE(all[0].pValue1, t.p());
    EXPECT_LT(all[0].pValue1, t.p() + t.cap());
}

TEST(ParmsAccessors, RefusedMultiStepEditLeavesTheText)
{
    std::string before = "[@_FIXED_@]\nFLD01=1,1,A,a\n";
    // The text has 26 characters, so the capacity is 36. Each new field line takes 20. With the
    // old field line of 14 removed, the first new line would fit (32 characters) and the second
    // would not. The lack of room thus shows only midway, and the old text must still come back
    // unchanged.
    Text        t(before, before.size() + 10);
    ParmsField  f[3] = {{1, 2, "AAAA", "aaaa"}, {3, 4, "BBBB", "bbbb"}, {5, 6, "CCCC", "cccc"}};
    EXPECT_EQ(ParmsSetFields(t.p(), t.cap(), 3, f), PARMS_NO_ROOM);
    EXPECT_EQ(t.str(), before);
}

/* Every setter, then its getter, on one text. */
TEST(ParmsAccessors, SetThenGetRoundTripsEveryKey)
{
    // One text serves the whole test. Most keys are set in a block before the first of them is
    // read, so a setter that damages a neighbouring entry is noticed.
    Text   t("", 32700);
    char  *b = t.p();
    size_t cap = t.cap();
    // Uses EXPECT and not ASSERT, so one refused setter does not hide the results of the others.
    auto   ok = [](ParmsRC rc) { EXPECT_EQ(rc, PARMS_OK); };

    ok(ParmsSetCCType(b, cap, CCTYPE_MACHINE));
    ok(ParmsSetTrcPresent(b, cap, 1));
    ok(ParmsSetPrMode(b, cap, PRMODE_SOSI2));
    ok(ParmsSetRecFm(b, cap, RECFM_VARIABLE));
    ok(ParmsSetCodepage(b, cap, 37));
    ok(ParmsSetLinecount(b, cap, 66));
    ok(ParmsSetLrecl(b, cap, 133));
    ok(ParmsSetRecordDelimiter(b, cap, "0D0A"));
    ok(ParmsSetPaperWidth(b, cap, 8.5f));
    ok(ParmsSetPaperLength(b, cap, 11.0f));
    ok(ParmsSetOrient(b, cap, ORIENT_270));
    ok(ParmsSetExtension(b, cap, "pdf"));
    ok(ParmsSetPages(b, cap, PAGES_SELECTED));
    ok(ParmsSetPrintOptions(b, cap, "-o x"));
    ok(ParmsSetNumPageHeaderRows(b, cap, 2));
    ok(ParmsSetNumFieldHeaderRows(b, cap, 3));
    ok(ParmsSetHeaderValidationRow(b, cap, 4));
    ok(ParmsSetHeaderValidationCol(b, cap, 5));
    ok(ParmsSetHeaderValidationValue(b, cap, "TOTAL"));
    ok(ParmsSetServerWexoPrintOptions(b, cap, "w"));
    ok(ParmsSetAfpToLineCommand(b, cap, "afp2line -x"));
    ok(ParmsSetPreviewExitParms(b, cap, "p=1"));
    ok(ParmsSetUsePreviewExit(b, cap, 1));
    // Set to 0 because the default is 1; reading back 1 would not show that anything was stored.
    ok(ParmsSetMorvSynch(b, cap, 0));
    EXPECT_EQ(ParmsGetCCType(b), CCTYPE_MACHINE);
    EXPECT_EQ(ParmsGetTrcPresent(b), 1);
    EXPECT_EQ(ParmsGetPrMode(b), PRMODE_SOSI2);
    EXPECT_EQ(ParmsGetRecFm(b), RECFM_VARIABLE);
    EXPECT_EQ(ParmsGetCodepage(b), 37);
    EXPECT_EQ(ParmsGetLinecount(b), 66);
    EXPECT_EQ(ParmsGetLrecl(b), 133);
    EXPECT_EQ(take(ParmsGetRecordDelimiter(b)), "0D0A");
    EXPECT_FLOAT_EQ(ParmsGetPaperWidth(b), 8.5f);
    EXPECT_FLOAT_EQ(ParmsGetPaperLength(b), 11.0f);
    EXPECT_EQ(ParmsGetOrient(b), ORIENT_270);
    EXPECT_EQ(take(ParmsGetExtension(b)), "pdf");
    EXPECT_EQ(ParmsGetPages(b), PAGES_SELECTED);
    EXPECT_EQ(take(ParmsGetPrintOptions(b)), "-o x");
    EXPECT_EQ(ParmsGetNumPageHeaderRows(b), 2);
    EXPECT_EQ(ParmsGetNumFieldHeaderRows(b), 3);
    EXPECT_EQ(ParmsGetHeaderValidationRow(b), 4);
    EXPECT_EQ(ParmsGetHeaderValidationCol(b), 5);
    EXPECT_EQ(take(ParmsGetHeaderValidationValue(b)), "TOTAL");
    EXPECT_EQ(take(ParmsGetServerWexoPrintOptions(b)), "w");
    EXPECT_EQ(take(ParmsGetAfpToLineCommand(b)), "afp2line -x");
    EXPECT_EQ(take(ParmsGetPreviewExitParms(b)), "p=1");
    EXPECT_EQ(ParmsGetUsePreviewExit(b), 1);
    EXPECT_EQ(ParmsGetMorvSynch(b), 0);
    // Paper sizes are written with two decimals, whatever number was given.
    EXPECT_EQ(value(b, "@_FIXED_@", "PWIDTH"), "8.50");

    // The view was never added with ParmsAddView, so the first setter also has to make its
    // section.
    const char *v = "v";
    ok(ParmsSetViewBackgroundColor(b, cap, v, COLOR_CYAN));
    ok(ParmsSetViewHeadingColor(b, cap, v, COLOR_GREEN_BAR));
    ok(ParmsSetViewSelectedAreaColor(b, cap, v, COLOR_RED));
    ok(ParmsSetViewImageColor(b, cap, v, COLOR_GREY));
    ok(ParmsSetViewImageIntensity(b, cap, v, IMAGE_INTENSITY_NONE));
    ok(ParmsSetViewTextFidelity(b, cap, v, TEXT_FIDELITY_240));
    ok(ParmsSetViewGrayscale(b, cap, v, GRAYSCALE_SCALE));
    ok(ParmsSetViewOverstrike(b, cap, v, OVERSTRIKE_FULL));
    // The numbers from here on all differ, so two setters that wrote to the same key would be
    // found out by the getters.
    ok(ParmsSetViewContrast(b, cap, v, 10));
    ok(ParmsSetViewBrightness(b, cap, v, 20));
    ok(ParmsSetViewZoom(b, cap, v, 30));
    ok(ParmsSetViewCopyGroup(b, cap, v, 40));
    ok(ParmsSetViewLockHeaderRows(b, cap, v, 50));
    ok(ParmsSetViewNumLockedFields(b, cap, v, 60));
    long order[3] = {3, 1, 2};
    ok(ParmsSetViewFieldDisplayOrder(b, cap, v, 3, order));
    EXPECT_EQ(ParmsGetViewBackgroundColor(b, v), COLOR_CYAN);
    EXPECT_EQ(ParmsGetViewHeadingColor(b, v), COLOR_GREEN_BAR);
    EXPECT_EQ(ParmsGetViewSelectedAreaColor(b, v), COLOR_RED);
    EXPECT_EQ(ParmsGetViewImageColor(b, v), COLOR_GREY);
    EXPECT_EQ(ParmsGetViewImageIntensity(b, v), IMAGE_INTENSITY_NONE);
    EXPECT_EQ(ParmsGetViewTextFidelity(b, v), TEXT_FIDELITY_240);
    EXPECT_EQ(ParmsGetViewGrayscale(b, v), GRAYSCALE_SCALE);
    EXPECT_EQ(ParmsGetViewOverstrike(b, v), OVERSTRIKE_FULL);
    EXPECT_EQ(ParmsGetViewContrast(b, v), 10);
    EXPECT_EQ(ParmsGetViewBrightness(b, v), 20);
    EXPECT_EQ(ParmsGetViewZoom(b, v), 30);
    EXPECT_EQ(ParmsGetViewCopyGroup(b, v), 40);
    EXPECT_EQ(ParmsGetViewLockHeaderRows(b, v), 50);
    EXPECT_EQ(ParmsGetViewNumLockedFields(b, v), 60);
    std::unique_ptr<long, decltype(&free)> got(ParmsGetViewFieldDisplayOrder(b, v), free);
    // Four elements are read for an order of three: the getter adds the closing -1, which the
    // setter was not given.
    EXPECT_EQ((std::vector<long>(got.get(), got.get() + 4)), (std::vector<long>{3, 1, 2, -1}));
    // A count of -1 comes with no array and is stored as a special value, which is checked as raw
    // text and not through the getter.
    ok(ParmsSetViewFieldDisplayOrder(b, cap, v, -1, nullptr));
    EXPECT_EQ(value(b, "v", "FLDDISPORD"), "-66");

    using PrtSet = ParmsRC (*)(char *, size_t, const char *);
    using PrtGet = char *(*)(const char *);
    // Pairs each setter with its getter. They all have the same signature, so one loop covers
    // them.
    struct Prt {
        PrtSet set;
        PrtGet get;
    } prt[] = {
        {ParmsSetPrtOptionsRecipientAttn, ParmsGetPrtOptionsRecipientAttn},
        {ParmsSetPrtOptionsRecipientCompany, ParmsGetPrtOptionsRecipientCompany},
        {ParmsSetPrtOptionsRecipientFax, ParmsGetPrtOptionsRecipientFax},
        {ParmsSetPrtOptionsSenderFrom, ParmsGetPrtOptionsSenderFrom},
        {ParmsSetPrtOptionsSenderCompany, ParmsGetPrtOptionsSenderCompany},
        {ParmsSetPrtOptionsSenderTelephone, ParmsGetPrtOptionsSenderTelephone},
        {ParmsSetPrtOptionsSenderFax, ParmsGetPrtOptionsSenderFax},
        {ParmsSetPrtOptionsSenderCoverpage, ParmsGetPrtOptionsSenderCoverpage},
        {ParmsSetPrtOptionsSenderSubject, ParmsGetPrtOptionsSenderSubject},
    };
    for (size_t i = 0; i < sizeof prt / sizeof prt[0]; ++i) {
        // A different text for each pair, so a getter that returned the value of an earlier pair
        // would fail.
        std::string val = "value " + std::to_string(i);
        ok(prt[i].set(b, cap, val.c_str()));
        EXPECT_EQ(take(prt[i].get(b)), val);
    }
    ok(ParmsSetPrtOptionsCopies(b, cap, 7));
    ok(ParmsSetPrtOptionsFrom(b, cap, 2, "3"));
    ok(ParmsSetPrtOptionsTo(b, cap, 2, "9"));
    // The last argument is the number of the range. The From and To entries set above under number
    // 2 do not count as range 2, as the second read below shows.
    ok(ParmsSetPrtOptionsPageRange(b, cap, 5, 8, 1));
    EXPECT_EQ(ParmsGetPrtOptionsCopies(b), 7);
    EXPECT_EQ(take(ParmsGetPrtOptionsFrom(b, 2)), "3");
    EXPECT_EQ(take(ParmsGetPrtOptionsTo(b, 2)), "9");
    // Started at -1, so the zeros expected for the missing range 2 must have been written by the
    // call.
    long bgn = -1, end = -1;
    ParmsGetPrtOptionsPageRange(b, &bgn, &end, 1);
    EXPECT_EQ(bgn, 5);
    EXPECT_EQ(end, 8);
    ParmsGetPrtOptionsPageRange(b, &bgn, &end, 2);
    EXPECT_EQ(bgn, 0);
    EXPECT_EQ(end, 0);

    ok(ParmsSetLocalPrintImageOverlay(b, cap, "ovl", "/x/ovl.tif", 1));
    char *name = nullptr, *file = nullptr;
    EXPECT_EQ(take(ParmsGetLocalPrintImageOverlay(b, &name, &file, 1)), "/x/ovl.tif");
    EXPECT_EQ(take(name), "ovl");
    // An overlay number that is not stored gives null as the result.
    EXPECT_EQ(ParmsGetLocalPrintImageOverlay(b, &name, &file, 2), nullptr);
    // Null names with number 0 remove the overlays altogether: the section is gone, not just
    // emptied.
    ok(ParmsSetLocalPrintImageOverlay(b, cap, nullptr, nullptr, 0));
    EXPECT_EQ(ParmsFindSection(b, "_LOCAL_PRINT_OVERLAY_"), nullptr);

    ok(ParmsSetLoadPageIdentifier(b, cap, 12));
    ok(ParmsSetPostProcess(b, cap, "cmd a b"));
    EXPECT_EQ(ParmsGetLoadPageIdentifier(b), 12);
    EXPECT_EQ(take(ParmsGetPostProcess(b)), "cmd a b");

    // The last member, the divisor, is 0 here and is expected to come back as 1, so a reader can
    // divide by it without a check.
    ParmsPreProcessField rule = {"acct", "0", " ", "-", "%m/%d/%y", "none", 0};
    ok(ParmsSetPreProcessField(b, cap, "acct", &rule));
    // The rule comes back as one block that the caller frees; its strings are read from that
    // block.
    std::unique_ptr<ParmsPreProcessField, decltype(&free)> r(ParmsGetPreProcessField(b, "acct"),
                                                             free);
    EXPECT_STREQ(r->fld_name, "acct");
    EXPECT_STREQ(r->leading, "0");
    // A single blank is a real value here, so neither storing nor reading may trim it.
    EXPECT_STREQ(r->trailing, " ");
    EXPECT_STREQ(r->strip, "-");
    EXPECT_STREQ(r->date_format, "%m/%d/%y");
    EXPECT_STREQ(r->def, "none");
    EXPECT_EQ(r->divide_by, 1);
}

} // namespace
