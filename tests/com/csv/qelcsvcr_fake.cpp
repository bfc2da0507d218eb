/*
 * qelcsvcr_fake.cpp - criterion values with a fixed clock: the today
 * shorthand, form defaults, decimal texts, the ending date of a between
 * pair, date widths, and the value checks of administration tools, over
 * folders of the fake.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/bed/bedinit.h"
#include "com/fakecs/fakecs.h"

namespace
{

// Leaves the folder to each test, since these need different fields; SetUp only starts the library
// with an empty script, and Open then registers and opens what the test has defined.
class FakeCrit : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CsvInitInfo info = bedt::InitInfo();
        ASSERT_NE(CsvInit(&info), 0);
        fakecs::Reset();
    }
    void TearDown() override
    {
        fakecs::Reset();
        CsvTerm();
    }
    // Builds def, puts it into the script and opens it by name. A failed open is reported here but
    // does not stop the test, and cf may then be null, so callers assert on the result. def has to
    // stay alive as long as the folder is used.
    CsvFolder *Open(fakecs::Session &s, fakecs::FolderDef &def)
    {
        ArcFolder *f = def.Build();
        fakecs::script().list.push_back(f);
        fakecs::script().infos.push_back(f);
        CsvFolder *cf = nullptr;
        CsvRtn     rc = CsvOpenFolder(s.srv, def.f.name, &cf);
        EXPECT_EQ(rc.RC, CSV_RC_OKAY) << rc.Msg.ID;
        return cf;
    }
};

// Converts a date to the day number the library computes with, so that expectations can be written
// as readable dates.
ArcDateType Day(const char *ymd)
{
    return bedt::FixedClock::DayOf(ymd);
}

/* A date field of folder def mapped to a group field, with formats and a
 * default interval. */
ArcFieldInfo &DateField(fakecs::FolderDef &def, const char *name, const char *fmt, const char *dspl,
                        char unit, int interval, CsvOp def_op)
{
    ArcFieldInfo &x = def.Field(name, 'I', 'D');
    // Without this mask the form shows no default, whatever the members below hold.
    x.id_info.mask = ARC_FLDID_HAS_DEFAULT;
    x.id_info.def_op = def_op;
    x.id_info.info.i.min = 1;
    x.id_info.info.i.max = 2147483647;
    strcpy(x.id_info.info.i.qual.date.def_fmt, fmt);
    strcpy(x.id_info.info.i.qual.date.dspl_fmt, dspl);
    // Unit and interval work together: 'D' with 7 means seven days. With interval 0 the tests rely
    // on the stored def_value instead.
    x.id_info.info.i.qual.date.def = unit;
    x.id_info.info.i.qual.date.def_i = interval;
    // Returned so that a test can add a stored default to the field.
    return x;
}

// Runs the shorthand parser directly, without a folder. The unit in a row is the default for a
// count without a letter: "T-7" goes back seven days with 'D' but seven months with 'M', to
// 2023-08-15, while "T 2 D" stays with days although the default is 'M'. "Y" alone covers the
// whole year. "2023-01-01" is a valid date but contains no shorthand, so it is refused here.
TEST_F(FakeCrit, TodayShorthands)
{
    bedt::FixedClock today("2024-03-15");
    const struct {
        const char *text;
        char        unit;
        const char *from, *to; /* null: refused */
    } rows[] = {
        {"T", 'D', "2024-03-15", "2024-03-15"},
        {" t ", 'D', "2024-03-15", "2024-03-15"},
        {"T-7", 'D', "2024-03-08", "2024-03-08"},
        {"T-7", 'M', "2023-08-15", "2023-08-15"},
        {"T 2 D", 'M', "2024-03-17", "2024-03-17"},
        {"T+1 M", 'D', "2024-04-15", "2024-04-15"},
        {"T -1 Y", 'D', "2023-03-15", "2023-03-15"},
        {"T 2 X", 'D', nullptr, nullptr},
        {"T 2 D x", 'D', nullptr, nullptr},
        {"T 2", 'H', nullptr, nullptr},
        {"T x", 'D', nullptr, nullptr},
        /* the day, month and year letters stand for today's */
        {"2023-M-D", 'D', "2023-03-15", "2023-03-15"},
        {"Y", 'D', "2024-01-01", "2024-12-31"},
        {"2023-01-01", 'D', nullptr, nullptr},
        {"", 'D', nullptr, nullptr},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text);
        ArcDateType lo = 0, hi = 0;
        int         rc = CsTryShorthandForToday(r.text, r.unit, 'D', "%Y-%m-%d", &lo, &hi);
        if (r.from == nullptr) {
            // One result for both a malformed shorthand and a text that is none; the range is not
            // looked at in that case.
            EXPECT_EQ(rc, -1);
            continue;
        }
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(lo, Day(r.from));
        EXPECT_EQ(hi, Day(r.to));
    }
    /* In UTC seconds the day is a whole day's range. */
    ArcDateType lo = 0, hi = 0;
    // The qualifier 'Z' asks for seconds instead of day numbers.
    ASSERT_EQ(CsTryShorthandForToday("T", 'D', 'Z', "%Y-%m-%d", &lo, &hi), 0);
    // Day numbers start at 1 while seconds start at 0, hence the subtraction before multiplying by
    // the 86400 seconds of a day.
    EXPECT_EQ(lo, (Day("2024-03-15") - 1) * 86400);
    // The upper end is the last second of the day and is included in the range, so the difference
    // is one less than 86400.
    EXPECT_EQ(hi - lo, 86399);
}

