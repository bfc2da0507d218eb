/* The large-object descriptor reader over outside bytes: the first byte
 * chooses the piece size; a descriptor that reads completely is written
 * back and must read back to the same bytes. */
#include "cs/rec/qelcslob.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
int Collect(void *pri, char *buf, size_t len)
{
    auto *out = static_cast<std::vector<char> *>(pri);
    out->insert(out->end(), buf, buf + len);
    return 1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    size_t                       piece = data[0] % 17 + 1;
    const char                  *in = reinterpret_cast<const char *>(data + 1);
    size_t                       n = size - 1;
    static ArcIconvStartupHandle h = [] {
        ArcIconvStartupHandle s = nullptr;
        ArcICONV_Startup(&s, nullptr);
        return s;
    }();
    ArcLargeObject *lo = nullptr;
    ArcCS           rc = ARCCS_OKAY;
    for (size_t pos = 0; rc == ARCCS_OKAY && (pos < n || pos == 0); pos += piece) {
        size_t take = pos + piece <= n ? piece : n - pos;
        rc = ArcCS_DocGetLargeObject(&h, in + pos, take, pos == 0, &lo);
        if (take == 0)
            break;
    }
    if (rc != ARCCS_OKAY) {
        if (lo != nullptr)
            abort(); /* a failed read leaves no record */
        return 0;
    }
    if (lo != nullptr && lo->misc == nullptr) {
        std::vector<char> first, second;
        if (ArcCS_DocPutLargeObject(&h, lo, &first, Collect) == ARCCS_OKAY) {
            ArcLargeObject *back = nullptr;
            if (ArcCS_DocGetLargeObject(&h, first.data(), first.size(), 1, &back) != ARCCS_OKAY ||
                back == nullptr || back->misc != nullptr)
                abort();
            if (ArcCS_DocPutLargeObject(&h, back, &second, Collect) != ARCCS_OKAY ||
                first != second)
                abort();
            ArcCS_LargeObjectFree(back, 1);
        }
    }
    ArcCS_LargeObjectFree(lo, 1);
    return 0;
}
