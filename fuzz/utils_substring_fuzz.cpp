/*
 * Fuzz target for ArcUTIL_Substring: the input is "pattern NUL text". Short
 * inputs are checked against a plain backtracking matcher over the same
 * pattern rules; every input must finish without a fault.
 */
#include "utils/qelutils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{

bool IsStar(char c)
{
    return c == '%' || c == '*';
}
bool IsWild(char c)
{
    return IsStar(c) || c == '?' || c == '_';
}

/* Reference: walks the pattern text itself and tries every split. */
bool Ref(const char *p, const char *t)
{
    if (*p == '\0')
        return *t == '\0';
    if (IsStar(*p)) {
        while (IsWild(*p))
            ++p;
        for (const char *u = t;; ++u) {
            if (Ref(p, u))
                return true;
            if (*u == '\0')
                return false;
        }
    }
    if (*p == '?' || *p == '_') {
        const char *q = p;
        while (*q == '?' || *q == '_')
            ++q;
        if (IsStar(*q))
            return Ref(q, t);
        size_t k = static_cast<size_t>(q - p);
        for (size_t i = 0; i <= k; ++i) {
            if (Ref(q, t + i))
                return true;
            if (t[i] == '\0')
                return false;
        }
        return false;
    }
    return *t == *p && Ref(p + 1, t + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string in(reinterpret_cast<const char *>(data), size);
    size_t      cut = in.find('\0');
    std::string pattern = in.substr(0, cut);
    std::string text = cut == std::string::npos ? std::string() : in.substr(cut + 1);
    text = text.substr(0, text.find('\0'));

    int got = ArcUTIL_Substring(pattern.c_str(), text.c_str());
    if (got != 0 && got != 1)
        abort();
    if (pattern.size() <= 12 && text.size() <= 12 &&
        got != (Ref(pattern.c_str(), text.c_str()) ? 1 : 0))
        abort();
    return 0;
}