// Checks the texts a search form starts with, one criterion per source of a default: an interval
// from today, a stored date, numbers, an alias, and the cases that must give an empty text.
TEST_F(FakeCrit, DefaultsOfTheForm)
{
    bedt::FixedClock  today("2024-03-15");
    fakecs::FolderDef def(51, "Defaults");
    DateField(def, "Week", "%Y-%m-%d", "%Y-%m-%d", 'D', 7, CSV_OP_BETWEEN);
    DateField(def, "Back", "%Y-%m-%d", "%Y-%m-%d", 'D', -7, CSV_OP_BETWEEN);
    ArcFieldInfo &fixed =
        DateField(def, "Fixed", "%d/%m/%Y", "%Y-%m-%d", 'D', 0, CSV_OP_GREATER_EQUAL);
    // Used because the interval is 0. It is shown in the default format "%d/%m/%Y" and not in the
    // display format, hence "31/01/2024" below.
    fixed.id_info.def_value[0].i = static_cast<int32_t>(Day("2024-01-31"));
    ArcFieldInfo &amount = def.Field("Amount", 'D');
    amount.id_info.mask = ARC_FLDID_HAS_DEFAULT;
    // Two places, so 12.5 is shown padded as "12.50".
    amount.id_info.info.d.right = 2;
    amount.id_info.def_value[0].d = 12.5;
    ArcFieldInfo &count = def.Field("Count", 'N');
    count.id_info.mask = ARC_FLDID_HAS_DEFAULT;
    count.id_info.def_value[0].n = -3;
    def.Field("NoDefault", 'S');
    ArcFieldInfo &hidden = def.Field("Hidden", 'N');
    hidden.id_info.mask = ARC_FLDID_HAS_DEFAULT;
    // Query order 0 takes the criterion off the form, so its default stays empty although the mask
    // says it has one.
    hidden.id_info.query_order = 0;
    ArcFieldInfo &kind = def.Field("Kind", 'S');
    kind.id_info.mask = ARC_FLDID_HAS_DEFAULT;
    fakecs::GroupDef &g = def.Group("G", 1);
    g.Field("D1", 'I', 'D');
    g.Field("AMOUNT", 'D');
    g.Field("COUNT", 'N');
    g.Field("TXT", 'S', 0, 5);
    g.Field("KIND", 'S', 0, 2, {{"Open", "O"}, {"Shut", "S"}});
    // The three date criteria share the one date field of the group, and Hidden shares COUNT with
    // Count in the same way; several criteria may map to one group field.
    for (size_t i = 0; i < 3; ++i)
        def.Map(0, i, 0);
    def.Map(0, 3, 1);
    def.Map(0, 4, 2);
    def.Map(0, 5, 3);
    def.Map(0, 6, 2);
    def.Map(0, 7, 4);
    kind.id_info.def_value[0].str = nullptr;
    fakecs::Session s;
    // Holds the internal value of the alias. The field keeps only a pointer to it, so the string
    // must outlive the calls below.
    std::string     stored = "S";
    def.flds[7].id_info.def_value[0].str = &stored[0];
    CsvFolder *cf = Open(s, def);
    ASSERT_NE(cf, nullptr);
    // Back shows the reordering: seven days before 2024-03-15 is 2024-03-08, and that earlier date
    // becomes the first value although today is the starting point. Criterion 99 does not exist
    // and gives an empty text rather than an error.
    const struct {
        int         crit, value;
        const char *text;
    } rows[] = {
        {0, 0, "2024-03-15"}, {0, 1, "2024-03-22"},             /* today and a week on */
        {1, 0, "2024-03-08"}, {1, 1, "2024-03-15"},             /* a week back, in order */
        {2, 0, "31/01/2024"}, {2, 1, ""},                       /* no between: no second */
        {3, 0, "12.50"},      {4, 0, "-3"},         {5, 0, ""}, /* no defaults */
        {6, 0, ""},                                             /* not asked for */
        {7, 0, "Shut"},                                         /* the alias shown for "S" */
        {99, 0, ""},
    };
    for (const auto &r : rows) {
        // Packs both numbers into one: 21 is the second value of criterion 2.
        SCOPED_TRACE(r.crit * 10 + r.value);
        EXPECT_STREQ(CsvGetCritDefaultValue(s.srv, cf, r.crit, r.value), r.text);
    }
    /* The decimal character of the front end. */
    char text[CSV_FLOAT_STRING_SIZE];
    // Library-wide state, read at each conversion, so the folder opened before the change gives
    // "12,50" too. It is set back below for the checks that follow.
    qelcsv::CharacterForDecimalPoint = ',';
    CsCreateFloatString(text, 2, 12.5);
    EXPECT_STREQ(text, "12,50");
    EXPECT_STREQ(CsvGetCritDefaultValue(s.srv, cf, 3, 0), "12,50");
    // A negative number of places falls back to six.
    CsCreateFloatString(text, -1, 0.25);
    EXPECT_STREQ(text, "0,250000");
    qelcsv::CharacterForDecimalPoint = '.';

    char          fmt[CSV_FORMAT_SIZE], dfmt[CSV_FORMAT_SIZE];
    unsigned char q1 = 0, q2 = 0;
    // Answers 0 for a date criterion and fills in both formats and qualifiers; for Amount, which
    // is no date, the answer is -1.
    EXPECT_EQ(CsvGetCritDefaultAndDisplayFormats(cf, 2, fmt, &q1, dfmt, &q2), 0);
    EXPECT_STREQ(fmt, "%d/%m/%Y");
    EXPECT_STREQ(dfmt, "%Y-%m-%d");
    EXPECT_EQ(q1, 'D');
    EXPECT_EQ(CsvGetCritDefaultAndDisplayFormats(cf, 3, fmt, &q1, nullptr, nullptr), -1);
    EXPECT_TRUE(CsvIsCritDataTypeDate(cf, 1));
    EXPECT_FALSE(CsvIsCritDataTypeDate(cf, 4));
    EXPECT_FALSE(CsvIsCritDataTypeApplGrp(cf, 1));
}

