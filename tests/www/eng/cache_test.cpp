/*
 * The cache store: file names, locked whole-file reads and writes, the size
 * check and clean-up, folder-file removal and file compression, on real
 * files in a private cache directory.
 */
#include "os/qelos.h"
#include "testdir.h"
#include "www/eng/qelcomm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Runs the file cache on real files: names are built from the session, files are written, read and
// removed under a lock, and old ones are cleared by size. The fixture fills a CONFIG and a SESSION
// by hand, and the tests pass both to the functions under test. Files come from WriteDataToFile
// or, where size and age matter, from make, which plants sparse files with chosen times. The
// outcome is then judged from the directory itself through exists and read. Forked children start
// before any threads and end by _exit or a kill, so the parent alone tears the fixture down.
struct Cache {
    // Declared first so that it is destroyed last: members go in reverse order, after the
    // destructor body that still needs config.
    TestDir                  dir;
    std::unique_ptr<CONFIG>  config{new CONFIG()};
    std::unique_ptr<SESSION> session{new SESSION()};

    Cache()
    {
        snprintf(config->szCacheDir, sizeof config->szCacheDir, "%s", dir.path().c_str());
        // The lock file lies inside the cache directory, so the clean-up has to tell it from
        // cached data and leave it alone.
        snprintf(config->szCgiLockFile, sizeof config->szCgiLockFile, "%s/qelwww.lck",
                 dir.path().c_str());
        // One mutex for the threads that share this CONFIG, beside the lock file that forked
        // processes share as well.
        config->thread_mutex = ArcOS_CreateMutex();
        // A gigabyte in bytes, far above what the read and write tests store; the threshold tests
        // set their own limit.
        config->ulCacheSize = 1024UL * 1048576UL;
        // Both marks are percentages of ulCacheSize: clean-up starts above iCacheMax and works
        // down to iCacheMin. With a 10 MB cache they lie at 8 MB and 4 MB.
        config->iCacheMax = 80;
        config->iCacheMin = 40;
        // -1 says that the session holds no lock; the 0 left by value-initialisation would not say
        // so.
        session->process_lock = -1;
        // Server and port are joined without a separator in file names, which gives the prefix
        // arch11445.
        strcpy(session->szServer, "arch1");
        session->iPort = 1445;
        strcpy(session->szUser, "JOE");
        // Becomes the _17 in the state file names while bCacheUserID is off.
        session->lLogID = 17;
    }
    ~Cache() { ArcOS_DestroyMutex(config->thread_mutex); }

