/*
 * qeldate.cpp - date values: the locale table, the current value, addition
 * and conversion between qualifiers, and the calendar arithmetic that the
 * text half (qeldatefmt.cpp) shares.
 */
#include "date/qeldate.h"
#include "date/qeldatep.h"

#include <atomic>
#include <limits.h>
#include <stddef.h>
#include <string.h>

/* The table is part of saved session images: keep its layout. */
static_assert(sizeof(ArcDateInfo) == 1064, "ArcDateInfo layout");
static_assert(offsetof(ArcDateInfo, abbv_mon) == 252, "ArcDateInfo layout");
static_assert(offsetof(ArcDateInfo, full_wd) == 504, "ArcDateInfo layout");
static_assert(offsetof(ArcDateInfo, abbv_wd) == 651, "ArcDateInfo layout");
static_assert(offsetof(ArcDateInfo, am) == 798, "ArcDateInfo layout");
static_assert(offsetof(ArcDateInfo, def_time_fmt) == 808, "ArcDateInfo layout");
// The three 61-byte format texts fill 808 to 990, and one padding byte then aligns this int at
// 992.
static_assert(offsetof(ArcDateInfo, is_dst) == 992, "ArcDateInfo layout");
static_assert(offsetof(ArcDateInfo, tz_name) == 996, "ArcDateInfo layout");
static_assert(offsetof(ArcDateInfo, hours) == 1060, "ArcDateInfo layout");
// LocalTm casts int64_t straight to time_t, which loses nothing only at this width.
static_assert(sizeof(time_t) == 8, "dates need 64-bit time_t");

namespace
{

const ArcDateInfo DefInfo = {
    {"January", "February", "March", "April", "May", "June", "July", "August", "September",
     "October", "November", "December"},
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
    "AM",
    "PM",
    "%H:%M:%S",
    "%m/%d/%y",
    "%m/%d/%y %H:%M:%S",
    0,
    {"", ""},
    0,
};

// These stand in when an installed table leaves its own default format empty; DefInfo repeats the
// same texts.
const char kDefTimeFmt[] = "%H:%M:%S";
const char kDefDateFmt[] = "%m/%d/%y";
const char kDefDateTimeFmt[] = "%m/%d/%y %H:%M:%S";

// The release store in ArcDate_SetInfo pairs with the acquire load in ActiveInfo, so a thread that
// sees a new pointer also sees the table contents written before it was installed.
std::atomic<const ArcDateInfo *> g_info{&DefInfo};

const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

/* Adds b to *a; false on overflow. */
bool Add(int64_t *a, int64_t b)
{
    // The builtin stores the wrapped sum in *a even when it reports overflow, so callers must drop
    // the value on false.
    return !__builtin_add_overflow(*a, b, a);
}

/* Moves year *y and month *m0 by months, carrying whole years. */
void AddMonths(int64_t *y, int64_t *m0, int64_t months)
{
    // Floor division makes negative moves work: January (0) minus one month gives total -1, hence
    // year -1 and month 11, December.
    int64_t total = *m0 + months;
    *y += qeldatep::FloorDiv(total, 12);
    *m0 = qeldatep::FloorMod(total, 12);
}

/* Years that the calendar calls accept (tm_year stays an int). */
bool YearInRange(int64_t y)
{
    // Half the int range leaves ample room for the 1900 that is subtracted to form tm_year.
    return y > INT_MIN / 2 && y < INT_MAX / 2;
}

} // namespace

/* ---- calendar arithmetic ------------------------------------------------------ */