// Given the starting text of a between pair, the library proposes the ending text and says whether
// the two must change places.
TEST_F(FakeCrit, BetweenEndingText)
{
    bedt::FixedClock  today("2024-03-15");
    fakecs::FolderDef def(52, "Ending");
    DateField(def, "Week", "%Y-%m-%d", "%Y-%m-%d", 'D', 7, CSV_OP_BETWEEN);
    DateField(def, "Back", "%Y-%m-%d", "%Y-%m-%d", 'M', -1, CSV_OP_BETWEEN);
    ArcFieldInfo &second = DateField(def, "Second", "%Y-%m-%d", "%Y-%m-%d", 'D', 0, CSV_OP_BETWEEN);
    // With interval 0 this fixed date is the proposed end, whatever the start is.
    second.id_info.def_value[1].i = static_cast<int32_t>(Day("2024-12-31"));
    def.Field("Text", 'S');
    fakecs::GroupDef &g = def.Group("G", 1);
    g.Field("D1", 'I', 'D');
    g.Field("T", 'S', 0, 4);
    for (size_t i = 0; i < 3; ++i)
        def.Map(0, i, 0);
    def.Map(0, 3, 1);
    fakecs::Session s;
    CsvFolder      *cf = Open(s, def);
    ASSERT_NE(cf, nullptr);
    // The third row goes back one month from 2024-03-31. February 31 does not exist, and the two
    // days beyond February 29 carry over to 2024-03-02. As that is before the start, swap is set.
    // An empty, unreadable or multi-day start gives no end, and neither does a criterion that is
    // no date.
    const struct {
        int         crit;
        const char *start, *end;
        bool        swap;
    } rows[] = {
        {0, "2024-03-01", "2024-03-08", false},
        {0, "T", "2024-03-22", false},
        {1, "2024-03-31", "2024-03-02", true},
        {2, "2024-03-01", "2024-12-31", false},
        {0, "2024-03", "", false}, /* a month is no single day */
        {0, "", "", false},
        {3, "2024-03-01", "", false},
        {0, "junk", "", false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.start);
        // Both outputs start with wrong contents, so a call that returns without writing them
        // fails the rows that expect an empty end or no swap.
        char    end[CSV_DATE_TEXT_SIZE] = "stale";
        CsvBool swap = 1;
        CsvGetBetweenEndingText(cf, r.crit, r.start, end, &swap);
        EXPECT_STREQ(end, r.end);
        EXPECT_EQ(swap != 0, r.swap);
    }
}