    std::string name(const std::string &n) const { return dir.file(n); }
    bool        exists(const std::string &n) const
    {
        struct stat st;
        // lstat looks at the name itself, so a symbolic link counts as present whatever it points
        // to.
        return lstat(name(n).c_str(), &st) == 0;
    }
    /* A sparse file of size bytes whose access and modification times are
     * atime and mtime (seconds). */
    void make(const std::string &n, off_t size, time_t atime, time_t mtime) const
    {
        int fd = open(name(n).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A failed assertion leaves just this helper, not the calling test, though the failure is
        // still recorded.
        ASSERT_GE(fd, 0);
        // Sets the length without writing data, so gigabyte files take next to no disk space while
        // st_size shows the full size.
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
        // Comes last because creating and resizing the file set its times to now.
        setTimes(n, atime, mtime);
    }
    void setTimes(const std::string &n, time_t atime, time_t mtime) const
    {
        // utimensat expects the access time first and the modification time second.
        struct timespec t[2] = {{atime, 0}, {mtime, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, name(n).c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
    }
    std::string read(const std::string &n)
    {
        size_t size = 99;
        // Refresh is off, so looking at a file through this helper does not ask for a new
        // modification time.
        char  *data =
            ReadDataFromFile(config.get(), session.get(), name(n).c_str(), nullptr, &size, false);
        // The length comes from size, so bytes after a NUL are kept. A null result becomes the
        // text <null>, which tells it apart from an empty buffer.
        std::string s = data != nullptr ? std::string(data, size) : "<null>";
        free(data);
        return s;
    }
};

const off_t MB = 1048576;

} // namespace

TEST(CacheNames, StateFilesTable)
{
    // Rows cover three things: the log id dropped for a cached user, the folder escaped with %
    // codes, and names refused. An underscore inside a folder becomes %5F because a plain one
    // separates the pieces. Two dots are refused even inside a user, as in x..y, while a bad
    // folder spoils the folder file name alone.
    struct {
        const char *user;
        bool        cache_user;
        const char *folder;
        const char *srv; /* "" when no name is made */
        const char *fld;
    } cases[] = {
        {"JOE", true, "Loan Records", "arch11445_JOE.srv", "arch11445_JOE_Loan%20Records.fld"},
        {"JOE", false, "Loan Records", "arch11445_JOE_17.srv",
         "arch11445_JOE_17_Loan%20Records.fld"},
        {"JOE", false, "a_b/c", "arch11445_JOE_17.srv", "arch11445_JOE_17_a%5Fb%2Fc.fld"},
        {"JOE", false, "..", "arch11445_JOE_17.srv", ""},
        {"JOE", false, "", "arch11445_JOE_17.srv", ""},
        {"a/b", false, "F", "", ""},
        {"..", true, "F", "", ""},
        {"x..y", true, "F", "", ""},
        {"", true, "F", "", ""},
    };
    for (const auto &c : cases) {
        Cache k;
        snprintf(k.session->szUser, sizeof k.session->szUser, "%s", c.user);
        snprintf(k.session->szFolder, sizeof k.session->szFolder, "%s", c.folder);
        k.session->bCacheUserID = c.cache_user;
        // Starts with junk so that a call which reports success without writing a name fails the
        // comparison below.
        char name[QELCOMM_NAME_SIZE] = "junk";
        bool made = Util_GetServerFilename(k.config.get(), k.session.get(), name);
        EXPECT_EQ(made, c.srv[0] != '\0') << c.user;
        if (made) {
            EXPECT_EQ(name, k.name(c.srv));
        }
        made = Util_GetFoldernamesFilename(k.config.get(), k.session.get(), name);
        EXPECT_EQ(made, c.srv[0] != '\0') << c.user;
        if (made) {
            // Cuts the three letters after the dot and puts fnm there: arch11445_JOE.srv gives
            // arch11445_JOE.fnm. The two names thus share their pieces and are refused for the
            // same users.
            EXPECT_EQ(name, k.name(std::string(c.srv, strlen(c.srv) - 3) + "fnm"));
        }
        made = Util_GetFolderFilename(k.config.get(), k.session.get(), name);
        EXPECT_EQ(made, c.fld[0] != '\0') << c.user << " " << c.folder;
        if (made) {
            EXPECT_EQ(name, k.name(c.fld));
        }
    }
    /* An empty server or one holding '/' makes no name. */
    Cache k;
    char  name[QELCOMM_NAME_SIZE];
    strcpy(k.session->szServer, "a/b");
    EXPECT_FALSE(Util_GetServerFilename(k.config.get(), k.session.get(), name));
    k.session->szServer[0] = '\0';
    EXPECT_FALSE(Util_GetServerFilename(k.config.get(), k.session.get(), name));
}

TEST(CacheNames, DocumentAndResourceFiles)
{
    Cache k;
    char  name[QELCOMM_NAME_SIZE];
    ASSERT_TRUE(Util_GetDocCacheFilename(k.config.get(), k.session.get(), name, "D1-2"));
    // No user or log id is in the name, so sessions on the same server and port arrive at the same
    // document file.
    EXPECT_EQ(name, k.name("arch11445_D1-2.doc"));
    k.session->bAscii = 1;
    ASSERT_TRUE(Util_GetDocCacheFilename(k.config.get(), k.session.get(), name, "D1-2"));
    EXPECT_EQ(name, k.name("arch11445_D1-2.asc"));
    // bAscii is still 1 here, which shows that it changes the ending of document files but not of
    // the index, resource and idoc names.
    ASSERT_TRUE(Util_GetEmailIdxCacheFilename(k.config.get(), k.session.get(), name, "D1"));
    EXPECT_EQ(name, k.name("arch11445_D1.idx"));
    ASSERT_TRUE(Util_GetResCacheFilename(k.config.get(), k.session.get(), name, 5012, 7));
    EXPECT_EQ(name, k.name("arch11445_5012-7.res"));
    ASSERT_TRUE(Util_GetIdocFilename(k.config.get(), k.session.get(), name, "doc9"));
    EXPECT_EQ(name, k.name("arch11445_doc9.idoc"));
    // 300 characters are too long for one piece; the id is refused rather than cut, since a cut id
    // could name another document's file.
    std::string long_id(300, 'd');
    for (const char *bad : {"a/b", "..", "", long_id.c_str()}) {
        EXPECT_FALSE(Util_GetDocCacheFilename(k.config.get(), k.session.get(), name, bad)) << bad;
        EXPECT_FALSE(Util_GetEmailIdxCacheFilename(k.config.get(), k.session.get(), name, bad));
        EXPECT_FALSE(Util_GetIdocFilename(k.config.get(), k.session.get(), name, bad));
    }
    /* A NUL ends a piece: "D1\0/x" is the name of "D1" only; a piece with
     * no NUL within its bound is refused. */
    char unterminated[QELCOMM_PIECE_MAX + 8];
    // Fills the array to its last byte, so a check that ran on to a NUL would leave it.
    // QelCOMM_PieceOk must stop at its bound.
    memset(unterminated, 'x', sizeof unterminated);
    EXPECT_FALSE(QelCOMM_PieceOk(unterminated));
    // Kinds drive the clean-up order. A .idoc file counts as a document, while the lock file and
    // half-written .new files are kept.
    EXPECT_EQ(QelCOMM_FileKind("a.idoc"), QELCOMM_KIND_DOC);
    EXPECT_EQ(QelCOMM_FileKind("a.fnm"), QELCOMM_KIND_LOGON);
    EXPECT_EQ(QelCOMM_FileKind("qelwww.lck"), QELCOMM_KIND_KEEP);
    EXPECT_EQ(QelCOMM_FileKind("a.srv.new"), QELCOMM_KIND_KEEP);
}

TEST(CacheFiles, WriteReadRemove)
{
    Cache       k;
    std::string f = k.name("arch11445_JOE.srv");
    // The length 7 spans the NUL in the middle; treating the data as a C string would store three
    // bytes.
    ASSERT_TRUE(WriteDataToFile(k.config.get(), k.session.get(), f.c_str(), "abc\0def", 7));
    struct stat st;
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Data goes to the .new name first and takes the final name when complete, so nothing may be
    // left under .new after success.
    EXPECT_FALSE(k.exists("arch11445_JOE.srv.new"));
    EXPECT_EQ(k.read("arch11445_JOE.srv"), std::string("abc\0def", 7));
    // Both the write and the read have released their lock by now.
    EXPECT_EQ(k.session->process_lock, -1);

    /* Refresh makes the file recent for the clean-up. */
    k.setTimes("arch11445_JOE.srv", 1000, 1000);
    time_t mtime = 0;
    size_t size = 0;
    char  *data = ReadDataFromFile(k.config.get(), k.session.get(), f.c_str(), &mtime, &size, true);
    ASSERT_NE(data, nullptr);
    free(data);
    // The caller gets the time from before the refresh, while the file on disk now carries a
    // current one.
    EXPECT_EQ(mtime, 1000);
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    // A minute of slack, so a slow run or a coarse file clock does not fail the test.
    EXPECT_GT(st.st_mtime, time(nullptr) - 60);

    /* Empty and missing files give null and size 0. */
    k.dir.write("empty.srv", "");
    EXPECT_EQ(k.read("empty.srv"), "<null>");
    // A non-zero start shows that the call itself writes the 0 for a missing file.
    size = 5;
    EXPECT_EQ(ReadDataFromFile(k.config.get(), k.session.get(), k.name("none").c_str(), nullptr,
                               &size, false),
              nullptr);
    EXPECT_EQ(size, 0u);

    EXPECT_TRUE(RemoveFile(k.config.get(), k.session.get(), f.c_str()));
    // The second removal finds no file and reports that as false.
    EXPECT_FALSE(RemoveFile(k.config.get(), k.session.get(), f.c_str()));
    // The calls above created the lock file and it stays: removing it would let two processes lock
    // different files under one name.
    EXPECT_TRUE(k.exists("qelwww.lck"));
}

TEST(CacheFiles, NeverThroughSymlinksAndLeftoversReplaced)
{
    Cache       k;
    TestDir     outside;
    std::string victim = outside.write("victim", "keep me");
    // Links sit at both the final and the .new name. Following either one while writing would
    // overwrite the victim outside the cache.
    ASSERT_EQ(symlink(victim.c_str(), k.name("x.srv").c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), k.name("x.srv.new").c_str()), 0);
    EXPECT_EQ(k.read("x.srv"), "<null>");
    // The write succeeds by replacing the links themselves, so afterwards x.srv is a regular file
    // that can be read again.
    ASSERT_TRUE(WriteDataToFile(k.config.get(), k.session.get(), k.name("x.srv").c_str(), "n", 1));
    EXPECT_EQ(TestDir::read(victim), "keep me");
    EXPECT_EQ(k.read("x.srv"), "n");

    /* A lock file that cannot be opened: nothing is written or read. */
    strcat(k.config->szCgiLockFile, "/no/such");
    EXPECT_FALSE(WriteDataToFile(k.config.get(), k.session.get(), k.name("y.srv").c_str(), "n", 1));
    EXPECT_FALSE(k.exists("y.srv"));
    // x.srv still holds its data; the null result comes from the missing lock alone.
    EXPECT_EQ(k.read("x.srv"), "<null>");
}

TEST(CacheFiles, ShortWriteKeepsThePreviousFile)
{
    Cache k;
    ASSERT_TRUE(
        WriteDataToFile(k.config.get(), k.session.get(), k.name("s.fld").c_str(), "old", 3));
    // The file size limit is set in a child because it applies to the whole process and would hit
    // the parent's later writes.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Going over the limit raises SIGXFSZ, which would kill the child; ignored, it turns into
        // a failed write that the code has to handle.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &rl);
        // 100000 bytes against a limit of 4096: the beginning fits and the rest does not.
        std::string big(100000, 'b');
        // _exit skips the destructors of the copied fixture, which belongs to the parent. Status 0
        // means that the write reported its failure.
        _exit(WriteDataToFile(k.config.get(), k.session.get(), k.name("s.fld").c_str(), big.data(),
                              big.size())
                  ? 1
                  : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the short write reported success";
    EXPECT_EQ(k.read("s.fld"), "old");
    // The partial data went to the .new file, and the failed write has to take that away itself.
    EXPECT_FALSE(k.exists("s.fld.new"));
}

namespace
{

/* One version of a state file: n bytes of one letter. */
bool whole(const std::string &s, size_t n)
{
    // The size is compared first, so with the non-zero lengths used here s[0] is not read from an
    // empty string. A file mixed from two versions holds two letters and fails; so does <null>, by
    // its length.
    return s.size() == n && s.find_first_not_of(s[0]) == std::string::npos;
}

} // namespace

TEST(CacheFiles, ForkedWritersAndReadersSeeWholeFiles)
{
    Cache             k;
    const size_t      n = 256 * 1024;
    const std::string f = k.name("arch11445_JOE.srv");
    ASSERT_TRUE(
        WriteDataToFile(k.config.get(), k.session.get(), f.c_str(), std::string(n, 'a').data(), n));
    std::vector<pid_t> kids;
    // Forking comes before the threads start: a child of a threaded process gets a copy of just
    // one thread and could inherit a mutex that nobody would unlock. Children 0 and 2 write and
    // read, 1 and 3 only read.
    for (int p = 0; p < 4; p++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int bad = 0;
            for (int i = 0; i < 40; i++) {
                if (p % 2 == 0) {
                    // Gives letters b to u: child 2 in round 5 has (14 + 5) % 20 = 19, which is u.
                    // The first content is a, and the threads use v, w and x.
                    std::string v(n, static_cast<char>('b' + (p * 7 + i) % 20));
                    bad +=
                        !WriteDataToFile(k.config.get(), k.session.get(), f.c_str(), v.data(), n);
                }
                // Whose version is found does not matter, just that it is a complete one.
                bad += !whole(k.read("arch11445_JOE.srv"), n);
            }
            // Exit statuses keep eight bits, so the count is reduced to 0 or 1.
            _exit(bad > 0 ? 1 : 0);
        }
        kids.push_back(pid);
    }
    /* Threads of this process contend as well. */
    std::atomic<int>         bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 30; i++) {
                // Each thread needs its own session because the lock state lives there; the CONFIG
                // with its mutex is shared on purpose.
                std::unique_ptr<SESSION> s(new SESSION());
                s->process_lock = -1;
                std::string v(n, static_cast<char>('v' + t));
                bad += !WriteDataToFile(k.config.get(), s.get(), f.c_str(), v.data(), n);
                size_t size = 0;
                char  *data =
                    ReadDataFromFile(k.config.get(), s.get(), f.c_str(), nullptr, &size, true);
                // The null test must come first, as building a string from a null pointer is
                // undefined.
                bad += data == nullptr || !whole(std::string(data, size), n);
                free(data);
            }
        });
    // The threads use f, bad and the fixture by reference, so they must have ended before the
    // result is read.
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    for (pid_t pid : kids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "torn or lost file";
    }
    EXPECT_TRUE(whole(k.read("arch11445_JOE.srv"), n));
}

