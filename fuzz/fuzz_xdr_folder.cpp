/* Decodes a folder (with its fields, groups and field maps) or a folder list
 * entry at the level bits the first byte gives; re-encodes and frees. */
#include "cs/rec/cs_samples.h"
#include "cs/rec/qelxdrcs.h"
#include "xdr/xdr_mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    arcxdr_proc_t proc = (data[0] & 0x80) ? ArcXDR_ArcFolderPartial : ArcXDR_ArcFolder;
    XdrMem        m(data[0] & 0x3F);
    ArcFolder    *f = samples::zalloc<ArcFolder>();
    if (proc(m.decode(data + 1, size - 1), f, -1)) {
        XdrMem again(data[0] & 0x3F);
        if (!proc(again.encode(), f, -1))
            __builtin_trap();
    }
    samples::release(proc, f);
    return 0;
}
