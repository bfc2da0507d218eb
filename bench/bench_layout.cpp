/* The layout road over 1 MB of text: visual Hebrew EBCDIC (424) to logical
 * UCS-2 through a layout object, 424 to UTF-8 through the conversion
 * interface (a layout step to UCS-2, then UCS-2 to UTF-8), and logical Arabic
 * UCS-2 to shaped visual 864. The 424 runs are also measured with glibc
 * iconv, which converts the same bytes without any reordering: its time is a
 * lower bound, reported as the ratio "vs_glibc" (our time / glibc time).
 * 037 to UTF-8 through the interface is in bench_iconv. */
#include "config/qelyb.h"
#include "iconv/qeliconv.h"
#include "iconv/qellayout.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <iconv.h>
#include <string>
#include <vector>

namespace
{

const size_t kSize = 1 << 20;

/* Lines of Hebrew words, Latin words and digits, as 424 bytes. */
std::string hebrewText()
{
    const std::string line =
        "\x41\x42\x43\x40\x44\x45\x40\x81\x82\x83\x40\xF1\xF2\x40\x46\x47\x48\x4B\x40";
    std::string s;
    while (s.size() < kSize)
        s += line;
    s.resize(kSize);
    return s;
}

std::vector<uint16_t> arabicText()
{
    const std::vector<uint16_t> line = {0x0628, 0x064E, 0x062A, 0x0628, 0x0020, 0x0644, 0x0627,
                                        0x0020, 'a',    'b',    0x0020, '1',    '2',    0x0020};
    std::vector<uint16_t>       s;
    while (s.size() < kSize / 2)
        s.insert(s.end(), line.begin(), line.end());
    s.resize(kSize / 2);
    return s;
}

double layout424(const std::string &in, std::vector<uint16_t> &out)
{
    LayoutObject o =
        m_create_layout("Hebrew.424", "@ls shapcharset=13488 typeoftext=visual:implicit");
    auto   t0 = std::chrono::steady_clock::now();
    size_t out_size = out.size();
    m_transform_layout(o, in.data(), in.size(), out.data(), &out_size, nullptr, nullptr, nullptr,
                       nullptr);
    auto t1 = std::chrono::steady_clock::now();
    m_destroy_layout(o);
    benchmark::DoNotOptimize(out.data());
    return std::chrono::duration<double>(t1 - t0).count();
}

/* glibc's time for the same 424 bytes into the named code set. */
double glibc424(const std::string &in, const char *to, char *out, size_t out_size)
{
    iconv_t cd = iconv_open(to, "IBM424");
    auto    t0 = std::chrono::steady_clock::now();
    char   *ip = const_cast<char *>(in.data());
    size_t  il = in.size();
    iconv(cd, &ip, &il, &out, &out_size);
    auto t1 = std::chrono::steady_clock::now();
    iconv_close(cd);
    benchmark::DoNotOptimize(out);
    return std::chrono::duration<double>(t1 - t0).count();
}

void BM_Layout424ToUcs2(benchmark::State &state)
{
    std::string           in = hebrewText();
    std::vector<uint16_t> out(in.size());
    double                layout = 0, glibc = 0;
    for (auto _ : state) {
        double t = layout424(in, out);
        state.SetIterationTime(t);
        layout += t;
        glibc += glibc424(in, "UCS-2LE", reinterpret_cast<char *>(out.data()), out.size() * 2);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
    state.counters["vs_glibc"] = glibc > 0 ? layout / glibc : 0;
}
BENCHMARK(BM_Layout424ToUcs2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Api424ToUtf8LayoutRoad(benchmark::State &state)
{
    char locale[4096];
    QelYb_GetLocaleDir(locale, sizeof locale);
    ArcIconvStartupHandle sh = nullptr;
    ArcIconvHandle       *toUcs2 = nullptr, *toUtf8 = nullptr;
    if (ArcICONV_Startup(&sh, locale) != ARCICONV_OKAY ||
        ArcICONV_Init(sh, 424, 13488, &toUcs2) != ARCICONV_OKAY ||
        ArcICONV_Init(sh, 13488, 1208, &toUtf8) != ARCICONV_OKAY) {
        state.SkipWithError("no conversion tables");
        return;
    }
    std::string       in = hebrewText();
    std::vector<char> ucs2(in.size() * 2), utf8(in.size() * 3), ref(in.size() * 3);
    double            ours = 0, glibc = 0;
    for (auto _ : state) {
        auto   t0 = std::chrono::steady_clock::now();
        size_t n1 = ucs2.size(), n2 = utf8.size();
        ArcICONV_Convert(toUcs2, in.data(), in.size(), ucs2.data(), &n1);
        ArcICONV_Convert(toUtf8, ucs2.data(), n1, utf8.data(), &n2);
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(utf8.data());
        double t = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(t);
        ours += t;
        glibc += glibc424(in, "UTF-8", ref.data(), ref.size());
    }
    ArcICONV_Term(toUcs2);
    ArcICONV_Term(toUtf8);
    ArcICONV_Shutdown(sh);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
    state.counters["vs_glibc"] = glibc > 0 ? ours / glibc : 0;
}
BENCHMARK(BM_Api424ToUtf8LayoutRoad)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LayoutUcs2To864Shaped(benchmark::State &state)
{
    std::vector<uint16_t> in = arabicText();
    std::string           out(in.size(), '\0');
    LayoutObject          o = m_create_layout("Arabic.1200",
                                              "@ls shapcharset=864 orientation=rtl shaping=nominal:shaped");
    for (auto _ : state) {
        size_t out_size = out.size();
        m_wtransform_layout(o, nullptr, 0, nullptr, &out_size, nullptr, nullptr, nullptr, nullptr);
        out_size = out.size();
        m_wtransform_layout(o, in.data(), in.size(), &out[0], &out_size, nullptr, nullptr, nullptr,
                            nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    m_destroy_layout(o);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(in.size() * 2));
}
BENCHMARK(BM_LayoutUcs2To864Shaped)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
