/* The web log, password masking, outside commands and the chunked files. */
#include "wwwtest.h"

#include "qelbuild.h"
#include "testdir.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <unistd.h>

namespace
{

// Checks that the value of a named variable is blanked in place in a query string or cookie text.
// The other tests look at the web log, at outside programs started with untouched arguments, and
// at chunked files that are read or written through a window of offset and length. They work on
// real files in a TestDir and on real child processes, and then read back what was left on disk.
TEST(MaskVar, Table)
{
    // Blanks replace the value one for one, so the length of the text stays the same: secret
    // becomes six blanks. A value ends at & or ;, and every occurrence is masked. A name without
    // an equals sign is not found, one with an empty value is.
    struct Case {
        const char *text;
        const char *name;
        int         found;
        const char *after;
    } cases[] = {
        {"_user=u&_password=secret&x=1", "_password", 1, "_user=u&_password=      &x=1"},
        {"a=1", "_p", 0, "a=1"},
        {"_p=ab&_u=x&_p=cde", "_p", 1, "_p=  &_u=x&_p=   "},
        {"_s=h; _p=pw; X=1", "_p", 1, "_s=h; _p=  ; X=1"},
        /* a longer name that ends with the name is masked too */
        {"_new_password=n&_password=o", "_password", 1, "_new_password= &_password= "},
        {"_p", "_p", 0, "_p"},
        {"_p=", "_p", 1, "_p="},
    };
    for (const Case &c : cases) {
        // Masking writes into the text, so it needs a copy and not the literal.
        std::string t = c.text;
        EXPECT_EQ(Util_MaskVarInQueryString(&t[0], c.name), c.found) << c.text;
        EXPECT_EQ(t, c.after) << c.text;
    }
    EXPECT_EQ(Util_MaskVarInQueryString(nullptr, "_p"), 0);
}

TEST(WebLog, LineFormAndFileCopy)
{
    TestDir dir;
    WwwEnv  env;
    snprintf(env.config->szLogFile, sizeof env.config->szLogFile, "%s/qelwww.log",
             dir.path().c_str());
    log_message(env.config.get(), "step %d of %s", 1, "x");
    std::string copied = dir.write("conv.log", "converter said\nhello\n");
    EXPECT_EQ(log_file(env.config.get(), copied.c_str()), 0);
    EXPECT_NE(log_file(env.config.get(), dir.file("missing").c_str()), 0);

    std::string log = TestDir::read(dir.file("qelwww.log"));
    // A log line starts with the thread and process numbers. What stands between them and the
    // message is not compared, which is why the message is searched for separately.
    std::string head = std::to_string(static_cast<long long>(ArcOS_GetThreadID())) + ":" +
                       std::to_string(static_cast<long>(getpid())) + " - ";
    ASSERT_EQ(log.compare(0, head.size(), head), 0) << log;
    EXPECT_NE(log.find(" - step 1 of x\n"), std::string::npos) << log;
    const char *sep = "*************************************\n";
    // A copied file stands between two separator lines.
    EXPECT_NE(log.find(std::string(sep) + "converter said\nhello\n" + sep), std::string::npos)
        << log;
}

/* The stand-in's record: the arguments and whether its streams were null. */
struct Recorded {
    std::vector<std::string> args;
    std::string              streams;
};

Recorded ReadRecord(const std::string &path)
{
    // The record starts with a line holding the number of arguments, then has each one as length,
    // colon, bytes and one more character, and ends with a line about the streams. For example, b
    // c is stored as 3:b c. With the length in front, empty arguments and ones with line breaks
    // can be read back.
    Recorded      r;
    std::ifstream in(path, std::ios::binary);
    std::string   line;
    std::getline(in, line);
    // A missing record reads as 0 arguments, so the comparison in the test fails and nothing
    // crashes.
    int n = atoi(line.c_str());
    for (int i = 0; i < n; ++i) {
        std::string len;
        std::getline(in, len, ':');
        std::string arg(static_cast<size_t>(atoi(len.c_str())), '\0');
        in.read(&arg[0], static_cast<std::streamsize>(arg.size()));
        in.get();
        r.args.push_back(arg);
    }
    std::getline(in, r.streams);
    return r;
}

TEST(CallExe, ArgumentsArriveIntactAndExitCodeIsDecoded)
{
    TestDir     dir;
    WwwEnv      env;
    std::string prog = std::string(QEL_BIN_DIR) + "qelargs";
    std::string out = dir.file("args.txt");
    setenv("QEL_STANDIN_ARGS_OUT", out.c_str(), 1);
    setenv("QEL_STANDIN_ARGS_EXIT", "4", 1);
    // A shell would split or expand these arguments, so they arrive unchanged only if none is in
    // between. The list ends at the null pointer, cast because variable arguments carry no type;
    // the empty text before it is a real argument.
    int rc = QelWWW_CallExe(env.config.get(), prog.c_str(), "-a", "b c", "it's \"q\"",
                            "x; rm -rf y", "$(id)", "", static_cast<const char *>(nullptr));
    unsetenv("QEL_STANDIN_ARGS_EXIT");
    EXPECT_EQ(rc, 4);
    Recorded                 r = ReadRecord(out);
    std::vector<std::string> want = {"-a", "b c", "it's \"q\"", "x; rm -rf y", "$(id)", ""};
    EXPECT_EQ(r.args, want);
    EXPECT_EQ(r.streams, "null");

    /* The vector form, exit 0. */
    unlink(out.c_str());
    // The vector starts with the program itself, which the record leaves out.
    const char *argv[] = {prog.c_str(), "one", nullptr};
    EXPECT_EQ(QelWWW_CallExeV(env.config.get(), argv), 0);
    EXPECT_EQ(ReadRecord(out).args, std::vector<std::string>{"one"});
    unsetenv("QEL_STANDIN_ARGS_OUT");
}

TEST(CallExe, SignalAndMissingProgram)
{
    WwwEnv env;
    /* A program killed by a signal reads as minus the signal. */
    const char *kill_self[] = {"/bin/sh", "-c", "kill -9 $$", nullptr};
    EXPECT_EQ(QelWWW_CallExeV(env.config.get(), kill_self), -9);
    // A program that cannot be started reads as exit code 127, as in a shell.
    EXPECT_EQ(
        QelWWW_CallExe(env.config.get(), "/nonexistent/prog", static_cast<const char *>(nullptr)),
        127);
}

TEST(ChunkFile, WindowsOnReadAndWrite)
{
    TestDir     dir;
    WwwEnv      env;
    std::string src = dir.write("in", "0123456789abcdef");
    CHUNK_FILE *f = nullptr;
    // The window starts at offset 4 and is 6 bytes long, so only 456789 can be read. A larger
    // buffer gets just the remaining 89, and after that a length of 0 with return code 0 marks the
    // end.
    ASSERT_EQ(QelWWWP_FileInit(env.config.get(), &f, 1, 0, src.c_str(), 4, 6), 0);
    char   buf[32];
    size_t n = 0;
    EXPECT_EQ(QelWWWP_FileData(env.config.get(), f, buf, 4, &n), 0);
    EXPECT_EQ(std::string(buf, n), "4567");
    EXPECT_EQ(QelWWWP_FileData(env.config.get(), f, buf, sizeof buf, &n), 0);
    EXPECT_EQ(std::string(buf, n), "89");
    EXPECT_EQ(QelWWWP_FileData(env.config.get(), f, buf, sizeof buf, &n), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(QelWWWP_FileTerm(env.config.get(), f, 0), 0);

    std::string dst = dir.file("out");
    // For writing, the window applies to the whole sequence of chunks. Of abcdefghijk the first 3
    // bytes are skipped and the next 5 kept: ab is dropped, cdefgh loses its c, and ijk falls
    // outside.
    ASSERT_EQ(QelWWWP_FileInit(env.config.get(), &f, 0, 0, dst.c_str(), 3, 5), 0);
    QelWWWP_FileData(env.config.get(), f, const_cast<char *>("ab"), 2, nullptr);
    QelWWWP_FileData(env.config.get(), f, const_cast<char *>("cdefgh"), 6, nullptr);
    QelWWWP_FileData(env.config.get(), f, const_cast<char *>("ijk"), 3, nullptr);
    EXPECT_EQ(QelWWWP_FileTerm(env.config.get(), f, 0), 0);
    EXPECT_EQ(TestDir::read(dst), "defgh");
    struct stat st;
    ASSERT_EQ(stat(dst.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    /* The remove flag removes a written file; a missing input fails. */
    ASSERT_EQ(QelWWWP_FileInit(env.config.get(), &f, 0, 0, dst.c_str(), 0, 0), 0);
    QelWWWP_FileTerm(env.config.get(), f, 1);
    EXPECT_NE(access(dst.c_str(), F_OK), 0);
    EXPECT_EQ(QelWWWP_FileInit(env.config.get(), &f, 1, 0, dir.file("none").c_str(), 0, 0), 1);
    // A failed start also clears the handle, which still pointed to the file closed above.
    EXPECT_EQ(f, nullptr);
}

TEST(ChunkFile, NeverWritesThroughALinkNorRemovesIt)
{
    TestDir     dir;
    WwwEnv      env;
    std::string target = dir.write("target", "keep");
    std::string link = dir.file("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    CHUNK_FILE *f = nullptr;
    EXPECT_EQ(QelWWWP_FileInit(env.config.get(), &f, 0, 0, link.c_str(), 0, 0), 1);
    EXPECT_EQ(TestDir::read(target), "keep");
    struct stat st;
    // lstat looks at the link itself; stat would follow it and would not show that the link is
    // still there.
    EXPECT_EQ(lstat(link.c_str(), &st), 0);
}

TEST(DBCSstrlen, CountsCharacters)
{
    EXPECT_EQ(Util_DBCSstrlen("abc"), 3u);
    EXPECT_EQ(Util_DBCSstrlen(""), 0u);
    // A null text counts as empty.
    EXPECT_EQ(Util_DBCSstrlen(nullptr), 0u);
}

} // namespace
