/*
 * qelcsvsrfl.cpp - the folder image (".fld") of an open folder.
 */
#include "com/lg/qelcsvi.h"

size_t CsvFolderCalculateSaveLength(CsvServer *, CsvFolder *)
{
    return 0;
}

CsvImageRC CsvSaveFolder(CsvServer *, CsvFolder *, const ArcKey *, const char *, unsigned char *,
                         size_t, size_t *pLength)
{
    if (pLength != nullptr)
        *pLength = 0;
    return CSV_IMAGE_REFUSED;
}

CsvImageRC CsvRestoreFolder(CsvServer *, const ArcKey *, const char *, const unsigned char *,
                            size_t, CsvFolder **ppCsvFolder)
{
    if (ppCsvFolder != nullptr)
        *ppCsvFolder = nullptr;
    return CSV_IMAGE_REFUSED;
}