TEST(CacheFiles, WriterKilledMidWriteLeavesAWholeFile)
{
    Cache             k;
    // Four megabytes make a write long enough that a kill has a fair chance of landing inside it.
    const size_t      n = 4 * 1024 * 1024;
    const std::string f = k.name("k.srv");
    ASSERT_TRUE(
        WriteDataToFile(k.config.get(), k.session.get(), f.c_str(), std::string(n, 'a').data(), n));
    for (int round = 0; round < 5; round++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Has no exit of its own; the parent's SIGKILL ends it.
            for (int i = 0;; i++) {
                std::string v(n, static_cast<char>('b' + i % 20));
                WriteDataToFile(k.config.get(), k.session.get(), f.c_str(), v.data(), n);
            }
        }
        // Waits of 20, 33, 46, 59 and 72 ms spread the kill over different moments of the write
        // loop.
        usleep(20000 + round * 13000);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        // SIGKILL leaves the child no chance to tidy up. The read needs the same lock, so it also
        // shows that a dead holder does not block the next user.
        EXPECT_TRUE(whole(k.read("k.srv"), n)) << round;
    }
    /* The dead writer's new file is taken over by the next write. */
    ASSERT_TRUE(WriteDataToFile(k.config.get(), k.session.get(), f.c_str(), "z", 1));
    EXPECT_EQ(k.read("k.srv"), "z");
    EXPECT_FALSE(k.exists("k.srv.new"));
}

