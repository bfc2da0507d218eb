/*
 * The whole process of the local road, as a CGI program pays for one
 * request: proc_run (bench/proc_run.cpp) logs on, opens a folder, searches
 * once and logs off on the generated archive of 100,000 statements (the
 * sample description in its generated mode, as bench_e2e builds it); beside
 * it, in the same run, the same program stopping after its start-up.
 *
 * Each case runs the program 20 times (spawned, never through a shell,
 * its output read through a pipe, waited for with its resource use) and
 * reports the median wall time and the median CPU time (user and system)
 * of one process, and for the whole process the syncs to disk that the
 * keyed-file layer counted in it. The search is a customer number (20
 * hits), a different customer per run. Files go to a private directory
 * below $QEL_BENCH_TMP (default /tmp), removed at the end. Not run by the
 * tests.
 */
#include "qelbuild.h"
#include "tools/qelmkarch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace
{

const long kDocs = 100000;
const int  kRuns = 20;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int RemoveEntry(const char *p, const struct stat *, int, struct FTW *)
{
    ::remove(p);
    return 0;
}

struct Archive {
    std::string dir, out;
    bool        ok = false;
    Archive()
    {
        const char *base = getenv("QEL_BENCH_TMP");
        std::string tmpl =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qelproc.XXXXXX";
        if (mkdtemp(&tmpl[0]) == nullptr)
            return;
        dir = tmpl;
        out = dir + "/sample";
        QelMkArchOptions opt;
        opt.description = std::string(QEL_SOURCE_DIR) + "/examples/sample/sample.ini";
        opt.out_dir = out;
        opt.generate = kDocs;
        std::string err;
        if (QelMkArch_Build(opt, &err) != 0) {
            fprintf(stderr, "bench_proc: %s\n", err.c_str());
            return;
        }
        setenv("QEL_PROC_PROFILE", QelMkArch_UserProfile(out).c_str(), 1);
        ok = true;
    }
    ~Archive()
    {
        if (!dir.empty())
            nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
};

Archive &TheArchive()
{
    static Archive a;
    return a;
}

/* One run: wall and CPU seconds, the child's output; false when it fails. */
bool RunOnce(const std::vector<std::string> &args, double *wall, double *cpu, std::string *out)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    double t0 = Now();
    pid_t  pid = 0;
    int    rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    out->clear();
    char    buf[512];
    ssize_t n;
    while (rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0)
        out->append(buf, static_cast<size_t>(n));
    close(fds[0]);
    if (rc != 0)
        return false;
    int           status = 0;
    struct rusage ru {
    };
    if (wait4(pid, &status, 0, &ru) != pid)
        return false;
    *wall = Now() - t0;
    *cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v[v.size() / 2] + v[(v.size() - 1) / 2]) / 2;
}

struct Figures {
    double wall = 0, cpu = 0;
    long   syncs = -1;
};
Figures g_whole, g_start;

void BM_Process(benchmark::State &state, bool whole)
{
    Archive &a = TheArchive();
    if (!a.ok) {
        state.SkipWithError("the archive was not built");
        return;
    }
    std::vector<double> walls, cpus;
    long                syncs = -1;
    int                 k = 0;
    for (auto _ : state) {
        std::vector<std::string> args = {QEL_PROC_RUN};
        if (whole) {
            char cond[64];
            snprintf(cond, sizeof cond, "CUST_NO = 'G%05d'", 1 + (k * 97) % 5000);
            args.insert(args.end(), {QelMkArch_ConfigFile(a.out), "SAMPLE", "CLERK", "Ledger24",
                                     "Retail Statements", cond});
        } else {
            args.push_back("--start-only");
        }
        ++k;
        double      wall = 0, cpu = 0;
        std::string out;
        if (!RunOnce(args, &wall, &cpu, &out) || (whole && out.find("hits=20 ") != 0)) {
            state.SkipWithError(("proc_run failed: " + out).c_str());
            return;
        }
        walls.push_back(wall);
        cpus.push_back(cpu);
        size_t at = out.find("syncs=");
        if (at != std::string::npos)
            syncs = strtol(out.c_str() + at + 6, nullptr, 10);
    }
    Figures &f = whole ? g_whole : g_start;
    f.wall = Median(walls);
    f.cpu = Median(cpus);
    f.syncs = syncs;
    state.counters["median_wall_ms"] = f.wall * 1e3;
    state.counters["median_cpu_ms"] = f.cpu * 1e3;
    if (whole)
        state.counters["syncs"] = static_cast<double>(syncs);
}

BENCHMARK_CAPTURE(BM_Process, logon_folder_search_logoff, true)
    ->Iterations(kRuns)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Process, start_only, false)
    ->Iterations(kRuns)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    printf("\nOne process, median of %d runs          wall ms   CPU ms   syncs\n", kRuns);
    printf("  logon + folder + search + logoff      %7.2f  %7.2f   %5ld\n", g_whole.wall * 1e3,
           g_whole.cpu * 1e3, g_whole.syncs);
    printf("  start-up only                          %7.2f  %7.2f\n", g_start.wall * 1e3,
           g_start.cpu * 1e3);
    return 0;
}
