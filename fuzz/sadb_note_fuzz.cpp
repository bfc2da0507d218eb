/* The readers of a per-user store over outside bytes: the note record of
 * the current format (read from a stream, decoded, and a decoded record
 * written again and read back to the same fields), the old format, and a
 * named-query file. */
#include "sadb/qelann.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

void Release(ArcAnn &a)
{
    free(a.text_buf);
    free(a.image_buf);
    a = ArcAnn{};
}

void Current(const uint8_t *data, size_t size)
{
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (f == nullptr)
        return;
    unsigned char *rec = nullptr;
    uint32_t       len = 0;
    if (ArcSADB_ReadAnnotationFile(f, &rec, &len) == ARCCS_OKAY) {
        ArcAnn   a{};
        uint16_t deleted = 0;
        if (ArcSADB_XDRAnn(&a, &rec, &len, &deleted, ARCXDR_OP_DECODE) == ARCCS_OKAY) {
            /* Written again, the record has the text as far as its first
             * terminator. */
            size_t         t = a.text_buf != nullptr ? strlen(a.text_buf) + 1 : 0;
            unsigned char *again = nullptr;
            uint32_t       again_len = 0;
            if (ArcSADB_XDRAnn(&a, &again, &again_len, &deleted, ARCXDR_OP_ENCODE) != ARCCS_OKAY ||
                again_len != ARCSADB_ANN_FIXED + t + a.image_buf_size)
                abort();
            ArcAnn   b{};
            uint16_t d2 = 0;
            if (ArcSADB_XDRAnn(&b, &again, &again_len, &d2, ARCXDR_OP_DECODE) != ARCCS_OKAY ||
                d2 != deleted || b.id != a.id || b.page != a.page ||
                strcmp(b.userid, a.userid) != 0 || b.image_buf_size != a.image_buf_size)
                abort();
            Release(b);
            free(again);
        }
        Release(a);
        free(rec);
    }
    fclose(f);
}

void Old(const uint8_t *data, size_t size)
{
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (f == nullptr)
        return;
    ArcAnn   a{};
    uint16_t deleted = 0;
    uint32_t len = 0, flag_off = 0;
    if (ArcDBP_AnnReadOld(f, &a, &deleted, &len, &flag_off) == ARCCS_OKAY &&
        (flag_off + 2 > len || len > size))
        abort();
    Release(a);
    fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    Current(data, size);
    Old(data, size);
    ArcNamedQuery q{};
    if (ArcDBP_NamedQueryDecode(data, size, &q) == ARCCS_OKAY)
        free(q.buf);
    return 0;
}
