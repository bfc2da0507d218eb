/* Decodes a document, a document list or a document array of the sample
 * group at the level bits the first byte gives; what decodes must encode
 * again, and everything is released in free mode. */
#include "cs/rec/cs_samples.h"
#include "cs/rec/qelxdrcs.h"
#include "xdr/xdr_mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const arcxdr_proc_t procs[] = {ArcXDR_ArcDoc, ArcXDR_ArcDocList, ArcXDR_ArcDocArray};
    static const size_t        sizes[] = {sizeof(ArcDoc), sizeof(ArcDocList), sizeof(ArcDocArray)};
    unsigned                   which = (data[0] >> 6) % 3;
    XdrMem                     m(data[0] & 0x3F);
    m.x.resv2 = samples::shared_appl_group();
    void *rec = calloc(1, sizes[which]);
    if (procs[which](m.decode(data + 1, size - 1), rec, -1)) {
        XdrMem again(data[0] & 0x3F);
        again.x.resv2 = samples::shared_appl_group();
        if (!procs[which](again.encode(), rec, -1))
            __builtin_trap();
    }
    samples::release(procs[which], rec, samples::shared_appl_group());
    return 0;
}
