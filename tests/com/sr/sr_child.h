/*
 * sr_child.h - the fresh-process half of the image round trips: this test
 * program run again with a gtest filter and environment settings, its
 * output kept in a log beside the image files.
 */
#ifndef QEL_TESTS_COM_SR_CHILD_H
#define QEL_TESTS_COM_SR_CHILD_H

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace srt
{

using Bytes = std::vector<unsigned char>;

inline bool WriteFile(const std::string &path, const unsigned char *p, size_t n)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = fwrite(p, 1, n, f) == n;
    return fclose(f) == 0 && ok;
}

inline Bytes ReadFile(const std::string &path)
{
    Bytes out;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        unsigned char buf[65536];
        size_t        n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.insert(out.end(), buf, buf + n);
        fclose(f);
    }
    return out;
}

/* Runs the test `test` of this program in a new process with the settings
 * env (name, value; values are quoted for the shell); its exit code and
 * whether the test passed, with the log for the message. */
inline bool RunChild(const std::string &dir, const std::string &test,
                     const std::vector<std::pair<std::string, std::string>> &env, std::string *log)
{
    char    self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return false;
    self[n] = '\0';
    std::string cmd;
    for (const auto &e : env)
        cmd += e.first + "='" + e.second + "' ";
    std::string logfile = dir + "/" + test + ".log";
    cmd += std::string("'") + self + "' --gtest_filter=" + test + " > '" + logfile + "' 2>&1";
    int   rc = system(cmd.c_str());
    Bytes text = ReadFile(logfile);
    log->assign(text.begin(), text.end());
    return rc == 0 && log->find("[       OK ] " + test) != std::string::npos;
}

} // namespace srt

#endif
