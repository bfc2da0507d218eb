/*
 * Records and translation: GetLine over byte strings of every format, the
 * single-byte and combined tables, the double-byte table, translation
 * lines from the code-page callback, and the conversion-error report.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include "clvtest.h"

using namespace clvtest;
using namespace qelclv;

namespace
{

/* One document opened for reading records directly. */
struct Reader {
    // doc holds the addresses of handle and csv inside this same object, and the destructor
    // releases both doc and handle. A Reader therefore has to stay where it was built: a copy
    // would point into the original and free the same record twice.
    MemData                    data;
    CsvDoc                     csv;
    ClvHandle                  handle = nullptr;
    CommonLinedataInternalDoc *doc = nullptr;

    Reader(const std::string &bytes, char format, char cc, CsvNum cp = 850,
           ClvGetCodepageCB getcp = NoCodepage, const uint16_t *dbcs = nullptr, uint16_t ndbcs = 0)
    {
        data.bytes = bytes;
        csv = MakeDoc(&data, format, cc);
        csv.Codepage = cp;
        // A test can still change csv (RecordLen, RecordDelimiter, PrMode) after this call,
        // because the translation is set up only in Open.
        EXPECT_TRUE(ClvInit(&handle, MemFileRequest, getcp, nullptr, dbcs, ndbcs,
                            CSV_LANGUAGE_OTHER, 850, 0, nullptr));
    }
    ~Reader()
    {
        // All may never have run, in which case doc is still null and free does nothing. The
        // record goes before the handle it points to.
        free(doc);
        ClvTerm(handle);
    }
    void Open()
    {
        // The record is built by hand instead of through ClvInitDoc, so a test can call GetLine
        // directly. calloc matters: every field not set below, FilePosition and FileError among
        // them, starts at zero.
        doc = static_cast<CommonLinedataInternalDoc *>(calloc(1, sizeof *doc));
        doc->pPriHandle = handle;
        doc->pCsvDoc = &csv;
        doc->Doc.pCsvDoc = &csv;
        // Reserved leads from the public part of the document back to the private record that
        // contains it.
        doc->Doc.Reserved = doc;
        ClvSetUpTranslation(doc);
    }
    /* Every record (Record, up to its terminator) and the position after it. */
    std::vector<std::string> All(std::vector<long> *positions = nullptr)
    {
        // Opening is left to the first read unless the test needs doc earlier to set fields in it,
        // as PadLinesToMax does.
        if (doc == nullptr)
            Open();
        std::vector<std::string> out;
        // GetLine answers non-zero when there is no further record, whether the data ended or a
        // request failed; FileError tells the two apart. The limit of 100 keeps a reader that
        // never reports the end from looping forever.
        while (!GetLine(doc) && out.size() < 100) {
            out.emplace_back(doc->Record);
            if (positions != nullptr)
                positions->push_back(doc->FilePosition);
        }
        return out;
    }
};

// Puts a two-byte length, high byte first, before the record: "abc" becomes 00 03 61 62 63. The
// length counts the data without its own two bytes.
std::string V(const std::string &rec)
{
    return std::string(1, static_cast<char>(rec.size() >> 8)) +
           std::string(1, static_cast<char>(rec.size() & 0xFF)) + rec;
}

struct RecordCase {
    const char              *name;
    char                     format;
    int                      reclen;
    const char              *delimiter;
    CsvNum                   codepage;
    std::string              bytes;
    std::vector<std::string> records;
};

