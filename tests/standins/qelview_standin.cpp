/*
 * A stand-in for the installation's AFP-to-line command: it is started with
 * the application's command words and the name of the work file last, and
 * writes line data to its standard output: one line "PARM <word>" per
 * command word, one line "FILE <work file>", then the work file's bytes.
 * A command word "--exit=N" makes it write nothing and exit with N, so that
 * a failing command can be staged without a second program. Its standard
 * error goes unused.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    for (int i = 1; i < argc - 1; ++i)
        if (strncmp(argv[i], "--exit=", 7) == 0)
            return atoi(argv[i] + 7);
    for (int i = 1; i < argc - 1; ++i)
        printf("PARM %s\n", argv[i]);
    printf("FILE %s\n", argv[argc - 1]);
    FILE *in = fopen(argv[argc - 1], "rb");
    if (in == nullptr)
        return 3;
    char   buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0)
        fwrite(buf, 1, n, stdout);
    fclose(in);
    return fflush(stdout) == 0 ? 0 : 4;
}
