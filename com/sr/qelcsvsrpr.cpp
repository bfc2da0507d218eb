/*
 * qelcsvsrpr.cpp - the printer and print-option images of a session.
 */
#include "com/lg/qelcsvi.h"

CsvImageRC CsvSavePrinters(CsvServer *, const ArcKey *, const char *, unsigned char *, size_t,
                           size_t *pLength)
{
    if (pLength != nullptr)
        *pLength = 0;
    return CSV_IMAGE_REFUSED;
}

CsvImageRC CsvRestorePrinters(CsvServer *, const ArcKey *, const char *, const unsigned char *,
                              size_t)
{
    return CSV_IMAGE_REFUSED;
}

CsvImageRC CsvSavePrtOptions(CsvServer *, const ArcKey *, const char *, unsigned char *, size_t,
                             size_t *pLength)
{
    if (pLength != nullptr)
        *pLength = 0;
    return CSV_IMAGE_REFUSED;
}

CsvImageRC CsvRestorePrtOptions(CsvServer *, const ArcKey *, const char *, const unsigned char *,
                                size_t)
{
    return CSV_IMAGE_REFUSED;
}
