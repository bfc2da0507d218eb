/*
 * A stand-in for the installation's print command: started with the queue,
 * the copies, the user id, the group's and the application's names, the
 * server print options and the print file, it appends one line to the file
 * named by QEL_STANDIN_PRINT_LOG: the argument count, each argument after a
 * '|', then '|' and the print file's content, and the contents of the
 * ".opts" and ".notes" files beside it ("-" when there is none), line
 * feeds written as "\n". It also records whether its standard output and
 * error lead to the null device. Its exit status is QEL_STANDIN_PRINT_RC
 * (default 0).
 */
#include "standin_io.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    const char *rc = getenv("QEL_STANDIN_PRINT_RC");
    const char *out = getenv("QEL_STANDIN_PRINT_LOG");
    if (out == nullptr)
        return rc != nullptr ? atoi(rc) : 0;
    std::string line = standin_Args(std::to_string(argc - 1), argc, argv);
    if (argc > 7) {
        std::string file = argv[argc - 1];
        line += "|" + standin_FileText(file, "-") +
                "|opts=" + standin_FileText(file + ".opts", "-") +
                "|notes=" + standin_FileText(file + ".notes", "-");
    }
    line += standin_ToNull(1) && standin_ToNull(2) ? "|null" : "|not-null";
    if (!standin_Append(out, line + "\n"))
        return 1;
    return rc != nullptr ? atoi(rc) : 0;
}
