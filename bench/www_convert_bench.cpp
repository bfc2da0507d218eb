/*
 * Util_ConvertFile on a 16 MB line-data file, with a line end after every
 * line and as one line without any, against the C library's iconv over the
 * same file in the same run: the reference reads the file in pieces of the
 * same size, converts each (carrying a cut character over to the next
 * piece) and writes the result. Pages: 037 (single-byte host text) and 930
 * (double-byte host text with shifts), both to UTF-8. Counters: MB/s of
 * both and the ratio (above 1: ours is faster).
 */
#include "iconv_bench_text.h"
#include "qelbuild.h"
#include "www/base/qelutil.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

namespace
{

using namespace iconvbench;

const size_t FILE_SIZE = 16 * MB;

/* The bench's work directory in the build tree. */
const std::string &WorkDir()
{
    static std::string dir = [] {
        std::string base = std::string(QEL_BUILD_DIR) + "/testtmp";
        mkdir(base.c_str(), 0700);
        std::string tmpl = base + "/bench.XXXXXX";
        if (mkdtemp(&tmpl[0]) == nullptr)
            abort();
        return tmpl;
    }();
    return dir;
}

std::string WriteInput(const char *name, const std::vector<char> &text)
{
    std::string path = WorkDir() + "/" + name;
    FILE       *f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(text.data(), 1, text.size(), f) != text.size())
        abort();
    fclose(f);
    return path;
}

/* The reference: the file through the C library's iconv in 65,535-byte
 * pieces. False on a failure. */
bool Reference(const char *to, const char *from, const std::string &in_path,
               const std::string &out_path)
{
    iconv_t           cd = iconv_open(to, from);
    int               in = open(in_path.c_str(), O_RDONLY);
    int               out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    bool              ok = cd != reinterpret_cast<iconv_t>(-1) && in >= 0 && out >= 0;
    std::vector<char> buf(65535), conv(65535 * 4 + 16);
    size_t            held = 0;
    while (ok) {
        ssize_t n = read(in, buf.data() + held, buf.size() - held);
        if (n < 0)
            ok = false;
        held += n > 0 ? static_cast<size_t>(n) : 0;
        if (held == 0 || !ok)
            break;
        char  *ip = buf.data(), *op = conv.data();
        size_t il = held, ol = conv.size();
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) && errno != EINVAL)
            ok = false;
        if (n == 0 && il > 0)
            ok = false; /* the file ends inside a character */
        if (write(out, conv.data(), conv.size() - ol) < 0)
            ok = false;
        memmove(buf.data(), ip, il);
        held = il;
        if (n == 0)
            break;
    }
    if (ok) {
        char  *op = conv.data();
        size_t ol = conv.size();
        iconv(cd, nullptr, nullptr, &op, &ol);
        ok = write(out, conv.data(), conv.size() - ol) >= 0;
    }
    if (in >= 0)
        close(in);
    if (out >= 0)
        close(out);
    if (cd != reinterpret_cast<iconv_t>(-1))
        iconv_close(cd);
    return ok;
}

void Compare(benchmark::State &state, uint32_t from, const char *ref_from,
             std::vector<uint16_t> pattern, bool newlines, const char *name)
{
    if (pWWWIconvStartupHandle == nullptr)
        pWWWIconvStartupHandle = startup();
    if (newlines)
        pattern.push_back('\n');
    std::string in = WriteInput(name, page_text(ref_from, pattern, FILE_SIZE));
    std::string ours_out = in + ".ours", ref_out = in + ".ref";
    CONFIG      config{};
    SESSION     session{};
    double      ours_s = 0, ref_s = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (Util_ConvertFile(&config, &session, from, 1208, in.c_str(), ours_out.c_str()) != 0)
            state.SkipWithError("conversion failed");
        auto t1 = std::chrono::steady_clock::now();
        if (!Reference("UTF-8", ref_from, in, ref_out))
            state.SkipWithError("reference failed");
        auto t2 = std::chrono::steady_clock::now();
        ours_s += std::chrono::duration<double>(t1 - t0).count();
        ref_s += std::chrono::duration<double>(t2 - t1).count();
    }
    QelWWW_FreeIconvHandles(&session);
    double mb = static_cast<double>(FILE_SIZE) / MB * static_cast<double>(state.iterations());
    state.counters["ours_MBps"] = mb / ours_s;
    state.counters["iconv_MBps"] = mb / ref_s;
    state.counters["ratio"] = ref_s / ours_s;
    unlink(in.c_str());
    unlink(ours_out.c_str());
    unlink(ref_out.c_str());
}

void BM_ConvertFile_037_Lines(benchmark::State &state)
{
    Compare(state, 37, "IBM037", latin_pattern(), true, "037_lines");
}

void BM_ConvertFile_037_OneLine(benchmark::State &state)
{
    Compare(state, 37, "IBM037", latin_pattern(), false, "037_oneline");
}

void BM_ConvertFile_930_Lines(benchmark::State &state)
{
    Compare(state, 930, "IBM930", japanese_pattern(), true, "930_lines");
}

void BM_ConvertFile_930_OneLine(benchmark::State &state)
{
    Compare(state, 930, "IBM930", japanese_pattern(), false, "930_oneline");
}

} // namespace

BENCHMARK(BM_ConvertFile_037_Lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertFile_037_OneLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertFile_930_Lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertFile_930_OneLine)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rmdir(WorkDir().c_str());
    return 0;
}
