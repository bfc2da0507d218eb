/*
 * Line text: own text, scrolling and selections, composition from the
 * logical view's fields with locked fields and tabs, word selection, the
 * page that fails the header validation, and the fixed-view rewrite.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include "clvtest.h"
#include "cs/base/qelparms.h"

using namespace clvtest;

namespace
{

/* The fields fixture with a view over the given fields (columns), display
 * order and locked count; page 1 passes the validation "HDR" at row 1,
 * column 1; one page-header row. */
struct FieldsViewer : Viewer {
    // Owns the field array that csv.pLDFields points into, so it must not grow once the
    // constructor is done.
    std::vector<CsvLDField> fields;
    // Columns are inclusive and count from 1, and so do the entries of the display order.
    FieldsViewer(std::vector<std::pair<int, int>> cols, std::vector<int> order, long locked)
        : Viewer(ReadFixture("fields"), 'V', 'N')
    {
        for (auto &c : cols) {
            CsvLDField f{};
            f.StartCol = c.first;
            f.EndCol = c.second;
            fields.push_back(f);
        }
        csv.NumLDFields = static_cast<CsvNum>(fields.size());
        // Taken only after the last push_back, since a growing vector moves its storage and would
        // leave an earlier pointer dangling.
        csv.pLDFields = fields.empty() ? nullptr : fields.data();
        csv.NumPageHeaderRows = 1;
        csv.HeaderValidationRow = 1;
        csv.HeaderValidationCol = 1;
        strcpy(csv.HeaderValidationValue, "HDR");
        csv.LogView.NumLDFieldDisplayOrders = static_cast<int>(order.size());
        for (size_t i = 0; i < order.size(); ++i)
            csv.LogView.LDFieldDisplayOrders[i] = order[i];
        // That many entries at the front of the display order stay in place when the line is
        // scrolled.
        csv.LogView.NumLockedFields = locked;
    }
};

const std::string kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

struct LineCase {
    const char                      *name;
    std::vector<std::pair<int, int>> cols;
    std::vector<int>                 order;
    long                             locked;
    // Both count from 0.
    long                             page, line;
    // Offsets from 0. The selection counts from the start of what is visible after scrolling, and
    // a selNum of 0 means no selection.
    int                              scroll, selStart, selNum;
    // tabs puts a tab between fields in the selected text; words widens the selection to whole
    // words.
    bool                             tabs, words;
    std::string                      want;
};

TEST(ClvLineText, Table)
{
    // In order 2, 1 the columns 10-14 of ABCDEFGHIJK give "JK" and three blanks, then "ABC"
    // follows. With five locked columns and scroll 20 the rest starts at offset 5 + 20 = 25, the
    // letter P; selecting 3 from offset 4 then takes the last locked character and "PQ", with a
    // tab at the border. Tabs do not count towards the selection: 9 characters from offset 3 are
    // "34", "56789" and "AB". Offset 13 lies inside "gamma" (11 to 15), and offsets 8 to 12 touch
    // both "beta" and "gamma".
    const LineCase cases[] = {
        {"plain line, all options zero", {}, {}, 0, 0, 1, 0, 0, 0, false, false, "ABCDEFGHIJK"},
        {"scroll inside the line", {}, {}, 0, 0, 1, 4, 0, 0, false, false, "EFGHIJK"},
        {"scroll by the line's length is empty", {}, {}, 0, 0, 1, 11, 0, 0, false, false, ""},
        {"selection", {}, {}, 0, 0, 1, 0, 2, 3, false, false, "CDE"},
        {"selection past the line is empty", {}, {}, 0, 0, 1, 0, 11, 3, false, false, ""},
        {"word selection widens and trims", {}, {}, 0, 0, 2, 0, 13, 1, false, true, "gamma"},
        {"word selection over two words", {}, {}, 0, 0, 2, 0, 8, 5, false, true, "beta gamma"},
        {"fields 1-3 and 10-14 in order 2, 1",
         {{1, 3}, {10, 14}},
         {2, 1},
         0,
         0,
         1,
         0,
         0,
         0,
         false,
         false,
         "JK   ABC"},
        {"a view without field order shows the line itself",
         {{1, 3}, {10, 14}},
         {},
         0,
         0,
         1,
         0,
         0,
         0,
         false,
         false,
         "ABCDEFGHIJK"},
        {"the page header is not composed",
         {{1, 3}, {10, 14}},
         {2, 1},
         0,
         0,
         0,
         0,
         0,
         0,
         false,
         false,
         "HDR PAGE ONE"},
        {"a page that fails the validation shows raw lines",
         {{1, 3}, {10, 14}},
         {2, 1},
         0,
         1,
         1,
         0,
         0,
         0,
         false,
         false,
         "ABCDEFGHIJK"},
        {"locked field of width 5, scroll 20",
         {{1, 5}, {6, 62}},
         {1, 2},
         1,
         0,
         3,
         20,
         0,
         0,
         false,
         false,
         "01234" + kDigits.substr(25)},
        {"scroll past the fields keeps the locked field",
         {{1, 5}, {6, 62}},
         {1, 2},
         1,
         0,
         3,
         90,
         0,
         0,
         false,
         false,
         "01234"},
        {"tabs across three fields",
         {{1, 5}, {6, 10}, {11, 15}},
         {1, 2, 3},
         0,
         0,
         3,
         0,
         3,
         9,
         true,
         false,
         "34\t56789\tAB"},
        {"a zero-width field adds no tab",
         {{1, 5}, {6, 5}, {6, 10}, {11, 15}},
         {1, 2, 3, 4},
         0,
         0,
         3,
         0,
         3,
         9,
         true,
         false,
         "34\t56789\tAB"},
        {"selection without tabs",
         {{1, 5}, {6, 10}, {11, 15}},
         {1, 2, 3},
         0,
         0,
         3,
         0,
         3,
         9,
         false,
         false,
         "3456789AB"},
        {"selection in the unlocked part after a scroll",
         {{1, 5}, {6, 62}},
         {1, 2},
         1,
         0,
         3,
         20,
         4,
         3,
         true,
         false,
         "4\tPQ"},
        {"a display entry naming no field adds nothing",
         {{1, 3}},
         {1, 7},
         0,
         0,
         1,
         0,
         0,
         0,
         false,
         false,
         "ABC"},
    };
    for (const LineCase &c : cases) {
        FieldsViewer v(c.cols, c.order, c.locked);
        ASSERT_TRUE(v.Open()) << c.name;
        ASSERT_EQ(v.doc->NumPages, 2) << c.name;
        // The line getter works on the current page, so the row's page is selected first.
        ASSERT_TRUE(ClvSetPage(v.doc, c.page)) << c.name;
        const char *t = ClvGetLine(v.doc, c.line, c.scroll, c.selStart, c.selNum, c.tabs, c.words);
        // Fatal, because building a std::string from a null pointer is undefined.
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(std::string(t), c.want) << c.name;
    }
}

