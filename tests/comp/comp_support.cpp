/*
 * Makes seeded sample data and drives the LZW coder, the compression front end and outside
 * programs for the tests. The three coder drivers share one scheme: offer a piece of input,
 * collect the output, and move on when the coder asks for more; once the data has run out, an
 * empty piece tells it so. The caller picks the piece sizes, so one stream can be tried with many
 * splits. The file functions and RunProgram meet through paths: write the input, run the program,
 * read its output.
 */
#include "comp_support.h"

#include "comp/qelcomp.h"
#include "comp/qellzw.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

// POSIX leaves this declaration to the program; posix_spawn needs it to pass the environment on to
// the child.
extern char **environ;

namespace
{

// A 32-bit xorshift generator. A state of zero would stay zero, so a zero seed is replaced. From
// seed 1 the three shifts give 8193, 8193 and 270369, and the last is the first number drawn.
struct Rng {
    uint32_t s;
    explicit Rng(uint32_t seed) : s(seed ? seed : 0x9E3779B9u) {}
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    // Gives 0 to n - 1, so n must not be zero; 270369 with n = 20 gives 9.
    uint32_t below(uint32_t n) { return next() % n; }
};

// SampleText draws from these tables with below(15) and below(8), so the limits there must follow
// when entries are removed here.
const char *const kNames[] = {"SMITH",  "JONES",  "MILLER", "GARCIA", "BROWN",
                              "WILSON", "TAYLOR", "MOORE",  "MARTIN", "WHITE",
                              "HARRIS", "CLARK",  "LEWIS",  "WALKER", "HALL"};
const char *const kItems[] = {"DEPOSIT",  "WITHDRAWAL", "TRANSFER", "FEE",
                              "INTEREST", "PAYMENT",    "REFUND",   "ADJUSTMENT"};

void append(Bytes &out, const char *text)
{
    out.insert(out.end(), text, text + strlen(text));
}

} // namespace

Bytes SampleText(size_t size, uint32_t seed)
{
    Rng   rng(seed);
    Bytes out;
    // The extra room takes the line that crosses size and the line that closes the page.
    out.reserve(size + 200);
    char     line[200];
    unsigned page = 1;
    while (out.size() < size) {
        snprintf(line, sizeof line, "1%-40s STATEMENT OF ACCOUNT %35s PAGE %5u\n \n",
                 "KESTROVA TRUST", "", page++);
        append(out, line);
        // 40 to 59 account lines a page, or fewer when size is reached first.
        int rows = 40 + (int)rng.below(20);
        for (int r = 0; r < rows && out.size() < size; r++) {
            snprintf(line, sizeof line, " %08u  %-10s %-12s 2026-%02u-%02u %12u.%02u %s\n",
                     rng.below(100000000), kNames[rng.below(15)], kItems[rng.below(8)],
                     1 + rng.below(12), 1 + rng.below(28), rng.below(1000000), rng.below(100),
                     rng.below(4) == 0 ? "CR" : "  ");
            append(out, line);
        }
        append(out, "0\n");
    }
    // Cuts to exactly size bytes, which can fall in the middle of a line.
    out.resize(size);
    return out;
}

Bytes SampleRandom(size_t size, uint32_t seed)
{
    Rng   rng(seed);
    Bytes out(size);
    for (size_t i = 0; i < size; i++) {
        out[i] = (unsigned char)(rng.next() >> 24);
    }
    return out;
}

// Without reuse the handle is local and freed here; with it, h is the caller's handle, which stays
// open for the next run. Both chunk sizes go through 16-bit parameters and must not exceed 65535.
// No result code comes back: a failed init gives an empty buffer, a later failure the output made
// so far.
Bytes LzwCompress(const Bytes &in, int bits, size_t in_chunk, size_t out_chunk,
                  ArcCompHandle **reuse)
{
    ArcCompHandle  *own = nullptr;
    ArcCompHandle *&h = reuse != nullptr ? *reuse : own;
    Bytes           out;
    if (cmInitCompress(&h, bits) != CM_RC_OKAY) {
        return out;
    }
    Bytes  chunk(out_chunk);
    size_t pos = 0;
    bool   ending = false;
    for (;;) {
        // pos moves on when the coder asks for input, so a piece is offered again after a call
        // that just filled the output. 100 bytes in chunks of 40 go in as 40, 40 and 20, then as
        // an empty piece for the end.
        size_t   n = ending ? 0 : std::min(in_chunk, in.size() - pos);
        uint16_t act = 0;
        int      status = 0;
        int rc = cmCompressData(h, in.data() + pos, (uint16_t)n, chunk.data(), (uint16_t)out_chunk,
                                &act, &status);
        // Taken before the result is looked at, because the call that ends the loop may carry
        // bytes too.
        out.insert(out.end(), chunk.begin(), chunk.begin() + act);
        if (rc != CM_RC_OKAY || status == CM_STATUS_FINISHED) {
            break;
        }
        if (status == CM_STATUS_NEED_INPUT) {
            pos += n;
            ending = pos == in.size();
        }
    }
    // With reuse given, own is still null here and the caller's handle is left alone.
    cmEndCompress(&own);
    return out;
}

