/*
 * The LZW expander over any input. Two leading bytes choose the handle's
 * maximum width and the input and output chunk sizes; the rest is the
 * stream, fed chunk by chunk and ended with an empty input.
 */
#include "comp/qellzw.h"

#include <stddef.h>
#include <stdint.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const int    bits = CM_INIT_BITS + (data[0] & 7);
    const size_t in_chunk = 1 + (size_t)(data[1] & 0x0F) * 211;
    const size_t out_chunk = 1 + (size_t)(data[1] >> 4) * 997;
    data += 2;
    size -= 2;

    ArcExpandHandle *h = nullptr;
    if (cmInitExpand(&h, bits) != CM_RC_OKAY) {
        return 0;
    }
    std::vector<unsigned char> out(out_chunk);
    size_t                     pos = 0, produced = 0;
    bool                       ending = size == 0;
    /* Expansion is bounded by the input (each code at most 2^16 bytes), but
     * stop early to keep runs short. */
    while (produced < ((size_t)64 << 20)) {
        size_t   n = ending ? 0 : (size - pos < in_chunk ? size - pos : in_chunk);
        uint16_t act = 0;
        int      status = 0;
        /* A piece of its own size, so that reading past it is caught. */
        std::vector<unsigned char> piece(data + pos, data + pos + n);
        int rc = cmExpandData(h, piece.data(), (uint16_t)n, out.data(), (uint16_t)out_chunk, &act,
                              &status);
        produced += act;
        if (rc != CM_RC_OKAY || status == CM_STATUS_FINISHED) {
            break;
        }
        if (status == CM_STATUS_NEED_INPUT) {
            if (ending) {
                __builtin_trap(); /* the end of the input must end the stream */
            }
            pos += n;
            ending = pos == size;
        }
    }
    cmEndExpand(&h);
    return 0;
}