TEST(CacheCleanup, ThresholdsRemoveOldestKindByKind)
{
    Cache k;
    // Marks are now at 8 MB and 4 MB. The eight files of 1 MB below add up to exactly the high
    // mark, with other.txt counted in and the lock file adding nothing.
    k.config->ulCacheSize = 10 * MB;
    k.make("d1.doc", MB, 100, 100);
    k.make("d2.idoc", MB, 200, 200);
    k.make("d3.asc", MB, 300, 300);
    k.make("d4.idx", MB, 400, 400);
    k.make("r1.res", MB, 50, 50);
    k.make("f1.fld", MB, 10, 10);
    k.make("s1.srv", MB, 5, 5);
    k.make("qelwww.lck", 0, 1, 1);
    k.make("other.txt", MB, 1, 1);
    /* 8 MB now: 8 MB + 1 is past the high mark (8,388,608); down to the low
     * mark 4 MB: the three oldest documents and the other file stays. */
    EXPECT_EQ(CheckCacheSize(k.config.get(), 0), static_cast<uint64_t>(8 * MB));
    EXPECT_TRUE(k.exists("d1.doc"));
    // The extra byte tips the check over. The result is still the size found before removal,
    // without that byte. Going from 8 MB to 4 MB costs the four documents.
    EXPECT_EQ(CheckCacheSize(k.config.get(), 1), static_cast<uint64_t>(8 * MB));
    for (const char *gone : {"d1.doc", "d2.idoc", "d3.asc", "d4.idx"})
        EXPECT_FALSE(k.exists(gone)) << gone;
    // s1.srv is far older than the documents and still stays: kind is weighed before age.
    for (const char *kept : {"r1.res", "f1.fld", "s1.srv", "qelwww.lck", "other.txt"})
        EXPECT_TRUE(k.exists(kept)) << kept;
    /* With documents gone, resources, then folders, then logon state. */
    k.make("d5.doc", MB, 999, 999);
    // The argument is the number of bytes to free. 3 MB take d5.doc, r1.res and f1.fld, although
    // d5.doc is the newest.
    CleanupCache(k.config.get(), 3 * MB);
    EXPECT_FALSE(k.exists("d5.doc"));
    EXPECT_FALSE(k.exists("r1.res"));
    EXPECT_FALSE(k.exists("f1.fld"));
    EXPECT_TRUE(k.exists("s1.srv"));
    // Asks for more than there is; the clean-up ends when no removable file is left.
    CleanupCache(k.config.get(), 100 * MB);
    EXPECT_FALSE(k.exists("s1.srv"));
    EXPECT_TRUE(k.exists("qelwww.lck"));
    EXPECT_TRUE(k.exists("other.txt"));
}

