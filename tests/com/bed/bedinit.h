/*
 * bedinit.h - the start-up values of client services for the tests of the
 * bed (real archive and fake alike), and a fixed clock for "today".
 */
#ifndef QEL_TESTS_COM_BEDINIT_H
#define QEL_TESTS_COM_BEDINIT_H

#include <cstdio>
#include <cstring>

#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"
#include "date/qeldate.h"

namespace bedt
{

/* The start-up values of the bed: code page 819, folders and named
 * queries supported, English names, ISO default formats in UTC, the shorthands T (today),
 * D, M, Y and the latest keyword "LA", decimal character '.'. */
inline CsvInitInfo InitInfo()
{
    CsvInitInfo info;
    memset(&info, 0, sizeof info);
    info.GuiType = 'C';
    info.SupportFolders = 1;
    info.Codepage = 819;
    strcpy(info.DefaultDateFormat, "%Y-%m-%d");
    strcpy(info.DefaultTimeFormat, "%H:%M:%S");
    strcpy(info.DefaultDateTimeFormat, "%Y-%m-%d %H:%M:%S");
    strcpy(info.TimezoneInfo, "UTC");
    static const char *const kMonths[12] = {"January",   "February", "March",    "April",
                                            "May",       "June",     "July",     "August",
                                            "September", "October",  "November", "December"};
    static const char *const kDays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};
    for (int m = 0; m < 12; ++m) {
        strcpy(info.FullMonthName[m], kMonths[m]);
        snprintf(info.AbrvMonthName[m], sizeof info.AbrvMonthName[m], "%.3s", kMonths[m]);
    }
    for (int d = 0; d < 7; ++d) {
        strcpy(info.FullDayName[d], kDays[d]);
        snprintf(info.AbrvDayName[d], sizeof info.AbrvDayName[d], "%.3s", kDays[d]);
    }
    strcpy(info.AmName, "AM");
    strcpy(info.PmName, "PM");
    info.SupportNamedQueries = 1;
    info.CharForDecimalPoint = '.';
    info.CharForThouSep = ',';
    strcpy(info.CharForToday, "T");
    strcpy(info.CharForDays, "D");
    strcpy(info.CharForMonths, "M");
    strcpy(info.CharForYears, "Y");
    strcpy(info.CharForLatest, "LA");
    return info;
}

/* "Today" fixed at a day (a day number, 1 is 1970-01-01) for as long as the
 * object lives; every qualifier gets that day at noon UTC. */
class FixedClock
{
  public:
    explicit FixedClock(ArcDateType day)
    {
        Day() = day;
        CsSetClock(&FixedClock::Now);
    }
    explicit FixedClock(const char *ymd) : FixedClock(DayOf(ymd)) {}
    ~FixedClock() { CsSetClock(nullptr); }
    FixedClock(const FixedClock &) = delete;
    FixedClock &operator=(const FixedClock &) = delete;

    static ArcDateType Now(ArcDateQual qual)
    {
        ArcDateType noon = (Day() - 1) * 86400 + 12 * 3600;
        switch (qual) {
        case 'D':
            return Day();
        case 'Z':
        case 'C':
            return noon;
        case 'T':
            return 12 * 1200;
        default:
            return 0;
        }
    }

    static ArcDateType DayOf(const char *ymd)
    {
        ArcDateType lo = 0, hi = 0;
        ArcDate_StringToDateWithNoShortCuts(ymd, "%Y-%m-%d", 'D', &lo, &hi);
        return lo;
    }

  private:
    static ArcDateType &Day()
    {
        static ArcDateType day = 0;
        return day;
    }
};

} // namespace bedt

#endif /* QEL_TESTS_COM_BEDINIT_H */
