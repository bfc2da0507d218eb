/*
 * qeldate.h - date values, their arithmetic, and their text forms.
 *
 * A date travels through the system as one signed 64-bit number whose
 * meaning is chosen by a qualifier letter. This module defines the four kinds
 * of value, the process-wide locale table of names and default formats, the
 * operations on values (current value, addition, conversion between
 * qualifiers), the strftime-like formatter and the parser that reads a date
 * text back as the range of values it stands for.
 *
 * Foundation layer: stands on os/ only. Time is 64-bit throughout; calendar
 * fields come from the platform's reentrant local-time and UTC-time calls.
 * Text results go into caller buffers of ARCDATE_STRING_SIZE bytes.
 */
#ifndef QELDATE_H
#define QELDATE_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- values ------------------------------------------------------------------
 * ArcDateType is read through its qualifier:
 *   'D' day number: 1 is 1970-01-01, 2 is 1970-01-02, ...; 0 and below: no date
 *   'T' time of day in 3-second units: hour * 1200 + minute * 20 + second / 3,
 *       0 to 28,799
 *   'Z' UTC seconds since 1970-01-01 00:00:00
 *   'C' local wall-clock time written as if it were UTC: the UTC seconds plus
 *       the full local offset (hours and minutes) at that moment
 * Every other qualifier is unsupported: operations answer -1 (0 for the
 * current value, NULL for text).
 */
typedef int64_t       ArcDateType;
typedef unsigned char ArcDateQual;

#define ARCDATE_QUAL_DATE 'D'
#define ARCDATE_QUAL_TIME 'T'
#define ARCDATE_QUAL_UTC 'Z'
#define ARCDATE_QUAL_DATETIME 'C'

#define ARCDATE_MAX_TIME 28799 /* 23:59:57 in 3-second units */

/* Size of the text buffers that formatting and conversion use. */
#define ARCDATE_STRING_SIZE 128

/* ---- the locale table ----------------------------------------------------------
 * Names, AM/PM texts and default formats used by formatting and parsing. An
 * empty default format means the built-in one; empty zone names mean the
 * platform's. is_dst > 0 makes %Z write the daylight-saving zone name. hours
 * is carried for the front ends (the offset as their zone text writes it); no
 * date function reads it.
 *
 * The table is also part of saved session images: its layout (1,064 bytes,
 * members in this order) is pinned by static_asserts in qeldate.cpp.
 */
#define ARCDATE_NAME_SIZE 21
#define ARCDATE_AMPM_SIZE 5
#define ARCDATE_FORMAT_SIZE 61 /* 60 characters and the terminator */
#define ARCDATE_TZNAME_SIZE 31

typedef struct _ArcDateInfo {
    char full_mon[12][ARCDATE_NAME_SIZE]; /* January first */
    char abbv_mon[12][ARCDATE_NAME_SIZE];
    char full_wd[7][ARCDATE_NAME_SIZE]; /* Sunday first */
    char abbv_wd[7][ARCDATE_NAME_SIZE];
    char am[ARCDATE_AMPM_SIZE];
    char pm[ARCDATE_AMPM_SIZE];
    char def_time_fmt[ARCDATE_FORMAT_SIZE];     /* 'T' */
    char def_date_fmt[ARCDATE_FORMAT_SIZE];     /* 'D' */
    char def_datetime_fmt[ARCDATE_FORMAT_SIZE]; /* 'C' and 'Z' */
    int  is_dst;
    char tz_name[2][ARCDATE_TZNAME_SIZE]; /* standard, daylight-saving */
    int  hours;
} ArcDateInfo;

/*
 * Installs info as the process's active table (NULL: the built-in English
 * table) and answers the active table. The table is used by reference: the
 * caller keeps it alive and unchanged while dates are formatted or parsed.
 * Meant for start-up; the switch itself is atomic.
 */
const ArcDateInfo *ArcDate_SetInfo(const ArcDateInfo *info);

/*
 * The default format of qual: 'C' and 'Z' the table's def_datetime_fmt
 * (built-in "%m/%d/%y %H:%M:%S"), 'D' def_date_fmt ("%m/%d/%y"), 'T'
 * def_time_fmt ("%H:%M:%S"), any other qualifier "". With fmt (a buffer of
 * ARCDATE_FORMAT_SIZE bytes) the format is copied there and fmt answered;
 * without, the table's own text is answered.
 */
const char *ArcDate_GetDefaultFormat(char *fmt, ArcDateQual qual);

/* ---- operations on values ---------------------------------------------------- */

/* The current value of qual; 0 for an unsupported qualifier, -1 for 'D' and
 * 'T' when the local time cannot be had. */
