/*
 * The server image below its seal: the bytes that CsvRestoreServer reads
 * once the seal is open, rebuilt into an unlisted session record and freed.
 * Seeds are the plain images of the round-trip test (a local session with
 * migration servers, groups, a printer and the user's groups; a network
 * one; a bare record).
 */
#include <stdint.h>
#include <stdlib.h>

#include "com/lg/qelcsvi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CommonServerInternalServer *pS = CsImgReadServer(data, size);
    if (pS != nullptr)
        CsFreeSessionRecord(pS);
    return 0;
}
