/*
 * fuzz_workdir.h - the private directory of a fuzz target that works on
 * files: made once with mkdtemp below $QEL_TEST_TMP (CTest points it into
 * the build tree; the current directory otherwise) and removed with what is
 * in it when the process ends.
 */
#ifndef QEL_FUZZ_WORKDIR_H
#define QEL_FUZZ_WORKDIR_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <ftw.h>
#include <unistd.h>

namespace fuzzwork
{

inline int RemoveOne(const char *p, const struct stat *, int, struct FTW *)
{
    ::remove(p);
    return 0;
}

inline std::string &DirPath()
{
    static std::string dir;
    return dir;
}

inline void RemoveDir()
{
    if (!DirPath().empty())
        nftw(DirPath().c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

/* The directory, made on first use. */
inline const std::string &Dir()
{
    std::string &dir = DirPath();
    if (dir.empty()) {
        const char *base = getenv("QEL_TEST_TMP");
        std::string tmpl =
            std::string(base != nullptr && *base != '\0' ? base : ".") + "/fz.XXXXXX";
        if (mkdtemp(&tmpl[0]) == nullptr)
            abort();
        dir = tmpl;
        atexit(RemoveDir);
    }
    return dir;
}

/* Writes bytes into name inside the directory; answers the full path. */
inline std::string Write(const std::string &name, const std::string &bytes)
{
    std::string   path = Dir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return path;
}

/* Splits data at the first count - 1 occurrences of sep into count parts
 * (missing ones are empty). */
inline void Split(const std::string &data, const std::string &sep, std::string *parts, int count)
{
    size_t from = 0;
    for (int i = 0; i < count; ++i) {
        size_t at = i + 1 < count ? data.find(sep, from) : std::string::npos;
        if (at == std::string::npos) {
            parts[i] = data.substr(from < data.size() ? from : data.size());
            for (int j = i + 1; j < count; ++j)
                parts[j].clear();
            return;
        }
        parts[i] = data.substr(from, at - from);
        from = at + sep.size();
    }
}

} // namespace fuzzwork

#endif
