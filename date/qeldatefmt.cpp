/*
 * qeldatefmt.cpp - date text: the formatter (arc_strftime,
 * ArcDate_DateToString) and the parser that reads a date text as the range
 * of values it stands for (ArcDate_StringToDate and its variant without
 * retries).
 *
 * Both walk the same directive letters (listed in qeldate.h) and take
 * names, AM/PM texts and default formats from the active locale table. The
 * table's texts are fixed arrays filled by callers: they are read with
 * bounded lengths, never past their size.
 */
#include "date/qeldate.h"
#include "date/qeldatep.h"

#include <ctype.h>
#include <limits.h>
#include <string.h>

namespace
{

using qeldatep::ActiveInfo;

/* A default format copied out of the table (whose arrays may lack a
 * terminator when a caller filled them to the last byte). */
struct DefaultFormat {
    char text[ARCDATE_FORMAT_SIZE];
    explicit DefaultFormat(ArcDateQual qual) { ArcDate_GetDefaultFormat(text, qual); }
};

ArcDateQual DirectiveQual(char c)
{
    return c == 'c' ? ARCDATE_QUAL_DATETIME : c == 'x' ? ARCDATE_QUAL_DATE : ARCDATE_QUAL_TIME;
}

/* Directives that stand for a fixed format, in both directions. */
const struct {
    char        letter;
    const char *format;
} kExpansions[] = {
    {'C', "%a %b %e %H:%M:%S %Y"}, {'D', "%m/%d/%y"}, {'R', "%H:%M"},
    {'r', "%I:%M:%S %p"},          {'T', "%H:%M:%S"},
};

const char *FixedExpansion(char c)
{
    for (const auto &e : kExpansions) {
        if (e.letter == c)
            return e.format;
    }
    return NULL;
}

/* ---- formatter ----------------------------------------------------------------- */

struct Out {
    char  *s;
    size_t max; /* bytes of s, terminator included */
    size_t len;
};

bool Put(Out *o, const char *p, size_t n)
{
    if (o->len + n + 1 > o->max)
        return false;
    memcpy(o->s + o->len, p, n);
    o->len += n;
    return true;
}

/* A number in a field of width digits: zero-filled when pad, else just its
 * digits. Negative numbers and numbers wider than the field fail. */
bool PutNum(Out *o, int64_t v, int width, bool pad)
{
    if (v < 0)
        return false;
    char buf[24];
    int  n = 0;
    do {
        buf[sizeof buf - 1 - n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v > 0);
    if (n > width)
        return false;
    while (pad && n < width)
        buf[sizeof buf - 1 - n++] = '0';
    return Put(o, buf + sizeof buf - n, (size_t)n);
}

bool PutName(Out *o, const char *name, size_t size)
{
    return Put(o, name, strnlen(name, size));
}

/* The zone name that %Z writes: the table's, else the platform's. */
bool PutZone(Out *o, const ArcDateInfo *info)
{
    tzset();
    int         which = info->is_dst > 0 ? 1 : 0;
    const char *name = info->tz_name[which];
    if (name[0] != '\0')
        return PutName(o, name, ARCDATE_TZNAME_SIZE);
    const char *sys = tzname[which];
    return sys == NULL || Put(o, sys, strlen(sys));
}

/* Plain numbers of the formatter: field, amount added, width, zero fill. */
const struct {
    char letter;
    int tm::*field;
    int      add;
    int      width;
    bool     pad;
} kOutNumbers[] = {
    {'d', &tm::tm_mday, 0, 2, true},    {'e', &tm::tm_mday, 0, 2, false},
    {'m', &tm::tm_mon, 1, 2, true},     {'f', &tm::tm_mon, 1, 2, false},
    {'H', &tm::tm_hour, 0, 2, true},    {'k', &tm::tm_hour, 0, 2, false},
    {'j', &tm::tm_yday, 1, 3, true},    {'M', &tm::tm_min, 0, 2, true},
    {'S', &tm::tm_sec, 0, 2, true},     {'w', &tm::tm_wday, 0, 1, true},
    {'Y', &tm::tm_year, 1900, 4, true},
};

/*
 * Formats fmt into o. in_default is set while a default format (%c, %x,
 * %X) is being expanded: those directives are not expanded a second time,
 * so a default that names itself fails instead of recursing.
 */
bool Format(Out *o, const char *fmt, const struct tm *tm, bool in_default)
{
    const ArcDateInfo *info = ActiveInfo();
    for (const char *p = fmt; *p != '\0'; p++) {
        if (*p != '%') {
            if (!Put(o, p, 1))
                return false;
            continue;
        }
        if (p[1] == '\0') /* a '%' that ends the format stands for itself */
            return Put(o, p, 1);
        char c = *++p;
        bool ok;
        int  h12 = tm->tm_hour % 12 == 0 ? 12 : tm->tm_hour % 12;
        switch (c) {
        case 'A':
        case 'a':
            if (tm->tm_wday < 0 || tm->tm_wday > 6)
                return false;
            ok = PutName(o, c == 'A' ? info->full_wd[tm->tm_wday] : info->abbv_wd[tm->tm_wday],
                         ARCDATE_NAME_SIZE);
            break;
        case 'B':
        case 'b':
        case 'h':
            if (tm->tm_mon < 0 || tm->tm_mon > 11)
                return false;
            ok = PutName(o, c == 'B' ? info->full_mon[tm->tm_mon] : info->abbv_mon[tm->tm_mon],
                         ARCDATE_NAME_SIZE);
            break;
        case 'c':
        case 'x':
        case 'X':
            if (in_default)
                return false;
            ok = Format(o, DefaultFormat(DirectiveQual(c)).text, tm, true);
            break;
        case 'I':
        case 'l':
            ok = PutNum(o, h12, 2, c == 'I');
            break;
        case 'n':
            ok = Put(o, "\n", 1);
            break;
        case 't':
            ok = Put(o, "\t", 1);
            break;
        case 'p': {
            const char *s = tm->tm_hour >= 0 && tm->tm_hour <= 11 ? info->am : info->pm;
            ok = PutName(o, s, ARCDATE_AMPM_SIZE);
            break;
        }
        case 'U':
            ok = PutNum(o, ((int64_t)tm->tm_yday - tm->tm_wday + 7) / 7, 2, true);
            break;
        case 'W':
            ok = PutNum(o,
                        tm->tm_wday == 0 ? ((int64_t)tm->tm_yday + 1) / 7
                                         : ((int64_t)tm->tm_yday - tm->tm_wday + 8) / 7,
                        2, true);
            break;
        case 'y': {
            /* two-digit years read back as 1970..2069: later years cannot be written */
            int64_t y = (int64_t)tm->tm_year + 1900;
            if (y >= 2070)
                return false;
            ok = PutNum(o, y < 0 ? -1 : y % 100, 2, true);
            break;
        }
        case 'Z':
            ok = PutZone(o, info);
            break;
        default: {
            if (const char *x = FixedExpansion(c)) {
                ok = Format(o, x, tm, in_default);
                break;
            }
            bool number = false;
            for (const auto &n : kOutNumbers) {
                if (n.letter == c) {
                    number = true;
                    ok = PutNum(o, (int64_t)(tm->*n.field) + n.add, n.width, n.pad);
                    break;
                }
            }
            if (!number) /* any other character stands for itself */
                ok = Put(o, &c, 1);
            break;
        }
        }
        if (!ok)
            return false;
    }
    return true;
}

/* ---- parser -------------------------------------------------------------------- */

const int kUnset = INT_MIN;

/* The calendar fields that a text has given; kUnset where it has not. */
struct Fields {
    int sec, min, hour, mday, mon, year, yday; /* mon from 0, year in full, yday from 0 */
};

const Fields kNoFields = {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset};

struct Text {
    const char *s;
    size_t      len;
};

/*
 * A number read as scanf's "%<width>d" would read it (leading white space
 * skipped, an optional sign counting against the width). The position then
 * moves over the digits found directly at it, at most width of them; for %Y
 * (exact) it moves by exactly width characters.
 */
bool ReadNum(const Text &t, size_t *pos, int width, bool exact, int *value)
{
    size_t i = *pos;
    while (i < t.len && isspace((unsigned char)t.s[i]))
        i++;
    int  left = width;
    bool neg = false;
    if (i < t.len && (t.s[i] == '+' || t.s[i] == '-')) {
        neg = t.s[i] == '-';
        i++;
        left--;
    }
    int v = 0;
    int digits = 0;
    while (left > 0 && i < t.len && isdigit((unsigned char)t.s[i])) {
        v = v * 10 + (t.s[i] - '0');
        i++;
        left--;
        digits++;
    }
    if (digits == 0)
        return false;
    *value = neg ? -v : v;
    size_t p = *pos;
    if (exact) {
        p += (size_t)width;
        if (p > t.len)
            p = t.len;
    } else {
        for (int n = 0; n < width && p < t.len && isdigit((unsigned char)t.s[p]); n++)
            p++;
    }
    *pos = p;
    return true;
}

bool ReadRange(const Text &t, size_t *pos, int width, int lo, int hi, int *value)
{
    int v;
    if (!ReadNum(t, pos, width, false, &v) || v < lo || v > hi)
        return false;
    *value = v;
    return true;
}

/* Case-blind match of a table text at the position; empty texts never match. */
size_t MatchName(const Text &t, size_t pos, const char *name, size_t size)
{
    size_t n = strnlen(name, size);
    if (n == 0 || n > t.len - pos)
        return 0;
    for (size_t i = 0; i < n; i++) {
        if (tolower((unsigned char)t.s[pos + i]) != tolower((unsigned char)name[i]))
            return 0;
    }
    return n;
}

bool ReadMonthName(const Text &t, size_t *pos, const char (*names)[ARCDATE_NAME_SIZE], int *mon)
{
    for (int m = 0; m < 12; m++) {
        size_t n = MatchName(t, *pos, names[m], ARCDATE_NAME_SIZE);
        if (n > 0) {
            *mon = m;
            *pos += n;
            return true;
        }
    }
    return false;
}

/* Plain numbers of the parser: width, accepted range, field, amount added. */
const struct {
    char letter;
    int  width;
    int  lo, hi;
    int Fields::*field;
    int          add;
} kInNumbers[] = {
    {'d', 2, 1, 31, &Fields::mday, 0},   {'e', 2, 1, 31, &Fields::mday, 0},
    {'m', 2, 1, 12, &Fields::mon, -1},   {'f', 2, 1, 12, &Fields::mon, -1},
    {'H', 2, 0, 23, &Fields::hour, 0},   {'k', 2, 0, 23, &Fields::hour, 0},
    {'j', 3, 1, 366, &Fields::yday, -1}, {'M', 2, 0, 59, &Fields::min, 0},
    {'S', 2, 0, 59, &Fields::sec, 0},
};

/*
 * Reads fmt at *pos into f. top: this is the whole format, so the whole text
 * must be read at its end (expansions are read in place, without that test).
 * in_default: a default format is being expanded (see Format).
 */
bool Scan(const Text &t, size_t *pos, const char *fmt, Fields *f, bool top, bool in_default)
{
    const ArcDateInfo *info = ActiveInfo();
    for (const char *p = fmt; *p != '\0'; p++) {
        if (*pos >= t.len) /* a format may not run past the text */
            return false;
        if (*p != '%') {
            if (t.s[*pos] != *p)
                return false;
            (*pos)++;
            continue;
        }
        if (p[1] == '\0') /* a '%' that ends the format is ignored */
            break;
        char c = *++p;
        int  v;
        bool ok = true;
        switch (c) {
        case 'A':
        case 'a':
            return false;
        case 'B':
            ok = ReadMonthName(t, pos, info->full_mon, &f->mon);
            break;
        case 'b':
        case 'h':
            ok = ReadMonthName(t, pos, info->abbv_mon, &f->mon);
            break;
        case 'c':
        case 'x':
        case 'X':
            if (in_default)
                return false;
            ok = Scan(t, pos, DefaultFormat(DirectiveQual(c)).text, f, false, true);
            break;
        case 'I':
        case 'l':
            ok = ReadRange(t, pos, 2, 1, 12, &v);
            if (ok)
                f->hour = v == 12 ? 0 : v; /* %p may add 12 */
            break;
        case 'p': {
            size_t n = MatchName(t, *pos, info->am, ARCDATE_AMPM_SIZE);
            if (n > 0) {
                ok = f->hour == kUnset || f->hour <= 12;
            } else if ((n = MatchName(t, *pos, info->pm, ARCDATE_AMPM_SIZE)) > 0) {
                ok = f->hour != kUnset && f->hour + 12 <= 23;
                if (ok)
                    f->hour += 12;
            } else {
                ok = false;
            }
            *pos += n;
            break;
        }
        case 'Y':
            ok = ReadNum(t, pos, 4, true, &v) && v >= 1970 && v <= 9999;
            if (ok)
                f->year = v;
            break;
        case 'y':
            ok = ReadRange(t, pos, 2, 0, 99, &v);
            if (ok)
                f->year = v < 70 ? 2000 + v : 1900 + v;
            break;
        default: {
            if (const char *x = FixedExpansion(c)) {
                ok = Scan(t, pos, x, f, false, in_default);
                break;
            }
            bool number = false;
            for (const auto &n : kInNumbers) {
                if (n.letter == c) {
                    number = true;
                    ok = ReadRange(t, pos, n.width, n.lo, n.hi, &v);
                    if (ok)
                        f->*n.field = v + n.add;
                    break;
                }
            }
            if (!number) { /* %n %t %U %W %w %Z and any other letter: the letter itself */
                ok = t.s[*pos] == c;
                if (ok)
                    (*pos)++;
            }
            break;
        }
        }
        if (!ok)
            return false;
    }
    return !top || *pos == t.len;
}

/* One format over the whole text; f is changed only on success. */
bool ScanFormat(const Text &t, const char *fmt, Fields *f)
{
    Fields work = kNoFields;
    size_t pos = 0;
    if (!Scan(t, &pos, fmt, &work, true, false))
        return false;
    *f = work;
    return true;
}

bool IsSet(int v)
{
    return v != kUnset;
}

/* The retry list that follows a failed first try. */
bool ScanRetries(const Text &t, ArcDateQual qual, bool caller_fmt, Fields *f)
{
    if (qual == ARCDATE_QUAL_TIME) {
        if (ScanFormat(t, "%H", f) || ScanFormat(t, "%H:%M", f))
            return true;
        return caller_fmt && ScanFormat(t, DefaultFormat(qual).text, f);
    }
    static const char *const kShort[] = {"%y", "%Y", "%m/%y", "%m/%Y"};
    for (const char *s : kShort) {
        if (ScanFormat(t, s, f))
            return true;
    }
    if (caller_fmt) {
        if (ScanFormat(t, DefaultFormat(qual).text, f))
            return true;
    } else if (qual == ARCDATE_QUAL_DATETIME || qual == ARCDATE_QUAL_UTC) {
        if (ScanFormat(t, DefaultFormat(ARCDATE_QUAL_DATE).text, f))
            return true;
    } else {
        return false; /* 'D' without a format of the caller */
    }
    if (qual == ARCDATE_QUAL_DATE)
        return false;
    DefaultFormat            date_fmt(ARCDATE_QUAL_DATE);
    char                     buf[ARCDATE_FORMAT_SIZE + 8];
    static const char *const kHours[] = {" %H", " %H:%M"};
    for (const char *h : kHours) {
        strcpy(buf, date_fmt.text);
        strcat(buf, h);
        if (ScanFormat(t, buf, f))
            return true;
    }
    return false;
}

/* Checks which fields a date text must give with which, and turns a day of
 * the year into month and day. */
bool CheckFields(Fields *f)
{
    if (!IsSet(f->year))
        return false;
    if (IsSet(f->yday) && !IsSet(f->mon)) {
        int rest = f->yday + 1;
        int m = 0;
        while (m < 12 && rest > qeldatep::MonthDays(f->year, m)) {
            rest -= qeldatep::MonthDays(f->year, m);
            m++;
        }
        if (m == 12) /* day 366 of a year without a leap day */
            return false;
        f->mon = m;
        f->mday = rest;
    }
    if ((IsSet(f->mday) || IsSet(f->hour)) && !IsSet(f->mon))
        return false;
    if (IsSet(f->hour) && !IsSet(f->mday))
        return false;
    if (IsSet(f->min) && !(IsSet(f->mon) && IsSet(f->mday) && IsSet(f->hour)))
        return false;
    if (IsSet(f->sec) && !(IsSet(f->mon) && IsSet(f->mday) && IsSet(f->hour) && IsSet(f->min)))
        return false;
    return true;
}

/* Fields with the missing ones filled for the low (high false) or the high
 * end of the range. */
struct tm FillEnd(const Fields &f, bool high, bool time_only)
{
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    tm.tm_isdst = -1;
    tm.tm_hour = IsSet(f.hour) ? f.hour : high ? 23 : 0;
    tm.tm_min = IsSet(f.min) ? f.min : high ? 59 : 0;
    tm.tm_sec = IsSet(f.sec) ? f.sec : high ? 59 : 0;
    if (time_only)
        return tm;
    tm.tm_year = f.year - 1900;
    tm.tm_mon = IsSet(f.mon) ? f.mon : high ? 11 : 0;
    tm.tm_mday = IsSet(f.mday) ? f.mday : high ? qeldatep::MonthDays(f.year, tm.tm_mon) : 1;
    return tm;
}

/* The value of qualifier qual at one end of the range. */
bool EndValue(struct tm *tm, ArcDateQual qual, ArcDateType *out)
{
    if (qual == ARCDATE_QUAL_TIME) {
        *out = tm->tm_hour * 1200 + tm->tm_min * 20 + tm->tm_sec / 3;
        return true;
    }
    int64_t year = (int64_t)tm->tm_year + 1900;
    if (tm->tm_mday > qeldatep::MonthDays(year, tm->tm_mon))
        return false;
    switch (qual) {
    case ARCDATE_QUAL_DATETIME:
        /* the wall-clock fields are the value: no time zone is involved */
        return qeldatep::TmToWall(tm, out);
    case ARCDATE_QUAL_UTC:
        return qeldatep::LocalMktime(tm, out);
    case ARCDATE_QUAL_DATE:
        if (year < 1970)
            return false;
        *out = qeldatep::DayNumber(year, tm->tm_mon, tm->tm_mday);
        return true;
    default:
        return false;
    }
}

int StringToDate(const char *date_str, const char *fmt, ArcDateQual qual, ArcDateType *min,
                 ArcDateType *max, bool retries)
{
    if (date_str == NULL || min == NULL || max == NULL)
        return -1;
    if (qual != ARCDATE_QUAL_DATE && qual != ARCDATE_QUAL_TIME && qual != ARCDATE_QUAL_UTC &&
        qual != ARCDATE_QUAL_DATETIME)
        return -1;
    bool          caller_fmt = fmt != NULL && fmt[0] != '\0';
    DefaultFormat def(qual);
    if (!caller_fmt)
        fmt = def.text;

    Text   t = {date_str, strlen(date_str)};
    Fields f = kNoFields;
    if (!ScanFormat(t, fmt, &f) && !(retries && ScanRetries(t, qual, caller_fmt, &f)))
        return -1;

    bool time_only = qual == ARCDATE_QUAL_TIME;
    if (!time_only && !CheckFields(&f))
        return -1;
    struct tm   lo = FillEnd(f, false, time_only);
    struct tm   hi = FillEnd(f, true, time_only);
    ArcDateType lo_v, hi_v;
    if (!EndValue(&lo, qual, &lo_v) || !EndValue(&hi, qual, &hi_v))
        return -1;
    *min = lo_v;
    *max = hi_v;
    return 0;
}

} // namespace

/* ---- interfaces ---------------------------------------------------------------- */

int arc_strftime(char *s, size_t maxsize, const char *format, const struct tm *tm)
{
    if (s == NULL || maxsize == 0 || format == NULL || tm == NULL)
        return 0;
    Out o = {s, maxsize, 0};
    if (!Format(&o, format, tm, false))
        return 0;
    s[o.len] = '\0';
    return (int)o.len;
}

char *ArcDate_DateToString(char *result_string, ArcDateType t, const char *fmt, ArcDateQual qual)
{
    if (result_string == NULL)
        return NULL;
    struct tm tm;
    switch (qual) {
    case ARCDATE_QUAL_DATETIME:
        if (!qeldatep::WallToTm(t, &tm))
            return NULL;
        break;
    case ARCDATE_QUAL_UTC:
        if (!qeldatep::LocalTm(t, &tm))
            return NULL;
        break;
    case ARCDATE_QUAL_DATE:
        /* weekday and day of the year follow from the day number */
        if (!qeldatep::ValidDayNumber(t) ||
            !qeldatep::WallToTm((t - 1) * qeldatep::kSecsPerDay, &tm))
            return NULL;
        break;
    case ARCDATE_QUAL_TIME:
        if (t < 0 || t > ARCDATE_MAX_TIME)
            return NULL;
        memset(&tm, 0, sizeof tm);
        tm.tm_hour = (int)(t / 1200);
        tm.tm_min = (int)(t % 1200 / 20);
        tm.tm_sec = (int)(t % 20 * 3);
        break;
    default:
        return NULL;
    }
    DefaultFormat def(qual);
    if (fmt == NULL || fmt[0] == '\0')
        fmt = def.text;
    if (arc_strftime(result_string, ARCDATE_STRING_SIZE, fmt, &tm) == 0)
        return NULL;
    return result_string;
}

int ArcDate_StringToDate(const char *date_str, const char *fmt, ArcDateQual qual, ArcDateType *min,
                         ArcDateType *max)
{
    return StringToDate(date_str, fmt, qual, min, max, true);
}

int ArcDate_StringToDateWithNoShortCuts(const char *date_str, const char *fmt, ArcDateQual qual,
                                        ArcDateType *min, ArcDateType *max)
{
    return StringToDate(date_str, fmt, qual, min, max, false);
}
