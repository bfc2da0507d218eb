/*
 * The folder image below its seal: the bytes that CsvRestoreFolder reads
 * once the seal is open, rebuilt into a folder definition and a CsvFolder
 * and freed. Seeds are plain images of the round-trip tests.
 */
#include <stdint.h>
#include <stdlib.h>

#include "com/lg/qelcsvi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char       name[CSV_FOLDER_LIST_NAME_SIZE];
    ArcFolder *d = nullptr;
    CsvFolder *cf = nullptr;
    if (CsImgReadFolder(data, size, nullptr, name, &d, &cf))
        CsImgFreeFolderBuild(d, cf);
    return 0;
}
