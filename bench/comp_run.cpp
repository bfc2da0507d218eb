/*
 * comp_run - compresses or expands one file through the compression front
 * end, as a whole process, so that its time can be set beside that of a
 * peer program doing the same work (compress, gzip).
 *
 *   comp_run -c TYPE FILE   compress FILE with type letter TYPE to stdout
 *   comp_run -d TYPE FILE   expand FILE (a stream of TYPE) to stdout
 *
 * The file is read in 64 KB chunks, each handed to one front-end stage
 * (ArcCOMP_Data) with a 64 KB output chunk; every chunk the stage reports
 * ready is written to standard output as it comes. Exit status 0 on success,
 * 1 on a failure of the stage or of a read or write, 2 on a usage error.
 */
#include "comp/qelcomp.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace
{

const size_t kChunk = 65536;

bool writeAll(int fd, const unsigned char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        p += w;
        n -= (size_t)w;
    }
    return true;
}

/* Fills buf from fd as far as it goes; -1 on a read failure. */
ssize_t readChunk(int fd, unsigned char *buf, size_t size)
{
    size_t got = 0;
    while (got < size) {
        ssize_t r = read(fd, buf + got, size - got);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            return -1;
        }
        if (r == 0) {
            break;
        }
        got += (size_t)r;
    }
    return (ssize_t)got;
}

int run(ArcCompressType type, int z_compress, int in_fd)
{
    static unsigned char in[kChunk], out[kChunk];
    struct _ArcCompress *st = nullptr;
    if (ArcCOMP_Init(type, z_compress, &st) != ARC_COMP_RC_OKAY) {
        fprintf(stderr, "comp_run: cannot start a stage of type '%c'\n", type);
        return 1;
    }
    int     status = 1;
    ssize_t n = readChunk(in_fd, in, kChunk);
    while (n >= 0) {
        size_t    bytes = 0;
        ArcCompRC rc = ArcCOMP_Data(st, in, (size_t)n, out, kChunk, &bytes);
        if (rc == ARC_COMP_RC_OUTPUT_FULL) {
            if (!writeAll(1, out, bytes)) {
                fprintf(stderr, "comp_run: write failed\n");
                break;
            }
        } else if (rc == ARC_COMP_RC_NEED_INPUT && n > 0) {
            n = readChunk(in_fd, in, kChunk);
            if (n < 0) {
                fprintf(stderr, "comp_run: read failed\n");
            }
        } else if (rc == ARC_COMP_RC_FINISHED) {
            status = 0;
            break;
        } else {
            /* A failure, or more input asked for after the end. */
            fprintf(stderr, "comp_run: stage answered %d\n", (int)rc);
            break;
        }
    }
    if (ArcCOMP_Term(st) != ARC_COMP_RC_OKAY) {
        status = 1;
    }
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 || (strcmp(argv[1], "-c") != 0 && strcmp(argv[1], "-d") != 0) ||
        strlen(argv[2]) != 1) {
        fprintf(stderr, "usage: comp_run -c|-d TYPE FILE\n");
        return 2;
    }
    int fd = open(argv[3], O_RDONLY);
    if (fd < 0) {
        fprintf(stderr, "comp_run: cannot open %s: %s\n", argv[3], strerror(errno));
        return 1;
    }
    int status = run((ArcCompressType)argv[2][0], argv[1][1] == 'c', fd);
    close(fd);
    return status;
}
