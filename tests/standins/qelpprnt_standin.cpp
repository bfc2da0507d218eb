/*
 * A stand-in for the installation's PDF-to-PostScript command, started as
 * "-f <input> -o <output>" with its standard output and error going to a
 * messages file. It writes "converting <input>" to its standard output and
 * appends its arguments (after '|') to the file named by
 * QEL_STANDIN_PDF_LOG. With QEL_STANDIN_PDF_RC unset or 0 it writes
 * "%!PS\n" and the input's content to the output and ends with 0;
 * otherwise it writes nothing and ends with that status.
 */
#include "standin_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
    const char *in = nullptr;
    const char *out = nullptr;
    for (int i = 1; i + 1 < argc; ++i) {
        if (strcmp(argv[i], "-f") == 0)
            in = argv[i + 1];
        if (strcmp(argv[i], "-o") == 0)
            out = argv[i + 1];
    }
    if (const char *log = getenv("QEL_STANDIN_PDF_LOG"))
        standin_Append(log, standin_Args("", argc, argv) + "\n");
    printf("converting %s\n", in != nullptr ? in : "(none)");
    const char *rc = getenv("QEL_STANDIN_PDF_RC");
    int         status = rc != nullptr ? atoi(rc) : 0;
    if (status != 0 || in == nullptr || out == nullptr)
        return status != 0 ? status : 2;
    FILE *fi = fopen(in, "rb");
    FILE *fo = fopen(out, "wb");
    if (fi == nullptr || fo == nullptr)
        return 3;
    fputs("%!PS\n", fo);
    for (int c; (c = fgetc(fi)) != EOF;)
        fputc(c, fo);
    fclose(fi);
    fclose(fo);
    return 0;
}