TEST(ClvLineText, LinesAndOverstrikes)
{
    FieldsViewer v({}, {}, 0);
    ASSERT_TRUE(v.Open());
    ASSERT_TRUE(ClvSetPage(v.doc, 0));
    EXPECT_EQ(ClvGetLine(v.doc, 4, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(ClvGetLine(v.doc, -1, 0, 0, 0, 0, 0), nullptr);
    /* Lines in any order come from the nearest start. */
    EXPECT_STREQ(ClvGetLine(v.doc, 3, 0, 0, 0, 0, 0), kDigits.c_str());
    EXPECT_STREQ(ClvGetLine(v.doc, 0, 0, 0, 0, 0, 0), "HDR PAGE ONE");
    EXPECT_STREQ(ClvGetLine(v.doc, 2, 0, 0, 0, 0, 0),
                 "alpha beta gamma delta epsilon zeta eta theta");
    // Overstrike number 0 stands for the line's own text.
    EXPECT_STREQ(ClvGetOverstruckLine(v.doc, 1, 0, 0), ClvGetLine(v.doc, 1, 0, 0, 0, 0, 0));
    /* The page-two header lost its form feed. */
    ASSERT_TRUE(ClvSetPage(v.doc, 1));
    EXPECT_STREQ(ClvGetLine(v.doc, 0, 0, 0, 0, 0, 0), "XYZ PAGE TWO");
}

TEST(ClvLineText, FieldPastTheRecordIsHeldToIt)
{
    /* FLD01=1,9999: the field is held to the longest record (5,000), and
     * its composition fits the document's buffer. */
    FieldsViewer v({{1, 9999}}, {1}, 0);
    ASSERT_TRUE(v.Open());
    EXPECT_EQ(v.doc->MaxCharsOnLineForCurrentLogView, 5000);
    ASSERT_TRUE(ClvSetPage(v.doc, 0));
    std::string t = ClvGetLine(v.doc, 1, 0, 0, 0, 0, 0);
    // The 11 characters of the record are followed by 4,989 blanks up to the held width.
    EXPECT_EQ(t, "ABCDEFGHIJK" + std::string(5000 - 11, ' '));
    // Of the 100 characters asked for, 5000 - 4990 = 10 are left. Tabs are on, but a single field
    // has no border to mark.
    std::string sel = ClvGetLine(v.doc, 1, 0, 4990, 100, 1, 0);
    EXPECT_EQ(sel, std::string(10, ' '));
    EXPECT_STREQ(ClvGetLine(v.doc, 1, 1000000, 0, 0, 0, 0), "");
}

/* ---- the fixed-view rewrite ---------------------------------------------------------------- */

char gFixedView[] = "[@_FIXED_@]\n"
                    "CC=1\n"
                    "PAGEHDRROWS=9\n"
                    "FLD01=1,2,,OLD\n";

// Hands out the static text above as the physical view's buffer and no logical one. The array is
// not from the heap, so it must not be freed.
CsvBool FixedViewBuffers(CsvDoc *, char **ppPhys, char **ppLog)
{
    *ppPhys = gFixedView;
    *ppLog = nullptr;
    return 1;
}

// The report fixture with two described fields and the callback that supplies the fixed-view text.
struct ReportViewer : Viewer {
    CsvLDField fields[2] = {};
    ReportViewer() : Viewer(ReadFixture("report"), 'V', 'A')
    {
        csv.NumPageHeaderRows = 2;
        csv.NumFieldHeaderRows = 1;
        csv.HeaderValidationRow = 3;
        csv.HeaderValidationCol = 5;
        strcpy(csv.HeaderValidationValue, "OUNT");
        fields[0].StartCol = 2;
        fields[0].EndCol = 11;
        strcpy(fields[0].Desc, "Account");
        fields[1].StartCol = 12;
        fields[1].EndCol = 23;
        strcpy(fields[1].Desc, "Name");
        csv.NumLDFields = 2;
        csv.pLDFields = fields;
        // The handle is created here and not left to Open, because the callback is registered on
        // it and has to be there first.
        EXPECT_TRUE(ClvInit(&handle, MemFileRequest, NoCodepage, nullptr, nullptr, 0,
                            CSV_LANGUAGE_OTHER, 850, 0, nullptr));
        ClvSetGetBuffersFunc(handle, FixedViewBuffers);
    }
    // The rewritten text comes from the C heap and is released here. In a test that produced none
    // the pointer is null, which free accepts.
    ~ReportViewer() { free(csv.pFixedViewBufferForAscii); }
};

TEST(ClvFixedView, RewrittenForTheTextForm)
{
    ReportViewer v;
    ASSERT_TRUE(v.Open());
    ASSERT_EQ(v.doc->NumPages, 2);
    ClvSetFixedViewBufferForAscii(v.doc);
    // Only borrowed: the viewer's destructor frees this text.
    const char *b = v.csv.pFixedViewBufferForAscii;
    ASSERT_NE(b, nullptr);
    /* Page 2: title (line 0), blank, region (2), column heads (3). */
    EXPECT_EQ(ParmsGetNumPageHeaderRows(b), 3);
    // One record of column heads takes one line, so this count stays the same.
    EXPECT_EQ(ParmsGetNumFieldHeaderRows(b), 1);
    EXPECT_EQ(ParmsGetHeaderValidationRow(b), 4);
    // Columns move down by two, as carriage control is gone and counting starts at 0: 5 becomes 3,
    // and the first field's 2-11 becomes 0-9.
    EXPECT_EQ(ParmsGetHeaderValidationCol(b), 3);
    ASSERT_EQ(ParmsGetNumFields(b), 2);
    // The array belongs to the caller and is freed below.
    ParmsField *f = ParmsGetFields(b);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f[0].start_col, 0);
    EXPECT_EQ(f[0].end_col, 9);
    EXPECT_STREQ(f[0].desc, "Account");
    EXPECT_EQ(f[1].start_col, 10);
    EXPECT_EQ(f[1].end_col, 21);
    EXPECT_STREQ(f[1].desc, "Name");
    free(f);
    // Settings that the rewrite does not touch are carried over from the supplied text.
    EXPECT_EQ(ParmsGetCCType(b), ParmsGetCCType(gFixedView));
    /* The page that was built is current, and it passed the validation. */
    EXPECT_EQ(v.doc->NumLinesOnCurrentPage, 6);
    // Three page-header lines and one line of column heads.
    EXPECT_EQ(v.doc->NumHeaderRowsOnCurrentPage, 4);
}

// The row counts are measured on page 2. With one page there is nothing to measure, so the text's
// own PAGEHDRROWS=9 stays, while columns and fields are still converted.
TEST(ClvFixedView, OnePageDocumentWritesOnlyColumnsAndFields)
{
    ReportViewer v;
    ASSERT_TRUE(v.Open(1));
    ASSERT_EQ(v.doc->NumPages, 1);
    ClvSetFixedViewBufferForAscii(v.doc);
    const char *b = v.csv.pFixedViewBufferForAscii;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ParmsGetNumPageHeaderRows(b), 9);
    EXPECT_EQ(ParmsGetHeaderValidationCol(b), 3);
    EXPECT_EQ(ParmsGetNumFields(b), 2);
    /* Called again, the old text is replaced, not leaked. */
    ClvSetFixedViewBufferForAscii(v.doc);
    EXPECT_NE(v.csv.pFixedViewBufferForAscii, nullptr);
}

// No callback is registered here, so there is no fixed-view text to rewrite and the pointer has to
// stay null.
TEST(ClvFixedView, NoFixedViewTextLeavesNone)
{
    Viewer v(ReadFixture("report"), 'V', 'A');
    ASSERT_TRUE(v.Open());
    ClvSetFixedViewBufferForAscii(v.doc);
    EXPECT_EQ(v.csv.pFixedViewBufferForAscii, nullptr);
}

} // namespace