TEST(ClvGetLine, RecordsOfEveryFormat)
{
    const std::string x5000(5000, 'x'), x6000(6000, 'y');
    const std::string a4990(4990, 'a');
    // The 'S' cases are sized around a block of 4,991 bytes. 6,000 bytes are cut into 4,991 and
    // 1,009. After 4,990 bytes of text the 0D is the last byte of the block and the 0A opens the
    // next one; after 4,989 bytes two of the three asterisks fit and the third does not. A
    // delimiter split this way must still be found whole and leave no part of itself in a record.
    const RecordCase  cases[] = {
         {"V records, length 0 is an empty record",
          'V',
          0,
          "",
          850,
          V("abc") + std::string("\0\0", 2) + V("de"),
          {"abc", "", "de"}},
         {"V length past 5,000 ends the data",
          'V',
          0,
          "",
          850,
          V("ok") + std::string("\x13\x89", 2) + x5000 + "z",
          {"ok"}},
         {"V record of 5,000 bytes", 'V', 0, "", 850, V(x5000), {x5000}},
         {"V short header or body ends the data",
          'V',
          0,
          "",
          850,
          V("one") + std::string("\x00\x09", 2) + "abc",
          {"one"}},
         {"F drops an incomplete last record", 'F', 4, "", 850, "abcdefgh12", {"abcd", "efgh"}},
         {"F RecordLen 5,000", 'F', 5000, "", 850, x5000, {x5000}},
         {"F RecordLen 5,001 ends the data", 'F', 5001, "", 850, x5000 + "xx", {}},
         {"F RecordLen 0 ends the data", 'F', 0, "", 850, "abc", {}},
         {"NUL bytes become ASCII blanks", 'F', 4, "", 850, std::string("a\0b\0", 4), {"a b "}},
         {"NUL bytes become EBCDIC blanks before translation",
          'F',
          3,
          "",
          500,
          std::string("\xC1\x00\xC2", 3),
          {"A B"}},
         {"S default delimiter 0D0A, last line without one",
          'S',
          0,
          "",
          850,
          "one\r\ntwo\r\nthree",
          {"one", "two", "three"}},
         {"S own delimiter, empty records kept", 'S', 0, "7C", 850, "a|b||c|", {"a", "b", "", "c"}},
         {"S NULs become blanks", 'S', 0, "", 850, std::string("a\0b\r\n", 5), {"a b"}},
         {"S record longer than a block is cut at the block end",
          'S',
          0,
          "",
          850,
          x6000 + "\r\nend",
          {std::string(4991, 'y'), std::string(1009, 'y'), "end"}},
         {"S delimiter split across blocks", 'S', 0, "", 850, a4990 + "\r\nb", {a4990, "b"}},
         {"S three-byte delimiter split across blocks",
          'S',
          0,
          "2A2A2A",
          850,
          std::string(4989, 'c') + "***d***",
          {std::string(4989, 'c'), "d"}},
         {"S empty data has no records", 'S', 0, "", 850, "", {}},
    };
    for (const RecordCase &c : cases) {
        // Control type 'N' keeps the first byte of each record as text, so the expected strings
        // are the whole records.
        Reader r(c.bytes, c.format, 'N', c.codepage);
        r.csv.RecordLen = c.reclen;
        strcpy(r.csv.RecordDelimiter, c.delimiter);
        EXPECT_EQ(r.All(), c.records) << c.name;
    }
}

TEST(ClvGetLine, StreamPositionsPointPastEachRecord)
{
    /* After a cut record the next position is the byte behind the cut, so
     * a page that starts there reads the right bytes. */
    Reader            r(std::string(6000, 'y') + "\r\nend\r\n", 'S', 'N');
    std::vector<long> pos;
    r.All(&pos);
    // The cut record ends at 4991 with no delimiter consumed. The remaining 1,009 bytes and the
    // 0D0A lead to 6002, and "end" with its 0D0A adds five more, giving 6007.
    EXPECT_EQ(pos, (std::vector<long>{4991, 6002, 6007}));
    // The delimiter is checked in the caller's own CsvDoc after reading, in its form of hex
    // digits.
    EXPECT_STREQ(r.csv.RecordDelimiter, "0D0A");
}