TEST(CacheCleanup, LaterOfAccessAndModificationTime)
{
    Cache k;
    /* a was read with refresh (modification now) on a relatime mount (its
     * access time stays old); b was last used between. b goes first. */
    k.make("a.doc", MB, 100, 1000);
    k.make("b.doc", MB, 500, 400);
    // One byte is asked for, and files go whole, so a single removal is enough. The later times
    // are 1000 for a and 500 for b.
    CleanupCache(k.config.get(), 1);
    EXPECT_TRUE(k.exists("a.doc"));
    EXPECT_FALSE(k.exists("b.doc"));
}

TEST(CacheCleanup, SixGigabytesOfSparseFiles)
{
    Cache k;
    // Six files of 1 GB, with g0 the oldest. The sum needs 64 bits: in 32 bits, 6 GB would wrap to
    // 2 GB and look small.
    for (int i = 0; i < 6; i++)
        k.make("g" + std::to_string(i) + ".doc", 1024 * MB, 100 + i, 100 + i);
    // 10 GB puts the high mark at 8 GB, so 6 GB leave the files alone.
    k.config->ulCacheSize = 10240UL * MB;
    EXPECT_EQ(CheckCacheSize(k.config.get(), 0), 6ULL * 1024 * MB);
    EXPECT_TRUE(k.exists("g0.doc"));
    /* 5 GB: high mark 4 GB, low 2 GB; four files go, the oldest. */
    k.config->ulCacheSize = 5120UL * MB;
    EXPECT_EQ(CheckCacheSize(k.config.get(), 0), 6ULL * 1024 * MB);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(k.exists("g" + std::to_string(i) + ".doc"), i >= 4) << i;
}

