/*
 * Runs the transport record reader over arbitrary received bytes. The first
 * byte chooses how the scripted module hands them over (pieces of 1 to 256
 * bytes, or all at once); the rest is the connection's input. The reader
 * positions to transaction 5 and reads the message in slices until it
 * fails or the input ends.
 */
#include "cs/xport/qelxport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{

struct Script {
    const uint8_t *data;
    size_t         size;
    size_t         pos;
    size_t         piece;
};

size_t ScriptRecv(void *com, char *buf, size_t len)
{
    Script *s = static_cast<Script *>(com);
    size_t  n = std::min({len, s->piece, s->size - s->pos});
    memcpy(buf, s->data + s->pos, n);
    s->pos += n;
    return n;
}

size_t NoSend(void *, const char *, size_t)
{
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    Script  s = {data + 1, size - 1, 0, data[0] == 0 ? static_cast<size_t>(-1) : size_t(data[0])};
    ArcXDR *xdrs = ArcXPORTP_XDRAllocate();
    if (xdrs == nullptr || !ArcXPORTP_XDRCreate(xdrs, nullptr, 0, 0)) {
        ArcXPORTP_XDRFree(xdrs);
        return 0;
    }
    ArcXportXDR *x = static_cast<ArcXportXDR *>(xdrs->resv1);
    x->funcs.recv = ScriptRecv;
    x->funcs.send = NoSend;
    x->com_pri = &s;
    x->out_id = 5;
    if (ArcXPORTP_XDRSkipRecord(xdrs)) {
        char buf[3000];
        while (ArcXPORTP_XDRGetBytes(xdrs, buf, sizeof buf)) {
        }
    }
    ArcXPORTP_XDRFree(xdrs);
    return 0;
}