TEST(ClvGetLine, FailedRequestEndsReadingWithFileError)
{
    Reader r(V("one") + V("two"), 'V', 'N');
    r.data.failAt = 4; /* R, R, G, then the next R */
    // The record read before the failure is still delivered; only the reading after it stops.
    EXPECT_EQ(r.All(), (std::vector<std::string>{"one"}));
    EXPECT_TRUE(r.doc->FileError);
}

TEST(ClvGetLine, CombinedPageUsesItsSingleByteTable)
{
    /* 930 without a conversion handle: the table of 290 (here the built-in
     * EBCDIC one), shift-out and shift-in by print mode, double-byte
     * characters through the (empty) double-byte table. */
    const std::string data = V(std::string("\xC1\x0E\x45\x62\x0F\xC2", 6));
    // C1 and C2 become A and B, and the pair 45 62 becomes 40 40. The modes differ in the shift
    // bytes 0E and 0F: 'N' drops both, '1' turns each into one blank, and '3' drops the first and
    // gives two blanks for the second. The B stands in a literal of its own where it would
    // otherwise be read as another digit of the hex escape.
    struct {
        char        mode;
        std::string want;
    } cases[] = {
        {'N', "A\x40\x40"
              "B"},
        {'1', "A \x40\x40 B"},
        {'3', "A\x40\x40  B"},
    };
    for (const auto &c : cases) {
        Reader r(data, 'V', 'N', 930);
        r.csv.PrMode = c.mode;
        EXPECT_EQ(r.All(), std::vector<std::string>{c.want}) << c.mode;
        // The document keeps the combined page number although the table loaded for it is filed
        // under 290.
        EXPECT_EQ(r.csv.Codepage, 930);
        EXPECT_EQ(r.doc->CodepageType, 'C');
        ASSERT_NE(r.handle->pCodepageFirst, nullptr);
        EXPECT_EQ(r.handle->pCodepageFirst->Id, 290);
    }
}

TEST(ClvGetLine, DoubleByteStepsTwoBytesAndNeverOverrunsTheRecord)
{
    /* Page 300 is double-byte only: each pair becomes one table entry; a
     * lone last byte becomes a blank. 4,999 bytes give 2,499 pairs and a
     * blank, within the record buffer. */
    static const uint16_t table[] = {0x2020, 0x4142, 0x4344};
    // 4040 takes entry 0 (two blanks), 4141 entry 1 (AB) and 4142 entry 2 (CD); the last 41 has no
    // partner and gives one blank.
    Reader r(V(std::string("\x40\x40\x41\x41\x41\x42\x41", 7)), 'V', 'N', 300, NoCodepage, table,
             3);
    EXPECT_EQ(r.All(), std::vector<std::string>{"  ABCD "});
    Reader                   big(V(std::string(4999, '\x41')), 'V', 'N', 300, NoCodepage, table, 3);
    std::vector<std::string> recs = big.All();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].size(), 4999u);
}