// Mirrors LzwCompress, with the same 16-bit limit on chunks and the same rule for reuse. The
// expander tells its end by return code and not by status, and that code is turned into CM_RC_OKAY
// so that callers compare with one value for success.
Bytes LzwExpand(const Bytes &in, int bits, int *rc, size_t in_chunk, size_t out_chunk,
                ArcExpandHandle **reuse)
{
    ArcExpandHandle  *own = nullptr;
    ArcExpandHandle *&h = reuse != nullptr ? *reuse : own;
    Bytes             out;
    *rc = cmInitExpand(&h, bits);
    if (*rc != CM_RC_OKAY) {
        return out;
    }
    Bytes  chunk(out_chunk);
    size_t pos = 0;
    bool   ending = in.empty();
    for (;;) {
        size_t   n = ending ? 0 : std::min(in_chunk, in.size() - pos);
        uint16_t act = 0;
        int      status = 0;
        /* Each input in a buffer of its own size, so that reading past it
         * shows under the address sanitizer. */
        Bytes piece(in.begin() + (long)pos, in.begin() + (long)(pos + n));
        *rc = cmExpandData(h, piece.data(), (uint16_t)n, chunk.data(), (uint16_t)out_chunk, &act,
                           &status);
        out.insert(out.end(), chunk.begin(), chunk.begin() + act);
        if (*rc == CM_RC_FINISHED) {
            *rc = CM_RC_OKAY; /* the call after the end */
            break;
        }
        if (*rc != CM_RC_OKAY) {
            break;
        }
        if (status == CM_STATUS_NEED_INPUT) {
            pos += n;
            ending = pos == in.size();
        }
    }
    cmEndExpand(&own);
    return out;
}

// A failed init leaves its code in *rc and gives no output. Otherwise *rc is the last answer of
// the data calls, so a run that stops early is seen as something other than FINISHED, with the
// output so far returned.
Bytes PipelineRun(unsigned char in_type, unsigned char out_type, const Bytes &in, uint64_t off,
                  uint64_t len, size_t in_chunk, size_t out_chunk, int *rc)
{
    ArcCompressHandle p = nullptr;
    Bytes             out;
    *rc = ArcCOMP_CompressInit(in_type, out_type, off, len, nullptr, &p);
    if (*rc != ARC_COMP_RC_OKAY) {
        return out;
    }
    Bytes  chunk(out_chunk);
    size_t pos = 0;
    bool   ending = in.empty();
    /* A bound on the calls keeps a pipeline that stops making progress from
     * hanging the test. */
    for (size_t calls = 0; calls < 100000000; calls++) {
        size_t n = ending ? 0 : std::min(in_chunk, in.size() - pos);
        Bytes  piece(in.begin() + (long)pos, in.begin() + (long)(pos + n)); /* its own size */
        size_t bytes = 0;
        *rc = ArcCOMP_CompressData(p, piece.data(), n, chunk.data(), out_chunk, &bytes);
        // Output is taken on this answer alone; the same input piece is then offered again.
        if (*rc == ARC_COMP_RC_OUTPUT_FULL) {
            out.insert(out.end(), chunk.begin(), chunk.begin() + bytes);
        } else if (*rc == ARC_COMP_RC_NEED_INPUT) {
            if (ending) {
                break; /* more input asked for after the end: a fault */
            }
            pos += n;
            ending = pos == in.size();
        } else {
            break;
        }
    }
    // The handle is ended whatever happened before. Its own failure is reported just after a
    // finished run, so that it does not hide an earlier error.
    int term = ArcCOMP_CompressTerm(p);
    if (*rc == ARC_COMP_RC_FINISHED && term != ARC_COMP_RC_OKAY) {
        *rc = term;
    }
    return out;
}

bool WriteFile(const std::string &path, const Bytes &data)
{
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    // write() may take less than it was given, so the rest is sent again from done.
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += (size_t)n;
    }
    return close(fd) == 0;
}

// A file that cannot be opened gives the same empty result as an empty file; callers that care
// must check for it.
Bytes ReadFile(const std::string &path)
{
    Bytes out;
    int   fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return out;
    }
    unsigned char buf[65536];
    ssize_t       n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        out.insert(out.end(), buf, buf + n);
    }
    close(fd);
    return out;
}

// argv must hold at least the program's path, since args[0] is run as it stands with no PATH
// search. The argument pointers borrow the strings in argv, which outlive the spawn.
int RunProgram(const std::vector<std::string> &argv, const std::string &in_path,
               const std::string &out_path, double *cpu_seconds)
{
    std::vector<char *> args;
    for (const std::string &a : argv) {
        args.push_back(const_cast<char *>(a.c_str()));
    }
    args.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // These opens happen in the child, so the caller's own standard streams are not touched.
    posix_spawn_file_actions_addopen(&fa, 0, in_path.empty() ? "/dev/null" : in_path.c_str(),
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int   rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        return -1;
    }
    int           status = 0;
    struct rusage ru;
    // wait4 reports the usage of this child alone, not a sum over earlier ones. A signal that
    // interrupts the wait must not lose the child, so the wait is repeated.
    while (wait4(pid, &status, 0, &ru) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    if (cpu_seconds != nullptr) {
        *cpu_seconds = (double)ru.ru_utime.tv_sec + (double)ru.ru_utime.tv_usec / 1e6 +
                       (double)ru.ru_stime.tv_sec + (double)ru.ru_stime.tv_usec / 1e6;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
