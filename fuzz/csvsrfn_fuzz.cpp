/*
 * The folder-name image below its seal: the bytes that
 * CsvRestoreFolderNames reads once the seal is open, rebuilt into a chain
 * of folder-list records and freed. Seeds are plain images of the
 * round-trip test.
 */
#include <stdint.h>
#include <stdlib.h>

#include "com/lg/qelcsvi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int                         ok = 0;
    CommonServerInternalFolder *first = CsImgReadFolderNames(data, size, nullptr, &ok);
    CsImgFreeFolderNames(first);
    return 0;
}
