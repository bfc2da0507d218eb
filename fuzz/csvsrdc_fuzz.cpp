/*
 * The document image below its seal: the bytes that CsvRestoreDoc reads
 * once the seal is open (with its notes, storage sets and large-object
 * descriptor), rebuilt into a document record and freed. Seeds are plain
 * images of the round-trip tests.
 */
#include <stdint.h>
#include <stdlib.h>

#include "com/lg/qelcsvi.h"
#include "iconv/qeliconv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ArcIconvStartupHandle h = [] {
        ArcIconvStartupHandle s = nullptr;
        ArcICONV_Startup(&s, nullptr);
        return s;
    }();
    CsImgDocImage img;
    if (CsImgReadDoc(data, size, nullptr, &h, &img))
        CsImgFreeDocImage(&img);
    return 0;
}
