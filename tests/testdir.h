/*
 * testdir.h - a private temporary directory for one test.
 *
 * Made with mkdtemp below $QEL_TEST_TMP (CTest points it into the build
 * tree; /tmp otherwise) and removed with everything in it when the object
 * goes out of scope, so tests can run in parallel without meeting.
 */
#ifndef QEL_TESTDIR_H
#define QEL_TESTDIR_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

#include <ftw.h>
#include <unistd.h>

class TestDir
{
  public:
    TestDir()
    {
        const char *base = getenv("QEL_TEST_TMP");
        std::string tmpl =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/t.XXXXXX";
        mkdir(base != nullptr && *base != '\0' ? base : "/tmp", 0700);
        if (mkdtemp(&tmpl[0]) == nullptr)
            throw std::runtime_error("mkdtemp failed below " + tmpl);
        path_ = tmpl;
    }
    ~TestDir() { nftw(path_.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS); }
    TestDir(const TestDir &) = delete;
    TestDir &operator=(const TestDir &) = delete;

    const std::string &path() const { return path_; }
    std::string        file(const std::string &name) const { return path_ + "/" + name; }

    /* Writes text into name (created or truncated); answers the full path. */
    std::string write(const std::string &name, const std::string &text) const
    {
        std::string   p = file(name);
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << text;
        return p;
    }

    /* The whole content of a file, or "<missing>" when it cannot be read. */
    static std::string read(const std::string &p)
    {
        std::ifstream in(p, std::ios::binary);
        if (!in)
            return "<missing>";
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

  private:
    static int Remove(const char *p, const struct stat *, int, struct FTW *)
    {
        ::remove(p);
        return 0;
    }
    std::string path_;
};

#endif
