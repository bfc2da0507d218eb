/*
 * qelutils.h - small utilities of the foundation: the wildcard matcher used
 * for LIKE comparisons, a millisecond stopwatch for the timings in system-log
 * texts, and two small text functions. All are reentrant.
 */
#ifndef QELUTILS_H
#define QELUTILS_H

#include "os/qelos.h"

/* A millisecond time stamp (time, millitm, timezone, dstflag). */
typedef qelos_timeb ArcUtilTimeVal;

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the whole text n matches the pattern s, else 0 (also for a null
 * pattern or text). In the pattern '%' and '*' match any run of characters,
 * also none; a run of k characters '?' or '_' matches any 0 to k characters,
 * except that a run directly followed by '%' or '*' counts as '%'; every
 * other character matches itself, case-sensitively. Patterns of any length;
 * the time is bounded by the pattern length times the text length. */
int ArcUTIL_Substring(const char *s, const char *n);

/* ArcUTIL_StartTime clears *t and stores the current time stamp in it,
 * answering the clock call's result; ArcUTIL_StopTime answers the seconds
 * elapsed since *t, with millisecond resolution. */
int    ArcUTIL_StartTime(ArcUtilTimeVal *t);
double ArcUTIL_StopTime(const ArcUtilTimeVal *t);

/* Removes trailing blanks (' ' only) in place and answers s; null and empty
 * texts are answered unchanged. */
char *ArcUTIL_StripTrailingSpaces(char *s);

/* The character after the given one as a signed char value: the value plus
 * 1, cut to a signed char (127 gives -128). */
int ArcUTIL_GetNextChar(int character);

#ifdef __cplusplus
}
#endif

#endif /* QELUTILS_H */
