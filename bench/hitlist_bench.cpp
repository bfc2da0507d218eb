/*
 * The sorted hit list of client services against std::stable_sort, on the
 * same records with the same comparator in the same run.
 *
 * Records: documents of a group with a customer name ('S', 2,000 distinct
 * values), a statement date ('I' day number, 365 distinct) and an amount
 * ('D'), made once by the document allocator with the hit's user area, in
 * a random arrival order.
 *   insert   every document handed to the search callback (DocQueryCallback)
 *            of a folder sorted by name ascending and date descending: the
 *            sorted insertion with its dividers, at 1,000, 10,000 and
 *            100,000 hits;
 *   resort   the 100,000-hit list (in arrival order) re-sorted with
 *            CsvSortHits by the amount;
 *   peer     std::stable_sort of the same 100,000 hit pointers in arrival
 *            order, with the same comparator (CsCompareHitsForSorting) and
 *            the same keys: name and date, and the amount.
 * A summary after the runs gives hits/s of each, the ratios ours / peer,
 * and the time per hit of the insertion from 1,000 to 100,000 hits (the
 * growth of the walk between dividers). Not run by the tests.
 */
#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace
{

enum { NAME, SDATE, AMOUNT, NUM_FIELDS };

/* A group, a folder over it (criterion i maps field i) and a session. */
struct Bench {
    ArcFieldFixedInfo            agf[NUM_FIELDS]{};
    ArcAppl                      appl{};
    ArcApplGroup                 ag{};
    ArcFieldInfo                 ff[NUM_FIELDS]{};
    ArcFolAgFld                  map[NUM_FIELDS]{};
    ArcFolAgFld                 *maps[1]{};
    ArcFolder                    def{};
    CsvFolder                    cf{};
    CommonServerInternalFolder   folder{};
    CommonServerInternalServer  *pS = nullptr;
    CommonServerInternalHitInfo *info = nullptr;
    std::vector<ArcDoc *>        docs; /* arrival order */

    explicit Bench(size_t n)
    {
        const char *names[] = {"NAME", "SDATE", "AMOUNT"};
        const char  types[] = {'S', 'I', 'D'};
        for (int i = 0; i < NUM_FIELDS; i++) {
            strcpy(agf[i].db_name, names[i]);
            agf[i].type = types[i];
            agf[i].qual = 'B';
            agf[i].info.str.len = 20;
            ff[i].type = types[i];
            ff[i].qual = 'B';
            map[i].first = static_cast<ArcIndex>(i);
            map[i].second = 65535;
        }
        agf[SDATE].qual = ff[SDATE].qual = 'D';
        appl.alias.str = const_cast<char *>("");
        appl.doc_type = 'L';
        ag.flds_num = NUM_FIELDS;
        ag.flds = agf;
        ag.appl_num = 1;
        ag.appls = &appl;
        maps[0] = map;
        def.flds_num = NUM_FIELDS;
        def.flds = ff;
        def.appl_grp_num = 1;
        def.appl_grps = &ag;
        def.appl_flds = maps;
        def.id_info.hits = -1;
        cf.NumCrit = NUM_FIELDS;
        cf.Reserved = &folder;
        for (int i = 0; i < NUM_FIELDS; i++)
            cf.Crit[i].Type = 'N';
        folder.pArcFolder = &def;
        folder.pCsvFolder = &cf;
        pS = static_cast<CommonServerInternalServer *>(calloc(1, sizeof *pS));
        pS->UserServer.Reserved = pS;
        pS->pFolderCallback = &folder;
        pS->pCallbackApplGroup = &ag;
        pS->ApplCritNum = -1;
        info = CsAllocateHitInfo(pS, &folder);
        qelcsv::HitlistSortDuringSearchSupported = 1;

        std::mt19937 rng(12345);
        for (size_t i = 0; i < n; i++) {
            ArcDoc *d = nullptr;
            if (ArcCS_DocAllocate(&ag, &d, CS_HIT_EXTRA, ARC_DOC_ALLOC_METHOD_CREATE) != ARCCS_OKAY)
                abort();
            snprintf(d->flds[NAME].str, 41, "Customer %05u", static_cast<unsigned>(rng() % 2000));
            d->flds[SDATE].i = 19700 + static_cast<int32_t>(rng() % 365);
            d->flds[AMOUNT].d = static_cast<double>(rng() % 1000000) / 100;
            snprintf(d->handle->name, sizeof d->handle->name, "%zuFAAA", i);
            if (ArcCS_DocAllocate(&ag, &d, CS_HIT_EXTRA, ARC_DOC_ALLOC_METHOD_MINIMIZE) !=
                ARCCS_OKAY)
                abort();
            docs.push_back(d);
        }
    }
    ~Bench()
    {
        Reset();
        qelcsv::DestroyHitInfos(&folder);
        for (ArcDoc *d : docs)
            ArcCS_DocFree(&ag, d);
        free(pS);
    }

    /* Forgets the list without freeing the records (they are re-used). */
    void Reset()
    {
        info->NumHits = 0;
        info->pHitFirst = info->pHitLast = nullptr;
        CsInvalidateHitDividers(info);
    }

    void Keys(std::initializer_list<CsvHitSort> keys)
    {
        cf.NumSortCrit = 0;
        for (const CsvHitSort &k : keys)
            cf.SortOrder[cf.NumSortCrit++] = k;
    }

    /* The first n documents through the search callback. */
    void Insert(size_t n)
    {
        Reset();
        for (size_t i = 0; i < n; i++)
            if (qelcsv::DocQueryCallback(pS, docs[i]) != 0)
                abort();
    }

    /* The list in arrival order (appended without keys). */
    void Unsorted()
    {
        CsvNum saved = cf.NumSortCrit;
        cf.NumSortCrit = 0;
        Insert(docs.size());
        cf.NumSortCrit = saved;
    }

    std::vector<CommonServerInternalHit *> Pointers()
    {
        std::vector<CommonServerInternalHit *> v;
        for (ArcDoc *d : docs)
            v.push_back(CsHitOfArcDoc(d));
        return v;
    }

    void StableSort(std::vector<CommonServerInternalHit *> &v)
    {
        std::stable_sort(
            v.begin(), v.end(), [this](CommonServerInternalHit *a, CommonServerInternalHit *b) {
                return CsCompareHitsForSorting(pS, &folder, a, b, cf.NumSortCrit, cf.SortOrder) < 0;
            });
    }
};

constexpr size_t kMax = 100000;

Bench &Shared()
{
    static Bench b(kMax);
    return b;
}

void BM_Insert(benchmark::State &state)
{
    Bench &b = Shared();
    b.Keys({{NAME, 1}, {SDATE, 0}});
    size_t n = static_cast<size_t>(state.range(0));
    for (auto _ : state)
        b.Insert(n);
    state.counters["hits/s"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Insert)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StableSortNameDate(benchmark::State &state)
{
    Bench &b = Shared();
    b.Keys({{NAME, 1}, {SDATE, 0}});
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<CommonServerInternalHit *> v = b.Pointers();
        state.ResumeTiming();
        b.StableSort(v);
        benchmark::DoNotOptimize(v.data());
    }
    state.counters["hits/s"] = benchmark::Counter(static_cast<double>(kMax),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StableSortNameDate)->Unit(benchmark::kMillisecond);

void BM_ResortAmount(benchmark::State &state)
{
    Bench     &b = Shared();
    CsvHitSort key{AMOUNT, 1};
    for (auto _ : state) {
        state.PauseTiming();
        b.Unsorted();
        state.ResumeTiming();
        CsvSortHits(&b.pS->UserServer, &b.cf, 1, &key, nullptr, nullptr);
    }
    state.counters["hits/s"] = benchmark::Counter(static_cast<double>(kMax),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ResortAmount)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StableSortAmount(benchmark::State &state)
{
    Bench &b = Shared();
    b.Keys({{AMOUNT, 1}});
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<CommonServerInternalHit *> v = b.Pointers();
        state.ResumeTiming();
        b.StableSort(v);
        benchmark::DoNotOptimize(v.data());
    }
    state.counters["hits/s"] = benchmark::Counter(static_cast<double>(kMax),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StableSortAmount)->Unit(benchmark::kMillisecond);

/* Best of reps wall times of f, in seconds. */
double Best(const std::function<void()> &prepare, const std::function<void()> &f, int reps = 3)
{
    double best = 1e30;
    for (int r = 0; r < reps; r++) {
        prepare();
        auto t0 = std::chrono::steady_clock::now();
        f();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, s);
    }
    return best;
}

void Summary()
{
    Bench                                 &b = Shared();
    std::vector<CommonServerInternalHit *> v;
    auto                                   none = [] {};
    printf("\nSummary (wall time, best of 3; the 100,000-hit insertion and re-sort once)\n");
    b.Keys({{NAME, 1}, {SDATE, 0}});
    double per_hit_small = 0;
    double ins = 0;
    for (size_t n : {size_t(1000), size_t(10000), size_t(100000)}) {
        double s = Best(
            none, [&] { b.Insert(n); }, n < kMax ? 3 : 1);
        if (n == kMax)
            ins = s;
        double per_hit = s / static_cast<double>(n) * 1e9;
        if (n == 1000)
            per_hit_small = per_hit;
        printf("  insert %6zu hits: %9.0f hits/s, %7.1f ns per hit (x%.2f of 1,000)\n", n,
               static_cast<double>(n) / s, per_hit, per_hit / per_hit_small);
    }
    double peer1 = Best([&] { v = b.Pointers(); }, [&] { b.StableSort(v); });
    printf("  name+date, 100,000: insertion %9.0f hits/s, std::stable_sort %9.0f hits/s, ratio "
           "ours/peer %.2f (time)\n",
           kMax / ins, kMax / peer1, ins / peer1);
    CsvHitSort key{AMOUNT, 1};
    double     res = Best([&] { b.Unsorted(); },
                      [&] { CsvSortHits(&b.pS->UserServer, &b.cf, 1, &key, nullptr, nullptr); }, 1);
    b.Keys({{AMOUNT, 1}});
    double peer2 = Best([&] { v = b.Pointers(); }, [&] { b.StableSort(v); });
    printf("  amount, 100,000: CsvSortHits %9.0f hits/s, std::stable_sort %9.0f hits/s, ratio "
           "ours/peer %.2f (time)\n",
           kMax / res, kMax / peer2, res / peer2);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Summary();
    return 0;
}
