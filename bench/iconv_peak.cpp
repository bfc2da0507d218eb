/*
 * iconv_peak - peak memory of whole-buffer conversions, ours
 * (ArcICONV_ConvertAndAlloc) against the C library's iconv into a buffer of
 * the same first size. Each case runs in a child process of its own, which
 * makes its input, notes its peak resident size, converts once and reports
 * how far the peak rose, as a multiple of the input size (the output's own
 * size beside it).
 *
 * Usage: bench_iconv_peak [MB...]   (default: 10 100)
 */
#include "iconv_bench_text.h"

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using namespace iconvbench;

struct Road {
    const char *name;
    ArcIconvCP  from, to;
    const char *ref_from, *ref_to;
    bool        japanese;
};

const Road roads[] = {
    {"037 to UTF-8", 37, 1208, "IBM037", "UTF-8", false},
    {"UTF-8 to 037", 1208, 37, "UTF-8", "IBM037", false},
    {"930 to UCS-2", 930, 13488, "IBM930", "UCS-2LE", true},
};

long peak_kb()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

/* In the child: one conversion; writes the rise of the peak and the output
 * size (both in KB) to fd. */
void run_case(const Road &r, size_t size, bool ours, int fd)
{
    std::vector<char> in = page_text(r.from == 1208 ? "UTF-8" : r.ref_from,
                                     r.japanese ? japanese_pattern() : latin_pattern(), size);
    ArcIconvHandle *hd = nullptr;
    if (ours && ArcICONV_Init(startup(), r.from, r.to, &hd) != ARCICONV_OKAY)
        _exit(2);
    iconv_t ref = ours ? nullptr : iconv_open(r.ref_to, r.ref_from);
    long    before = peak_kb();
    char   *out = nullptr;
    size_t  n = 0;
    if (ours) {
        if (ArcICONV_ConvertAndAlloc(hd, in.data(), in.size(), &out, &n) != ARCICONV_OKAY)
            _exit(3);
    } else {
        size_t cap = first_size(r.from, r.to, in.size());
        out = static_cast<char *>(malloc(cap));
        char  *ip = in.data();
        size_t il = in.size();
        char  *op = out;
        size_t ol = cap;
        if (iconv(ref, &ip, &il, &op, &ol) == static_cast<size_t>(-1))
            _exit(4);
        n = cap - ol;
    }
    long   rise = peak_kb() - before;
    long   vals[3] = {rise, static_cast<long>(n / 1024), static_cast<long>(in.size() / 1024)};
    size_t w = sizeof vals;
    if (write(fd, vals, w) != static_cast<ssize_t>(w))
        _exit(5);
    _exit(0);
}

bool measure(const Road &r, size_t size, bool ours, long vals[3])
{
    int p[2];
    if (pipe(p) != 0)
        return false;
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        run_case(r, size, ours, p[1]);
    }
    close(p[1]);
    bool ok = pid > 0 && read(p[0], vals, 3 * sizeof(long)) == 3 * sizeof(long);
    close(p[0]);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<size_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(strtoul(argv[i], nullptr, 10) * MB);
    if (sizes.empty())
        sizes = {10 * MB, 100 * MB};
    printf("%-14s %6s  %-26s %-26s\n", "road", "MB", "ours: peak rise / output",
           "iconv: peak rise / output");
    for (size_t size : sizes) {
        for (const Road &r : roads) {
            long o[3], g[3];
            if (!measure(r, size, true, o) || !measure(r, size, false, g)) {
                printf("%-14s %6zu  failed\n", r.name, size / MB);
                continue;
            }
            double in_kb = static_cast<double>(o[2]);
            printf("%-14s %6zu  %5.2fx in / %5.2fx in       %5.2fx in / %5.2fx in\n", r.name,
                   size / MB, o[0] / in_kb, o[1] / in_kb, g[0] / in_kb, g[1] / in_kb);
        }
    }
    return 0;
}
