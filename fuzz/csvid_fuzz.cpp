/* A document id (CSVID_FUZZ_BUFFER) or a hit record from outside, restored
 * into the hit bed's folder. The first byte chooses the values flag and the
 * place (ids), or the location byte and the delimiter (records); the rest is
 * the text. A restore either gives a hit whose fields lie within their
 * record widths and whose id saves again within its measured size, or
 * nothing, with the list unchanged. */
#include "../tests/com/csv/hit_bed.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

void Check(hitbed::Bed &b, CsvHit *hit, long before)
{
    long now = CsGetNumHits(b.pS, &b.folder);
    if (hit == nullptr) {
        if (now != before)
            abort();
        return;
    }
    CommonServerInternalHit *h = CsHitRecord(hit);
    if (strnlen(h->pADoc->table_name, sizeof h->pADoc->table_name) > 18 ||
        strnlen(h->pADoc->handle->name, sizeof h->pADoc->handle->name) > 11)
        abort();
    for (int i = 0; i < hitbed::NUM_AG_FIELDS; i++)
        if (b.agf[i].type == 'S' && h->pADoc->flds[i].str != nullptr &&
            strlen(h->pADoc->flds[i].str) > 40)
            abort();
    int size = CsvSaveHitInBuffer(b.srv(), &b.cf, hit, nullptr, 0, 0, 0, 0, nullptr, 1);
    std::vector<char> buf(static_cast<size_t>(size));
    CsvSaveHitInBuffer(b.srv(), &b.cf, hit, nullptr, 0, 0, 0, 0, buf.data(), 1);
    if (strlen(buf.data()) + 1 > static_cast<size_t>(size))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 70000)
        return 0;
    hitbed::Bed b;
    CsvHit     *seed = CsvRestoreHitFromBuffer(
            b.srv(), &b.cf,
            const_cast<char *>(std::string("5001-11-0-l-1FAA-0-0-0-0-78-78-0-0-0-^").c_str()), 0, 0);
    if (seed == nullptr)
        abort();
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    long        before = CsGetNumHits(b.pS, &b.folder);
#ifdef CSVID_FUZZ_BUFFER
    CsvHit *hit =
        CsvRestoreHitFromBuffer(b.srv(), &b.cf, &text[0], data[0] & 1, (data[0] >> 1) & 3);
    if (hit != nullptr && ((data[0] >> 1) & 3) == 0)
        before = 0;
#else
    CsvHit *hit = CsvRestoreHitFromRecord(b.srv(), &b.cf, nullptr, 5001, data[0] & 7, data[0] >> 4,
                                          (data[0] & 8) ? '|' : 0, text.c_str());
#endif
    Check(b, hit, before);
    return 0;
}
