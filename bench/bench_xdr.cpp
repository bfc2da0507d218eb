/* Encode and decode of a document array of 10,000 hits with 8 fields each
 * (three strings, a date, two integers, a short and a double), at the newest
 * protocol level, through an in-memory byte sink. Reported as bytes per
 * second (MB/s) and documents per second. */
#include "cs/rec/cs_samples.h"
#include "cs/rec/qelxdrcs.h"
#include "xdr/xdr_mem.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

// One shared document set is built on first use and handed to both benchmarks by reference.
// Encoding runs it through the array codec into a memory sink. Decoding first encodes it once,
// then rebuilds a fresh array from those bytes in each iteration. The codec finds the field
// definitions through resv2, so that pointer is set before each stream's first call. The same
// codec, switched to its free operation, also releases arrays.
constexpr uint32_t kDocs = 10000;
constexpr uint32_t kLevels = 0x3F;

struct Fixture {
    ArcFieldFixedInfo f[8]{};
    ArcApplGroup      g{};
    ArcDocArray       a{};
    Fixture()
    {
        samples::field(&f[0], "name", 'S', 'B', 30);
        samples::field(&f[1], "rdate", 'B', 'D');
        samples::field(&f[2], "account", 'I', 'B');
        samples::field(&f[3], "pages", 'I', 'B');
        samples::field(&f[4], "branch", 'N', 'B');
        samples::field(&f[5], "amount", 'D', 'B');
        samples::field(&f[6], "city", 'S', 'B', 20);
        samples::field(&f[7], "ref", 'S', 'B', 12);
        g.flds_num = 8;
        // Points into this same object, so a copied Fixture would still refer to the original's f.
        g.flds = f;
        a.docs_num = kDocs;
        a.docs_per = 1000;
        a.docs = samples::zalloc<ArcDoc *>(kDocs / 1000);
        // Ten blocks of 1000 make up kDocs, matching docs_per. Block 3, index 25 becomes "Customer
        // 3025" with account 3025 and rdate 19025; dates repeat in every block.
        for (uint32_t b = 0; b < kDocs / 1000; ++b) {
            a.docs[b] = samples::zalloc<ArcDoc>(1000);
            for (uint32_t i = 0; i < 1000; ++i) {
                ArcDoc *d = &a.docs[b][i];
                samples::doc(d, ("Customer " + std::to_string(b * 1000 + i)).c_str());
                // The field array from samples::doc gives way to one of eight entries, the count
                // and order that g describes.
                free(d->flds);
                d->flds = samples::zalloc<ArcField>(8);
                d->flds[0].str = strdup(("Customer " + std::to_string(b * 1000 + i)).c_str());
                d->flds[1].b = 19000 + i;
                d->flds[2].i = static_cast<int32_t>(b * 1000 + i);
                d->flds[3].i = 12;
                d->flds[4].n = 7;
                d->flds[5].d = 1234.5;
                d->flds[6].str = strdup("Springfield");
                d->flds[7].str = strdup("REF-0001");
            }
        }
    }
    ~Fixture()
    {
        ArcXDR x;
        memset(&x, 0, sizeof x);
        x.x_op = ARCXDR_OP_FREE;
        x.resv2 = &g;
        // Runs while g and f are still intact, since the codec is given the group; the field
        // definitions are freed afterwards.
        ArcXDR_ArcDocArray(&x, &a, -1);
        for (auto &fi : f)
            ArcXDR_Free(ArcXDR_ArcFieldFixedInfo, &fi);
    }
};

Fixture &fixture()
{
    static Fixture fx;
    return fx;
}

void report(benchmark::State &state, size_t bytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kDocs));
    // The library multiplies this per-iteration value by the iteration count and divides by time:
    // 50 iterations in 2 s give 250,000.
    state.counters["docs_per_s"] = benchmark::Counter(
        static_cast<double>(kDocs), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void BM_EncodeDocArray(benchmark::State &state)
{
    Fixture &fx = fixture();
    XdrMem   m(kLevels);
    m.x.resv2 = &fx.g;
    for (auto _ : state) {
        if (!ArcXDR_ArcDocArray(m.encode(), &fx.a, -1))
            state.SkipWithError("encode failed");
        benchmark::DoNotOptimize(m.out.data());
    }
    report(state, m.out.size());
}

void BM_DecodeDocArray(benchmark::State &state)
{
    Fixture &fx = fixture();
    XdrMem   m(kLevels);
    m.x.resv2 = &fx.g;
    ArcXDR_ArcDocArray(m.encode(), &fx.a, -1);
    // A separate copy, so the input does not depend on m.out while m is reused for decoding.
    const std::vector<unsigned char> wire = m.out;
    for (auto _ : state) {
        ArcDocArray got{};
        if (!ArcXDR_ArcDocArray(m.decode(wire), &got, -1))
            state.SkipWithError("decode failed");
        // Releasing the decoded array stays off the clock.
        state.PauseTiming();
        m.x.x_op = ARCXDR_OP_FREE;
        ArcXDR_ArcDocArray(&m.x, &got, -1);
        state.ResumeTiming();
    }
    report(state, wire.size());
}

BENCHMARK(BM_EncodeDocArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDocArray)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
