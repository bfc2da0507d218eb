/*
 * A stand-in for the installation's log exit program: it is started with
 * nine arguments (instance, time, log id, user id, account, severity,
 * message number, message text, log file name or empty) and appends one
 * line to the file named by QEL_STANDIN_LOG_OUT: the argument count, each
 * argument after a '|', and, when a log file is named, '|' and that file's
 * content with line feeds written as "\n" (read now, since the caller
 * deletes the file once the program has ended). It also records whether
 * its standard output and error lead to the null device.
 */
#include "standin_io.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    const char *out = getenv("QEL_STANDIN_LOG_OUT");
    if (out == nullptr)
        return 0;
    std::string line = standin_Args(std::to_string(argc - 1), argc, argv);
    if (argc > 9 && argv[9][0] != '\0') {
        line += "|" + standin_FileText(argv[9], "<unreadable>");
    }
    line += standin_ToNull(1) && standin_ToNull(2) ? "|null" : "|not-null";
    if (!standin_Append(out, line + "\n"))
        return 1;
    return 0;
}
