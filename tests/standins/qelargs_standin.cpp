/*
 * A stand-in for an outside converter program started by the web engine:
 * it writes its arguments to the file named by QEL_STANDIN_ARGS_OUT, one
 * line each as "<length>:<argument>" after a first line with their count,
 * and a last line "null" or "not-null" for whether its standard input,
 * output and error all lead to the null device. It ends with the exit code
 * given in QEL_STANDIN_ARGS_EXIT (0 without).
 */
#include "standin_io.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    const char *out = getenv("QEL_STANDIN_ARGS_OUT");
    if (out != nullptr) {
        std::string text = std::to_string(argc - 1) + "\n";
        for (int i = 1; i < argc; ++i)
            text += std::to_string(std::string(argv[i]).size()) + ":" + argv[i] + "\n";
        text +=
            standin_ToNull(0) && standin_ToNull(1) && standin_ToNull(2) ? "null\n" : "not-null\n";
        if (!standin_Append(out, text))
            return 99;
    }
    const char *code = getenv("QEL_STANDIN_ARGS_EXIT");
    return code != nullptr ? atoi(code) : 0;
}
