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

std::string content(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return "-";
    std::string out;
    for (int c; (c = fgetc(f)) != EOF;)
        out += c == '\n' ? std::string("\\n") : std::string(1, static_cast<char>(c));
    fclose(f);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    const char *rc = getenv("QEL_STANDIN_PRINT_RC");
    const char *out = getenv("QEL_STANDIN_PRINT_LOG");
    if (out == nullptr)
        return rc != nullptr ? atoi(rc) : 0;
    std::string line = std::to_string(argc - 1);
    for (int i = 1; i < argc; ++i)
        line += std::string("|") + argv[i];
    if (argc > 7) {
        std::string file = argv[argc - 1];
        line += "|" + content(file) + "|opts=" + content(file + ".opts") +
                "|notes=" + content(file + ".notes");
    }
    line += to_null(1) && to_null(2) ? "|null" : "|not-null";
    FILE *o = fopen(out, "a");
    if (o == nullptr)
        return 1;
    fprintf(o, "%s\n", line.c_str());
    fclose(o);
    return rc != nullptr ? atoi(rc) : 0;
}
