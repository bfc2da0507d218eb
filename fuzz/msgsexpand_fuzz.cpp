/*
 * Message-text insert expansion: the input is cut at NUL bytes into a
 * format text and up to nine inserts, handed over in an array of exactly
 * that many (so a read past the inserts passed is caught). The answer is the
 * length written, within every buffer size, and a smaller buffer holds the
 * start of what a larger one holds.
 */
#include "msgs/qelmsgs.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\0')
            pieces.emplace_back();
        else
            pieces.back() += static_cast<char>(data[i]);
    }
    const std::string &format = pieces[0];
    int                count = static_cast<int>(pieces.size() > 10 ? 9 : pieces.size() - 1);
    const char       **ins = new const char *[count > 0 ? count : 1];
    for (int i = 0; i < count; ++i)
        ins[i] = pieces[static_cast<size_t>(i) + 1].c_str();

    std::vector<char> big(format.size() * 8 + 9 * 4096 + 1, '#');
    int               n = ArcMSGS_FormatString(big.data(), big.size(), format.c_str(), ins, count);
    if (n < 0 || static_cast<size_t>(n) != strlen(big.data()))
        abort();
    for (size_t room : {size_t{1}, size_t{2}, size_t{7}, static_cast<size_t>(n) + 1}) {
        std::vector<char> out(room + 4, '#');
        int               m = ArcMSGS_FormatString(out.data(), room, format.c_str(), ins, count);
        if (m < 0 || static_cast<size_t>(m) >= room ||
            static_cast<size_t>(m) != strlen(out.data()) ||
            memcmp(out.data(), big.data(), static_cast<size_t>(m)) != 0)
            abort();
        for (size_t i = room; i < out.size(); ++i)
            if (out[i] != '#')
                abort(); /* written past the buffer */
    }
    ArcMSGS_GetNumberOfFormatInserts(format.c_str());
    delete[] ins;
    return 0;
}
