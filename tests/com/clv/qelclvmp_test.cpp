/*
 * Line mapping over fixtures with records of several lines (ANSI '0' and
 * '-', machine 0x11, 0x19 and 0x13), overprinting, TRC and form feeds:
 * lines to records and back, the first and last line of a record, columns
 * and counts, control characters and rebuilt record bytes, and answers for
 * lines and records the page does not have.
 */
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "clvtest.h"

using namespace clvtest;

namespace
{

struct RecordLines {
    long record;
    long first, last; /* -1: none */
    char control;     /* 0: none */
};

struct MapFixture {
    const char              *fixture;
    char                     format, cc, overstrike;
    CsvPageNum               page;
    std::vector<long>        lineRecord; /* the record of each line */
    std::vector<bool>        physical;   /* each line shows a record */
    std::vector<RecordLines> records;
};

const MapFixture kFixtures[] = {
    /* FIRST LINE | blank, AFTER ONE BLANK | blank, blank, AFTER TWO BLANKS */
    {"ansi_pages",
     'V',
     'A',
     'S',
     0,
     {1, 2, 2, 3, 3, 3},
     {true, false, true, false, false, true},
     {{1, 0, 0, ' '}, {2, 1, 2, '0'}, {3, 3, 5, '-'}, {4, -1, -1, 0}, {0, -1, -1, 0}}},
    /* ONE | TWO, blank after | THREE, two blank after | blank before, the
     * 0x13 line | AB - | CD* | A COMMENT | END OF PAGE ONE */
    {"machine",
     'V',
     'M',
     'S',
     0,
     {1, 2, 2, 3, 3, 3, 4, 4, 5, 6, 7, 8},
     {true, true, false, true, false, false, false, true, true, true, true, true},
     {{1, 0, 0, '\x09'},
      {2, 1, 2, '\x11'},
      {3, 3, 5, '\x19'},
      {4, 6, 7, '\x13'},
      {5, 8, 8, '\x01'},
      {8, 11, 11, '\x89'},
      {9, -1, -1, 0}}},
};

TEST(ClvMapping, LinesAndRecords)
{
    for (const MapFixture &f : kFixtures) {
        Viewer v(ReadFixture(f.fixture), f.format, f.cc);
        v.csv.LogView.Overstrike = f.overstrike;
        ASSERT_TRUE(v.Open());
        ASSERT_TRUE(ClvSetPage(v.doc, f.page));
        ASSERT_EQ(v.doc->NumLinesOnCurrentPage, static_cast<long>(f.lineRecord.size()))
            << f.fixture;
        for (size_t i = 0; i < f.lineRecord.size(); ++i) {
            long n = static_cast<long>(i);
            EXPECT_EQ(ClvGetPhysicalLineForLogicalLine(v.doc, n), f.lineRecord[i])
                << f.fixture << " line " << n;
            EXPECT_EQ(ClvIsPhysicalLine(v.doc, n) != 0, f.physical[i]) << f.fixture << " " << n;
        }
        for (long bad : {-1L, static_cast<long>(f.lineRecord.size()), 1L << 40}) {
            EXPECT_EQ(ClvGetPhysicalLineForLogicalLine(v.doc, bad), -1) << f.fixture;
            EXPECT_FALSE(ClvIsPhysicalLine(v.doc, bad)) << f.fixture;
        }
        for (const RecordLines &r : f.records) {
            EXPECT_EQ(ClvGetFirstLogicalLineForPhysicalLine(v.doc, r.record), r.first)
                << f.fixture << " record " << r.record;
            EXPECT_EQ(ClvGetLastLogicalLineForPhysicalLine(v.doc, r.record), r.last)
                << f.fixture << " record " << r.record;
            char c = 0;
            EXPECT_EQ(ClvGetCarriageControlChar(v.doc, r.record, &c) != 0, r.control != 0)
                << f.fixture << " record " << r.record;
            if (r.control != 0) {
                EXPECT_EQ(c, r.control) << f.fixture << " record " << r.record;
            }
        }
    }
}

/* Logical -> physical -> logical: a line that shows its record comes back
 * by the actual switch; every line comes back to its record's first line
 * without it. */
TEST(ClvMapping, RoundTrips)
{
    for (const MapFixture &f : kFixtures) {
        Viewer v(ReadFixture(f.fixture), f.format, f.cc);
        v.csv.LogView.Overstrike = f.overstrike;
        ASSERT_TRUE(v.Open());
        ASSERT_TRUE(ClvSetPage(v.doc, f.page));
        for (long n = 0; n < v.doc->NumLinesOnCurrentPage; ++n) {
            for (CsvBool actual : {CsvBool{0}, CsvBool{1}}) {
                long line = n, count = 1;
                int  col = 0, chars = 0;
                ASSERT_TRUE(
                    ClvConvertLogicalToPhysical(v.doc, &line, &count, &col, &chars, actual));
                if (actual && !f.physical[n]) {
                    EXPECT_EQ(line, -1) << f.fixture << " line " << n;
                    continue;
                }
                long record = line;
                count = 1;
                ASSERT_TRUE(ClvConvertPhysicalToLogical(v.doc, &line, &count, &col, &chars, actual))
                    << f.fixture << " line " << n;
                long want = actual ? n : ClvGetFirstLogicalLineForPhysicalLine(v.doc, record);
                EXPECT_EQ(line, want) << f.fixture << " line " << n << " actual " << int(actual);
            }
        }
    }
}

TEST(ClvMapping, ColumnsAndCounts)
{
    Viewer v(ReadFixture("ansi_pages"), 'V', 'A');
    ASSERT_TRUE(v.Open());
    ASSERT_TRUE(ClvSetPage(v.doc, 0));
    struct {
        long line, lines;
        int  col, chars;
        bool actual;
        long wantRecord, wantLines;
        int  wantCol, wantChars;
    } toRecord[] = {
        /* "AFTER ONE BLANK": text index 6 is record column 8 (control byte first) */
        {2, 1, 6, 3, true, 2, 1, 8, 3},
        {0, 3, 0, 5, true, 1, 2, 2, 5},   /* lines 0-2 hold two records */
        {1, 1, 0, 0, false, 2, 0, 2, 0},  /* a blank line belongs to the next record */
        {2, 1, 99, 4, true, 2, 1, 17, 0}, /* a column past the text stops at its end */
        {5, 9, 0, -3, true, 3, 1, 2, 0},  /* counts past the page and below 0 */
    };
    for (const auto &c : toRecord) {
        long line = c.line, lines = c.lines;
        int  col = c.col, chars = c.chars;
        ASSERT_TRUE(ClvConvertLogicalToPhysical(v.doc, &line, &lines, &col, &chars, c.actual));
        EXPECT_EQ(line, c.wantRecord) << c.line;
        EXPECT_EQ(lines, c.wantLines) << c.line;
        EXPECT_EQ(col, c.wantCol) << c.line;
        EXPECT_EQ(chars, c.wantChars) << c.line;
    }
    struct {
        long record, records;
        int  col, chars;
        bool actual;
        long wantLine, wantLines;
        int  wantCol, wantChars;
    } toLine[] = {
        {2, 1, 8, 3, true, 2, 1, 6, 3},
        {2, 1, 8, 3, false, 1, 2, 0, 0},  /* the blank line that belongs to it: no text */
        {2, 2, 2, 99, true, 2, 4, 0, 15}, /* the characters left in the text */
        {1, 99, 1, 1, true, 0, 6, 0, 1},  /* a column before the text is its start */
        {3, 1, 40, 2, true, 5, 1, 16, 0}, /* past the end: the end */
    };
    for (const auto &c : toLine) {
        long line = c.record, lines = c.records;
        int  col = c.col, chars = c.chars;
        ASSERT_TRUE(ClvConvertPhysicalToLogical(v.doc, &line, &lines, &col, &chars, c.actual));
        EXPECT_EQ(line, c.wantLine) << c.record;
        EXPECT_EQ(lines, c.wantLines) << c.record;
        EXPECT_EQ(col, c.wantCol) << c.record;
        EXPECT_EQ(chars, c.wantChars) << c.record;
    }
    long line = 6, lines = 1;
    int  col = 0, chars = 0;
    EXPECT_FALSE(ClvConvertLogicalToPhysical(v.doc, &line, &lines, &col, &chars, 1));
    line = 4;
    EXPECT_FALSE(ClvConvertPhysicalToLogical(v.doc, &line, &lines, &col, &chars, 1));
    line = 1;
    lines = LONG_MAX; /* no overflow past the last record */
    EXPECT_TRUE(ClvConvertPhysicalToLogical(v.doc, &line, &lines, &col, &chars, 1));
    EXPECT_EQ(lines, 6);
    EXPECT_FALSE(ClvConvertPhysicalToLogical(v.doc, &line, nullptr, &col, &chars, 1));
}

TEST(ClvMapping, OverprintedRecordsByTheActualSwitch)
{
    /* Merge mode: "AB  -" (record 2) overprinted by record 3 on line 1. */
    Viewer v(ReadFixture("ansi_pages"), 'V', 'A');
    v.csv.LogView.Overstrike = 'M';
    ASSERT_TRUE(v.Open());
    ASSERT_TRUE(ClvSetPage(v.doc, 1));
    EXPECT_EQ(ClvGetPhysicalLineForLogicalLine(v.doc, 1), 2);
    long line = 1, lines = 1;
    int  col = 0, chars = 0;
    ASSERT_TRUE(ClvConvertLogicalToPhysical(v.doc, &line, &lines, &col, &chars, 1));
    EXPECT_EQ(line, 3);
    line = 2;
    EXPECT_FALSE(ClvConvertPhysicalToLogical(v.doc, &line, &lines, &col, &chars, 1));
    line = 2;
    ASSERT_TRUE(ClvConvertPhysicalToLogical(v.doc, &line, &lines, &col, &chars, 0));
    EXPECT_EQ(line, 1);
    char buf[32];
    ASSERT_TRUE(ClvRetrievePhysicalLine(v.doc, 3, buf, sizeof buf));
    EXPECT_STREQ(buf, " ABCD-"); /* an ANSI line keeps its first record's control */
    EXPECT_FALSE(ClvRetrievePhysicalLine(v.doc, 2, buf, sizeof buf));
}

TEST(ClvMapping, RetrievePhysicalLine)
{
    {
        /* ANSI with TRC on page 500: the control, '1' for the TRC byte, the text. */
        Viewer v(ReadFixture("ebcdic500"), 'F', 'A');
        v.csv.RecordLen = 32;
        v.csv.TrcPresent = 1;
        v.csv.Codepage = 500;
        ASSERT_TRUE(v.Open());
        ASSERT_TRUE(ClvSetPage(v.doc, 0));
        std::string text = ClvGetLine(v.doc, 1, 0, 0, 0, 0, 0);
        char        buf[64];
        ASSERT_TRUE(ClvRetrievePhysicalLine(v.doc, 2, buf, sizeof buf));
        EXPECT_EQ(std::string(buf), " 1" + text);
        ASSERT_TRUE(ClvRetrievePhysicalLine(v.doc, 1, buf, sizeof buf));
        EXPECT_EQ(buf[0], '1');
        EXPECT_EQ(buf[1], '1');
        /* Cut to the buffer, always terminated. */
        ASSERT_TRUE(ClvRetrievePhysicalLine(v.doc, 2, buf, 4));
        EXPECT_EQ(std::string(buf), " 1" + text.substr(0, 1));
        ASSERT_TRUE(ClvRetrievePhysicalLine(v.doc, 2, buf, 1));
        EXPECT_STREQ(buf, "");
        EXPECT_FALSE(ClvRetrievePhysicalLine(v.doc, 2, buf, 0));
        EXPECT_FALSE(ClvRetrievePhysicalLine(v.doc, 2, nullptr, 8));
        EXPECT_FALSE(ClvRetrievePhysicalLine(v.doc, 3, buf, sizeof buf));
    }
    {
        /* No carriage control: the form feed that began page 2 comes back,
         * and the columns count it; it is no control character. */
        Viewer v(ReadFixture("fields"), 'V', 'N');
        ASSERT_TRUE(v.Open());
        ASSERT_TRUE(ClvSetPage(v.doc, 1));
        char buf[64];
        ASSERT_TRUE(ClvRetrievePhysicalLine(v.doc, 1, buf, sizeof buf));
        EXPECT_STREQ(buf, "\x0CXYZ PAGE TWO");
        ASSERT_TRUE(ClvRetrievePhysicalLine(v.doc, 2, buf, sizeof buf));
        EXPECT_STREQ(buf, "ABCDEFGHIJK");
        char c = 0;
        EXPECT_FALSE(ClvGetCarriageControlChar(v.doc, 1, &c));
        long line = 0, lines = 1;
        int  col = 0, chars = 3;
        ASSERT_TRUE(ClvConvertLogicalToPhysical(v.doc, &line, &lines, &col, &chars, 1));
        EXPECT_EQ(col, 2);
        ASSERT_TRUE(ClvConvertPhysicalToLogical(v.doc, &line, &lines, &col, &chars, 1));
        EXPECT_EQ(col, 0);
        EXPECT_EQ(chars, 3);
    }
}

TEST(ClvMapping, NoPageNoAnswers)
{
    Viewer v(ReadFixture("ansi_pages"), 'V', 'A');
    ASSERT_TRUE(v.Open());
    /* Opening builds no page: nothing to map yet. */
    EXPECT_EQ(ClvGetPhysicalLineForLogicalLine(v.doc, 0), -1);
    EXPECT_EQ(ClvGetFirstLogicalLineForPhysicalLine(v.doc, 1), -1);
    char c = 0;
    EXPECT_FALSE(ClvGetCarriageControlChar(v.doc, 1, &c));
    EXPECT_FALSE(ClvIsPhysicalLine(nullptr, 0));
    EXPECT_EQ(ClvGetLastLogicalLineForPhysicalLine(nullptr, 1), -1);
}

} // namespace