namespace qeldatep
{

int MonthDays(int64_t y, int m0)
{
    if (m0 < 0 || m0 > 11)
        return 0;
    return kMonthDays[m0] + (m0 == 1 && IsLeap(y) ? 1 : 0);
}

int64_t DaysFromCivil(int64_t y, int64_t m0, int64_t d)
{
    // Months outside 0-11 carry into the year, and d is not checked, so a day past the month's end
    // runs into the next month. ArcDate_DateAdd relies on this for 'C' values.
    y += FloorDiv(m0, 12);
    int64_t m = FloorMod(m0, 12) + 1; /* 1..12 */
    /* count from March 1 of a 400-year era so that leap days fall at the end */
    y -= m <= 2;
    // January and February now count as the end of the previous year, so 1970-01-01 is handled as
    // year 1969: era 4, yoe 369.
    int64_t era = FloorDiv(y, 400);
    int64_t yoe = y - era * 400;
    // (153 * k + 2) / 5 is the number of days before the k-th month after March: 31 for April, 61
    // for May, 306 for January.
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01. For that
    // date doe is 135080, and 4 * 146097 + 135080 - 719468 gives 0.
    return era * 146097 + doe - 719468;
}

bool CivilFromDays(int64_t z, int64_t *y, int *m0, int *d)
{
    // Out-of-range input is refused before the outputs are written, so they stay untouched on
    // false.
    if (z > kMaxAbsDays || z < -kMaxAbsDays)
        return false;
    z += 719468;
    int64_t era = FloorDiv(z, 146097);
    int64_t doe = z - era * 146097;
    // Leap days are taken out before dividing by 365. On the last day of an era, doe 146096, this
    // gives (146096 - 100 + 4 - 1) / 365 = 399; without the corrections it would be year 400.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula of DaysFromCivil; mp 0 is March, while 10 and 11 are January and
    // February of the next calendar year.
    int64_t mp = (5 * doy + 2) / 153;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    *y = yoe + era * 400 + (m <= 2);
    *m0 = (int)(m - 1);
    *d = (int)(doy - (153 * mp + 2) / 5 + 1);
    return true;
}

bool WallToTm(int64_t w, struct tm *tm)
{
    // Flooring keeps the time of day non-negative before 1970: w = -1 becomes day -1 with 86399
    // seconds, 1969-12-31 23:59:59.
    int64_t days = FloorDiv(w, kSecsPerDay);
    int64_t secs = FloorMod(w, kSecsPerDay);
    int64_t y;
    int     m0, d;
    if (!CivilFromDays(days, &y, &m0, &d) || !YearInRange(y))
        return false;
    // This leaves tm_isdst at 0, meaning standard time; a caller that hands the result to mktime
    // has to choose the flag itself.
    memset(tm, 0, sizeof *tm);
    tm->tm_year = (int)(y - 1900);
    tm->tm_mon = m0;
    tm->tm_mday = d;
    tm->tm_hour = (int)(secs / 3600);
    tm->tm_min = (int)(secs % 3600 / 60);
    tm->tm_sec = (int)(secs % 60);
    tm->tm_wday = (int)FloorMod(days + 4, 7); /* 1970-01-01 was a Thursday */
    tm->tm_yday = (int)(days - DaysFromCivil(y, 0, 1));
    return true;
}

bool TmToWall(const struct tm *tm, int64_t *w)
{
    int64_t y = (int64_t)tm->tm_year + 1900;
    int64_t m0 = tm->tm_mon;
    // The month is carried first so that the range check sees the final year. Day and clock fields
    // may lie outside their usual ranges and simply add up; tm_isdst is not read.
    y += FloorDiv(m0, 12);
    m0 = FloorMod(m0, 12);
    if (!YearInRange(y))
        return false;
    int64_t days = DaysFromCivil(y, m0, tm->tm_mday);
    // Checked before the multiplication by seconds per day, which bounds the product.
    if (days > kMaxAbsDays || days < -kMaxAbsDays)
        return false;
    *w = days * kSecsPerDay + (int64_t)tm->tm_hour * 3600 + (int64_t)tm->tm_min * 60 + tm->tm_sec;
    return true;
}

bool LocalTm(int64_t t, struct tm *tm)
{
    time_t tt = (time_t)t;
    return localtime_r(&tt, tm) != NULL;
}

bool LocalMktime(struct tm *tm, int64_t *t)
{
    /* mktime answers -1 both for failure and for 1969-12-31 23:59:59 UTC:
     * a weekday it did not fill in tells the two apart */
    tm->tm_wday = -1;
    // mktime ignores the incoming tm_wday, so the marker cannot affect the result. It also
    // normalises the caller's tm in place.
    time_t r = mktime(tm);
    if (r == (time_t)-1 && tm->tm_wday == -1)
        return false;
    *t = (int64_t)r;
    return true;
}

int64_t ToWallClock(int64_t t)
{
    // Zero and negative values pass through without the local offset; ArcDate_Convert does not use
    // this function and shifts such moments too.
    if (t <= 0)
        return t;
    struct tm lt;
    int64_t   w;
    if (!LocalTm(t, &lt) || !TmToWall(&lt, &w))
        return -1;
    return w;
}

const ArcDateInfo *ActiveInfo()
{
    return g_info.load(std::memory_order_acquire);
}

} // namespace qeldatep

