/*
 * The compression pipeline in its expanding direction over any input. Five
 * leading bytes choose the input type, the output type (plain, or a
 * recompressing type), the byte range and the chunk sizes; the rest is the
 * stream.
 */
#include "comp/qelcomp.h"

#include <stddef.h>
#include <stdint.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char in_types[] = "345LZODN";
    static const char out_types[] = "NDZO";
    if (size < 5) {
        return 0;
    }
    const ArcCompressType in_type = (ArcCompressType)in_types[data[0] & 7];
    const ArcCompressType out_type = (ArcCompressType)out_types[(data[0] >> 3) & 3];
    const uint64_t        off = (uint64_t)data[1] * 97;
    const uint64_t        len = (uint64_t)data[2] * 131;
    const size_t          in_chunk = 1 + (size_t)data[3] * 61;
    const size_t          out_chunk = 17 + (size_t)data[4] * 257;
    data += 5;
    size -= 5;

    ArcCompressHandle p = nullptr;
    if (ArcCOMP_CompressInit(in_type, out_type, off, len, nullptr, &p) != ARC_COMP_RC_OKAY) {
        return 0;
    }
    std::vector<unsigned char> out(out_chunk);
    size_t                     pos = 0, produced = 0;
    bool                       ending = size == 0;
    while (produced < ((size_t)64 << 20)) {
        size_t n = ending ? 0 : (size - pos < in_chunk ? size - pos : in_chunk);
        /* A piece of its own size, so that reading past it is caught. */
        std::vector<unsigned char> piece(data + pos, data + pos + n);
        size_t                     bytes = 0;
        ArcCompRC rc = ArcCOMP_CompressData(p, piece.data(), n, out.data(), out.size(), &bytes);
        if (rc == ARC_COMP_RC_OUTPUT_FULL) {
            produced += bytes + 1;
        } else if (rc == ARC_COMP_RC_NEED_INPUT) {
            if (ending) {
                __builtin_trap(); /* the end of the input must end the stream */
            }
            pos += n;
            ending = pos == size;
        } else {
            break;
        }
    }
    ArcCOMP_CompressTerm(p);
    return 0;
}
