/*
 * standin_io.h - what the stand-in programs share: whether a standard
 * stream leads to the null device, and a file's text with its line feeds
 * written as "\n" (read when the program runs: callers often remove the
 * file once the program has ended).
 */
#ifndef QEL_STANDIN_IO_H
#define QEL_STANDIN_IO_H

#include <cstdio>
#include <string>

#include <sys/stat.h>

inline bool standin_ToNull(int fd)
{
    struct stat st, null_st;
    return fstat(fd, &st) == 0 && stat("/dev/null", &null_st) == 0 &&
           st.st_rdev == null_st.st_rdev && S_ISCHR(st.st_mode);
}

/* The file's text, or missing when it cannot be read. */
inline std::string standin_FileText(const std::string &path, const char *missing)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return missing;
    std::string out;
    for (int c; (c = fgetc(f)) != EOF;)
        out += c == '\n' ? std::string("\\n") : std::string(1, static_cast<char>(c));
    fclose(f);
    return out;
}

/* The arguments after the program's name, each after a '|', behind the
 * text head. */
inline std::string standin_Args(std::string head, int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        head += std::string("|") + argv[i];
    return head;
}

/* Appends text to the file at path; false when it cannot be opened. */
inline bool standin_Append(const char *path, const std::string &text)
{
    FILE *o = fopen(path, "a");
    if (o == nullptr)
        return false;
    fputs(text.c_str(), o);
    fclose(o);
    return true;
}

#endif