// Column widths are derived from sample dates formatted with the display format; the default
// format plays no part in them.
TEST_F(FakeCrit, DateWidthsInTwoDisplayFormats)
{
    fakecs::FolderDef def(53, "Widths");
    DateField(def, "Day", "%Y-%m-%d", "%d.%m.%Y", 'D', 0, CSV_OP_EQUAL);
    DateField(def, "Long", "%Y-%m-%d", "%B %e, %Y", 'D', 0, CSV_OP_EQUAL);
    fakecs::GroupDef &g = def.Group("G", 1);
    g.Field("D1", 'I', 'D');
    def.Map(0, 0, 0);
    def.Map(0, 1, 0);
    fakecs::Session s;
    CsvFolder      *cf = Open(s, def);
    ASSERT_NE(cf, nullptr);
    /* "30.09.1992", "31.12.1994" and "01.05.1994" are all ten long: a
     * fixed-width column, its short title centred over it. */
    EXPECT_EQ(cf->Crit[0].MaxEntryChars, 254);
    EXPECT_EQ(cf->Crit[0].MaxDisplayChars, 10);
    // The title "Day" has 3 characters over a column of 10, leaving 7; half of that, rounded down,
    // is 3.
    EXPECT_EQ(cf->Crit[0].MonoFont.TitleStart, 3);
    EXPECT_EQ(cf->Crit[0].MonoFont.ValueStartOrEnd, 0);
    /* "September 30, 1992" (18) is the longest; "May  1, 1994" is shorter:
     * not fixed, the title stays at its column. */
    EXPECT_EQ(cf->Crit[1].MaxDisplayChars, 18);
    // Column 13 follows from the first column: its 10 characters and a gap of 3.
    EXPECT_EQ(cf->Crit[1].MonoFont.TitleStart, 13);
    EXPECT_EQ(cf->Crit[1].MonoFont.ValueStartOrEnd, 13);
}

