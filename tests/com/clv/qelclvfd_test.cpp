/*
 * Find: the text find over the report and overprint fixtures (fields of a
 * composed view, directions, start lines, page bounds, overstrike texts,
 * the bidirectional road), the initial find over all pages, and the find
 * expressions: every operator group evaluated on one line of the
 * expression fixture with a fixed day, the public expression find, and
 * malformed token lists.
 */
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "clvtest.h"
#include "com/exptokens.h"
#include "date/qeldate.h"

using namespace clvtest;
using exptokens::ExpTokens;
using qelclv::ClvPri;
using qelclv::CommonLinedataValue;

namespace
{

/* The report fixture with three fields (Account 2-11, Name 12-23, Amount
 * 24-29, record columns) shown in the order Name, Amount, Account. Page
 * lines: 0 title, 1 blank, 2 region (page header, 3 lines), 3 column heads
 * (field header), 4 blank, 5 and 6 data. Composed data line:
 * "ADAMS       100.0000001     ". */
struct ReportView : Viewer {
    // The view descriptor points into this member array, so the object has to stay where it was
    // built; a copy would still point at the source's fields.
    CsvLDField fields[3] = {};
    ReportView(char overstrike = 'S') : Viewer(ReadFixture("report"), 'V', 'A')
    {
        csv.NumPageHeaderRows = 2;
        csv.NumFieldHeaderRows = 1;
        csv.HeaderValidationRow = 3;
        csv.HeaderValidationCol = 5;
        strcpy(csv.HeaderValidationValue, "OUNT");
        const int cols[3][2] = {{2, 11}, {12, 23}, {24, 29}};
        for (int i = 0; i < 3; ++i) {
            fields[i].StartCol = cols[i][0];
            fields[i].EndCol = cols[i][1];
        }
        csv.NumLDFields = 3;
        csv.pLDFields = fields;
        csv.LogView.Overstrike = overstrike;
        // Display orders count fields from 1, while the field argument of ClvFindString counts
        // from 0. Field 0 (Account) is shown last, so its text begins at composed offset 12 + 6 =
        // 18, the column that the account cases expect.
        csv.LogView.NumLDFieldDisplayOrders = 3;
        csv.LogView.LDFieldDisplayOrders[0] = 2;
        csv.LogView.LDFieldDisplayOrders[1] = 3;
        csv.LogView.LDFieldDisplayOrders[2] = 1;
    }
};

/* The expression fixture: line 0 the page header "HDR EXPRESSIONS", line 1
 * F1 ABC123, F2 1,234.50, F3 a;b;c, F4 12/27/26, F5 "   42", F6 XYZ (not
 * shown), F7 five blanks; line 2 ZZZ999, "    0.00", "x    ", 01/01/70,
 * "    7", abc, blanks. */
struct ExpressionView : Viewer {
    CsvLDField fields[7] = {};
    ExpressionView() : Viewer(ReadFixture("expression"), 'V', 'N')
    {
        // Inclusive record columns that follow each other without a gap from 1 to 40. They start
        // at 1, not at 2 as in the report view, because these records are opened as having no
        // carriage-control column.
        const int cols[7][2] = {{1, 6}, {7, 14}, {15, 19}, {20, 27}, {28, 32}, {33, 35}, {36, 40}};
        for (int i = 0; i < 7; ++i) {
            fields[i].StartCol = cols[i][0];
            fields[i].EndCol = cols[i][1];
        }
        csv.NumLDFields = 7;
        csv.pLDFields = fields;
        csv.NumPageHeaderRows = 1;
        csv.HeaderValidationRow = 1;
        csv.HeaderValidationCol = 1;
        strcpy(csv.HeaderValidationValue, "HDR");
        // Field 6 is defined but missing from the order, so it has no place in the composed line;
        // "F6 0 EQUAL" relies on that.
        const int order[] = {1, 2, 3, 4, 5, 7};
        csv.LogView.NumLDFieldDisplayOrders = 6;
        for (int i = 0; i < 6; ++i)
            csv.LogView.LDFieldDisplayOrders[i] = order[i];
    }
};

// Turns a year-month-day text into the library's date number and returns the first of the two
// results. A failed conversion is recorded as a non-fatal failure, and the function still returns.
ArcDateType Day(const char *ymd)
{
    ArcDateType lo = 0, hi = 0;
    EXPECT_EQ(ArcDate_StringToDateWithNoShortCuts(ymd, "%Y-%m-%d", 'D', &lo, &hi), 0) << ymd;
    return lo;
}

/* ---- text find ---------------------------------------------------------------------------- */

struct FindCase {
    const char *name;
    const char *fixture; /* "report" or "ansi_pages" */
    char        overstrike;
    CsvPageNum  page; /* from 1 */
    // The line examined first, from 0; -1 stands for the page's first line when going forward and
    // for its last line when going backward.
    long        start;
    bool        forward;
    // Index into pLDFields, from 0; -1 searches the whole line.
    CsvNum      field;
    const char *text;
    bool        caseSensitive;
    long        line;   /* -1: not found */
    int         textNo; /* the text that holds it: 0 the line, k its overstrike k */
    int         column; /* where it stands in that text */
};

// Each row opens its own viewer, runs one find and reads the reported line back, so a hit is
// proved by the text at the expected column and not just by the line number.
TEST(ClvFind, TextTable)
{
    const FindCase cases[] = {
        {"whole line, forward from the first line", "report", 'S', 1, -1, true, -1, "ADAMS", true,
         5, 0, 0},
        {"whole line, a page-header line", "report", 'S', 1, -1, true, -1, "QUARTERLY", true, 0, 0,
         0},
        {"field window in the composed view", "report", 'S', 1, -1, true, 0, "00002", true, 6, 0,
         18},
        {"field window: text of another field", "report", 'S', 1, -1, true, 0, "ADAMS", true, -1, 0,
         0},
        {"field find passes over the page header", "report", 'S', 1, -1, true, 1, "REGION", true,
         -1, 0, 0},
        {"field find sees the field header", "report", 'S', 1, -1, true, 1, "NAME", true, 3, 0, 0},
        {"case-blind", "report", 'S', 1, -1, true, 1, "adams", false, 5, 0, 0},
        {"case-sensitive", "report", 'S', 1, -1, true, 1, "adams", true, -1, 0, 0},
        {"text wider than the field", "report", 'S', 1, -1, true, 2, "100.000", true, -1, 0, 0},
        {"text as wide as the field", "report", 'S', 1, -1, true, 2, "100.00", true, 5, 0, 12},
        {"a field that the document lacks", "report", 'S', 1, -1, true, 3, "A", true, -1, 0, 0},
        {"backward from a line", "report", 'S', 1, 6, false, -1, "00001", true, 5, 0, 18},
        {"the start line is examined first", "report", 'S', 1, 5, false, -1, "00001", true, 5, 0,
         18},
        {"forward past the hit: no wrap", "report", 'S', 1, 6, true, -1, "00001", true, -1, 0, 0},
        {"backward from -1: the last line of the last page", "report", 'S', 2, -1, false, -1,
         "CLARK", true, 5, 0, 0},
        {"backward: the last line that holds it", "report", 'S', 2, -1, false, -1, "R", true, 5, 0,
         3},
        {"a start line the page lacks", "report", 'S', 1, 7, true, -1, "ADAMS", true, -1, 0, 0},
        {"page 0 is no page", "report", 'S', 0, -1, true, -1, "ADAMS", true, -1, 0, 0},
        {"a page past the last", "report", 'S', 3, -1, true, -1, "CLARK", true, -1, 0, 0},
        {"an empty text finds nothing", "report", 'S', 1, -1, true, -1, "", true, -1, 0, 0},
        {"full overstrike: the overstrike text", "ansi_pages", 'F', 2, -1, true, -1, "CD*", true, 1,
         1, 2},
        {"full overstrike: the line's own text", "ansi_pages", 'F', 2, -1, true, -1, "AB", true, 1,
         0, 0},
        {"separate overstrike: a line of its own", "ansi_pages", 'S', 2, -1, true, -1, "CD*", true,
         2, 0, 2},
        {"merged overstrike", "ansi_pages", 'M', 2, -1, true, -1, "ABCD-", true, 1, 0, 0},
    };
    for (const FindCase &c : cases) {
        std::unique_ptr<Viewer> v;
        if (strcmp(c.fixture, "report") == 0)
            v = std::make_unique<ReportView>(c.overstrike);
        else {
            // This fixture is opened without fields, so its rows search whole lines. The
            // overstrike mode goes in before Open, just as the report view's constructor sets it.
            v = std::make_unique<Viewer>(ReadFixture(c.fixture), 'V', 'A');
            v->csv.LogView.Overstrike = c.overstrike;
        }
        ASSERT_TRUE(v->Open()) << c.name;
        // A value that no find reports, so a miss that still wrote to the output shows up below.
        long    line = -99;
        // The trailing 0 selects the text find; with 1 the same text argument carries an
        // expression's token list instead.
        CsvBool found = ClvFindString(v->doc, c.page, c.start, c.forward, c.field, c.text,
                                      c.caseSensitive, &line, 0);
        EXPECT_EQ(found != 0, c.line >= 0) << c.name;
        // Also leaves when hit and expectation disagree, so the text checks below run only with a
        // reported line and an expected one.
        if (!found || c.line < 0) {
            EXPECT_EQ(line, -99) << c.name;
            continue;
        }
        EXPECT_EQ(line, c.line) << c.name;
        // No ClvSetPage is needed here: both getters read the current page, and the find has just
        // made the searched page current.
        const char *shown = c.textNo == 0 ? ClvGetLine(v->doc, line, 0, 0, 0, 0, 0)
                                          : ClvGetOverstruckLine(v->doc, line, c.textNo, 0);
        ASSERT_NE(shown, nullptr) << c.name;
        // Must come before the comparison, which starts reading at shown + column and would run
        // past the end of a shorter line.
        ASSERT_GE(strlen(shown), c.column + strlen(c.text)) << c.name;
        // Compared without regard to case, because the case-blind row looks for "adams" and
        // reports a line that holds ADAMS. Whether case mattered is already settled by hit or
        // miss.
        EXPECT_EQ(strncasecmp(shown + c.column, c.text, strlen(c.text)), 0)
            << c.name << ": " << shown;
        /* The searched page is the current one. */
        EXPECT_EQ(ClvPri(v->doc)->CachedPageNumber, c.page - 1) << c.name;
    }
}

TEST(ClvFind, FieldFindNeedsAValidatedPage)
{
    Viewer     v(ReadFixture("fields"), 'V', 'N');
    CsvLDField f[1] = {};
    f[0].StartCol = 1;
    f[0].EndCol = 3;
    v.csv.NumLDFields = 1;
    v.csv.pLDFields = f;
    v.csv.NumPageHeaderRows = 1;
    v.csv.HeaderValidationRow = 1;
    v.csv.HeaderValidationCol = 1;
    strcpy(v.csv.HeaderValidationValue, "HDR");
    v.csv.LogView.NumLDFieldDisplayOrders = 1;
    v.csv.LogView.LDFieldDisplayOrders[0] = 1;
    ASSERT_TRUE(v.Open());
    long line = -1;
    EXPECT_TRUE(ClvFindString(v.doc, 1, -1, 1, 0, "ABC", 1, &line, 0));
    EXPECT_EQ(line, 1);
    /* Page 2 fails the validation: no field find, the whole line still works. */
    EXPECT_FALSE(ClvFindString(v.doc, 2, -1, 1, 0, "ABC", 1, &line, 0));
    EXPECT_TRUE(ClvFindString(v.doc, 2, -1, 1, -1, "ABC", 1, &line, 0));
    EXPECT_EQ(line, 1);
}

// Runs the same search twice on a bidirectional system, once with a started conversion handle and
// once with none, and wants the same hit both times.
TEST(ClvFind, BidirectionalSystemStillFindsLatinText)
{
    ArcIconvStartupHandle ih = nullptr;
    ASSERT_EQ(ArcICONV_Startup(&ih, LocaleDir().c_str()), ARCICONV_OKAY);
    // The cast gives both list entries one type; with a bare nullptr the type of the loop's list
    // could not be deduced.
    for (ArcIconvStartupHandle h : {ih, static_cast<ArcIconvStartupHandle>(nullptr)}) {
        ReportView v;
        // Called by hand because the bidirectional flag is set on a handle, and it should be in
        // place when the document is opened.
        ASSERT_TRUE(ClvInit(&v.handle, MemFileRequest, NoCodepage, nullptr, nullptr, 0,
                            CSV_LANGUAGE_OTHER, 850, 0, h));
        ClvSetBidiSystem(v.handle, 1);
        ASSERT_TRUE(v.Open());
        long line = -1;
        EXPECT_TRUE(ClvFindString(v.doc, 1, -1, 1, 1, "BAKER", 1, &line, 0)) << (h != nullptr);
        EXPECT_EQ(line, 6);
    }
    // The view lives inside the loop body, so both viewers are gone before the conversion handle
    // is shut down.
    ArcICONV_Shutdown(ih);
}

/* ---- initial find ------------------------------------------------------------------------- */

TEST(ClvFind, InitialLineTable)
{
    struct {
        const char               *name;
        std::vector<CsvNum>       fields;
        // Matched without regard to case: "baker" finds BAKER.
        std::vector<const char *> values;
        // Counted from 0, unlike the page argument of ClvFindString. The NAME row differs from
        // that function as well, since its field find does report the column heads.
        CsvPageNum                page;
        long                      line; /* -1: none */
    } cases[] = {
        {"one value on page 1", {1}, {"baker"}, 0, 6},
        {"one value on page 2", {1}, {"CLARK"}, 1, 5},
        {"the first line with any value wins", {0, 1}, {"00003", "adams"}, 0, 5},
        {"the header rows are passed over", {1}, {"NAME"}, 0, -1},
        {"an empty value and a field the document lacks are passed over",
         {1, 7, 2},
         {"", "ADAMS", "300.00"},
         1,
         5},
        {"nothing found", {1}, {"ZEBRA"}, 0, -1},
    };
    for (const auto &c : cases) {
        ReportView v;
        ASSERT_TRUE(v.Open());
        // Both start at a value that is neither a page nor a line, so a hit that failed to fill
        // one of them is noticed.
        CsvPageNum page = -9;
        long       line = -9;
        CsvBool    found = ClvFindInitialLine(v.doc, static_cast<int>(c.fields.size()),
                                              c.fields.data(), c.values.data(), &page, &line);
        EXPECT_EQ(found != 0, c.line >= 0) << c.name;
        if (c.line >= 0) {
            EXPECT_EQ(page, c.page) << c.name;
            EXPECT_EQ(line, c.line) << c.name;
        } else {
            /* Every page was built; the last stays current. */
            EXPECT_EQ(ClvPri(v.doc)->CachedPageNumber, v.doc->NumPages - 1) << c.name;
        }
    }
}

// The same two field and value pairs are passed in both orders, and only the order decides whether
// the line is found.
TEST(ClvFind, InitialLineFieldPastTheTextEndsTheLine)
{
    /* A field that starts past the end of a line stops the line's values. */
    ReportView v;
    CsvLDField far[4];
    // The size covers the three existing fields; the fourth slot is still uninitialised and is
    // cleared on the next line before its columns are set.
    memcpy(far, v.fields, sizeof v.fields);
    far[3] = CsvLDField{};
    far[3].StartCol = 60;
    far[3].EndCol = 70;
    // Swapped in before Open together with the larger count, so that index 3 names a field. The
    // display order is unchanged and does not show it.
    v.csv.pLDFields = far;
    v.csv.NumLDFields = 4;
    ASSERT_TRUE(v.Open());
    // Field 3 is tried first. It starts at column 60, beyond the text, so ADAMS in field 1 is not
    // reached on that line and the search comes back empty.
    const CsvNum      fields[] = {3, 1};
    const char *const values[] = {"X", "ADAMS"};
    CsvPageNum        page = 0;
    long              line = 0;
    EXPECT_FALSE(ClvFindInitialLine(v.doc, 2, fields, values, &page, &line));
    const CsvNum      swapped[] = {1, 3};
    const char *const swappedValues[] = {"ADAMS", "X"};
    EXPECT_TRUE(ClvFindInitialLine(v.doc, 2, swapped, swappedValues, &page, &line));
    EXPECT_EQ(line, 5);
}

/* ---- expressions -------------------------------------------------------------------------- */

/* The result of a postfix text on a line of the expression fixture, as
 * "n:<number>", "t:<text>" or "none". */
struct Evaluator {
    // Opened once and shared by every expression of a table.
    ExpressionView v;
    // Handed to each evaluation in place of the clock, so that TODAY gives the same result on
    // every run.
    ArcDateType    today;
    // Google Test's fatal assertions cannot be used in a constructor, so a failed open is recorded
    // here and construction goes on.
    Evaluator() : today(Day("2026-12-27")) { EXPECT_TRUE(v.Open()); }

