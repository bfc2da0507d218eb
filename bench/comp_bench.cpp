/*
 * Compression speed and size against the peers that do the same work, in two
 * pairs that each compare like with like:
 *
 *  - Process_*: our LZW at 16 bits ('Z') against ncompress's compress -b 16
 *    and compress -d (Debian's "uncompress" command is gzip's). Both sides
 *    run as whole processes on the same file in a private temporary
 *    directory (input from the page cache, output to the null device): ours
 *    is comp_run, which passes the file through the front end in 64 KB
 *    chunks. Each side's time is the child's user plus system CPU time, so
 *    both include the start of the program and the file reads. The two run
 *    in turn within every iteration, so that the load of the machine falls
 *    on both alike.
 *  - InMemory_*: type 'O' through the front end against zlib's deflate and
 *    inflate called directly at the same level (the default, 6), in the
 *    same 64 KB pieces, on data in memory, both by the thread's CPU clock.
 *    InMemory_Lzw* times our LZW stage the same way, for reference (no peer
 *    does this work in memory).
 *
 * CPU time rather than wall time keeps the figures steady on a shared
 * machine. Every benchmark runs 15 iterations; the counters are medians:
 * ours_ms and <peer>_ms per 10 MB, speed_ratio (our speed / the peer's, so
 * above 1 means faster than the peer), size_ratio (our compressed bytes / the
 * peer's) and ours_out_per_in. Inputs, made in the benchmark: 10 MB of
 * line-data-like report text and 10 MB of random bytes.
 */
#include "comp/qelcomp.h"

#include "comp_support.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <time.h>

#include <algorithm>

