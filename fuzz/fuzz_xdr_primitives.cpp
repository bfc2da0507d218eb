/* Runs the primitive decoders over peer bytes: the first byte of each step
 * picks the codec, the rest of the input is the stream. Everything decoded
 * is released in free mode. */
#include "xdr/qelxdr.h"
#include "xdr/xdr_mem.h"

#include <stdlib.h>
#include <string.h>

namespace
{
// Decodes a stream with a sequence of codecs that the input itself chooses. The first byte sets
// the code-set flag and the number of steps, the next bytes name the steps, and what remains is
// the stream they all share. The first failing step ends the run. The two small procs adapt typed
// codecs to the callback form that arrays and pointers need.
int u16_proc(ArcXDR *x, void *p, long)
{
    return ArcXDR_u_short(x, static_cast<uint16_t *>(p));
}
int str_proc(ArcXDR *x, void *p, long cap)
{
    return ArcXDR_string(x, static_cast<char **>(p), cap);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    XdrMem m;
    m.x.x_cs = (data[0] & 0x80) ? ARCXDR_CS_ONES_COMPLEMENT : ARCXDR_CS_NONE;
    const uint8_t *ops = data + 1;
    // The low four bits ask for 1 to 16 steps, capped by the bytes present: 0x05 with a size of 4
    // asks for six, gets three and leaves an empty stream.
    size_t         nops = (data[0] & 0x0F) + 1 < size - 1 ? (data[0] & 0x0F) + 1 : size - 1;
    m.decode(ops + nops, size - 1 - nops);
    ArcXDR *x = &m.x;
    for (size_t i = 0; i < nops; ++i) {
        int ok = 1;
        switch (ops[i] % 12) {
        case 0: {
            int16_t v;
            ok = ArcXDR_short(x, &v);
            break;
        }
        case 1: {
            uint16_t v;
            ok = ArcXDR_u_short(x, &v);
            break;
        }
        case 2: {
            int64_t v;
            ok = ArcXDR_int64(x, &v);
            break;
        }
        case 3: {
            double v;
            ok = ArcXDR_double(x, &v);
            break;
        }
        case 4: {
            char c;
            ok = ArcXDR_char(x, &c);
            break;
        }
        case 5: {
            char *s = nullptr;
            ok = ArcXDR_string(x, &s, -1);
            free(s);
            break;
        }
        case 6: {
            char buf[21];
            ok = ArcXDR_opaque_string(x, buf, sizeof buf);
            break;
        }
        case 7: {
            char buf[7];
            // Codes reaching this case leave 7 or 3 modulo 8 (7 gives 7, 19 gives 3), so the
            // length never exceeds the buffer.
            ok = ArcXDR_opaque(x, buf, ops[i] % 8);
            break;
        }
        case 8: {
            void    *arr = nullptr;
            uint16_t n = 0;
            ok = ArcXDR_array(x, &arr, &n, 65535, sizeof(uint16_t), u16_proc, -1);
            // The free pass also runs after a failed decode, to release what was already
            // allocated. Decode mode must be restored for the next step.
            x->x_op = ARCXDR_OP_FREE;
            ArcXDR_array(x, &arr, &n, 65535, sizeof(uint16_t), u16_proc, -1);
            x->x_op = ARCXDR_OP_DECODE;
            break;
        }
        case 9: {
            void    *arr = nullptr;
            uint16_t n = 0;
            ok = ArcXDR_array(x, &arr, &n, 64, sizeof(char *), str_proc, 255);
            x->x_op = ARCXDR_OP_FREE;
            ArcXDR_array(x, &arr, &n, 64, sizeof(char *), str_proc, 255);
            x->x_op = ARCXDR_OP_DECODE;
            break;
        }
        case 10: {
            void *p = nullptr;
            ok = ArcXDR_pointer(x, &p, sizeof(uint16_t), u16_proc);
            x->x_op = ARCXDR_OP_FREE;
            ArcXDR_pointer(x, &p, sizeof(uint16_t), u16_proc);
            x->x_op = ARCXDR_OP_DECODE;
            break;
        }
        default: {
            // Only code 11 lands here. It reads the start of the input, zero-padded to eight
            // bytes, not the stream; volatile keeps the unused results from being optimised away.
            uint8_t img[8] = {};
            memcpy(img, data, size < 8 ? size : 8);
            volatile float  f = fLxtoIEEE(ArcXDR_GetUnsignedLong(img));
            volatile double d = dLxtoIEEE(static_cast<uint64_t>(ArcXDR_GetBigInt(img)));
            (void)f;
            (void)d;
            break;
        }
        }
        if (!ok)
            break;
    }
    return 0;
}
