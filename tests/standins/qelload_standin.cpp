/*
 * A stand-in for the installation's load program as the segment export
 * starts it: options and their values, then the name of the file to load,
 * whose generic index file is that name with ".ind" appended. It appends to
 * the file named by QEL_STANDIN_LOAD_OUT one line per argument ("arg|" and
 * the text), the line "env|QELSYSMIGR=" with that variable's value (or
 * "<unset>"), the line "null|yes" or "null|no" (whether its standard output
 * and error lead to the null device), then "index|" and the index file's
 * text with line feeds written as "\n" (read now: the caller deletes the
 * file once the program has ended), and "end". It exits with the decimal
 * value of QEL_STANDIN_LOAD_RC (0 when unset).
 */
#include "standin_io.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    const char *out = getenv("QEL_STANDIN_LOAD_OUT");
    const char *rc = getenv("QEL_STANDIN_LOAD_RC");
    if (out == nullptr)
        return 0;
    std::string text;
    for (int i = 1; i < argc; ++i)
        text += std::string("arg|") + argv[i] + "\n";
    const char *migr = getenv("QELSYSMIGR");
    text += std::string("env|QELSYSMIGR=") + (migr != nullptr ? migr : "<unset>") + "\n";
    text += std::string("null|") + (standin_ToNull(1) && standin_ToNull(2) ? "yes" : "no") + "\n";
    if (argc > 1)
        text += "index|" + standin_FileText(std::string(argv[argc - 1]) + ".ind", "<unreadable>") +
                "\n";
    text += "end\n";
    if (!standin_Append(out, text))
        return 1;
    return rc != nullptr ? atoi(rc) : 0;
}
