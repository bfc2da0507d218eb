/*
 * Checks formatting, parsing, adding and converting of date values against tables of expected
 * results, most of them computed with the C library's timegm. A value is a number whose meaning
 * depends on a qualifier letter: 'D' is a day number starting at 1, 'T' a time of day in 3-second
 * units, 'Z' UTC seconds and 'C' seconds of the wall clock. Results also depend on two pieces of
 * process-wide state, the TZ variable and the installed locale table. Each table row therefore
 * pins its zone for its own scope, and the fixture puts the built-in table back around every test.
 */
#include "date/qeldate.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <string>
#include <time.h>

namespace
{

/* Pins the process time zone for one test and restores it afterwards. */
class ScopedTZ
{
  public:
    // Changes the environment of the whole process, so it must not run beside other threads that
    // use local time. Nested scopes undo each other in reverse order.
    explicit ScopedTZ(const char *tz)
    {
        const char *old = getenv("TZ");
        had_ = old != NULL;
        // The text is copied because the setenv call below may overwrite or free what getenv
        // returned.
        if (had_)
            old_ = old;
        setenv("TZ", tz, 1);
        // Makes the C library take up the new TZ at once; not every local-time function reads the
        // variable again by itself.
        tzset();
    }
    ~ScopedTZ()
    {
        // Unset and empty are different states: an empty TZ means UTC, an unset one the system's
        // default zone. had_ keeps them apart.
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    bool        had_;
    std::string old_;
};

/* Independent oracles from the C library: UTC seconds and day numbers. */
int64_t Utc(int y, int mon, int d, int h = 0, int mi = 0, int s = 0)
{
    struct tm tm = {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return (int64_t)timegm(&tm);
}
int64_t Day(int y, int mon, int d)
{
    // Midnight UTC is an exact multiple of 86400, so nothing is lost in the division. 1972-02-29
    // is 789 days after 1970-01-01 and gives 790.
    return Utc(y, mon, d) / 86400 + 1;
}

const char *const kNull = nullptr; /* expected: formatting fails */

// Turns the result into a string that owns its text before buf goes out of scope. A NULL result
// becomes "<null>", so a failure can be compared and printed like any other value.
std::string Fmt(ArcDateType t, const char *fmt, ArcDateQual qual)
{
    char        buf[ARCDATE_STRING_SIZE];
    const char *r = ArcDate_DateToString(buf, t, fmt, qual);
    return r == NULL ? std::string("<null>") : std::string(r);
}

/* Every test starts and ends with the built-in table. */
class DateTest : public ::testing::Test
{
  protected:
    // The installed table is used through its pointer: tests edit their local table after
    // installing it and see the effect. It must therefore be replaced before later code uses a
    // table that no longer exists.
    void SetUp() override { ArcDate_SetInfo(NULL); }
    void TearDown() override { ArcDate_SetInfo(NULL); }
};

ArcDateInfo GermanInfo()
{
    ArcDateInfo info;
    // Zeroing matters beyond tidiness: an empty default format or zone name means the built-in or
    // platform one, and is_dst starts as standard time.
    memset(&info, 0, sizeof info);
    const char *full_mon[12] = {"Januar",    "Februar", "März",     "April",
                                "Mai",       "Juni",    "Juli",     "August",
                                "September", "Oktober", "November", "Dezember"};
    const char *abbv_mon[12] = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                                "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
    // Sunday comes first, matching tm_wday, where 0 is Sunday.
    const char *full_wd[7] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                              "Donnerstag", "Freitag", "Samstag"};
    const char *abbv_wd[7] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    for (int i = 0; i < 12; i++) {
        strcpy(info.full_mon[i], full_mon[i]);
        strcpy(info.abbv_mon[i], abbv_mon[i]);
    }
    for (int i = 0; i < 7; i++) {
        strcpy(info.full_wd[i], full_wd[i]);
        strcpy(info.abbv_wd[i], abbv_wd[i]);
    }
    strcpy(info.am, "vorm");
    strcpy(info.pm, "nach");
    strcpy(info.def_date_fmt, "%d.%m.%Y");
    strcpy(info.def_time_fmt, "%H.%M");
    /* def_datetime_fmt empty: the built-in one */
    return info;
}

} // namespace

/* ---- the locale table and default formats ------------------------------------- */

TEST_F(DateTest, DefaultFormatsFollowTheInstalledTable)
{
    char buf[ARCDATE_FORMAT_SIZE];
    // Without a buffer the answer is a string the callee provides; with one, the text is copied
    // and the buffer itself is returned.
    EXPECT_STREQ(ArcDate_GetDefaultFormat(NULL, 'C'), "%m/%d/%y %H:%M:%S");
    EXPECT_STREQ(ArcDate_GetDefaultFormat(NULL, 'Z'), "%m/%d/%y %H:%M:%S");
    EXPECT_STREQ(ArcDate_GetDefaultFormat(NULL, 'D'), "%m/%d/%y");
    EXPECT_STREQ(ArcDate_GetDefaultFormat(NULL, 'T'), "%H:%M:%S");
    // An unknown qualifier gives an empty format, not NULL, so the result can be used as a string
    // without a check.
    EXPECT_STREQ(ArcDate_GetDefaultFormat(NULL, 'Q'), "");

    ArcDateInfo info = GermanInfo();
    EXPECT_EQ(ArcDate_SetInfo(&info), &info);
    EXPECT_EQ(ArcDate_GetDefaultFormat(buf, 'D'), buf);
    EXPECT_STREQ(buf, "%d.%m.%Y");
    EXPECT_STREQ(ArcDate_GetDefaultFormat(NULL, 'T'), "%H.%M");
    EXPECT_STREQ(ArcDate_GetDefaultFormat(NULL, 'C'), "%m/%d/%y %H:%M:%S"); /* empty: built-in */

    /* a format filling the whole 61-byte field is copied as 60 characters */
    memset(info.def_date_fmt, 'x', sizeof info.def_date_fmt);
    // The field now has no terminator at all, so the copy must stop by size: 61 bytes minus one
    // for the terminator. The change counts without another ArcDate_SetInfo, as the table is held
    // by pointer.
    EXPECT_EQ(strlen(ArcDate_GetDefaultFormat(buf, 'D')), 60u);

    // Passing NULL returns the built-in table, not NULL.
    const ArcDateInfo *def = ArcDate_SetInfo(NULL);
    EXPECT_STREQ(def->full_mon[11], "December");
    EXPECT_STREQ(def->pm, "PM");
}

/* ---- formatting ---------------------------------------------------------------- */

TEST_F(DateTest, FormatsValuesOfEveryQualifier)
{
    // Several directives differ from the C library's strftime. %C writes the whole date and time
    // instead of the century, %f is the month without a leading zero, and %e and %k are not padded
    // with a space. An unknown directive and a lone % at the end are copied as they stand. For
    // 'T', 15599 units are 46,797 seconds, which is 12:59:57, and 28800 would be the next midnight
    // and fails.
    struct {
        const char *tz;
        ArcDateType t;
        ArcDateQual qual;
        const char *fmt;
        const char *want; /* kNull: the call answers NULL */
    } const cases[] = {
        /* day numbers: day 1 is 1970-01-01 */
        {"UTC", 1, 'D', "%Y-%m-%d %a %j", "1970-01-01 Thu 001"},
        {"UTC", 60, 'D', "%Y-%m-%d", "1970-03-01"},
        {"UTC", 790, 'D', "%Y-%m-%d", "1972-02-29"},
        {"UTC", 791, 'D', NULL, "03/01/72"},
        {"UTC", 0, 'D', NULL, kNull},
        {"UTC", -5, 'D', NULL, kNull},
        {"UTC", 5, 'D', "%e|%d|%f|%m", "5|05|1|01"},
        /* weekday and day of the year from the day number, far beyond 2038 */
        {"UTC", Day(2040, 2, 29), 'D', "%A %j %U %W %w", "Wednesday 060 09 09 3"},
        {"UTC", Day(2100, 1, 1), 'D', "%a %Y", "Fri 2100"},
        {"UTC", Day(2024, 7, 1), 'D', "%U %W %w", "26 27 1"},
        {"UTC", Day(2023, 1, 1), 'D', "%U %W %w", "01 00 0"},
        /* two-digit years stop at 2069 */
        {"UTC", Day(2069, 12, 31), 'D', "%y", "69"},
        {"UTC", Day(2070, 1, 1), 'D', "%y", kNull},
        {"UTC", Day(2070, 1, 1), 'D', "%Y", "2070"},
        {"UTC", Day(10000, 1, 1), 'D', "%Y", kNull}, /* wider than 4 digits */
        /* times of day in 3-second units */
        {"UTC", 28799, 'T', NULL, "23:59:57"},
        {"UTC", 28800, 'T', NULL, kNull},
        {"UTC", -1, 'T', NULL, kNull},
        {"UTC", 100, 'T', "%k:%M", "0:05"},
        {"UTC", 15599, 'T', "%I:%M:%S %p|%l %r", "12:59:57 PM|12 12:59:57 PM"},
        {"UTC", 1200, 'T', "%R %T %p %I", "01:00 01:00:00 AM 01"},
        /* 'Z' and 'C' */
        {"UTC", 0, 'Z', NULL, "01/01/70 00:00:00"},
        {"UTC", 2147483648LL, 'Z', "%Y-%m-%d %H:%M:%S", "2038-01-19 03:14:08"},
        {"UTC", Utc(2100, 1, 1, 12), 'C', "%C", "Fri Jan 1 12:00:00 2100"},
        {"Asia/Kolkata", 0, 'Z', NULL, "01/01/70 05:30:00"},
        {"Asia/Kolkata", 0, 'C', NULL, "01/01/70 00:00:00"},
        {"Europe/Berlin", Utc(2024, 3, 31, 0, 59, 59), 'Z', "%H:%M:%S", "01:59:59"},
        {"Europe/Berlin", Utc(2024, 3, 31, 1), 'Z', "%H:%M:%S", "03:00:00"},
        {"Europe/Berlin", Utc(2024, 10, 27, 0, 59, 59), 'Z', "%H:%M:%S", "02:59:59"},
        {"Europe/Berlin", Utc(2024, 10, 27, 1), 'Z', "%H:%M:%S", "02:00:00"},
        {"Europe/Berlin", Utc(2080, 7, 1), 'Z', "%Y-%m-%d %H", "2080-07-01 02"},
        /* literal directives and the end of the format */
        {"UTC", 1, 'D', "%D%n%t%%%q%", "01/01/70\n\t%q%"},
        {"UTC", 1, 'D', "%B %b %h", "January Jan Jan"},
        {"UTC", 1, 'D', "%c|%x|%X", "01/01/70 00:00:00|01/01/70|00:00:00"},
        {"UTC", 5, 'Q', NULL, kNull},
    };
    for (const auto &c : cases) {
        // Built inside the loop, so each row has its zone only until the next row starts.
        ScopedTZ    tz(c.tz);
        // Compares pointers: kNull is the null pointer, so a row that expects failure is not
        // confused with one that expects an empty text.
        std::string want = c.want == kNull ? "<null>" : c.want;
        EXPECT_EQ(Fmt(c.t, c.fmt, c.qual), want)
            << c.tz << " " << c.t << " " << c.qual << " " << (c.fmt ? c.fmt : "(default)");
    }
}

TEST_F(DateTest, FormatterFieldWidthsAndBufferSize)
{
    struct tm tm = {};
    tm.tm_year = 124;
    tm.tm_mon = 6;
    tm.tm_mday = 4;
    char buf[8];
    // The size includes the terminator while the result does not count it: "2024" needs 5 bytes
    // and returns 4. A result of 0 means failure.
    EXPECT_EQ(arc_strftime(buf, 5, "%Y", &tm), 4);
    EXPECT_STREQ(buf, "2024");
    EXPECT_EQ(arc_strftime(buf, 4, "%Y", &tm), 0); /* no room for the terminator */
    EXPECT_EQ(arc_strftime(buf, 0, "%Y", &tm), 0);

    /* a number wider than its field, or out of the name tables, fails */
    struct {
        int field_value;
        // A pointer to a member lets each row spoil one field of an otherwise valid tm.
        int tm::   *field;
        const char *fmt;
    } const bad[] = {
        {100, &tm::tm_mday, "%d"}, {100, &tm::tm_mday, "%e"}, {12, &tm::tm_mon, "%B"},
        {-1, &tm::tm_mon, "%b"},   {7, &tm::tm_wday, "%A"},   {-1, &tm::tm_wday, "%a"},
        {-1, &tm::tm_hour, "%H"},  {999, &tm::tm_yday, "%j"}, {8200, &tm::tm_year, "%Y"},
    };
    for (const auto &b : bad) {
        struct tm t2 = tm;
        t2.*b.field = b.field_value;
        char out[ARCDATE_STRING_SIZE];
        EXPECT_EQ(arc_strftime(out, sizeof out, b.fmt, &t2), 0) << b.fmt << " " << b.field_value;
    }

    /* 127 characters fit the date buffer, 128 do not */
    std::string fmt127(127, 'x');
    std::string fmt128(128, 'x');
    EXPECT_EQ(Fmt(1, fmt127.c_str(), 'D'), fmt127);
    EXPECT_EQ(Fmt(1, fmt128.c_str(), 'D'), "<null>");
}

TEST_F(DateTest, InstalledNamesAndZoneNames)
{
    ScopedTZ    tz("Europe/Berlin");
    ArcDateInfo info = GermanInfo();
    ArcDate_SetInfo(&info);
    EXPECT_EQ(Fmt(Day(2024, 3, 4), "%A, %d. %B %Y (%a %b)", 'D'), "Montag, 04. März 2024 (Mo Mär)");
    EXPECT_EQ(Fmt(Day(2024, 3, 4), NULL, 'D'), "04.03.2024");
    // 16000 units are 48,000 seconds, or 13:20, hence hour 01 and the table's afternoon name.
    EXPECT_EQ(Fmt(16000, "%I %p", 'T'), "01 nach");

    /* zone names: the platform's unless the table gives them; is_dst picks */
    EXPECT_EQ(Fmt(1, "%Z", 'D'), "CET");
    info.is_dst = 1;
    EXPECT_EQ(Fmt(1, "%Z", 'D'), "CEST");
    strcpy(info.tz_name[0], "MEZ");
    strcpy(info.tz_name[1], "MESZ");
    EXPECT_EQ(Fmt(1, "%Z", 'D'), "MESZ");
    info.is_dst = 0;
    EXPECT_EQ(Fmt(1, "%Z", 'D'), "MEZ");
}

/* Defaults that name %c, %x or %X are expanded once, never recursively. */
TEST_F(DateTest, SelfNamingDefaultsFailInsteadOfRecursing)
{
    // Each of the three defaults contains a directive that leads back to a default: the first two
    // name themselves, and the third names both the date-and-time default and itself.
    ArcDateInfo info = GermanInfo();
    strcpy(info.def_datetime_fmt, "%c");
    strcpy(info.def_date_fmt, "%x!");
    strcpy(info.def_time_fmt, "%c %X");
    ArcDate_SetInfo(&info);
    // Start values that must survive: a failed parse may not write to either bound.
    ArcDateType lo = 7, hi = 7;
    for (const char *fmt : {"%c", "%x", "%X"}) {
        EXPECT_EQ(Fmt(1, fmt, 'D'), "<null>") << fmt;
        EXPECT_EQ(ArcDate_StringToDate("01/01/70", fmt, 'D', &lo, &hi), -1) << fmt;
    }
    EXPECT_EQ(Fmt(1, NULL, 'C'), "<null>"); /* the default format is itself "%c" */
    EXPECT_EQ(lo, 7);
    EXPECT_EQ(hi, 7);

    /* an expansion that names only plain directives works */
    strcpy(info.def_datetime_fmt, "%Y-%m-%d %T");
    // %T is allowed inside the expansion because it is a fixed time layout and does not refer to
    // the installed defaults.
    EXPECT_EQ(Fmt(1, "%c", 'D'), "1970-01-01 00:00:00");
}

/* ---- parsing -------------------------------------------------------------------- */

TEST_F(DateTest, ParsesTextsIntoRanges)
{
    // A text that leaves out the smaller fields stands for a span, and lo and hi are its first and
    // last value. For 'T' an hour is 1200 units and a minute 20, so "10:15" gives 10 * 1200 + 15 *
    // 20 = 12300 up to 12319. Two-digit years turn at 70: "69" is 2069 and "70" is 1970.
    struct {
        const char *tz;
        const char *text;
        const char *fmt;
        ArcDateQual qual;
        bool        ok;
        // For 'Z' the span follows the local day. In Berlin 2024-03-31 has 23 hours and ends at
        // 21:59:59 UTC, while 2024-10-27 has 25 and ends at 22:59:59 UTC. When parsing, %n and %t
        // match the letters n and t, although formatting writes a newline and a tab for them.
        ArcDateType lo, hi;
    } const cases[] = {
        /* a year alone, a month and a year, through the retry list */
        {"UTC", "2023", NULL, 'D', true, Day(2023, 1, 1), Day(2023, 12, 31)},
        {"UTC", "7/23", NULL, 'D', true, Day(2023, 7, 1), Day(2023, 7, 31)},
        {"UTC", "2/2024", NULL, 'D', true, Day(2024, 2, 1), Day(2024, 2, 29)},
        {"UTC", "23", NULL, 'D', true, Day(2023, 1, 1), Day(2023, 12, 31)},
        {"UTC", "69", "%y", 'D', true, Day(2069, 1, 1), Day(2069, 12, 31)},
        {"UTC", "70", "%y", 'D', true, Day(1970, 1, 1), Day(1970, 12, 31)},
        {"UTC", "1969", "%Y", 'D', false, 0, 0},
        {"UTC", "2080", "%Y", 'D', true, Day(2080, 1, 1), Day(2080, 12, 31)},
        {"UTC", "07/15/23", NULL, 'D', true, Day(2023, 7, 15), Day(2023, 7, 15)},
        /* the caller's format first, then the default */
        {"UTC", "15.07.2023", "%d.%m.%Y", 'D', true, Day(2023, 7, 15), Day(2023, 7, 15)},
        {"UTC", "07/15/23", "%d.%m.%Y", 'D', true, Day(2023, 7, 15), Day(2023, 7, 15)},
        /* a date and an hour, or an hour and minute, for 'C' and 'Z' */
        {"UTC", "01/02/03 4", NULL, 'C', true, Utc(2003, 1, 2, 4), Utc(2003, 1, 2, 4, 59, 59)},
        {"UTC", "01/02/03 4:30", NULL, 'C', true, Utc(2003, 1, 2, 4, 30),
         Utc(2003, 1, 2, 4, 30, 59)},
        {"UTC", "01/02/03 4", NULL, 'D', false, 0, 0},
        {"UTC", "12/31/2099 23:59:59", "%m/%d/%Y %H:%M:%S", 'C', true,
         Utc(2099, 12, 31, 23, 59, 59), Utc(2099, 12, 31, 23, 59, 59)},
        /* names, case-blind */
        {"UTC", "July 2023", "%B %Y", 'D', true, Day(2023, 7, 1), Day(2023, 7, 31)},
        {"UTC", "jUlY 2023", "%B %Y", 'D', true, Day(2023, 7, 1), Day(2023, 7, 31)},
        {"UTC", "sep 9 2023", "%b %e %Y", 'D', true, Day(2023, 9, 9), Day(2023, 9, 9)},
        {"UTC", "Mon July 2023", "%A %B %Y", 'D', false, 0, 0},
        {"UTC", "Mon July 2023", "%a %B %Y", 'D', false, 0, 0},
        /* AM and PM */
        {"UTC", "12 PM", "%I %p", 'T', true, 12 * 1200, 12 * 1200 + 59 * 20 + 19},
        {"UTC", "12 AM", "%I %p", 'T', true, 0, 59 * 20 + 19},
        {"UTC", "1 pm", "%l %p", 'T', true, 13 * 1200, 13 * 1200 + 59 * 20 + 19},
        {"UTC", "13 PM", "%H %p", 'T', false, 0, 0},
        {"UTC", "13 AM", "%H %p", 'T', false, 0, 0},
        {"UTC", "PM", "%p", 'T', false, 0, 0}, /* no hour to move */
        /* day of the year */
        {"UTC", "366 2023", "%j %Y", 'D', false, 0, 0},
        {"UTC", "366 2024", "%j %Y", 'D', true, Day(2024, 12, 31), Day(2024, 12, 31)},
        {"UTC", "060 2024", "%j %Y", 'D', true, Day(2024, 2, 29), Day(2024, 2, 29)},
        {"UTC", "367 2024", "%j %Y", 'D', false, 0, 0},
        /* the whole text, and no more, must be read */
        {"UTC", "07/15/23 ", NULL, 'D', false, 0, 0},
        {"UTC", "07/15", "%m/%d/%y", 'D', true, Day(2015, 7, 1), Day(2015, 7, 31)}, /* %m/%y */
        {"UTC", "", NULL, 'D', false, 0, 0},
        {"UTC", "5nt", "%H%n%t", 'T', true, 5 * 1200, 5 * 1200 + 59 * 20 + 19},
        {"UTC", "123", "%H", 'T', false, 0, 0}, /* two digits at most, then text is left */
        /* fields that need others */
        {"UTC", "15 2023", "%d %Y", 'D', false, 0, 0},
        {"UTC", "07 2023 10", "%m %Y %H", 'C', false, 0, 0},
        {"UTC", "07/15/23 10:30", "%m/%d/%y %H:%M", 'C', true, Utc(2023, 7, 15, 10, 30),
         Utc(2023, 7, 15, 10, 30, 59)},
        {"UTC", "07/2023 30", "%m/%Y %M", 'C', false, 0, 0},
        /* the day must exist */
        {"UTC", "02/30/23", NULL, 'D', false, 0, 0},
        {"UTC", "02/29/23", NULL, 'D', false, 0, 0},
        {"UTC", "02/29/24", NULL, 'D', true, Day(2024, 2, 29), Day(2024, 2, 29)},
        {"UTC", "04/31/24 10", NULL, 'C', false, 0, 0},
        /* times of day */
        {"UTC", "10:15", NULL, 'T', true, 12300, 12319},
        {"UTC", "10", NULL, 'T', true, 12000, 12000 + 59 * 20 + 19},
        {"UTC", "23:59:59", NULL, 'T', true, 28799, 28799},
        {"UTC", "10:15:30", "%H.%M", 'T', true, 12310, 12310},
        {"UTC", "24", NULL, 'T', false, 0, 0},
        /* 'Z' through the local time; 'C' is the wall clock itself */
        {"Europe/Berlin", "07/01/24 12:00:00", NULL, 'Z', true, Utc(2024, 7, 1, 10),
         Utc(2024, 7, 1, 10)},
        {"Europe/Berlin", "01/15/24 12:00:00", NULL, 'Z', true, Utc(2024, 1, 15, 11),
         Utc(2024, 1, 15, 11)},
        {"Europe/Berlin", "07/01/24", NULL, 'Z', true, Utc(2024, 6, 30, 22),
         Utc(2024, 7, 1, 21, 59, 59)},
        {"Europe/Berlin", "03/31/24", NULL, 'Z', true, Utc(2024, 3, 30, 23),
         Utc(2024, 3, 31, 21, 59, 59)},
        {"Europe/Berlin", "10/27/24", NULL, 'Z', true, Utc(2024, 10, 26, 22),
         Utc(2024, 10, 27, 22, 59, 59)},
        {"Europe/Berlin", "07/01/24 12:00:00", NULL, 'C', true, Utc(2024, 7, 1, 12),
         Utc(2024, 7, 1, 12)},
        {"Europe/Berlin", "2024-03-31 02:30", "%Y-%m-%d %H:%M", 'C', true, Utc(2024, 3, 31, 2, 30),
         Utc(2024, 3, 31, 2, 30, 59)}, /* in the gap: as typed */
        {"Asia/Kolkata", "01/01/70 05:30:00", NULL, 'Z', true, 0, 0},
        {"Asia/Kolkata", "01/01/70 00:00:00", NULL, 'C', true, 0, 0},
        {"Asia/Kolkata", "01/01/70 00:00:00", NULL, 'Z', true, -19800, -19800},
        {"Asia/Kolkata", "2090", "%Y", 'Z', true, Utc(2089, 12, 31, 18, 30),
         Utc(2090, 12, 31, 18, 29, 59)},
        /* unsupported qualifier */
        {"UTC", "07/15/23", NULL, 'Q', false, 0, 0},
        {"UTC", "07/15/23", "%m/%d/%y", 'Q', false, 0, 0},
    };
    // The format of a row is only the first attempt. "10:15:30" does not match "%H.%M" but is read
    // by the default format, and "07/15" falls through to month and year, giving July 2015.
    for (const auto &c : cases) {
        ScopedTZ    tz(c.tz);
        // No row expects -77, so finding it afterwards proves that the failed call left both
        // bounds alone.
        ArcDateType lo = -77, hi = -77;
        int         rc = ArcDate_StringToDate(c.text, c.fmt, c.qual, &lo, &hi);
        // Built before the checks because all of them share it; a failing row can then be found by
        // its zone, text, format and qualifier.
        std::string what = std::string(c.tz) + " '" + c.text + "' " +
                           (c.fmt ? c.fmt : "(default)") + " " + (char)c.qual;
        if (!c.ok) {
            EXPECT_EQ(rc, -1) << what;
            EXPECT_EQ(lo, -77) << what;
            EXPECT_EQ(hi, -77) << what;
            continue;
        }
        EXPECT_EQ(rc, 0) << what;
        EXPECT_EQ(lo, c.lo) << what;
        EXPECT_EQ(hi, c.hi) << what;
    }
}

TEST_F(DateTest, WithoutShortCutsOnlyTheFormatIsTried)
{
    ArcDateType lo, hi;
    // A NULL format still means the default one here, but no shorter form is tried after it. A
    // year alone, which ArcDate_StringToDate accepts, is refused.
    EXPECT_EQ(ArcDate_StringToDateWithNoShortCuts("2023", NULL, 'D', &lo, &hi), -1);
    EXPECT_EQ(ArcDate_StringToDateWithNoShortCuts("10:15", NULL, 'T', &lo, &hi), -1);
    // The same text and format succeed in ArcDate_StringToDate, where the retry reads them as a
    // month and a year.
    EXPECT_EQ(ArcDate_StringToDateWithNoShortCuts("07/15", "%m/%d/%y", 'D', &lo, &hi), -1);
    EXPECT_EQ(ArcDate_StringToDateWithNoShortCuts("07/15/23", NULL, 'D', &lo, &hi), 0);
    EXPECT_EQ(lo, Day(2023, 7, 15));
    // A missing text is an ordinary failure in both functions, whereas a missing format selects
    // the default.
    EXPECT_EQ(ArcDate_StringToDate(NULL, NULL, 'D', &lo, &hi), -1);
    EXPECT_EQ(ArcDate_StringToDateWithNoShortCuts(NULL, NULL, 'D', &lo, &hi), -1);
}

TEST_F(DateTest, ParsesWithInstalledNames)
{
    ArcDateInfo info = GermanInfo();
    ArcDate_SetInfo(&info);
    ArcDateType lo, hi;
    // The text has a small m where the table has a capital one. The ä has the same bytes in both,
    // so the match does not depend on folding letters outside ASCII.
    ASSERT_EQ(ArcDate_StringToDate("4. märz 2024", "%e. %B %Y", 'D', &lo, &hi), 0);
    EXPECT_EQ(lo, Day(2024, 3, 4));
    ASSERT_EQ(ArcDate_StringToDate("04.03.2024", NULL, 'D', &lo, &hi), 0); /* installed default */
    EXPECT_EQ(lo, Day(2024, 3, 4));
    ASSERT_EQ(ArcDate_StringToDate("1 nach", "%I %p", 'T', &lo, &hi), 0);
    // One in the afternoon is hour 13, at 1200 units an hour.
    EXPECT_EQ(lo, 13 * 1200);
    // Installed names replace the built-in ones and are not added to them, so PM is unknown while
    // this table is active.
    EXPECT_EQ(ArcDate_StringToDate("1 PM", "%I %p", 'T', &lo, &hi), -1);
}

/* Formatting and parsing back give the value again, across years and zones. */
TEST_F(DateTest, FormatAndParseRoundTrip)
{
    const char *const zones[] = {"UTC", "Europe/Berlin", "Asia/Kolkata"};
    // The default format writes two-digit years, which reach only to 2069. The last moment is at
    // noon UTC, so its local date is still in 2069 in all three zones; late in the evening it
    // would already be 2070 in Kolkata.
    const int64_t     moments[] = {
            Utc(1970, 1, 2),          Utc(2000, 2, 29, 13, 14, 15), Utc(2024, 3, 31, 1, 0, 0),
            Utc(2024, 10, 27, 0, 30), Utc(2038, 1, 19, 3, 14, 8),   Utc(2069, 12, 31, 12, 0, 1)};
    for (const char *zone : zones) {
        ScopedTZ tz(zone);
        for (int64_t m : moments) {
            // The same number is used in two senses: as 'Z' it is shifted to local time for
            // writing, as 'C' it is written as it is.
            for (ArcDateQual q : {'Z', 'C'}) {
                char        buf[ARCDATE_STRING_SIZE];
                ArcDateType lo, hi;
                ASSERT_NE(ArcDate_DateToString(buf, m, NULL, q), nullptr);
                // The Berlin exception below comes from 00:30 UTC being 02:30 summer time. An hour
                // later, at 01:30 UTC, the clock shows 02:30 again, so the text fits both m and m
                // + 3600.
                ASSERT_EQ(ArcDate_StringToDate(buf, NULL, q, &lo, &hi), 0) << buf;
                /* the fall-back hour is written twice; both readings are valid */
                if (q == 'Z' && strcmp(zone, "Europe/Berlin") == 0 && m == Utc(2024, 10, 27, 0, 30))
                    EXPECT_TRUE(lo == m || lo == m + 3600) << zone << " " << buf;
                else
                    EXPECT_EQ(lo, m) << zone << " " << q << " " << buf;
            }
        }
    }
}

/* ---- operations on values --------------------------------------------------------- */

TEST_F(DateTest, CurrentValues)
{
    ScopedTZ tz("Asia/Kolkata");
    // The two clock readings enclose the calls, so the test holds even if a second or a day passes
    // in between.
    int64_t  before = (int64_t)time(NULL);
    int64_t  z = ArcDate_GetCurrent('Z');
    int64_t  c = ArcDate_GetCurrent('C');
    int64_t  d = ArcDate_GetCurrent('D');
    int64_t  t = ArcDate_GetCurrent('T');
    int64_t  after = (int64_t)time(NULL);
    EXPECT_GE(z, before);
    EXPECT_LE(z, after);
    EXPECT_GE(c - 19800, before); /* the half-hour offset is kept */
    EXPECT_LE(c - 19800, after);
    // The day number is that of the local date, so the offset of 19,800 seconds is added before
    // dividing by the length of a day.
    EXPECT_GE(d, (before + 19800) / 86400 + 1);
    EXPECT_LE(d, (after + 19800) / 86400 + 1);
    // Only the range is checked: the time of day falls back to 0 at midnight, so bounds taken
    // before and after would not be reliable.
    EXPECT_GE(t, 0);
    EXPECT_LE(t, ARCDATE_MAX_TIME);
    // Zero is the answer for an unknown qualifier, unlike the -1 of adding and converting. It is
    // also a valid 'T' value, so callers must check the qualifier themselves.
    EXPECT_EQ(ArcDate_GetCurrent('Q'), 0);
}

TEST_F(DateTest, AddsToValues)
{
    // Month steps keep the day number and let it run over: January 31 plus one month is February
    // 31, which is March 3 in 2023 and March 2 in 2024. Going back works the same way, so 'C'
    // January 31 minus two months is November 31, or December 1.
    struct {
        const char *tz;
        ArcDateType t;
        int         days, months, years, hours, mins, secs;
        ArcDateQual qual;
        // For 'D' a result before day 1 gives -1. 'T' is capped only at the top: 28790 plus a
        // minute would be 28810 and becomes 28799, while 100 minus an hour gives -1100. Seconds
        // are divided down to units, so 4 add one unit and 2 add none.
        ArcDateType want;
    } const cases[] = {
        /* 'D': months keep the day, which runs over into the next month */
        {"UTC", Day(2024, 1, 15), 0, 2, 0, 0, 0, 0, 'D', Day(2024, 3, 15)},
        {"UTC", Day(2023, 1, 31), 0, 1, 0, 0, 0, 0, 'D', Day(2023, 3, 3)},
        {"UTC", Day(2024, 1, 31), 0, 1, 0, 0, 0, 0, 'D', Day(2024, 3, 2)},
        {"UTC", Day(2024, 11, 30), 0, 14, 0, 0, 0, 0, 'D', Day(2026, 1, 30)},
        {"UTC", Day(2024, 1, 31), 0, -1, 0, 0, 0, 0, 'D', Day(2023, 12, 31)},
        {"UTC", Day(2024, 1, 10), 0, -13, 0, 0, 0, 0, 'D', Day(2022, 12, 10)},
        {"UTC", Day(2024, 3, 31), 0, -1, 0, 0, 0, 0, 'D', Day(2024, 3, 2)},
        {"UTC", Day(2024, 2, 29), 0, 0, 1, 0, 0, 0, 'D', Day(2025, 3, 1)},
        {"UTC", Day(2069, 12, 31), 1, 0, 1, 0, 0, 0, 'D', Day(2071, 1, 1)},
        {"UTC", Day(1970, 1, 10), 0, 0, -1, 0, 0, 0, 'D', -1},
        {"UTC", Day(1970, 3, 10), 0, -3, 0, 0, 0, 0, 'D', -1},
        {"UTC", 1, -1, 0, 0, 0, 0, 0, 'D', -1},
        {"UTC", 0, 5, 0, 0, 0, 0, 0, 'D', -1},
        {"UTC", 10, 5, 0, 0, 9, 9, 9, 'D', 15}, /* hours and less are ignored */
        /* 'T': 3-second units, capped at the end of the day */
        {"UTC", 28790, 0, 0, 0, 0, 1, 0, 'T', 28799},
        {"UTC", 100, 0, 0, 0, -1, 0, 0, 'T', -1100},
        {"UTC", 100, 0, 0, 0, 0, 0, 4, 'T', 101},
        {"UTC", 100, 0, 0, 0, 0, 0, 2, 'T', 100},
        {"UTC", 100, 3, 3, 3, 0, 0, 0, 'T', 100},
        /* 'Z': elapsed time, then calendar months in local time */
        {"UTC", Utc(2023, 1, 31, 10), 0, 1, 0, 0, 0, 0, 'Z', Utc(2023, 3, 3, 10)},
        {"UTC", Utc(2023, 12, 31, 23), 0, 0, 0, 1, 30, 5, 'Z', Utc(2024, 1, 1, 0, 30, 5)},
        {"Europe/Berlin", Utc(2024, 3, 30, 12), 1, 0, 0, 0, 0, 0, 'Z', Utc(2024, 3, 31, 12)},
        /* the daylight flag of the moved time is kept: 13:00 CET is 14:00 CEST */
        {"Europe/Berlin", Utc(2024, 1, 15, 12), 0, 3, 0, 0, 0, 0, 'Z', Utc(2024, 4, 15, 12)},
        {"Europe/Berlin", Utc(2024, 1, 15, 12), 0, 0, 50, 0, 0, 0, 'Z', Utc(2074, 1, 15, 12)},
        /* 'C': the wall clock, whatever the zone */
        {"Asia/Kolkata", Utc(2024, 1, 31, 20), 0, 1, 0, 0, 0, 0, 'C', Utc(2024, 3, 2, 20)},
        {"Asia/Kolkata", Utc(2024, 1, 31, 20), 0, -2, 0, 0, 0, 0, 'C', Utc(2023, 12, 1, 20)},
        {"Europe/Berlin", Utc(2024, 1, 15, 12), 0, 3, 0, 0, 0, 0, 'C', Utc(2024, 4, 15, 12)},
        {"Europe/Berlin", Utc(2024, 1, 15, 12), 2, 0, 0, -1, 0, 0, 'C', Utc(2024, 1, 17, 11)},
        {"UTC", 5, 1, 1, 1, 1, 1, 1, 'Q', -1},
    };
    for (const auto &c : cases) {
        ScopedTZ tz(c.tz);
        // In Berlin a 'Z' day is 24 elapsed hours: noon UTC on March 30 leads to noon UTC on March
        // 31, though the local clock moves from 13:00 to 14:00.
        EXPECT_EQ(ArcDate_DateAdd(c.t, c.days, c.months, c.years, c.hours, c.mins, c.secs, c.qual),
                  c.want)
            << c.tz << " " << c.t << " " << c.qual << " +" << c.days << "d " << c.months << "m "
            << c.years << "y " << c.hours << "h " << c.mins << "min " << c.secs << "s";
    }
}

TEST_F(DateTest, ConvertsBetweenQualifiers)
{
    // Between 'Z' and 'C' the zone offset of that moment is applied, in Berlin two hours in July
    // and one in December. 'D' and 'C' both describe the local calendar, so going between them
    // gives the same result in any zone. A 'T' value has no date and cannot become one of the
    // others, while a day turned into 'T' is midnight, 0.
    struct {
        const char *tz;
        ArcDateType t;
        ArcDateQual in, out;
        // -1 reports a failed conversion. Equal qualifiers return the value unchanged and
        // unchecked, even for the unknown 'Q' or a day number of -3. Times are cut down to whole
        // units: 10:00:02 is 36,002 seconds and gives 12000.
        ArcDateType want;
    } const cases[] = {
        {"UTC", 1, 'D', 'C', 0},
        {"Asia/Kolkata", 790, 'D', 'C', Utc(1972, 2, 29)},
        {"Asia/Kolkata", Utc(1972, 2, 29, 23, 59, 59), 'C', 'D', 790},
        {"Asia/Kolkata", Utc(1972, 2, 29, 20), 'Z', 'D', 791}, /* 01:30 local, next day */
        {"Asia/Kolkata", Utc(2024, 5, 1, 12), 'Z', 'C', Utc(2024, 5, 1, 17, 30)},
        {"Asia/Kolkata", 0, 'Z', 'C', 19800},
        {"Asia/Kolkata", -3600, 'Z', 'C', 16200},
        {"Asia/Kolkata", Utc(2024, 5, 1, 17, 30), 'C', 'Z', Utc(2024, 5, 1, 12)},
        {"Asia/Kolkata", Utc(2024, 5, 1, 12), 'Z', 'T', (17 * 3600 + 30 * 60) / 3},
        {"Europe/Berlin", Day(2024, 7, 1), 'D', 'Z', Utc(2024, 6, 30, 22)},
        {"Europe/Berlin", Day(2024, 1, 1), 'D', 'Z', Utc(2023, 12, 31, 23)},
        {"Europe/Berlin", Utc(2024, 7, 1, 10), 'Z', 'C', Utc(2024, 7, 1, 12)},
        {"Europe/Berlin", Utc(2024, 12, 1, 10), 'Z', 'C', Utc(2024, 12, 1, 11)},
        {"Europe/Berlin", Utc(2024, 12, 1, 10, 0, 2), 'C', 'T', 12000},
        {"UTC", 12345, 'D', 'T', 0},
        /* after 2069 and after 2038 */
        {"Europe/Berlin", Day(2080, 5, 5), 'D', 'C', Utc(2080, 5, 5)},
        {"Europe/Berlin", Day(2080, 5, 5), 'D', 'Z', Utc(2080, 5, 4, 22)},
        {"Europe/Berlin", Utc(2080, 5, 5, 12), 'Z', 'D', Day(2080, 5, 5)},
        {"UTC", Utc(2040, 1, 1), 'C', 'D', Day(2040, 1, 1)},
        /* no value, no conversion */
        {"UTC", 0, 'D', 'C', -1},
        {"UTC", 100, 'T', 'D', -1},
        {"UTC", 100, 'T', 'C', -1},
        {"UTC", 100, 'T', 'Z', -1},
        {"UTC", -86400, 'C', 'D', -1},
        {"UTC", 5, 'D', 'Q', -1},
        {"UTC", 5, 'Q', 'D', -1},
        {"UTC", 5, 'Q', 'Q', 5},
        {"UTC", -3, 'D', 'D', -3},
    };
    for (const auto &c : cases) {
        ScopedTZ tz(c.tz);
        EXPECT_EQ(ArcDate_Convert(c.t, c.in, c.out), c.want)
            << c.tz << " " << c.t << " " << c.in << "->" << c.out;
    }
}

/* Where formatting with the target's default format and parsing back is
 * exact, the conversion gives the same value as that round trip. */
TEST_F(DateTest, ConvertAgreesWithTheTextRoundTrip)
{
    const char *const zones[] = {"UTC", "Europe/Berlin", "Asia/Kolkata"};
    const struct {
        ArcDateType t;
        ArcDateQual q;
    } values[] = {
        {Day(1970, 1, 2), 'D'},
        {Day(2024, 3, 31), 'D'},
        {Day(2069, 12, 31), 'D'},
        {Utc(2024, 7, 1, 10, 3, 6), 'Z'},
        {Utc(2024, 3, 31, 0, 59, 59), 'Z'},
        {Utc(2040, 6, 6, 6, 6, 6), 'Z'},
        {0, 'Z'},
        {Utc(2024, 7, 1, 10, 3, 6), 'C'},
        {Utc(2055, 1, 1, 23, 59, 57), 'C'},
    };
    // Counts the comparisons really made, since pairs that cannot go through text are skipped.
    int compared = 0;
    for (const char *zone : zones) {
        ScopedTZ tz(zone);
        for (const auto &v : values) {
            for (ArcDateQual out : {'D', 'T', 'C', 'Z'}) {
                // Equal qualifiers are left out, as converting them just returns the input.
                if (out == v.q)
                    continue;
                char        buf[ARCDATE_STRING_SIZE];
                ArcDateType lo, hi;
                // The value is written under its own qualifier but in the target's format, then
                // read as the target. A day written for 'C' becomes its date followed by 00:00:00.
                if (ArcDate_DateToString(buf, v.t, ArcDate_GetDefaultFormat(NULL, out), v.q) ==
                        NULL ||
                    ArcDate_StringToDate(buf, ArcDate_GetDefaultFormat(NULL, out), out, &lo, &hi) !=
                        0)
                    continue;
                // Compared with the upper bound; where the format names every field of the target,
                // both bounds are the same.
                EXPECT_EQ(ArcDate_Convert(v.t, v.q, out), hi)
                    << zone << " " << v.t << " " << v.q << "->" << out << " via '" << buf << "'";
                compared++;
            }
        }
    }
    // Three zones, nine values and three targets each make 81 pairs. More than half must have been
    // compared, so the test cannot pass by skipping.
    EXPECT_GT(compared, 40);
}

/* A default format that drops part of the value does not shift conversions. */
TEST_F(DateTest, ConvertIgnoresLossyDefaultFormats)
{
    ScopedTZ    tz("UTC");
    ArcDateInfo info = GermanInfo();
    strcpy(info.def_datetime_fmt, "%d.%m.%Y %H:%M"); /* no seconds */
    strcpy(info.def_date_fmt, "%m/%Y");              /* no day */
    ArcDate_SetInfo(&info);
    // Conversion works on the numbers. Through this format the text would lack seconds, and its
    // upper bound would be 00:00:59 instead of midnight.
    EXPECT_EQ(ArcDate_Convert(Day(2024, 5, 6), 'D', 'C'), Utc(2024, 5, 6));
    // Through "%m/%Y" the text would be 05/2024 and stand for May 1 to May 31, so the sixth would
    // be lost.
    EXPECT_EQ(ArcDate_Convert(Utc(2024, 5, 6, 7, 8, 9), 'C', 'D'), Day(2024, 5, 6));
}
