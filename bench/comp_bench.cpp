/*
 * Compression speed and size against the peers that do the same work:
 *  - our LZW at 16 bits ('Z') against ncompress's compress -b 16 and
 *    compress -d (its uncompress; Debian's "uncompress" command is gzip's). The peers run as
 * processes on files in a private temporary directory (input from the page cache, output to the
 * null device); their time is the child's user plus system CPU time, so it includes the start of
 * the program and its file reads. Our coder runs in memory, timed by the thread's CPU clock.
 *  - type 'O' against zlib's deflate and inflate called directly at the same
 *    level (the default, 6), in the same 64 KB pieces, both by the thread's
 *    CPU clock.
 * CPU time rather than wall time keeps the figures steady on a shared
 * machine.
 * Inputs, made in the benchmark: 10 MB of line-data-like report text and
 * 10 MB of random bytes. The timed figure is ours; the counters give both
 * speeds in MB/s, the speed ratio (ours / peer) and the size ratio (our
 * compressed bytes / the peer's).
 */
#include "comp/qelcomp.h"

#include "comp_support.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <time.h>

namespace
{

const size_t kSize = 10u << 20;
const size_t kChunk = 65536;
const char   kCompress[] = "/usr/bin/compress";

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

double TimeProcess(const std::vector<std::string> &argv, const std::string &out_path)
{
    double t = 0;
    int    rc = RunProgram(argv, "", out_path, &t);
    /* compress answers 2 when the output is not smaller than the input. */
    return rc == 0 || rc == 2 ? t : -1.0;
}

void Report(benchmark::State &state, double ours_t, double peer_t, size_t ours_size,
            size_t peer_size, const char *peer)
{
    const double mb = (double)kSize / 1e6;
    const double n = (double)state.iterations();
    const double ours = mb / (ours_t / n), theirs = mb / (peer_t / n);
    state.SetBytesProcessed((int64_t)(state.iterations() * (int64_t)kSize));
    state.counters["ours_MBps"] = ours;
    state.counters[std::string(peer) + "_MBps"] = theirs;
    state.counters["speed_ratio"] = ours / theirs;
    state.counters["size_ratio"] = (double)ours_size / (double)peer_size;
    state.counters["ours_out_per_in"] = (double)ours_size / (double)kSize;
}

/* Compressed forms made once per input: ours and the peer's. */
struct Prepared {
    TestDir     dir;
    std::string plain, peer_z;
    Bytes       ours_z;
    size_t      peer_size = 0;
};

Prepared &Prepare(int which)
{
    static Prepared p[2]; /* removed with their files at exit */
    Prepared       &q = p[which];
    if (q.plain.empty()) {
        q.plain = q.dir.file("plain");
        q.peer_z = q.dir.file("plain.Z");
        WriteFile(q.plain, Input(which));
        RunProgram({kCompress, "-c", "-f", "-b", "16", q.plain}, "", q.peer_z);
        q.peer_size = ReadFile(q.peer_z).size();
        q.ours_z = RunStage('Z', 1, Input(which));
    }
    return q;
}

void BM_LzwCompress16(benchmark::State &state, int which)
{
    const Bytes &in = Input(which);
    Prepared    &prep = Prepare(which);
    double       ours_t = 0, peer_t = 0;
    size_t       size = 0;
    for (auto _ : state) {
        double t0 = Now();
        Bytes  z = RunStage('Z', 1, in);
        double t = Now() - t0;
        state.SetIterationTime(t);
        ours_t += t;
        size = z.size();
        double p = TimeProcess({kCompress, "-c", "-f", "-b", "16", prep.plain}, "/dev/null");
        if (p < 0) {
            state.SkipWithError("compress failed");
            return;
        }
        peer_t += p;
    }
    Report(state, ours_t, peer_t, size, prep.peer_size, "ncompress");
}

void BM_LzwExpand16(benchmark::State &state, int which)
{
    const Bytes &in = Input(which);
    Prepared    &prep = Prepare(which);
    double       ours_t = 0, peer_t = 0;
    for (auto _ : state) {
        double t0 = Now();
        Bytes  plain = RunStage('Z', 0, prep.ours_z);
        double t = Now() - t0;
        state.SetIterationTime(t);
        ours_t += t;
        if (plain != in) {
            state.SkipWithError("expanded data differs");
            return;
        }
        double p = TimeProcess({kCompress, "-d", "-c", prep.peer_z}, "/dev/null");
        if (p < 0) {
            state.SkipWithError("uncompress failed");
            return;
        }
        peer_t += p;
    }
    Report(state, ours_t, peer_t, prep.ours_z.size(), prep.peer_size, "ncompress");
}

void BM_ZlibCompress(benchmark::State &state, int which)
{
    const Bytes &in = Input(which);
    double       ours_t = 0, peer_t = 0;
    size_t       ours_size = 0, peer_size = 0;
    for (auto _ : state) {
        double t0 = Now();
        Bytes  z = RunStage('O', 1, in);
        double t = Now() - t0;
        state.SetIterationTime(t);
        ours_t += t;
        ours_size = z.size();
        t0 = Now();
        peer_size = RunZlib(1, in).size();
        peer_t += Now() - t0;
    }
    Report(state, ours_t, peer_t, ours_size, peer_size, "zlib");
}

void BM_ZlibExpand(benchmark::State &state, int which)
{
    const Bytes &in = Input(which);
    const Bytes  z = RunZlib(1, in);
    double       ours_t = 0, peer_t = 0;
    for (auto _ : state) {
        double t0 = Now();
        Bytes  plain = RunStage('O', 0, z);
        double t = Now() - t0;
        state.SetIterationTime(t);
        ours_t += t;
        t0 = Now();
        Bytes direct = RunZlib(0, z);
        peer_t += Now() - t0;
        if (plain != in || direct != in) {
            state.SkipWithError("inflated data differs");
            return;
        }
    }
    Report(state, ours_t, peer_t, z.size(), z.size(), "zlib");
}

} // namespace

#define QEL_COMP_BENCH(fn)                                                                         \
    BENCHMARK_CAPTURE(fn, text, 0)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(fn, random, 1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond)

QEL_COMP_BENCH(BM_LzwCompress16);
QEL_COMP_BENCH(BM_LzwExpand16);
QEL_COMP_BENCH(BM_ZlibCompress);
QEL_COMP_BENCH(BM_ZlibExpand);

BENCHMARK_MAIN();
