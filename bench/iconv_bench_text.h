/*
 * iconv_bench_text.h - the texts and the start-up handle of the conversion
 * benchmarks: Latin text (037 and UTF-8) and Japanese text (930) of a given
 * size, made by the C library's iconv from a UCS-2 pattern repeated.
 */
#ifndef ICONV_BENCH_TEXT_H
#define ICONV_BENCH_TEXT_H

#include "config/qelyb.h"
#include "iconv/qeliconv.h"

#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <vector>

namespace iconvbench
{

const size_t MB = 1 << 20;

inline ArcIconvStartupHandle startup()
{
    static ArcIconvStartupHandle h = [] {
        char dir[4096];
        QelYb_GetLocaleDir(dir, sizeof dir);
        ArcIconvStartupHandle s = nullptr;
        if (ArcICONV_Startup(&s, dir) != ARCICONV_OKAY)
            abort();
        return s;
    }();
    return h;
}

inline std::vector<uint16_t> latin_pattern()
{
    std::vector<uint16_t> p;
    const char           *words = "The quick brown fox jumps over the lazy dog 0123456789 ";
    for (const char *w = words; *w; ++w)
        p.push_back(static_cast<uint16_t>(*w));
    for (uint16_t c = 0xC0; c < 0x100; ++c)
        p.push_back(c);
    return p;
}

inline std::vector<uint16_t> japanese_pattern()
{
    std::vector<uint16_t> p = {'I', 'D', ' ', '4', '2', ':', ' '};
    const uint16_t        jp[] = {0x65E5, 0x672C, 0x8A9E, 0x306E, 0x6587, 0x66F8, 0x3002};
    p.insert(p.end(), jp, jp + 7);
    return p;
}

/* The pattern in the page, repeated whole to at most size bytes (so the text
 * is complete in itself, every double-byte run closed). */
inline std::vector<char> page_text(const char *ref_name, const std::vector<uint16_t> &pattern,
                                   size_t size)
{
    iconv_t           cd = iconv_open(ref_name, "UCS-2LE");
    std::vector<char> chunk(pattern.size() * 8);
    char             *ip = reinterpret_cast<char *>(const_cast<uint16_t *>(pattern.data()));
    size_t            il = pattern.size() * 2;
    char             *op = chunk.data();
    size_t            ol = chunk.size();
    iconv(cd, &ip, &il, &op, &ol);
    iconv(cd, nullptr, nullptr, &op, &ol);
    iconv_close(cd);
    chunk.resize(static_cast<size_t>(op - chunk.data()));
    std::vector<char> out;
    out.reserve(size);
    while (out.size() + chunk.size() <= size)
        out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

/* The first size ArcICONV_ConvertAndAlloc allocates on these roads. */
inline size_t first_size(ArcIconvCP from, ArcIconvCP to, size_t in_size)
{
    if (ArcICONV_IsUNICODE(to) || ArcICONV_IsUTF8(to))
        return in_size * 2;
    if (ArcICONV_IsUNICODE(from))
        return in_size / 2;
    return in_size;
}

} // namespace iconvbench

#endif /* ICONV_BENCH_TEXT_H */
