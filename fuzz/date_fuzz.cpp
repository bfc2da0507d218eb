/*
 * Fuzz target of the date parser: the input is a control byte, then a
 * format and a text separated by the first line feed (no line feed: the
 * whole rest is the text, read with the default format).
 *
 * Control byte: bits 0-1 the qualifier (D, T, Z, C), bit 2 parse without
 * retries, bit 3 install a locale table whose three default formats are the
 * format itself, filled to the last byte without a terminator when it is
 * long (the code must neither read past the fields nor recurse).
 * Every parsed range is formatted back with the same format.
 */
#include "date/qeldate.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <time.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const ArcDateQual kQuals[4] = {'D', 'T', 'Z', 'C'};
    uint8_t                  control = data[0];
    ArcDateQual              qual = kQuals[control & 3];
    std::string              rest(reinterpret_cast<const char *>(data + 1), size - 1);
    rest = rest.substr(0, strlen(rest.c_str())); /* texts end at a zero byte */

    std::string fmt;
    std::string text = rest;
    bool        has_fmt = false;
    size_t      nl = rest.find('\n');
    if (nl != std::string::npos) {
        fmt = rest.substr(0, nl);
        text = rest.substr(nl + 1);
        has_fmt = true;
    }

    static ArcDateInfo info;
    if (control & 8) {
        info = *ArcDate_SetInfo(NULL);
        char *defs[3] = {info.def_time_fmt, info.def_date_fmt, info.def_datetime_fmt};
        for (char *d : defs) {
            memset(d, 0, ARCDATE_FORMAT_SIZE);
            memcpy(d, fmt.data(),
                   fmt.size() < ARCDATE_FORMAT_SIZE ? fmt.size() : ARCDATE_FORMAT_SIZE);
        }
        ArcDate_SetInfo(&info);
    }

    const char *f = has_fmt ? fmt.c_str() : NULL;
    ArcDateType lo = 0, hi = 0;
    int  rc = (control & 4) ? ArcDate_StringToDateWithNoShortCuts(text.c_str(), f, qual, &lo, &hi)
                            : ArcDate_StringToDate(text.c_str(), f, qual, &lo, &hi);
    char buf[ARCDATE_STRING_SIZE];
    if (rc == 0) {
        ArcDate_DateToString(buf, lo, f, qual);
        ArcDate_DateToString(buf, hi, f, qual);
        if (lo > hi && qual != 'Z')
            abort(); /* a range never runs backwards (outside the zone's repeated hour) */
    }
    /* the formatter on its own, with the fuzzed format and a few values */
    const ArcDateType values[] = {1, 28799, 4102444800LL, -1, INT64_MAX};
    for (ArcDateType v : values)
        ArcDate_DateToString(buf, v, f, qual);
    ArcDate_Convert(lo, qual, kQuals[(control >> 4) & 3]);
    ArcDate_DateAdd(lo, (int8_t)data[0], (int8_t)(size * 7), 0, 1, -1, 5, qual);

    ArcDate_SetInfo(NULL);
    return 0;
}