TEST(ClvGetLine, ConvertDbcsCharRanges)
{
    // Each entry is 0x1000 plus its own index, so an expected value shows directly which entry was
    // chosen.
    static uint16_t table[0x500];
    for (int i = 0; i < 0x500; ++i)
        table[i] = static_cast<uint16_t>(0x1000 + i);
    // No ClvInit is needed here: the conversion is driven just by the table, its entry count and
    // the language set in this record.
    ClvHandlePri h{};
    h.pDbcsTable = table;
    h.NumDbcsTableEntries = 0x500;
    // From 0x4141 on, the index is the code less 0x4140: 0x4141 gives 1, and 0x463F gives 0x4FF,
    // the last entry. One code further, 0x4640, is past the table and yields the double-byte blank
    // 0x4040, as do the codes 0x4100 and 0x4140 below the range. 0x4040 itself is a special case
    // that takes entry 0.
    struct {
        unsigned    code;
        CsvLanguage lang;
        unsigned    want;
    } cases[] = {
        {0x4040, CSV_LANGUAGE_OTHER, 0x1000},         {0x4100, CSV_LANGUAGE_OTHER, 0x4040},
        {0x4140, CSV_LANGUAGE_OTHER, 0x4040},         {0x4141, CSV_LANGUAGE_OTHER, 0x1001},
        {0x413F + 0x500, CSV_LANGUAGE_OTHER, 0x14FF}, {0x413F + 0x501, CSV_LANGUAGE_OTHER, 0x4040},
        {0xFCFC, CSV_LANGUAGE_OTHER, 0x4040},         {0x5041, CSV_LANGUAGE_KOR, 0x4040},
        {0x4600, CSV_LANGUAGE_KOR, 0x14C0},
    };
    for (const auto &c : cases) {
        h.Language = c.lang;
        // The code is split high byte first, the order in which a double-byte character stands in
        // a record.
        unsigned char src[2] = {static_cast<unsigned char>(c.code >> 8),
                                static_cast<unsigned char>(c.code & 0xFF)};
        unsigned char out[2];
        ConvertDbcsChar(&h, out, src);
        EXPECT_EQ((out[0] << 8) | out[1], static_cast<int>(c.want)) << std::hex << c.code;
    }
    // With no entries, even 0x4040 may not read entry 0; it comes back as the blank 0x4040, not
    // 0x1000.
    h.NumDbcsTableEntries = 0;
    unsigned char src[2] = {0x40, 0x40}, out[2];
    ConvertDbcsChar(&h, out, src);
    EXPECT_EQ((out[0] << 8) | out[1], 0x4040);
}

TEST(ClvGetLine, Atox)
{
    // The second argument is the number of digits to read, so the rest of the string is ignored.
    // One bad digit makes the whole result 0, not the value of the digits before it: "1G" gives 0,
    // not 1.
    EXPECT_EQ(atox("0D0A", 2), 0x0D);
    EXPECT_EQ(atox("fF", 2), 0xFF);
    EXPECT_EQ(atox("1G", 2), 0);
    EXPECT_EQ(atox("12", 0), 0);
    EXPECT_EQ(atox("7c", 1), 7);
}

// A line counts when it starts with X; the input byte, another X and the output byte follow in
// hex, with any number of blanks between them, and text behind them is ignored. The array is
// static because the callback passes out its address.
ClvCodepageEntry gEntries[] = {
    "; a comment line C1 x 99",
    "\n C2 x 99",
    "X C1 X 41 the letter A",
    "X   C2  X   42",
    "X C3 X",
    "X C4 X 00",
    "X 0C X 21",
};

// Pages other than 500 are refused with 0 and the outputs left untouched. The count handed back is
// in entries, not bytes.
CsvBool SomeLines(CsvNum ccsid, ClvCodepageEntry **pp, long *n)
{
    if (ccsid != 500)
        return 0;
    *pp = gEntries;
    *n = static_cast<long>(sizeof gEntries / sizeof gEntries[0]);
    return 1;
}

TEST(ClvGetLine, TranslationLinesFromTheCallback)
{
    /* Unlisted bytes are blanks; comments, short lines and a zero output
     * byte change nothing. */
    Reader r(V(std::string("\xC1\xC2\xC3\xC4\x0C", 5)), 'V', 'A', 500, SomeLines);
    // C1 and C2 give A and B. C3 has no output byte and C4 has output 00, so both stay blanks, and
    // 0C becomes 21, the exclamation mark.
    EXPECT_EQ(r.All(), std::vector<std::string>{"AB  !"});
    /* Without carriage control a form feed survives translation. */
    Reader n(V(std::string("\x0C\xC1", 2)), 'V', 'N', 500, SomeLines);
    // The same table lists 0C as 21, yet with control type 'N' the byte stays 0C, since there it
    // can begin a page.
    EXPECT_EQ(n.All(), std::vector<std::string>{"\x0C"
                                                "A"});
}

