/*
 * The printer and print-option images below their seal: the bytes that
 * CsvRestorePrinters and CsvRestorePrtOptions read once the seal is open,
 * rebuilt into list records and freed; the first byte chooses the image.
 * Seeds are plain images of the round-trip test behind that byte.
 */
#include <stdint.h>
#include <stdlib.h>

#include "com/lg/qelcsvi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    int     ok = 0;
    CsvBool retrieved = 0;
    if (data[0] & 1)
        CsImgFreePrtOptions(CsImgReadPrtOptions(data + 1, size - 1, nullptr, &retrieved, &ok));
    else
        CsImgFreePrinters(CsImgReadPrinters(data + 1, size - 1, nullptr, &retrieved, &ok));
    return 0;
}