// Covers the calls that check a single value against one group, without a search.
// CsvIsCritValueValid goes through the folder's criterion, CsvIsIndexValueValid and
// CsvGetInternalDate through the group's own field, and the two ways count fields and read dates
// differently.
TEST_F(FakeCrit, AdministrationValueChecks)
{
    fakecs::FolderDef def(54, "Admin");
    ArcFieldInfo     &num = def.Field("Num", 'I');
    num.id_info.info.i.min = 0;
    num.id_info.info.i.max = 99;
    ArcFieldInfo &dec = def.Field("Dec", 'D');
    dec.id_info.info.d.min = -10;
    dec.id_info.info.d.max = 10;
    dec.id_info.info.d.right = 2;
    def.Field("Text", 'S');
    DateField(def, "Day", "%Y-%m-%d", "%d.%m.%Y", 'D', 0, CSV_OP_EQUAL);
    fakecs::GroupDef &g = def.Group("G", 1);
    g.Field("NUM", 'I');
    g.Field("DEC", 'D');
    g.Field("TXT", 'S', 0, 4);
    g.Field("DAY", 'I', 'D');
    for (size_t i = 0; i < 4; ++i)
        def.Map(0, i, static_cast<ArcIndex>(i));
    fakecs::Session s;
    CsvFolder      *cf = Open(s, def);
    ASSERT_NE(cf, nullptr);
    const struct {
        // Counted from 1, so 1 is Num and 4 is Day. An order that matches no field, such as -1 or
        // 9, is accepted with any text.
        int         query; /* query order of the field */
        const char *value;
        CsvMsgID    msg;
    } rows[] = {
        {1, "42 ", CSV_MSG_NO_MESSAGE},        {1, "100", CSV_MSG_INVALID_INTEGER},
        {1, "4 2", CSV_MSG_INVALID_INTEGER},   {1, "-1", CSV_MSG_INVALID_INTEGER},
        {2, "9.99", CSV_MSG_NO_MESSAGE},       {2, "9.999", CSV_MSG_INVALID_DECIMAL},
        {2, "11", CSV_MSG_INVALID_DECIMAL},    {2, "x", CSV_MSG_INVALID_DECIMAL},
        {3, "abcd", CSV_MSG_NO_MESSAGE},       {3, "abcde", CSV_MSG_TOO_MANY_VALUE_CHARS},
        {4, "2024-03-01", CSV_MSG_NO_MESSAGE}, {4, "junk", CSV_MSG_INVALID_DATE},
        {-1, "anything", CSV_MSG_NO_MESSAGE},  {9, "anything", CSV_MSG_NO_MESSAGE},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.value);
        CsvRtn rc = CsvIsCritValueValid(s.srv, cf, "G", r.value, r.query);
        // A refusal here comes as CSV_RC_MISC_ERROR and not as the invalid-search code of a search
        // check, so callers must look at the message to tell the cases apart.
        EXPECT_EQ(rc.RC, r.msg == CSV_MSG_NO_MESSAGE ? CSV_RC_OKAY : CSV_RC_MISC_ERROR);
        EXPECT_EQ(rc.Msg.ID, r.msg);
    }
    // A group name the folder does not have is refused before the value matters.
    EXPECT_EQ(CsvIsCritValueValid(s.srv, cf, "None", "1", 1).Msg.ID, CSV_MSG_NO_APPL_GROUPS);
    CsvRtn rc = CsvIsCritValueValid(s.srv, cf, "G", "9.999", 2);
    EXPECT_EQ(rc.Msg.NumDecPoints, 2);
    // Names the group's field "DEC" and not the folder's "Dec".
    EXPECT_STREQ(static_cast<const char *>(rc.Msg.pMsgData[1].pData), "DEC");
    // This insert carries the number itself in the pointer member; it must be cast and not
    // dereferenced.
    EXPECT_EQ(reinterpret_cast<intptr_t>(rc.Msg.pMsgData[4].pData), 2);

    /* The group's own field, dates in the display format. */
    EXPECT_EQ(CsvIsIndexValueValid(s.srv, cf, "G", "01.03.2024", 3).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvIsIndexValueValid(s.srv, cf, "G", "junk", 3).Msg.ID, CSV_MSG_INVALID_DATE);
    // The position is counted from 0 here: 3 is DAY, and 7 lies beyond the four fields of the
    // group.
    EXPECT_EQ(CsvIsIndexValueValid(s.srv, cf, "G", "1", 7).Msg.ID, CSV_MSG_SERVER_DATA_CHANGED);
    char internal[CSV_INTERNAL_DATE_SIZE];
    // The internal form is the day number written as decimal text.
    ASSERT_EQ(CsvGetInternalDate(s.srv, cf, "G", "DAY", "01.03.2024", internal).RC, CSV_RC_OKAY);
    EXPECT_EQ(std::string(internal), std::to_string(Day("2024-03-01")));
    EXPECT_EQ(CsvGetInternalDate(s.srv, cf, "G", "NUM", "1", internal).Msg.ID,
              CSV_MSG_INVALID_DATE);
    // The failed call empties the buffer, so the day number of the successful call before it
    // cannot be taken for a result.
    EXPECT_STREQ(internal, "");
}

} // namespace
