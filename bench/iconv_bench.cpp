/*
 * Conversion speed against the C library's iconv on the same buffers in the
 * same run. Into a caller buffer at 1 MB: 037 to UCS-2 and back, 037 to
 * UTF-8 and back (the chained module's direct road), 930 to UCS-2. Whole
 * buffers at 10 MB, each into a buffer made for it (ours through
 * ArcICONV_ConvertAndAlloc, the reference into a buffer of the same first
 * size): 037 to UTF-8 and back, 930 to UCS-2. Counters: MB/s of both and
 * the ratio (above 1: ours is faster).
 */
#include "iconv_bench_text.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <iconv.h>

namespace
{

using namespace iconvbench;

// Each pass runs our converter and then the reference over the same input, adding up their seconds
// separately. Both name pairs must therefore describe the same conversion: from with ref_from, to
// with ref_to. With whole set, each side also allocates and frees its result inside its own timed
// span.
void compare(benchmark::State &state, ArcIconvCP from, ArcIconvCP to, const char *ref_from,
             const char *ref_to, const std::vector<char> &in, bool whole)
{
    ArcIconvHandle *hd = nullptr;
    if (ArcICONV_Init(startup(), from, to, &hd) != ARCICONV_OKAY) {
        state.SkipWithError("no converter");
        return;
    }
    // iconv_open takes the target first, the reverse of this function's parameter order.
    iconv_t           ref = iconv_open(ref_to, ref_from);
    // A caller buffer has four bytes per input byte plus 16 and is shared by both sides. Whole
    // mode leaves it empty.
    std::vector<char> out(whole ? 0 : in.size() * 4 + 16);
    size_t            ref_size = first_size(from, to, in.size());
    double            ours_s = 0, ref_s = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (whole) {
            char  *buf = nullptr;
            size_t n = 0;
            if (ArcICONV_ConvertAndAlloc(hd, in.data(), in.size(), &buf, &n) != ARCICONV_OKAY)
                state.SkipWithError("conversion failed");
            benchmark::DoNotOptimize(buf);
            free(buf);
        } else {
            // n goes in as the capacity of out, so it is set afresh on every pass.
            size_t n = out.size();
            if (ArcICONV_Convert(hd, in.data(), in.size(), out.data(), &n) != ARCICONV_OKAY)
                state.SkipWithError("conversion failed");
            benchmark::DoNotOptimize(out.data());
        }
        // t1 closes our span and opens the reference's, so the malloc below counts as reference
        // time.
        auto   t1 = std::chrono::steady_clock::now();
        char  *buf = whole ? static_cast<char *>(malloc(ref_size)) : out.data();
        // iconv advances these pointers and lowers the counts, so each pass needs new copies; buf
        // keeps the start for free.
        char  *ip = const_cast<char *>(in.data());
        size_t il = in.size();
        char  *op = buf;
        size_t ol = whole ? ref_size : out.size();
        // Puts the descriptor back in its initial shift state, which matters for 930 with its
        // single-byte and double-byte modes.
        iconv(ref, nullptr, nullptr, nullptr, nullptr);
        if (iconv(ref, &ip, &il, &op, &ol) == static_cast<size_t>(-1))
            state.SkipWithError("reference failed");
        // Flushes any closing shift sequence, so the reference does the full work for a stateful
        // target too.
        iconv(ref, nullptr, nullptr, &op, &ol);
        benchmark::DoNotOptimize(buf);
        if (whole)
            free(buf);
        auto t2 = std::chrono::steady_clock::now();
        ours_s += std::chrono::duration<double>(t1 - t0).count();
        ref_s += std::chrono::duration<double>(t2 - t1).count();
    }
    // Input bytes are counted, not output. With 100 MB in total, 0.05 s for ours and 0.1 s for
    // iconv give 2000 and 1000 MB/s, ratio 2.
    double mb = static_cast<double>(in.size()) / MB * state.iterations();
    state.counters["ours_MBps"] = mb / ours_s;
    state.counters["iconv_MBps"] = mb / ref_s;
    state.counters["ratio"] = ref_s / ours_s;
    iconv_close(ref);
    ArcICONV_Term(hd);
}

void BM_037_to_UCS2(benchmark::State &state)
{
    // Static, so the text is built once although the library may call this function repeatedly.
    // The pattern's 119 characters take one byte each in 037; 8,811 whole repeats give 1,048,509
    // bytes, just under 1 MB.
    static std::vector<char> in = page_text("IBM037", latin_pattern(), MB);
    compare(state, 37, 13488, "IBM037", "UCS-2LE", in, false);
}

void BM_UCS2_to_037(benchmark::State &state)
{
    static std::vector<char> in = page_text("UCS-2LE", latin_pattern(), MB);
    compare(state, 13488, 37, "UCS-2LE", "IBM037", in, false);
}

void BM_037_to_UTF8(benchmark::State &state)
{
    static std::vector<char> in = page_text("IBM037", latin_pattern(), MB);
    compare(state, 37, 1208, "IBM037", "UTF-8", in, false);
}

void BM_UTF8_to_037(benchmark::State &state)
{
    // The 64 accented letters take two bytes each here, so a repeat is 183 bytes for the same 119
    // characters.
    static std::vector<char> in = page_text("UTF-8", latin_pattern(), MB);
    compare(state, 1208, 37, "UTF-8", "IBM037", in, false);
}

void BM_930_to_UCS2(benchmark::State &state)
{
    // A repeat is 23 bytes: 7 single-byte characters, 7 double-byte ones and the two shift bytes
    // around them. It becomes 28 bytes of UCS-2.
    static std::vector<char> in = page_text("IBM930", japanese_pattern(), MB);
    compare(state, 930, 13488, "IBM930", "UCS-2LE", in, false);
}

void BM_Whole_037_to_UTF8_10MB(benchmark::State &state)
{
    // The reference buffer is twice the input, enough for the growth from 119 to 183 bytes per
    // repeat.
    static std::vector<char> in = page_text("IBM037", latin_pattern(), 10 * MB);
    compare(state, 37, 1208, "IBM037", "UTF-8", in, true);
}

void BM_Whole_UTF8_to_037_10MB(benchmark::State &state)
{
    static std::vector<char> in = page_text("UTF-8", latin_pattern(), 10 * MB);
    compare(state, 1208, 37, "UTF-8", "IBM037", in, true);
}

void BM_Whole_930_to_UCS2_10MB(benchmark::State &state)
{
    static std::vector<char> in = page_text("IBM930", japanese_pattern(), 10 * MB);
    compare(state, 930, 13488, "IBM930", "UCS-2LE", in, true);
}

} // namespace

// The library's own time column spans both converters; only the counters separate them.
BENCHMARK(BM_037_to_UCS2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UCS2_to_037)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_037_to_UTF8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UTF8_to_037)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_930_to_UCS2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Whole_037_to_UTF8_10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Whole_UTF8_to_037_10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Whole_930_to_UCS2_10MB)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
