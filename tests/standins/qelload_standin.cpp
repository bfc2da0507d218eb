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
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>

namespace
{

bool to_null(int fd)
{
    struct stat st, null_st;
    return fstat(fd, &st) == 0 && stat("/dev/null", &null_st) == 0 &&
           st.st_rdev == null_st.st_rdev && S_ISCHR(st.st_mode);
}

std::string file_text(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return "<unreadable>";
    std::string out;
    for (int c; (c = fgetc(f)) != EOF;)
        out += c == '\n' ? std::string("\\n") : std::string(1, static_cast<char>(c));
    fclose(f);
    return out;
}

} // namespace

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
    text += std::string("null|") + (to_null(1) && to_null(2) ? "yes" : "no") + "\n";
    if (argc > 1)
        text += "index|" + file_text(std::string(argv[argc - 1]) + ".ind") + "\n";
    text += "end\n";
    FILE *o = fopen(out, "a");
    if (o == nullptr)
        return 1;
    fputs(text.c_str(), o);
    fclose(o);
    return rc != nullptr ? atoi(rc) : 0;
}
