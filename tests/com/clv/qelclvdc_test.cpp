/*
 * Documents and pages over the generated fixtures: page tables by
 * carriage control, line count and form feed, page limits, blank lines,
 * overprinting in each mode, machine comments, the cached page, read
 * failures, and the host pages through the code-page layer.
 */
#include <string>
#include <vector>

#include "clvtest.h"

using namespace clvtest;
using Lines = std::vector<std::string>;
using qelclv::ClvPri;

namespace
{

// Pages count from 0, so with three pages both 3 and -1 are refused. Blank lines asked for by a
// record's control become empty lines ahead of its text.
TEST(ClvPages, AnsiControlsPagesAndBlankLines)
{
    Viewer v(ReadFixture("ansi_pages"), 'V', 'A');
    ASSERT_TRUE(v.Open());
    ASSERT_EQ(v.doc->NumPages, 3);
    EXPECT_EQ(v.Page(0), (Lines{"FIRST LINE", "", "AFTER ONE BLANK", "", "", "AFTER TWO BLANKS"}));
    EXPECT_EQ(v.doc->NumLinesOnCurrentPage, 6);
    EXPECT_EQ(v.Page(2), (Lines{"PAGE THREE", "LAST"}));
    EXPECT_EQ(v.doc->MaxLinesOnAnyPage, 6);
    // The longest line is "AFTER TWO BLANKS" with 16 characters.
    EXPECT_EQ(v.doc->MaxCharsOnLineForResetLogView, 16);
    EXPECT_FALSE(ClvSetPage(v.doc, 3));
    EXPECT_FALSE(ClvSetPage(v.doc, -1));
}

// Mode S keeps the overprint as a line of its own. Mode M merges it into the line before: blanks
// are filled, so "AB  -" and "  CD*" give "ABCD-", where the '-' already in the fifth column wins
// over '*'. Mode F shows the first line and keeps the overprint apart for ClvGetOverstruckLine.
TEST(ClvPages, OverprintByMode)
{
    /* "AB  -" overprinted by "  CD*", then a '+' record without text. */
    struct {
        char  mode;
        Lines lines;
        int   overstrikes;
    } cases[] = {
        {'S', {"PAGE TWO", "AB  -", "  CD*", " "}, 0},
        {'M', {"PAGE TWO", "ABCD-", " "}, 0},
        {'F', {"PAGE TWO", "AB  -", " "}, 1},
    };
    for (const auto &c : cases) {
        Viewer v(ReadFixture("ansi_pages"), 'V', 'A');
        v.csv.LogView.Overstrike = c.mode;
        ASSERT_TRUE(v.Open());
        EXPECT_EQ(v.Page(1), c.lines) << c.mode;
        if (c.overstrikes > 0) {
            // The arguments after the document are the line, the layer (0 is the base line, 1 the
            // first overprint) and the starting column. A start right at the end of the text gives
            // an empty string, whereas a layer or line that does not exist gives null.
            EXPECT_STREQ(ClvGetOverstruckLine(v.doc, 1, 0, 0), "AB  -");
            EXPECT_STREQ(ClvGetOverstruckLine(v.doc, 1, 1, 0), "  CD*");
            EXPECT_STREQ(ClvGetOverstruckLine(v.doc, 1, 1, 2), "CD*");
            EXPECT_STREQ(ClvGetOverstruckLine(v.doc, 1, 1, 5), "");
            EXPECT_EQ(ClvGetOverstruckLine(v.doc, 1, 2, 0), nullptr);
            EXPECT_EQ(ClvGetOverstruckLine(v.doc, 9, 0, 0), nullptr);
        }
    }
}

// After 59 lines a double-spaced record arrives. Its blank line is the 60th and its text the 61st:
// the record is not split over two pages, so the page may exceed the limit by a line.
TEST(ClvPages, LineCountKeepsARecordThatComesAtTheLimit)
{
    Viewer v(ReadFixture("linecount"), 'S', 'A');
    // Must be set before Open, which builds the page table from it.
    v.csv.PageBreakLinecount = 60;
    ASSERT_TRUE(v.Open());
    ASSERT_EQ(v.doc->NumPages, 3);
    Lines p0 = v.Page(0);
    ASSERT_EQ(p0.size(), 61u);
    EXPECT_EQ(p0[58], "LINE 59");
    EXPECT_EQ(p0[59], "");
    EXPECT_EQ(p0[60], "DOUBLE");
    Lines p1 = v.Page(1);
    ASSERT_EQ(p1.size(), 60u);
    EXPECT_EQ(p1[0], "MORE 1");
    EXPECT_EQ(v.Page(2).size(), 10u);
    EXPECT_EQ(v.doc->MaxLinesOnAnyPage, 61);
}

TEST(ClvPages, MachineControls)
{
    Viewer v(ReadFixture("machine"), 'V', 'M');
    ASSERT_TRUE(v.Open());
    /* The trailing bare 0x8B adds no empty page. */
    ASSERT_EQ(v.doc->NumPages, 3);
    EXPECT_EQ(v.Page(0), (Lines{"ONE", "TWO", "", "THREE", "", "", "", " ", "AB  -", "  CD*",
                                "A COMMENT", "END OF PAGE ONE"}));
    EXPECT_EQ(v.Page(1), (Lines{"PAGE TWO"}));
    EXPECT_EQ(v.Page(2), (Lines{" ", "PAGE THREE"}));
    // The offset just past the last page is the end of the data. Larger page numbers are held to
    // that end and negative ones to the start.
    EXPECT_EQ(ClvGetPageOffsetInFile(v.doc, 3), static_cast<long>(v.data.bytes.size()));
    EXPECT_EQ(ClvGetPageOffsetInFile(v.doc, 99), static_cast<long>(v.data.bytes.size()));
    EXPECT_EQ(ClvGetPageOffsetInFile(v.doc, -5), 0);
}

TEST(ClvPages, MachineOverprintAndComments)
{
    Viewer v(ReadFixture("machine"), 'V', 'M');
    v.csv.LogView.Overstrike = 'M';
    // The handle is made by hand because the comment setting belongs to it and has to be in place
    // before the document is read. Open finds the handle present and goes straight to ClvInitDoc.
    ASSERT_TRUE(ClvInit(&v.handle, MemFileRequest, NoCodepage, nullptr, nullptr, 0,
                        CSV_LANGUAGE_OTHER, 850, 0, nullptr));
    ClvIgnoreMachineCarriageControlComments(v.handle, 1);
    ASSERT_TRUE(v.Open());
    // Compared with the test above, the line "A COMMENT" is gone and the two overprinted lines
    // have become one.
    EXPECT_EQ(v.Page(0),
              (Lines{"ONE", "TWO", "", "THREE", "", "", "", " ", "ABCD-", "END OF PAGE ONE"}));
}

// A limit of 3 makes pages 0 to 2 available, yet the offset of page 3 is still known, so a caller
// can tell where the shown part ends.
TEST(ClvPages, PageLimitKeepsTheNextPageStart)
{
    Viewer v(ReadFixture("tenpages"), 'V', 'A');
    ASSERT_TRUE(v.Open(3));
    ASSERT_EQ(v.doc->NumPages, 3);
    EXPECT_EQ(v.Page(2), (Lines{"PAGE 3", "P3 LINE 1", "P3 LINE 2"}));
    EXPECT_FALSE(ClvSetPage(v.doc, 3));
    /* Page 3 (not shown) starts at the fourth '1' record. */
    size_t at = v.data.bytes.find("1PAGE 4");
    ASSERT_NE(at, std::string::npos);
    // The text found begins at the carriage control; the record itself starts two bytes earlier,
    // with its length.
    EXPECT_EQ(ClvGetPageOffsetInFile(v.doc, 3), static_cast<long>(at - 2));

    Viewer all(ReadFixture("tenpages"), 'V', 'A');
    ASSERT_TRUE(all.Open());
    EXPECT_EQ(all.doc->NumPages, 10);
    EXPECT_EQ(all.Page(9), (Lines{"PAGE 10", "P10 LINE 1", "P10 LINE 2"}));
}

TEST(ClvPages, CurrentPageIsNotReadAgain)
{
    Viewer v(ReadFixture("tenpages"), 'V', 'A');
    ASSERT_TRUE(v.Open());
    ASSERT_TRUE(ClvSetPage(v.doc, 4));
    // Only read requests are counted here, not seeks or position queries, so an unchanged count
    // shows that the page came from memory.
    int reads = v.data.reads;
    ASSERT_TRUE(ClvSetPage(v.doc, 4));
    EXPECT_EQ(v.data.reads, reads);
    EXPECT_EQ(PageLines(v.doc)[0], "PAGE 5");
    /* A changed view rebuilds it. */
    ClvProcessChangedLogView(v.doc);
    ASSERT_TRUE(ClvSetPage(v.doc, 4));
    EXPECT_GT(v.data.reads, reads);
}

TEST(ClvPages, FailuresAndEmptyData)
{
    /* A failing read in the first pass: no document. */
    Viewer bad(ReadFixture("tenpages"), 'V', 'A');
    // The seventh request of any kind fails, which falls within the pass that builds the page
    // table.
    bad.data.failAt = 7;
    bad.csv.Codepage = 930;
    EXPECT_FALSE(bad.Open());
    // The caller's code page must be found unchanged after a failed open.
    EXPECT_EQ(bad.csv.Codepage, 930);

    // Empty data is a valid document without pages: opening succeeds, but there is no page 0 to
    // set and no line to get.
    Viewer empty("", 'V', 'A');
    ASSERT_TRUE(empty.Open());
    EXPECT_EQ(empty.doc->NumPages, 0);
    EXPECT_FALSE(ClvSetPage(empty.doc, 0));
    EXPECT_EQ(ClvGetPageOffsetInFile(empty.doc, 0), 0);
    EXPECT_EQ(ClvGetLine(empty.doc, 0, 0, 0, 0, 0, 0), nullptr);

    /* A failing seek at a page change ends that page early, not the document. */
    Viewer v(ReadFixture("tenpages"), 'V', 'A');
    ASSERT_TRUE(v.Open());
    // Requests are counted only while failAt is set, so from here the very next one fails, and
    // just that one, as the counter then moves past 1.
    v.data.requests = 0;
    v.data.failAt = 1;
    ASSERT_TRUE(ClvSetPage(v.doc, 2));
    EXPECT_EQ(v.doc->NumLinesOnCurrentPage, 0);
    v.data.failAt = 0;
    // A different page is asked for, so it is read anew, and the earlier failure has left no trace
    // in the document.
    EXPECT_EQ(v.Page(3), (Lines{"PAGE 4", "P4 LINE 1", "P4 LINE 2"}));
}

TEST(ClvPages, DocumentsOnOneHandle)
{
    Viewer a(ReadFixture("tenpages"), 'V', 'A');
    ASSERT_TRUE(a.Open());
    MemData m2;
    m2.bytes = ReadFixture("ansi_pages");
    CsvDoc  c2 = MakeDoc(&m2, 'V', 'A');
    // The second document brings its own CsvDoc and data, so the two keep separate read positions
    // although they share the handle and its callback.
    ClvDoc *d2 = ClvInitDoc(a.handle, &c2, 0);
    ASSERT_NE(d2, nullptr);
    EXPECT_EQ(a.handle->NumDocs, 2);
    ClvTermDoc(a.doc);
    // Cleared so that the viewer holds no pointer to the closed document; its destructor needs
    // only the handle.
    a.doc = nullptr;
    EXPECT_EQ(a.handle->NumDocs, 1);
    EXPECT_EQ(d2->NumPages, 3); /* ClvTerm closes the one left open */
}

/* ---- host pages through the code-page layer ---------------------------------------------- */

class ClvHostPages : public ::testing::Test
{
  protected:
    // The converter is shut down in TearDown, after the test body has ended and its viewers, which
    // were given this handle, are destroyed.
    void SetUp() override
    {
        ASSERT_EQ(ArcICONV_Startup(&iconv_, LocaleDir().c_str()), ARCICONV_OKAY);
    }
    void                  TearDown() override { ArcICONV_Shutdown(iconv_); }
    ArcIconvStartupHandle iconv_ = nullptr;
};

// The text must not be longer than n, as the unsigned difference would wrap. "Second page" has 11
// characters and gets 19 blanks for a width of 30.
std::string Padded(const std::string &s, size_t n)
{
    return s + std::string(n - s.size(), ' ');
}

// Of the 32 bytes in a record, one is the carriage control and one the TRC byte, which leaves
// lines of 30 characters with their trailing blanks kept.
TEST_F(ClvHostPages, Ebcdic500WithTrc)
{
    Viewer v(ReadFixture("ebcdic500"), 'F', 'A');
    v.csv.RecordLen = 32;
    v.csv.TrcPresent = 1;
    v.csv.Codepage = 500;
    ASSERT_TRUE(v.Open(0, iconv_, 819));
    EXPECT_TRUE(ClvPri(v.doc)->UsingIconv);
    ASSERT_EQ(v.doc->NumPages, 2);
    // The expected bytes are in code page 819, the target given to Open. The literal is broken
    // after \xDF because the following 'e' would otherwise be read as part of the hex escape.
    EXPECT_EQ(v.Page(0), (Lines{Padded("Z\xFCrich [500] \xA6 a|b!", 30), Padded("\xC6r\xF8 Stra\xDF"
                                                                                "e \xBD \xAC  NUL",
                                                                                30)}));
    EXPECT_EQ(v.Page(1), (Lines{Padded("Second page", 30)}));

    /* The built-in table without the code-page layer reads the same letters. */
    Viewer t(ReadFixture("ebcdic500"), 'F', 'A');
    t.csv.RecordLen = 32;
    t.csv.TrcPresent = 1;
    t.csv.Codepage = 500;
    ASSERT_TRUE(t.Open());
    EXPECT_FALSE(ClvPri(t.doc)->UsingIconv);
    EXPECT_EQ(t.Page(1), (Lines{Padded("Second page", 30)}));
}

// The target is 1208, which is UTF-8, so the expected lines can stand here as ordinary text. They
// mix half-width katakana, double-byte characters and Latin letters within one line.
TEST_F(ClvHostPages, DoubleByte930)
{
    Viewer v(ReadFixture("dbcs930"), 'V', 'A');
    v.csv.Codepage = 930;
    ASSERT_TRUE(v.Open(0, iconv_, 1208));
    EXPECT_TRUE(ClvPri(v.doc)->UsingIconv);
    ASSERT_EQ(v.doc->NumPages, 1);
    EXPECT_EQ(v.Page(0), (Lines{"ﾃｽﾄ 日本語 ABC", "漢字と ｶﾅ 123"}));
}

} // namespace