TEST(CacheCleanup, FolderFilesOfThisUserOnly)
{
    Cache k;
    // The common start is arch11445_JOE_17_. The decoys differ from it in log id, user, server or
    // ending, each by little.
    for (const char *n :
         {"arch11445_JOE_17_A.fld", "arch11445_JOE_17_B.fld", "arch11445_JOE_17_C.fld",
          "arch11445_JOE_18_A.fld", "arch11445_JOE_X_17_A.fld", "arch11445_JO_17_A.fld",
          "arch11445_JOE_17.srv", "arch21445_JOE_17_A.fld"})
        k.make(n, 10, 1, 1);
    std::string keep = k.name("arch11445_JOE_17_B.fld");
    EXPECT_EQ(Util_CleanupFolderFiles(k.config.get(), k.session.get(), keep.c_str()), 0);
    EXPECT_FALSE(k.exists("arch11445_JOE_17_A.fld"));
    EXPECT_FALSE(k.exists("arch11445_JOE_17_C.fld"));
    for (const char *n :
         {"arch11445_JOE_17_B.fld", "arch11445_JOE_18_A.fld", "arch11445_JOE_X_17_A.fld",
          "arch11445_JO_17_A.fld", "arch11445_JOE_17.srv", "arch21445_JOE_17_A.fld"})
        EXPECT_TRUE(k.exists(n)) << n;
    /* A user in CacheUserIDs: its files carry no log id. */
    k.session->bCacheUserID = 1;
    // Without the log id the start is arch11445_JOE_, which also fits the file of log id 18. That
    // one must stay: its further underscore cannot be part of a folder, where it would be written
    // %5F.
    k.make("arch11445_JOE_D.fld", 10, 1, 1);
    // Null means that there is no current folder file to spare.
    Util_CleanupFolderFiles(k.config.get(), k.session.get(), nullptr);
    EXPECT_FALSE(k.exists("arch11445_JOE_D.fld"));
    EXPECT_TRUE(k.exists("arch11445_JOE_18_A.fld"));
}

