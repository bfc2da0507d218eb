/*
 * Conversion speed against the C library's iconv on the same 1 MB buffers in
 * the same run: 037 to UCS-2 and back, 037 to UTF-8 (the chained module),
 * 930 to UCS-2. Counters: MB/s of both and ours / reference.
 */
#include "config/qelyb.h"
#include "iconv/qeliconv.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <string>
#include <vector>

namespace
{

const size_t MB = 1 << 20;

ArcIconvStartupHandle startup()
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

/* 1 MB of a page's text, made by the reference from UCS-2 text. */
std::vector<char> page_text(const char *ref_name, const std::vector<uint16_t> &pattern)
{
    iconv_t           cd = iconv_open(ref_name, "UCS-2LE");
    std::vector<char> out;
    std::vector<char> chunk(pattern.size() * 8);
    while (out.size() < MB) {
        char  *ip = reinterpret_cast<char *>(const_cast<uint16_t *>(pattern.data()));
        size_t il = pattern.size() * 2;
        char  *op = chunk.data();
        size_t ol = chunk.size();
        iconv(cd, &ip, &il, &op, &ol);
        iconv(cd, nullptr, nullptr, &op, &ol);
        out.insert(out.end(), chunk.data(), op);
    }
    iconv_close(cd);
    out.resize(MB);
    return out;
}

std::vector<uint16_t> latin_pattern()
{
    std::vector<uint16_t> p;
    const char           *words = "The quick brown fox jumps over the lazy dog 0123456789 ";
    for (const char *w = words; *w; ++w)
        p.push_back(static_cast<uint16_t>(*w));
    for (uint16_t c = 0xC0; c < 0x100; ++c)
        p.push_back(c);
    return p;
}

std::vector<uint16_t> japanese_pattern()
{
    std::vector<uint16_t> p = {'I', 'D', ' ', '4', '2', ':', ' '};
    const uint16_t        jp[] = {0x65E5, 0x672C, 0x8A9E, 0x306E, 0x6587, 0x66F8, 0x3002};
    p.insert(p.end(), jp, jp + 7);
    return p;
}

void compare(benchmark::State &state, ArcIconvCP from, ArcIconvCP to, const char *ref_from,
             const char *ref_to, const std::vector<char> &in)
{
    ArcIconvHandle *hd = nullptr;
    if (ArcICONV_Init(startup(), from, to, &hd) != ARCICONV_OKAY) {
        state.SkipWithError("no converter");
        return;
    }
    iconv_t           ref = iconv_open(ref_to, ref_from);
    std::vector<char> out(in.size() * 4 + 16);
    double            ours_s = 0, ref_s = 0;
    for (auto _ : state) {
        auto   t0 = std::chrono::steady_clock::now();
        size_t n  = out.size();
        if (ArcICONV_Convert(hd, in.data(), in.size(), out.data(), &n) != ARCICONV_OKAY)
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(out.data());
        auto   t1 = std::chrono::steady_clock::now();
        char  *ip = const_cast<char *>(in.data());
        size_t il = in.size();
        char  *op = out.data();
        size_t ol = out.size();
        iconv(ref, nullptr, nullptr, nullptr, nullptr);
        iconv(ref, &ip, &il, &op, &ol);
        iconv(ref, nullptr, nullptr, &op, &ol);
        benchmark::DoNotOptimize(out.data());
        auto t2 = std::chrono::steady_clock::now();
        ours_s += std::chrono::duration<double>(t1 - t0).count();
        ref_s += std::chrono::duration<double>(t2 - t1).count();
    }
    double mb                   = static_cast<double>(in.size()) / MB * state.iterations();
    state.counters["ours_MBps"] = mb / ours_s;
    state.counters["iconv_MBps"] = mb / ref_s;
    state.counters["ratio"]      = ref_s / ours_s; /* above 1: ours is faster */
    iconv_close(ref);
    ArcICONV_Term(hd);
}

void BM_037_to_UCS2(benchmark::State &state)
{
    static std::vector<char> in = page_text("IBM037", latin_pattern());
    compare(state, 37, 13488, "IBM037", "UCS-2LE", in);
}

void BM_UCS2_to_037(benchmark::State &state)
{
    static std::vector<char> in = [] {
        std::vector<uint16_t> p = latin_pattern();
        std::vector<char>     b;
        while (b.size() < MB)
            b.insert(b.end(), reinterpret_cast<char *>(p.data()),
                     reinterpret_cast<char *>(p.data() + p.size()));
        b.resize(MB);
        return b;
    }();
    compare(state, 13488, 37, "UCS-2LE", "IBM037", in);
}

void BM_037_to_UTF8(benchmark::State &state)
{
    static std::vector<char> in = page_text("IBM037", latin_pattern());
    compare(state, 37, 1208, "IBM037", "UTF-8", in);
}

void BM_930_to_UCS2(benchmark::State &state)
{
    static std::vector<char> in = [] {
        std::vector<char> t = page_text("IBM930", japanese_pattern());
        /* End on a whole pattern so the buffer is complete in itself. */
        size_t cut = t.size();
        while (cut > 0 && t[cut - 1] != 0x0F)
            --cut;
        t.resize(cut);
        return t;
    }();
    compare(state, 930, 13488, "IBM930", "UCS-2LE", in);
}

} // namespace

BENCHMARK(BM_037_to_UCS2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UCS2_to_037)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_037_to_UTF8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_930_to_UCS2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
