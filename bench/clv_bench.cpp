/*
 * Paging a large line-data document against reading the same file.
 *
 * The input is the generator's 100 MB document in the build tree (ANSI
 * carriage control, variable records of about 100 bytes, pages of 60
 * lines). Every iteration runs three phases in turn, so the load of a
 * shared machine falls on all of them alike:
 *   - read: the file with read() in 64 KiB pieces (the peer);
 *   - initdoc: ClvInitDoc over the whole file (the page table), the
 *     viewer's file callback going through stdio as the web engine's does;
 *   - pages: ClvSetPage of every page and ClvGetLine of every line.
 * Each phase is timed by the thread's CPU clock (the file stays in the page
 * cache). Counters are medians: MB/s of each phase and the ratio of each
 * viewer phase's speed to read()'s (below 1: slower than reading).
 */
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "com/clv/qelclv.h"

namespace
{

const char kFile[] = QEL_CLV_BENCH_FILE;

double CpuNow()
{
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

CsvBool StdioRequest(CsvDoc *pDoc, char request, long number, long *result, char *buffer)
{
    FILE *f = static_cast<FILE *>(pDoc->pUserData);
    switch (request) {
    case 'R':
        *result = static_cast<long>(fread(buffer, 1, static_cast<size_t>(number), f));
        return ferror(f) ? 0 : 1;
    case 'G':
        *result = ftell(f);
        return *result >= 0;
    case 'S':
        return fseek(f, number, SEEK_SET) == 0;
    default:
        return 0;
    }
}

CsvBool NoLines(CsvNum, ClvCodepageEntry **, long *)
{
    return 0;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_ClvPaging(benchmark::State &state)
{
    int fd = open(kFile, O_RDONLY);
    if (fd < 0) {
        state.SkipWithError("benchmark file missing (build target bench_clv_data)");
        return;
    }
    off_t             size = lseek(fd, 0, SEEK_END);
    double            mb = static_cast<double>(size) / (1024.0 * 1024.0);
    std::vector<char> piece(65536);
    FILE             *f = fopen(kFile, "rb");
    ClvHandle         h = nullptr;
    if (f == nullptr || !ClvInit(&h, StdioRequest, NoLines, nullptr, nullptr, 0, CSV_LANGUAGE_OTHER,
                                 850, 0, nullptr)) {
        state.SkipWithError("cannot open the document");
        return;
    }
    CsvDoc doc;
    memset(&doc, 0, sizeof doc);
    doc.RecordFormat = 'V';
    doc.CarriageControl = 'A';
    doc.PrMode = 'N';
    doc.Codepage = 850;
    doc.LogView.Overstrike = 'S';
    doc.pUserData = f;

    std::vector<double> readRate, initRate, pageRate;
    long                pages = 0, lines = 0;
    for (auto _ : state) {
        double t0 = CpuNow();
        lseek(fd, 0, SEEK_SET);
        long long got = 0;
        for (ssize_t n; (n = read(fd, piece.data(), piece.size())) > 0;)
            got += n;
        benchmark::DoNotOptimize(got);
        double t1 = CpuNow();
        fseek(f, 0, SEEK_SET);
        ClvDoc *d = ClvInitDoc(h, &doc, 0);
        double  t2 = CpuNow();
        if (d == nullptr) {
            state.SkipWithError("ClvInitDoc failed");
            break;
        }
        pages = d->NumPages;
        lines = 0;
        for (CsvPageNum p = 0; p < d->NumPages; ++p) {
            if (!ClvSetPage(d, p))
                continue;
            for (long l = 0;; ++l) {
                const char *t = ClvGetLine(d, l, 0, 0, 0, 0, 0);
                if (t == nullptr)
                    break;
                benchmark::DoNotOptimize(t);
                ++lines;
            }
        }
        double t3 = CpuNow();
        ClvTermDoc(d);
        readRate.push_back(mb / (t1 - t0));
        initRate.push_back(mb / (t2 - t1));
        pageRate.push_back(mb / (t3 - t2));
    }
    double r = Median(readRate), i = Median(initRate), p = Median(pageRate);
    state.counters["read_MBps"] = r;
    state.counters["initdoc_MBps"] = i;
    state.counters["pages_MBps"] = p;
    state.counters["initdoc_vs_read"] = r > 0 ? i / r : 0;
    state.counters["pages_vs_read"] = r > 0 ? p / r : 0;
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["lines"] = static_cast<double>(lines);
    ClvTerm(h);
    fclose(f);
    close(fd);
}

BENCHMARK(BM_ClvPaging)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