TEST(CacheCompress, ChoosesByLengthAndFallsBack)
{
    TestDir     d;
    std::string text;
    // Repeats every 50 lines and comes to 109,000 bytes, so it shrinks well whichever method is
    // chosen.
    for (int i = 0; i < 5000; i++)
        text += "line " + std::to_string(i % 50) + " of the report\n";
    ArcCompressType type = 'N';
    char           *data = nullptr;
    size_t          size = 0;
    ASSERT_EQ(CompressFile(d.write("big", text).c_str(), &type, &data, &size), 0);
    EXPECT_NE(type, 'N');
    ASSERT_NE(data, nullptr);
    EXPECT_LT(size, text.size());
    char  *back = nullptr;
    size_t back_size = 0;
    // Expands from the type that CompressFile chose back to N, so the test need not know which one
    // that was.
    ASSERT_TRUE(CS_CompressData(data, size, type, 'N', &back, &back_size));
    EXPECT_EQ(back_size, text.size()) << type << " " << size;
    // Compared inside EXPECT_TRUE so that a mismatch does not print both long texts.
    EXPECT_TRUE(std::string(back, back_size) == text);
    free(back);
    free(data);

    /* Below 200 bytes nothing is compressed and nothing is given. */
    type = 'N';
    // The old pointer was freed above; it is cleared so that the null check below means something.
    data = nullptr;
    // Returning 0 does not promise a buffer: for small files the caller gets success with null
    // data.
    ASSERT_EQ(CompressFile(d.write("small", "tiny").c_str(), &type, &data, &size), 0);
    EXPECT_EQ(type, 'N');
    EXPECT_EQ(data, nullptr);

    /* Bytes that do not get smaller come back as they are, type 'N'. */
    std::string noise;
    // A fixed start makes the same noise in each run.
    unsigned    x = 12345;
    for (int i = 0; i < 40000; i++) {
        x = x * 1103515245u + 12345u;
        // Takes bits 23 to 30, since the low bits of such a generator repeat after short periods
        // and could be compressed.
        noise += static_cast<char>(x >> 23);
    }
    type = 'N';
    ASSERT_EQ(CompressFile(d.write("noise", noise).c_str(), &type, &data, &size), 0);
    EXPECT_EQ(type, 'N');
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data, size), noise);
    free(data);

    EXPECT_EQ(CompressFile(d.file("missing").c_str(), &type, &data, &size), 1);
}

TEST(CacheResources, DestructExitFreesTheGroupOnce)
{
    RESOURCE_GROUP *group = static_cast<RESOURCE_GROUP *>(calloc(1, sizeof(RESOURCE_GROUP)));
    // Group and data come from the C allocator because the exit takes them over and frees them.
    ASSERT_NE(group, nullptr);
    group->pData = static_cast<char *>(malloc(64));
    group->ulSize = 64;
    CsvResGrp res = {group, nullptr};
    CS_ResGrpDestructExit(&res);
    // The cleared pointer is what makes the second call find nothing to free.
    EXPECT_EQ(res.pUserData, nullptr);
    CS_ResGrpDestructExit(&res);
    CS_ResGrpDestructExit(nullptr);
}

TEST(CacheEmailIndexes, OnlyWithDocumentCaching)
{
    Cache  k;
    char  *data = nullptr;
    size_t size = 0;
    // bDocCaching is still 0, so saving does nothing.
    CS_SaveEmailIndexes(k.config.get(), k.session.get(), "D7", "idx", 3);
    EXPECT_FALSE(k.exists("arch11445_D7.idx"));
    k.config->bDocCaching = 1;
    CS_SaveEmailIndexes(k.config.get(), k.session.get(), "D7", "idx", 3);
    ASSERT_TRUE(CS_RestoreEmailIndexes(k.config.get(), k.session.get(), "D7", &data, &size));
    EXPECT_EQ(std::string(data, size), "idx");
    free(data);
    EXPECT_FALSE(CS_RestoreEmailIndexes(k.config.get(), k.session.get(), "D8", &data, &size));
    // data held a freed pointer before this call, so the null shows that a miss resets it.
    EXPECT_EQ(data, nullptr);
    // The slash makes the id unfit for a file name: saving stores nothing and restoring reports a
    // miss.
    CS_SaveEmailIndexes(k.config.get(), k.session.get(), "../D7", "idx", 3);
    EXPECT_FALSE(CS_RestoreEmailIndexes(k.config.get(), k.session.get(), "../D7", &data, &size));
}
