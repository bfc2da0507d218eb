/* Layout objects over arbitrary text: the first byte chooses the pages, the
 * second and third the text descriptors and the output room, the rest is the
 * text (UCS-2 units, or bytes for a single-byte input page). A first byte of
 * 0xFF makes the rest a creation modifier instead. */
#include "iconv/qellayout.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

namespace
{

const char *const kNames[] = {"Arabic.1200", "Arabic.864", "Arabic.420",   "Arabic.1046",
                              "Arabic.1256", "Hebrew.424", "Hebrew.13488", "Arabic.425"};
const char *const kCharsets[] = {"13488", "864", "420", "1046", "1256", "424", "862", "1089"};
const char *const kOrient[] = {"ltr", "rtl", "contextual", "ttbrl"};
const char *const kType[] = {"implicit", "visual"};
const char *const kShaping[] = {"nominal", "shaped", "shform1", "shform2", "shform3", "shform4"};
const char *const kNumerals[] = {"nominal", "national", "contextual"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    uint8_t a = data[0], b = data[1], c = data[2];
    data += 3;
    size -= 3;
    if (a == 0xFF) {
        /* The rest is a creation modifier. */
        std::string  text(reinterpret_cast<const char *>(data), size);
        LayoutObject o = m_create_layout("Arabic.864", text.c_str());
        if (o != nullptr)
            m_destroy_layout(o);
        return 0;
    }
    char modifier[256];
    snprintf(modifier, sizeof modifier,
             "@ls shapcharset=%s orientation=%s:%s typeoftext=%s:%s shaping=%s:%s "
             "numerals=nominal:%s swapping=%s",
             kCharsets[(a >> 3) & 7], kOrient[b & 3], kOrient[(b >> 2) & 3], kType[(b >> 4) & 1],
             kType[(b >> 5) & 1], kShaping[(c & 7) % 6], kShaping[((c >> 3) & 7) % 6],
             kNumerals[(b >> 6) % 3], (c & 0x40) ? "yes" : "no");
    const char  *name = kNames[a & 7];
    LayoutObject o = m_create_layout(name, modifier);
    if (o == nullptr)
        return 0;
    size_t                room = (c & 0x80) ? size + size / 2 + 1 : size / 2 + 1;
    std::vector<uint16_t> out(room + 1);
    std::vector<size_t>   toTarget(size + 1), toSource(room + 1);
    std::vector<uint8_t>  levels(size + 1);
    size_t                out_size = room;
    bool                  wide = (a & 7) == 0 || (a & 7) == 6;
    if (wide) {
        std::vector<uint16_t> in(size / 2);
        for (size_t i = 0; i < in.size(); i++)
            in[i] = (uint16_t)(data[2 * i] | (data[2 * i + 1] << 8));
        m_wtransform_layout(o, in.data(), in.size(), out.data(), &out_size, toTarget.data(),
                            toSource.data(), levels.data(), nullptr);
    } else {
        m_transform_layout(o, (const char *)data, size, out.data(), &out_size, toTarget.data(),
                           toSource.data(), levels.data(), nullptr);
    }
    m_destroy_layout(o);
    return 0;
}