namespace
{

const size_t kSize = 10u << 20;
const size_t kChunk = 65536;
const int    kRuns = 15;
const char   kCompress[] = "/usr/bin/compress";
const char   kCompRun[] = QEL_COMP_RUN;

const Bytes &Input(int which)
{
    static const Bytes text = SampleText(kSize, 101);
    static const Bytes random = SampleRandom(kSize, 102);
    return which == 0 ? text : random;
}

double Now()
{
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

/* One stage over a whole buffer, 64 KB at a time in and out. */
Bytes RunStage(ArcCompressType type, int z_compress, const Bytes &in)
{
    struct _ArcCompress *st = nullptr;
    Bytes                out, chunk(kChunk);
    if (ArcCOMP_Init(type, z_compress, &st) != ARC_COMP_RC_OKAY) {
        return out;
    }
    out.reserve(z_compress ? in.size() + in.size() / 4 : kSize);
    size_t pos = 0;
    bool   ending = false;
    for (;;) {
        size_t    n = ending ? 0 : std::min(kChunk, in.size() - pos);
        size_t    bytes = 0;
        ArcCompRC rc = ArcCOMP_Data(st, const_cast<unsigned char *>(in.data()) + pos, n,
                                    chunk.data(), chunk.size(), &bytes);
        if (rc == ARC_COMP_RC_OUTPUT_FULL) {
            out.insert(out.end(), chunk.begin(), chunk.begin() + (long)bytes);
        } else if (rc == ARC_COMP_RC_NEED_INPUT && !ending) {
            pos += n;
            ending = pos == in.size();
        } else {
            break;
        }
    }
    ArcCOMP_Term(st);
    return out;
}

/* zlib called directly, in the same pieces as the stage. */
Bytes RunZlib(int z_compress, const Bytes &in)
{
    z_stream zs{};
    Bytes    out, chunk(kChunk);
    out.reserve(z_compress ? in.size() + in.size() / 4 : kSize);
    if ((z_compress ? deflateInit(&zs, Z_DEFAULT_COMPRESSION) : inflateInit(&zs)) != Z_OK) {
        return out;
    }
    size_t pos = 0;
    int    zr = Z_OK;
    while (zr != Z_STREAM_END) {
        if (zs.avail_in == 0) {
            size_t n = std::min(kChunk, in.size() - pos);
            zs.next_in = const_cast<unsigned char *>(in.data()) + pos;
            zs.avail_in = (uInt)n;
            pos += n;
        }
        zs.next_out = chunk.data();
        zs.avail_out = (uInt)chunk.size();
        const bool last = pos == in.size();
        zr = z_compress ? deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH) : inflate(&zs, Z_NO_FLUSH);
        out.insert(out.end(), chunk.begin(), chunk.end() - zs.avail_out);
        if (zr != Z_OK && zr != Z_STREAM_END && zr != Z_BUF_ERROR) {
            break;
        }
        if (zr == Z_BUF_ERROR && last && zs.avail_in == 0 && !z_compress) {
            break;
        }
    }
    if (z_compress) {
        deflateEnd(&zs);
    } else {
        inflateEnd(&zs);
    }
    return out;
}

/* The child's CPU seconds, or -1 when it failed. */
double TimeProcess(const std::vector<std::string> &argv, const std::string &out_path)
{
    double t = 0;
    int    rc = RunProgram(argv, "", out_path, &t);
    /* compress answers 2 when the output is not smaller than the input. */
    return rc == 0 || (rc == 2 && argv[0] == kCompress) ? t : -1.0;
}

/* Medians of both sides' seconds per run. */
void Report(benchmark::State &state, const std::vector<double> &ours_t,
            const std::vector<double> &peer_t, size_t ours_size, size_t peer_size, const char *peer)
{
    const double ours = Median(ours_t);
    state.SetBytesProcessed((int64_t)(state.iterations() * (int64_t)kSize));
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["ours_out_per_in"] = (double)ours_size / (double)kSize;
    if (peer != nullptr) {
        const double theirs = Median(peer_t);
        state.counters[std::string(peer) + "_ms"] = theirs * 1e3;
        state.counters["speed_ratio"] = theirs / ours;
        state.counters["size_ratio"] = (double)ours_size / (double)peer_size;
    }
}

/* The inputs as files, with both compressed forms made once per input. */
struct Prepared {
    TestDir     dir;
    std::string plain, ours_z, peer_z;
    Bytes       ours;
    size_t      peer_size = 0;
    bool        ok = false;
};

Prepared &Prepare(int which)
{
    static Prepared p[2]; /* removed with their files at exit */
    Prepared       &q = p[which];
    if (q.plain.empty()) {
        q.plain = q.dir.file("plain");
        q.ours_z = q.dir.file("plain.ours");
        q.peer_z = q.dir.file("plain.Z");
        const std::string back = q.dir.file("back");
        WriteFile(q.plain, Input(which));
        RunProgram({kCompress, "-c", "-f", "-b", "16", q.plain}, "", q.peer_z);
        q.peer_size = ReadFile(q.peer_z).size();
        /* The tool's output must be the front end's, and read back whole. */
        q.ok = RunProgram({kCompRun, "-c", "Z", q.plain}, "", q.ours_z) == 0 &&
               RunProgram({kCompRun, "-d", "Z", q.ours_z}, "", back) == 0;
        q.ours = ReadFile(q.ours_z);
        q.ok = q.ok && q.ours == RunStage('Z', 1, Input(which)) && ReadFile(back) == Input(which);
    }
    return q;
}

void RunPair(benchmark::State &state, const std::vector<std::string> &ours,
             const std::vector<std::string> &peer, size_t ours_size, size_t peer_size)
{
    std::vector<double> ours_t, peer_t;
    for (auto _ : state) {
        double a = TimeProcess(ours, "/dev/null");
        double b = TimeProcess(peer, "/dev/null");
        if (a < 0 || b < 0) {
            state.SkipWithError(a < 0 ? "comp_run failed" : "compress failed");
            return;
        }
        state.SetIterationTime(a);
        ours_t.push_back(a);
        peer_t.push_back(b);
    }
    Report(state, ours_t, peer_t, ours_size, peer_size, "ncompress");
}

void BM_Process_LzwCompress16(benchmark::State &state, int which)
{
    Prepared &prep = Prepare(which);
    if (!prep.ok) {
        state.SkipWithError("comp_run does not match the front end");
        return;
    }
    RunPair(state, {kCompRun, "-c", "Z", prep.plain},
            {kCompress, "-c", "-f", "-b", "16", prep.plain}, prep.ours.size(), prep.peer_size);
}

void BM_Process_LzwExpand16(benchmark::State &state, int which)
{
    Prepared &prep = Prepare(which);
    if (!prep.ok) {
        state.SkipWithError("comp_run does not match the front end");
        return;
    }
    RunPair(state, {kCompRun, "-d", "Z", prep.ours_z}, {kCompress, "-d", "-c", prep.peer_z},
            prep.ours.size(), prep.peer_size);
}

/* Our stage against zlib called directly, or (direct null) alone. */
void RunInMemory(benchmark::State &state, ArcCompressType type, int z_compress, const Bytes &in,
                 const Bytes &expect, int direct)
{
    std::vector<double> ours_t, peer_t;
    size_t              ours_size = 0, peer_size = 0;
    for (auto _ : state) {
        double t0 = Now();
        Bytes  ours = RunStage(type, z_compress, in);
        double t = Now() - t0;
        state.SetIterationTime(t);
        ours_t.push_back(t);
        if (!expect.empty() && ours != expect) {
            state.SkipWithError("our output differs");
            return;
        }
        ours_size = z_compress ? ours.size() : in.size();
        if (direct) {
            t0 = Now();
            Bytes theirs = RunZlib(z_compress, in);
            peer_t.push_back(Now() - t0);
            peer_size = z_compress ? theirs.size() : in.size();
            if (!expect.empty() && theirs != expect) {
                state.SkipWithError("zlib's output differs");
                return;
            }
        }
    }
    Report(state, ours_t, peer_t, ours_size, peer_size, direct ? "zlib" : nullptr);
}

void BM_InMemory_ZlibCompress(benchmark::State &state, int which)
{
    RunInMemory(state, 'O', 1, Input(which), Bytes(), 1);
}

void BM_InMemory_ZlibExpand(benchmark::State &state, int which)
{
    static const Bytes z[2] = {RunZlib(1, Input(0)), RunZlib(1, Input(1))};
    RunInMemory(state, 'O', 0, z[which], Input(which), 1);
}

void BM_InMemory_LzwCompress16(benchmark::State &state, int which)
{
    RunInMemory(state, 'Z', 1, Input(which), Bytes(), 0);
}

void BM_InMemory_LzwExpand16(benchmark::State &state, int which)
{
    static const Bytes z[2] = {RunStage('Z', 1, Input(0)), RunStage('Z', 1, Input(1))};
    RunInMemory(state, 'Z', 0, z[which], Input(which), 0);
}

} // namespace

#define QEL_COMP_BENCH(fn)                                                                         \
    BENCHMARK_CAPTURE(fn, text, 0)                                                                 \
        ->UseManualTime()                                                                          \
        ->Iterations(kRuns)                                                                        \
        ->Unit(benchmark::kMillisecond);                                                           \
    BENCHMARK_CAPTURE(fn, random, 1)                                                               \
        ->UseManualTime()                                                                          \
        ->Iterations(kRuns)                                                                        \
        ->Unit(benchmark::kMillisecond)

QEL_COMP_BENCH(BM_Process_LzwCompress16);
QEL_COMP_BENCH(BM_Process_LzwExpand16);
QEL_COMP_BENCH(BM_InMemory_ZlibCompress);
QEL_COMP_BENCH(BM_InMemory_ZlibExpand);
QEL_COMP_BENCH(BM_InMemory_LzwCompress16);
QEL_COMP_BENCH(BM_InMemory_LzwExpand16);

BENCHMARK_MAIN();