TEST(ClvGetLine, MachineControlByteStaysRaw)
{
    Reader r(V(std::string("\x09\xC1", 2)), 'V', 'M', 500);
    // 09 is kept as the machine control code while C1 after it is translated. The literals are
    // split because "\x09A" would be read as a single hex escape.
    EXPECT_EQ(r.All(), std::vector<std::string>{"\x09"
                                                "A"});
    EXPECT_EQ(r.doc->FirstCharPosition, 1);
}

TEST(ClvGetLine, PadLinesToMax)
{
    Reader r(V(" ab") + V(" abcdef"), 'V', 'A');
    // Opened by hand, since the padding fields belong to doc and must be set before the first
    // record is read.
    r.Open();
    r.doc->PadLinesToMax = true;
    r.doc->Doc.MaxCharsOnLineForResetLogView = 6;
    std::vector<std::string> recs = r.All();
    // The maximum of 6 counts text without the control byte, so a padded record has 7 bytes: " ab"
    // gains four blanks, and " abcdef" is already full.
    EXPECT_EQ(recs, (std::vector<std::string>{" ab    ", " abcdef"}));
    EXPECT_EQ(r.doc->NumInputChars, 7);
}

// The error callback receives no pointer of the test's own, so its results go into globals; the
// loop below resets the count for each round.
ArcIconvRC gLastRc;
int        gReports;
void       CountErrors(CsvDoc *, ArcIconvRC rc)
{
    gLastRc = rc;
    ++gReports;
}

TEST(ClvGetLine, ConversionHandleFailureFallsBackToTables)
{
    ArcIconvStartupHandle ih = nullptr;
    ASSERT_EQ(ArcICONV_Startup(&ih, LocaleDir().c_str()), ARCICONV_OKAY);
    // The cast gives both list elements the same pointer type; a bare nullptr would leave the type
    // of the list undeducible.
    for (ClvIconvErrorCB cb : {static_cast<ClvIconvErrorCB>(nullptr), CountErrors}) {
        gReports = 0;
        MemData m;
        m.bytes = V(std::string("\xC1", 1));
        CsvDoc csv = MakeDoc(&m, 'V', 'N');
        csv.Codepage = 77777; /* no such page: a null callback is no report */
        ClvHandle h = nullptr;
        ASSERT_TRUE(ClvInit(&h, MemFileRequest, NoCodepage, cb, nullptr, 0, CSV_LANGUAGE_OTHER, 850,
                            1, ih));
        ClvDoc *doc = ClvInitDoc(h, &csv, 0);
        ASSERT_NE(doc, nullptr);
        // The document still opens when the page cannot be converted: it works without the
        // conversion handle, and the callback is told once if there is one.
        EXPECT_FALSE(ClvPri(doc)->UsingIconv);
        EXPECT_EQ(gReports, cb == nullptr ? 0 : 1);
        if (cb != nullptr) {
            EXPECT_NE(gLastRc, ARCICONV_OKAY);
        }
        ClvTerm(h);
    }
    // Both client handles were given ih, so it is shut down only after ClvTerm has ended them.
    ArcICONV_Shutdown(ih);
}

TEST(ClvInitCalls, MissingCallbacksFail)
{
    // Starts from a non-null value so that the check below proves a failed ClvInit clears the
    // handle. The value is never dereferenced here.
    ClvHandle h = reinterpret_cast<ClvHandle>(1);
    EXPECT_FALSE(
        ClvInit(&h, nullptr, NoCodepage, nullptr, nullptr, 0, CSV_LANGUAGE_OTHER, 850, 0, nullptr));
    EXPECT_EQ(h, nullptr);
    EXPECT_FALSE(ClvInit(&h, MemFileRequest, nullptr, nullptr, nullptr, 0, CSV_LANGUAGE_OTHER, 850,
                         0, nullptr));
}

} // namespace