    std::string Run(const char *postfix, long line = 1)
    {
        ExpTokens t;
        // Kept apart from "none", so that a mistyped test expression cannot pass as a list that
        // the evaluator refused.
        if (!t.Parse(postfix))
            return "bad test text";
        // ClvGetLine reads from the current page, so the page, counted from 0, is chosen first.
        EXPECT_TRUE(ClvSetPage(v.doc, 0));
        const char          *composed = ClvGetLine(v.doc, line, 0, 0, 0, 0, 0);
        CommonLinedataValue *r =
            qelclv::ClvEvaluateExpression(ClvPri(v.doc), t.First(), composed, line, today);
        // The text is taken before the value is released, because Show reads the value's own
        // string.
        std::string out = Show(r);
        qelclv::FreeValue(r);
        return out;
    }

    static std::string Show(const CommonLinedataValue *r)
    {
        // Null means that the list could not be evaluated, which differs from a result of 0 or an
        // empty text.
        if (r == nullptr)
            return "none";
        // Any type other than number is read through pString.
        if (r->Type != CSV_EXP_TYPE_NUMBER)
            return std::string("t:") + r->pString;
        char buf[64];
        // Ten significant digits hide the last-digit noise of binary fractions, as in 1234.57, and
        // keep the output far below 64 bytes.
        snprintf(buf, sizeof buf, "n:%.10g", r->Number);
        return buf;
    }
};

struct ExpCase {
    const char *expr;
    // Written the way Evaluator::Show prints a result.
    const char *want;
};

void RunTable(const char *group, const std::vector<ExpCase> &cases)
{
    // One evaluator serves the whole group, and the checks are non-fatal, so a failing row does
    // not hide the ones after it.
    Evaluator e;
    for (const ExpCase &c : cases)
        EXPECT_EQ(e.Run(c.expr), c.want) << group << ": " << c.expr;
}

TEST(ClvExpression, ComparisonsAndPatterns)
{
    // Patterns stand on the right and heed case: 'ab*' misses ABC123, and without a wildcard the
    // whole text must agree, so 'ABC' misses too. The kinds of the operands decide how they are
    // compared. F2 against the number 1234.5 is numeric, while F2 against the string '5' compares
    // "1,234.50" with "5" as texts, and '1' sorts before '5'. MIN and MAX return a text when given
    // texts. AND takes a non-empty text as true.
    RunTable("comparison",
             {
                 {"F1 'AB*' EQUAL", "n:1"},
                 {"F1 '*123' EQUAL", "n:1"},
                 {"F1 'A?C123' EQUAL", "n:1"},
                 {"F1 'ab*' EQUAL", "n:0"},
                 {"F1 '*C12*' EQUAL", "n:1"},
                 {"F1 'ABC' EQUAL", "n:0"},
                 {"F1 '*' EQUAL", "n:1"},
                 {"'123123' '*123' EQUAL", "n:1"}, /* the last occurrence ends the text */
                 {"F1 'AB*' NOT_EQUAL", "n:0"},
                 {"F2 1234.5 EQUAL", "n:1"}, /* 1,234.50 with the separator ',' */
                 {"F2 1234.5 GRTR_THAN", "n:0"},
                 {"F2 1000 GRTR_THAN_EQUAL", "n:1"},
                 {"F1 123 EQUAL", "n:1"},     /* a text with a digit is read from it */
                 {"F6 0 EQUAL", "n:1"},       /* a field not shown: empty, so 0 */
                 {"F3 5 GRTR_THAN", "n:1"},   /* "a;b;c" > "5.000000" as texts */
                 {"F4 F5 LESS_THAN", "n:1"},  /* two fields with digits: 12 < 42 */
                 {"F2 '5' LESS_THAN", "n:1"}, /* a field and a string: texts */
                 {"F2 '5' LESS_THAN_EQUAL", "n:1"},
                 {"'b' 'a' LESS_THAN", "n:0"},
                 {"1 0 AND", "n:0"},
                 {"1 0 OR", "n:1"},
                 {"F3 'x' AND", "n:1"},
                 {"2 3 MIN", "n:2"},
                 {"2 3 MAX", "n:3"},
                 {"'b' 'a' MAX", "t:b"},
                 {"'b' 'a' MIN", "t:a"},
                 {"( F1 'AB*' , EQUAL ) END", "n:1"}, /* parser tokens are passed over */
                 {"OPEN_PAREN", "n:0"},
             });
}

TEST(ClvExpression, Arithmetic)
{
    // Division by 0 gives the left operand back and modulo by 0 gives 0. MODULO works on whole
    // numbers: -7.9 is cut to -7, which leaves -1 over 2. PLUS joins texts, and a number joined to
    // a text is written with six decimals; MINUS drops the blanks at the end of the left text
    // before joining. LINENO counts from 1, so line index 1 gives 2.
    RunTable("arithmetic", {
                               {"7 2 PLUS", "n:9"},
                               {"7 2 MINUS", "n:5"},
                               {"7 2 TIMES", "n:14"},
                               {"7 2 DIVIDED_BY", "n:3.5"},
                               {"7 0 DIVIDED_BY", "n:7"},
                               {"7 2 MODULO", "n:1"},
                               {"7 0 MODULO", "n:0"},
                               {"-7.9 2 MODULO", "n:-1"},
                               {"1e300 7 MODULO", "n:0"},   /* 2^63-1 is a multiple of 7 */
                               {"-1e300 -1 MODULO", "n:0"}, /* no overflow at the integer's end */
                               {"'x' 2 MODULO", "n:1"},
                               {"0 2 POWER", "n:0"},
                               {"2 10 POWER", "n:1024"},
                               {"'AB ' 'C' MINUS", "t:ABC"},
                               {"'AB' 'C' PLUS", "t:ABC"},
                               {"F2 1 PLUS", "n:1235.5"},
                               {"F3 1 PLUS", "t:a;b;c1.000000"},
                               {"5 UNARY_MINUS", "n:-5"},
                               {"F5 UNARY_MINUS", "n:-42"},
                               {"'x' UNARY_MINUS", "t:x"},
                               {"-3 ABS", "n:3"},
                               {"16 SQRT", "n:4"},
                               {"'x' SQRT", "n:1"},
                               {"0 EXP", "n:1"},
                               {"'1,234.50' NUM", "n:1234.5"},
                               {"'0x1A' NUM", "n:0"}, /* decimal only */
                               {"'-' NUM", "n:0"},
                               {"'no digits' NUM", "n:0"},
                               {"LINENO", "n:2"},
                           });
}

TEST(ClvExpression, Round)
{
    // Negative digits round to the left of the point: 1234 at -2 is 12.34 hundreds, rounded to 12
    // and so 1200. Halves go away from zero on both sides: 12.5 hundreds becomes 13, and -12.5
    // becomes -13.
    RunTable("round", {
                          {"1234.5678 2 ROUND", "n:1234.57"},
                          {"1234.6 0 ROUND", "n:1235"},
                          {"1234 -2 ROUND", "n:1200"},
                          {"-1250 -2 ROUND", "n:-1300"},
                          {"1250 -2 ROUND", "n:1300"},
                          {"1234.5678 99 ROUND", "n:1234.5678"}, /* digits held to 30 */
                          {"5.5 'x' ROUND", "n:6"},              /* text digits count as 0 */
                          {"1e300 -99 ROUND", "n:1e+300"},
                      });
}

TEST(ClvExpression, DatesWithAFixedDay)
{
    // The three operands ahead of TODAY shift it by days, months and years. From 27 December 2026,
    // 5 days lead to 1 January and 1 month leads into 2027, while 1 day, 2 months and -1 year,
    // given as texts, end in February 2026. DATE takes the same three shifts after its text and
    // format. A text that is no date gives 0, and the parts of date 0 are 0 as well.
    RunTable("dates", {
                          {"0 0 0 TODAY DAY", "n:27"},
                          {"0 0 0 TODAY MONTH", "n:12"},
                          {"0 0 0 TODAY YEAR", "n:2026"},
                          {"0 0 0 TODAY QTR", "n:4"},
                          {"5 0 0 TODAY DAY", "n:1"},
                          {"0 1 0 TODAY YEAR", "n:2027"},
                          {"'1' '2' '-1' TODAY YEAR", "n:2026"},
                          {"F4 '' 0 0 0 DATE 0 0 0 TODAY EQUAL", "n:1"},
                          {"'2026-03-15' '%Y-%m-%d' 0 0 0 DATE MONTH", "n:3"},
                          {"'2026-03-15' '%Y-%m-%d' 0 0 0 DATE QTR", "n:1"},
                          {"'  12/27/26  ' '' 1 0 0 DATE DAY", "n:28"},
                          {"'garbage' '' 0 0 0 DATE", "n:0"},
                          {"5 '' 0 0 0 DATE", "n:0"},
                          {"0 DAY", "n:0"},
                          {"0 QTR", "n:0"},
                          {"1e300 YEAR", "n:0"},
                      });
}

TEST(ClvExpression, TextLimits)
{
    // Positions count from 1, and out-of-range numbers are held to the text: SUBSTR from 5 for 99
    // gives the last two letters. LSPLIT takes the largest number of pieces, the separator and the
    // wanted piece; with at most 2 pieces "a;b;c" splits into "a" and "b;c". STR takes width and
    // decimals, and decimals are held to 30: 1e308 has 309 digits, which with the point and 30
    // decimals makes 340. A field of blanks counts as empty, and so as false for IF.
    RunTable("texts", {
                          {"'ABCDEF' 2 3 SUBSTR", "t:BCD"},
                          {"'ABCDEF' 0 2 SUBSTR", "t:AB"},
                          {"'ABCDEF' 5 99 SUBSTR", "t:EF"},
                          {"'ABCDEF' 7 1 SUBSTR", "t:"},
                          {"'ABCDEF' 9 1 SUBSTR", "t:"},
                          {"'ABCDEF' 2 -1 SUBSTR", "t:"},
                          {"'ABCDEF' -1e300 1e300 SUBSTR", "t:ABCDEF"},
                          {"'ABCDEF' 2 LEFT", "t:AB"},
                          {"'ABCDEF' -1 LEFT", "t:"},
                          {"'ABCDEF' 1e300 LEFT", "t:ABCDEF"},
                          {"'ABCDEF' 2 RIGHT", "t:EF"},
                          {"'ABCDEF' 99 RIGHT", "t:ABCDEF"},
                          {"F3 3 ';' 2 LSPLIT", "t:b"},
                          {"F3 2 ';' 2 LSPLIT", "t:b;c"},
                          {"F3 3 ';' 4 LSPLIT", "t:"},
                          {"F3 0 ';' 1 LSPLIT", "t:"},
                          {"F3 500 ';' 3 LSPLIT", "t:c"},
                          {"F3 5 ';' 5 LSPLIT", "t:"},
                          {"F3 3 '' 1 LSPLIT", "t:a;b;c"},
                          {"F1 'C1' INSTR", "n:3"},
                          {"F1 'Z' INSTR", "n:0"},
                          {"F1 LEN", "n:6"},
                          {"5 LEN", "n:0"},
                          {"F5 LTRIM", "t:42"},
                          {"'a  ' RTRIM", "t:a"},
                          {"F3 UPPER", "t:A;B;C"},
                          {"F1 LOWER", "t:abc123"},
                          {"F2 ',.' RMCHARS", "t:123450"},
                          {"3 SPACE", "t:   "},
                          {"-5 SPACE", "t:"},
                          {"5000 SPACE LEN", "n:1000"},
                          {"3.14159 8 2 STR", "t:    3.14"},
                          {"1 10000 2 STR LEN", "n:1000"}, /* width held to 1,000 */
                          {"1 -10000 0 STR LEN", "n:1000"},
                          {"1 0 99 STR", "t:1.000000000000000000000000000000"},
                          {"1e308 0 99 STR LEN", "n:340"},
                          {"F1 5 2 STR", "t:ABC123"},
                          {"F1 ISALPHA", "n:1"},
                          {"F1 ISDIGIT", "n:0"},
                          {"F1 ISUPPER", "n:1"},
                          {"F3 ISLOWER", "n:1"},
                          {"'' ISALPHA", "n:0"},
                          {"F7 ISEMPTY", "n:1"},
                          {"F1 ISEMPTY", "n:0"},
                          {"0 ISEMPTY", "n:1"},
                          {"1 'yes' 'no' IF", "t:yes"},
                          {"F7 'yes' 'no' IF", "t:no"},
                          {"F1 'yes' 'no' IF", "t:yes"},
                          {"0 1 2 IF", "n:2"},
                      });
}

// A list that cannot be evaluated has to come back as null, not as 0, so that it is told apart
// from an expression that is merely false.
TEST(ClvExpression, MalformedListsMatchNothing)
{
    Evaluator   e;
    const char *cases[] = {
        "EQUAL",                    /* no values */
        "1 EQUAL",                  /* too few */
        "1 2 3 EQUAL",              /* a value left over */
        "1 2",                      /* two values and no operator */
        "1 2 EQUAL/3",              /* more operands than the stack holds */
        "1 2 3 EQUAL/3",            /* an operand count that is not the operator's */
        "1 2 EQUAL/-1",             /* a negative count */
        "1 2 3 4 5 6 OPEN_PAREN/6", /* more than five operands */
        "( )",                      /* nothing evaluated */
    };
    for (const char *c : cases)
        EXPECT_EQ(e.Run(c), "none") << c;

    /* An empty list. */
    EXPECT_EQ(qelclv::ClvEvaluateExpression(ClvPri(e.v.doc), nullptr, "", 1, e.today), nullptr);

    /* An operator the table does not have. */
    ExpTokens t;
    ASSERT_TRUE(t.Parse("1 2 EQUAL"));
    // Overwrites the third token, EQUAL. The two values before it stay valid, so the unknown
    // operator alone makes the list fail.
    t.First()->pNext->pNext->Operator = static_cast<CsvExpOp>(51);
    EXPECT_EQ(qelclv::ClvEvaluateExpression(ClvPri(e.v.doc), t.First(), "", 1, e.today), nullptr);

    /* A stack deeper than the cap, a list longer than the cap, a cycle. */
    std::string deep;
    // One value more than the stack may hold, followed by just enough PLUS operators to reduce
    // them to one result. The list is well formed apart from its depth.
    for (int i = 0; i < qelclv::CLV_EXP_MAX_DEPTH + 1; ++i)
        deep += "1 ";
    for (int i = 0; i < qelclv::CLV_EXP_MAX_DEPTH; ++i)
        deep += "PLUS ";
    EXPECT_EQ(e.Run(deep.c_str()), "none");
    // The counterpart: 201 tokens, but each PLUS follows its value at once, so the stack holds at
    // most two values. 1 plus 100 times 1 gives 101.
    std::string shallow = "1 ";
    for (int i = 0; i < 100; ++i)
        shallow += "1 PLUS ";
    EXPECT_EQ(e.Run(shallow.c_str()), "n:101");
    // The depth stays at one here, but the value and its operators together make one token more
    // than the cap.
    std::string longList = "1";
    for (int i = 0; i < qelclv::CLV_EXP_MAX_TOKENS; ++i)
        longList += " UNARY_PLUS";
    EXPECT_EQ(e.Run(longList.c_str()), "none");
    ASSERT_TRUE(t.Parse("1 UNARY_PLUS"));
    // Links the operator to itself, so the list has no end and the evaluator cannot rely on
    // reaching a null pointer.
    t.First()->pNext->pNext = t.First()->pNext;
    EXPECT_EQ(qelclv::ClvEvaluateExpression(ClvPri(e.v.doc), t.First(), "", 1, e.today), nullptr);
}

TEST(ClvExpression, FindThroughTheViewer)
{
    struct {
        const char *expr;
        long        start;
        bool        forward;
        long        line; /* -1: none */
    } cases[] = {
        {"F1 'AB*' EQUAL", -1, true, 1},
        {"F2 1 LESS_THAN", -1, true, 2},      /* the second data line */
        {"F1 'HDR*' EQUAL", -1, true, -1},    /* the header rows are passed over */
        {"LINENO 0 GRTR_THAN", -1, false, 2}, /* backward: the last line first */
        {"LINENO 0 GRTR_THAN", 1, true, 1},
        {"F3 'x*' EQUAL", 1, false, -1},         /* backward from line 1 */
        {"'text' 'text' PLUS", -1, true, -1},    /* a text result matches nothing */
        {"1 2", -1, true, -1},                   /* malformed */
        {"0 0 0 TODAY 0 GRTR_THAN", -1, true, 1} /* the real clock */
    };
    // A fresh viewer for each row, so that no page left current by an earlier find can affect the
    // next.
    for (const auto &c : cases) {
        ExpressionView v;
        ASSERT_TRUE(v.Open());
        ExpTokens t;
        ASSERT_TRUE(t.Parse(c.expr)) << c.expr;
        long    line = -9;
        // The token list travels in the text argument, and the final 1 marks it as an expression.
        // The field is -1 because the expression names its own fields.
        CsvBool found = ClvFindString(v.doc, 1, c.start, c.forward, -1, t.First(), 0, &line, 1);
        EXPECT_EQ(found != 0, c.line >= 0) << c.expr;
        if (c.line >= 0) {
            EXPECT_EQ(line, c.line) << c.expr;
        }
    }

    /* A page that fails the validation has no expression find. */
    ReportView r;
    // Shifts the validation by one column, so "OUNT" no longer lines up with the column heads. It
    // has to be changed before Open.
    r.csv.HeaderValidationCol = 6;
    ASSERT_TRUE(r.Open());
    ExpTokens t;
    // A constant expression that needs no field, so the miss cannot come from the content of the
    // lines.
    ASSERT_TRUE(t.Parse("1"));
    long line = -9;
    EXPECT_FALSE(ClvFindString(r.doc, 1, -1, 1, -1, t.First(), 0, &line, 1));
}

TEST(ClvExpression, ThousandsSeparatorOfTheHandle)
{
    Evaluator e;
    EXPECT_EQ(e.Run("F2 1234.5 EQUAL"), "n:1");
    // Changed on the open handle; the next evaluation uses it without the document being opened
    // again.
    ClvSetCharForThouSep(e.v.handle, '.');
    /* With '.' the text reads as 1,23450: only the part before ',' counts. */
    EXPECT_EQ(e.Run("F2 NUM"), "n:1");
    // The '.' is now dropped as a separator and reading stops at the ',', which leaves 1234.
    EXPECT_EQ(e.Run("'1.234,5' NUM"), "n:1234");
}

} // namespace
