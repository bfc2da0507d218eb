/*
 * qelcsvsrdc.cpp - the document image (".idoc") of a retrieval.
 */
#include "com/lg/qelcsvi.h"

CsvImageRC CsvSaveDoc(CsvServer *, CsvDoc *, const ArcKey *, const char *, unsigned char *, size_t,
                      size_t *pLength)
{
    if (pLength != nullptr)
        *pLength = 0;
    return CSV_IMAGE_REFUSED;
}

CsvImageRC CsvRestoreDoc(CsvServer *, CsvFolder *, CsvHit *, const ArcKey *, const char *,
                         const unsigned char *, size_t, CsvDoc **ppCsvDoc)
{
    if (ppCsvDoc != nullptr)
        *ppCsvDoc = nullptr;
    return CSV_IMAGE_REFUSED;
}