/* ---- the locale table ---------------------------------------------------------- */

const ArcDateInfo *ArcDate_SetInfo(const ArcDateInfo *info)
{
    // NULL restores the built-in table, so ActiveInfo never answers NULL.
    g_info.store(info != NULL ? info : &DefInfo, std::memory_order_release);
    return qeldatep::ActiveInfo();
}

const char *ArcDate_GetDefaultFormat(char *fmt, ArcDateQual qual)
{
    const ArcDateInfo *info = qeldatep::ActiveInfo();
    const char        *own;
    const char        *builtin;
    switch (qual) {
    case ARCDATE_QUAL_DATETIME:
    case ARCDATE_QUAL_UTC:
        own = info->def_datetime_fmt;
        builtin = kDefDateTimeFmt;
        break;
    case ARCDATE_QUAL_DATE:
        own = info->def_date_fmt;
        builtin = kDefDateFmt;
        break;
    case ARCDATE_QUAL_TIME:
        own = info->def_time_fmt;
        builtin = kDefTimeFmt;
        break;
    default:
        own = "";
        builtin = "";
        break;
    }
    /* the installed texts are fixed arrays: never read past their size */
    const char *src = own[0] != '\0' ? own : builtin;
    if (fmt == NULL)
        return src;
    // At most 60 characters are copied, which leaves room for the terminator in the caller's
    // 61-byte buffer.
    size_t n = strnlen(src, ARCDATE_FORMAT_SIZE - 1);
    memcpy(fmt, src, n);
    fmt[n] = '\0';
    return fmt;
}

/* ---- operations on values ------------------------------------------------------ */

ArcDateType ArcDate_GetCurrent(ArcDateQual qual)
{
    int64_t   now = (int64_t)time(NULL);
    struct tm lt;
    switch (qual) {
    case ARCDATE_QUAL_UTC:
        return now;
    case ARCDATE_QUAL_DATETIME:
        return qeldatep::ToWallClock(now);
    case ARCDATE_QUAL_DATE:
        if (!qeldatep::LocalTm(now, &lt))
            return -1;
        return qeldatep::DayNumber((int64_t)lt.tm_year + 1900, lt.tm_mon, lt.tm_mday);
    case ARCDATE_QUAL_TIME:
        if (!qeldatep::LocalTm(now, &lt))
            return -1;
        // 23:59:59 gives 27600 + 1180 + 19 = 28799, the highest unit of the day.
        return lt.tm_hour * 1200 + lt.tm_min * 20 + lt.tm_sec / 3;
    default:
        return 0;
    }
}

