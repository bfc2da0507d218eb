/*
 * qelmkarch - builds a local archive from a description (tools/qelmkarch.h).
 *
 * Usage: qelmkarch [-v] [-i] [-g N] DESCRIPTION OUT_DIR
 *   -v    say what is built
 *   -i    also name the archive in the installation's configuration files
 *   -g N  load N generated statements instead of the description's loads
 * The archive goes to OUT_DIR/archive/, its instance configuration to
 * OUT_DIR/qel.ini. Exit status 0 on success, 1 when the build fails, 2 for a
 * wrong command line.
 */
#include "tools/qelmkarch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
    QelMkArchOptions opt;
    int              i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (strcmp(argv[i], "-v") == 0) {
            opt.verbose = true;
        } else if (strcmp(argv[i], "-i") == 0) {
            opt.install = true;
        } else if (strcmp(argv[i], "-g") == 0 && i + 1 < argc) {
            char *end = nullptr;
            opt.generate = strtol(argv[++i], &end, 10);
            if (*end != '\0' || opt.generate < 0) {
                fprintf(stderr, "qelmkarch: -g needs a count\n");
                return 2;
            }
        } else {
            break;
        }
    }
    if (argc - i != 2) {
        fprintf(stderr, "usage: qelmkarch [-v] [-i] [-g N] DESCRIPTION OUT_DIR\n");
        return 2;
    }
    opt.description = argv[i];
    opt.out_dir = argv[i + 1];
    std::string err;
    if (QelMkArch_Build(opt, &err) != 0) {
        fprintf(stderr, "qelmkarch: %s\n", err.c_str());
        return 1;
    }
    return 0;
}