ArcDateType ArcDate_GetCurrent(ArcDateQual qual);

/*
 * t moved by the given amounts (each may be negative), or -1.
 *   'Z' seconds, minutes, hours and days are added as elapsed time; months
 *       and years move the local calendar date, keeping the daylight-saving
 *       flag of the moved time, and are resolved by the local mktime.
 *   'C' the same on the wall-clock fields (no time zone is involved).
 *   'D' t must be a date and stay one; months and years keep the day of the
 *       month, which runs over into the next month when it is too large
 *       (January 31 plus one month: March 3, or March 2 in a leap year);
 *       years before 1970 answer -1.
 *   'T' hours, minutes and seconds (whole 3-second units); capped at 28,799,
 *       negative results answered as they are; days, months, years ignored.
 */
ArcDateType ArcDate_DateAdd(ArcDateType t, int days, int months, int years, int hours, int mins,
                            int secs, ArcDateQual qual);

/*
 * t of qualifier in_qual re-expressed in out_qual, or -1. Equal qualifiers
 * answer t. The result is what formatting t with out_qual's default format
 * and parsing that text back as out_qual would give (the upper end of the
 * range), computed directly so that no value is lost or shifted by the text:
 * a day becomes its first second, a time of day has no date (-1 for 'D',
 * 'C' and 'Z'), a moment gives its local (wall-clock) date and time of day.
 */
ArcDateType ArcDate_Convert(ArcDateType t, ArcDateQual in_qual, ArcDateQual out_qual);

/* ---- text ----------------------------------------------------------------------
 * Directives ('%' and one letter) of the formatter, and what the parser reads:
 *   %A %a   full / abbreviated weekday name       parser: refused
 *   %B      full month name                       the first name the text
 *   %b %h   abbreviated month name                begins with (case-blind)
 *   %C      "%a %b %e %H:%M:%S %Y"                %D "%m/%d/%y"
 *   %R      "%H:%M"   %r "%I:%M:%S %p"            %T "%H:%M:%S"
 *   %c %x %X  the default 'C', 'D', 'T' format; expanded one level only (a
 *           default that contains %c, %x or %X makes the format fail)
 *   %d %e   day of month (2 digits zero-padded / unpadded)
 *   %m %f   month 1-12 (padded / unpadded)
 *   %H %k   hour 0-23 (padded / unpadded)  %I %l hour 1-12 (padded / unpadded)
 *   %M %S   minute, second 2 digits         %j day of the year, 3 digits
 *   %p      the table's am or pm text       %Y year, 4 digits
 *   %y      year of the century; the formatter refuses years from 2070 on,
 *           the parser reads 0-69 as 2000-2069 and 70-99 as 1970-1999
 *   %U %W   week of the year (Sunday / Monday first)   %w weekday 0-6
 *   %Z      time-zone name                  %n %t line feed, tab
 *   the parser compares %n %t %U %W %w %Z as the literal letters; any other
 *   character after '%' stands for itself ("%%" is '%').
 * A number wider than its field makes the whole format fail.
 */

/*
 * Formats tm with format into s (maxsize bytes); answers the length written,
 * or 0 when maxsize is 0, a directive fails or the text and its terminator
 * do not fit.
 */
int arc_strftime(char *s, size_t maxsize, const char *format, const struct tm *tm);

/*
 * Formats t of qualifier qual with fmt (NULL or empty: the default format of
 * qual) into result_string (ARCDATE_STRING_SIZE bytes); answers
 * result_string, or NULL when t is no valid value of qual or the format
 * fails. A failed call may leave part of a text in the buffer.
 */
char *ArcDate_DateToString(char *result_string, ArcDateType t, const char *fmt, ArcDateQual qual);

/*
 * Parses date_str with fmt (NULL or empty: the default format of qual) and
 * stores the lowest and the highest value of qual that the text stands for:
 * a text that gives only a year stands for the whole year, and so on. When
 * the text does not fit the format, shorter forms are tried in a fixed
 * order (a year, a month and year, the default formats, a date and an hour,
 * ...). The whole text must be read. 0, or -1 when the text cannot be read
 * (min and max are then left alone).
 */
int ArcDate_StringToDate(const char *date_str, const char *fmt, ArcDateQual qual, ArcDateType *min,
                         ArcDateType *max);

/* The same with the given (or default) format only. */
int ArcDate_StringToDateWithNoShortCuts(const char *date_str, const char *fmt, ArcDateQual qual,
                                        ArcDateType *min, ArcDateType *max);

#ifdef __cplusplus
}
#endif

#endif /* QELDATE_H */
