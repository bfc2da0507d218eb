/*
 * Arbitrary conversion table images: the structural check must refuse every
 * image the conversion routines could read past; an accepted image is then
 * run both ways over every byte and every BMP code point.
 */
#include "iconv/uc_conv.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace qeliconv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    /* An exact-size copy, so that any read past the image is caught. */
    std::vector<uint8_t> image(data, data + size);
    /* Most mutations would only break the size field: keep it right so the
     * other checks are reached. */
    if (size >= 4) {
        for (int i = 0; i < 4; ++i)
            image[i] = static_cast<uint8_t>(size >> (8 * i));
    }
    if (_uc_check_table(image.data(), image.size(), nullptr) != 0)
        return 0;

    _uc_table_rec rec{};
    rec.table = image.data();
    rec.size = static_cast<uint32_t>(size);
    _uc_ch_rec ch{};
    ch.uc_table = &rec;
    ch.uconv_class = static_cast<uint16_t>(image[UC_OFF_CLASS] | (image[UC_OFF_CLASS + 1] << 8));
    ch.sub = UC_SUB_YES;
    ch.mode = '3';
    ch.sub_uni = 0x001A;
    ch.subchar[0] = '?';
    ch.subchar_len = 1;
    ch.subchar2[0] = ch.subchar2[1] = 0xFE;
    ch.subchar2_len = 2;

    std::vector<uint8_t> bytes(512);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
    std::vector<uint8_t> ucs(65536 * 2);
    for (size_t c = 0; c < 65536; ++c) {
        uint16_t u = static_cast<uint16_t>(c);
        memcpy(&ucs[2 * c], &u, 2);
    }
    std::vector<uint8_t> out(65536 * 40);
    size_t               subs = 0;
    for (size_t start = 0; start < bytes.size(); start += 64) {
        size_t in_n = bytes.size() - start;
        size_t out_n = out.size() / 2;
        ch.state_flag = 0;
        UCCM2U(&ch, bytes.data() + start, &in_n, out.data(), &out_n, &subs);
    }
    size_t in_n = 65536;
    size_t out_n = out.size();
    ch.state_flag = 0;
    UCCU2M(&ch, ucs.data(), &in_n, out.data(), &out_n, &subs);
    return 0;
}
