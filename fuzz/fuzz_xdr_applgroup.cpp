/* Decodes an application group or a list of them at the level bits the
 * first byte gives; re-encodes and frees. */
#include "cs/rec/cs_samples.h"
#include "cs/rec/qelxdrcs.h"
#include "xdr/xdr_mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    bool          list = (data[0] & 0x80) != 0;
    arcxdr_proc_t proc = list ? ArcXDR_ArcApplGroupList : ArcXDR_ArcApplGroup;
    XdrMem        m(data[0] & 0x3F);
    void         *rec = calloc(1, list ? sizeof(ArcApplGroupList) : sizeof(ArcApplGroup));
    if (proc(m.decode(data + 1, size - 1), rec, -1)) {
        XdrMem again(data[0] & 0x3F);
        if (!proc(again.encode(), rec, -1))
            __builtin_trap();
    }
    samples::release(proc, rec);
    return 0;
}
