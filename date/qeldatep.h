/*
 * qeldatep.h - calendar arithmetic shared by the date value and date text
 * halves of the date module (private to date/).
 *
 * Calendar fields are computed on 64-bit numbers with the proleptic
 * Gregorian rules, so that no conversion goes through 32-bit time. Year
 * values are bounded so that every result also fits the int fields of a
 * struct tm; anything beyond answers failure instead of wrapping.
 */
#ifndef QELDATEP_H
#define QELDATEP_H

#include "date/qeldate.h"

#include <stdint.h>
#include <time.h>

namespace qeldatep
{

/* Largest distance from 1970-01-01, in days, that the calendar calls accept
 * (about 1.9 billion years: tm_year stays an int). */
constexpr int64_t kMaxAbsDays = 700000000000LL;
constexpr int64_t kSecsPerDay = 86400;

inline bool IsLeap(int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

/* Length of month m0 (0 = January) of year y. */
int MonthDays(int64_t y, int m0);

/* floor(a / b) and the matching non-negative remainder, for b > 0. */
inline int64_t FloorDiv(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && (a < 0));
}
inline int64_t FloorMod(int64_t a, int64_t b)
{
    return a - FloorDiv(a, b) * b;
}

/*
 * Days from 1970-01-01 to year y, month m0 (from 0; values outside 0..11
 * carry into the year), day d (from 1; values beyond the month's length run
 * over into the following months). The caller keeps |y| within range.
 */
int64_t DaysFromCivil(int64_t y, int64_t m0, int64_t d);

/* The date z days after 1970-01-01; false when z is out of range. */
bool CivilFromDays(int64_t z, int64_t *y, int *m0, int *d);

/* The calendar fields of wall-clock seconds w (no time zone): date, time,
 * weekday and day of the year; tm_isdst 0. False when out of range. */
bool WallToTm(int64_t w, struct tm *tm);

/* Wall-clock seconds of tm's year, month, day, hour, minute and second
 * (fields may be out of their ranges; they carry). False when out of range. */
bool TmToWall(const struct tm *tm, int64_t *w);

/* Local calendar fields of UTC seconds t; false when the platform cannot. */
bool LocalTm(int64_t t, struct tm *tm);

/* UTC seconds of local calendar fields (the platform's mktime, honouring
 * tm_isdst, -1 meaning unknown); false when mktime fails. Also fills in the
 * normalised fields. */
bool LocalMktime(struct tm *tm, int64_t *t);

/* The 'C' form of UTC seconds t: t plus the local offset at t, minutes
 * included; t of 0 or less is answered unchanged. -1 when the local time
 * cannot be had. */
int64_t ToWallClock(int64_t t);

/* Day number ('D') of a calendar date; -1 before 1970-01-01. */
inline ArcDateType DayNumber(int64_t y, int64_t m0, int64_t d)
{
    int64_t n = DaysFromCivil(y, m0, d) + 1;
    return n > 0 ? n : -1;
}

/* True when 'D' value n is a day number the calendar calls can split. */
inline bool ValidDayNumber(ArcDateType n)
{
    return n > 0 && n <= kMaxAbsDays;
}

/* The active locale table (never NULL). */
const ArcDateInfo *ActiveInfo();

} // namespace qeldatep

#endif /* QELDATEP_H */