ArcDateType ArcDate_DateAdd(ArcDateType t, int days, int months, int years, int hours, int mins,
                            int secs, ArcDateQual qual)
{
    switch (qual) {
    case ARCDATE_QUAL_UTC:
    case ARCDATE_QUAL_DATETIME: {
        int64_t t2 = t;
        // Each factor is widened before multiplying, so the sum of int amounts cannot overflow;
        // only adding it to t can.
        if (!Add(&t2, (int64_t)secs + (int64_t)mins * 60 + (int64_t)hours * 3600 +
                          (int64_t)days * qeldatep::kSecsPerDay))
            return -1;
        // Pure elapsed time needs no calendar call, so the calendar's year limits do not apply
        // here.
        if (months == 0 && years == 0)
            return t2;
        struct tm tm;
        // The clock amounts are already in t2, so months and years move the date reached after
        // them.
        if (qual == ARCDATE_QUAL_DATETIME ? !qeldatep::WallToTm(t2, &tm)
                                          : !qeldatep::LocalTm(t2, &tm))
            return -1;
        int64_t y = (int64_t)tm.tm_year + 1900;
        int64_t m0 = tm.tm_mon;
        AddMonths(&y, &m0, months);
        y += years;
        if (!YearInRange(y))
            return -1;
        tm.tm_year = (int)(y - 1900);
        tm.tm_mon = (int)m0;
        int64_t r;
        if (qual == ARCDATE_QUAL_DATETIME) {
            /* wall-clock fields carry no zone: the day runs over as in 'D' */
            if (!qeldatep::TmToWall(&tm, &r))
                return -1;
        } else if (!qeldatep::LocalMktime(&tm, &r)) { /* keeps t2's tm_isdst */
            return -1;
        }
        return r;
    }
    case ARCDATE_QUAL_DATE: {
        if (t <= 0)
            return -1;
        int64_t t2 = t;
        // Days are applied first and must leave a valid date: day 5 minus 10 days answers -1 even
        // if a month is added as well.
        if (!Add(&t2, days) || t2 <= 0)
            return -1;
        if (months == 0 && years == 0)
            return t2;
        int64_t y;
        int     m, d;
        if (!qeldatep::ValidDayNumber(t2) || !qeldatep::CivilFromDays(t2 - 1, &y, &m, &d))
            return -1;
        int64_t m0 = m;
        AddMonths(&y, &m0, months);
        y += years;
        if (y < 1970 || !YearInRange(y))
            return -1;
        return qeldatep::DayNumber(y, m0, d);
    }
    case ARCDATE_QUAL_TIME: {
        int64_t t2 = t;
        // secs / 3 truncates toward zero: 2 seconds add nothing, and -4 take away one unit.
        if (!Add(&t2, (int64_t)hours * 1200 + (int64_t)mins * 20 + secs / 3))
            return -1;
        return t2 > ARCDATE_MAX_TIME ? ARCDATE_MAX_TIME : t2;
    }
    default:
        return -1;
    }
}

ArcDateType ArcDate_Convert(ArcDateType t, ArcDateQual in_qual, ArcDateQual out_qual)
{
    // Returned before validation, so even an invalid value or an unsupported qualifier comes back
    // unchanged.
    if (in_qual == out_qual)
        return t;

    /* Wall-clock seconds of t: a day is its first second, a 'Z' moment its
     * local date and time. A time of day has no date to convert. */
    int64_t w;
    switch (in_qual) {
    case ARCDATE_QUAL_DATE:
        if (!qeldatep::ValidDayNumber(t))
            return -1;
        w = (t - 1) * qeldatep::kSecsPerDay;
        break;
    case ARCDATE_QUAL_DATETIME:
        w = t;
        break;
    case ARCDATE_QUAL_UTC: {
        struct tm lt;
        if (!qeldatep::LocalTm(t, &lt) || !qeldatep::TmToWall(&lt, &w))
            return -1;
        break;
    }
    case ARCDATE_QUAL_TIME:
        return -1;
    default:
        return -1;
    }

    switch (out_qual) {
    case ARCDATE_QUAL_DATE: {
        // Flooring puts w = -1 on day 0, which is no date and answers -1, where truncation would
        // have made it day 1.
        int64_t n = qeldatep::FloorDiv(w, qeldatep::kSecsPerDay) + 1;
        return n > 0 ? n : -1;
    }
    case ARCDATE_QUAL_TIME:
        return qeldatep::FloorMod(w, qeldatep::kSecsPerDay) / 3;
    case ARCDATE_QUAL_DATETIME:
        /* the local wall clock of the moment, also before 1970 */
        return w;
    case ARCDATE_QUAL_UTC: {
        struct tm tm;
        int64_t   r;
        if (!qeldatep::WallToTm(w, &tm))
            return -1;
        // WallToTm left the flag at 0; -1 lets mktime decide whether daylight saving applies on
        // that date.
        tm.tm_isdst = -1;
        if (!qeldatep::LocalMktime(&tm, &r))
            return -1;
        return r;
    }
    default:
        return -1;
    }
}
