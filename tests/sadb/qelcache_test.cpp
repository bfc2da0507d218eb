/* The disk cache: the root rule, object files and their directories,
 * retrieval in pieces, the query's migration mark, refused path pieces. */
#include "sadb/qelcache.h"

#include "msgrec.h"
#include "sadbfix.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>

namespace
{

// The letters repeat every 26 bytes but shift by one after each 251, so a piece taken from a wrong
// offset hardly passes for the right one. Byte 251 is 'q' where the plain sequence would give 'p'.
std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

// A path that cannot be read gives 0, which fails a comparison with a real mode.
mode_t ModeOf(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// lstat does not follow links, so a dangling symbolic link counts as existing too.
bool Exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

/* A started cache over a local archive, with or without its volume set. */
struct Cache {
    LocalArchive           arch;
    ArcCacheStartupHandle *start = nullptr;
    ArcCacheInitHandle    *use = nullptr;

    /* tail: what DIRECTORY holds after the archive root. */
    explicit Cache(const std::string &set = "", const std::string &tail = "")
    {
        if (!tail.empty())
            arch.SetDirectory(arch.root + tail);
        // The volume file must be there before the archive starts, because the start reads the set
        // name from it, and the start must come before the cache startup, which puts that name
        // into the root. Without a set the cache runs on an archive that was not started.
        if (!set.empty()) {
            arch.dir.write("arch/volume", set + "\n1\n");
            arch.WriteSystem();
            EXPECT_EQ(arch.Start(), ARCCS_OKAY);
        }
        // These are EXPECT checks because the ASSERT macros cannot return from a constructor. A
        // test that depends on the handle checks it again itself.
        EXPECT_EQ(ArcCACHE_Startup(arch.s(), &start, "ARCHIVE"), ARCSM_OKAY);
        EXPECT_EQ(ArcCACHE_Init(arch.s(), start, &use), ARCSM_OKAY);
    }
    // The handles go in reverse order: use was made from start, so it ends first.
    ~Cache()
    {
        ArcCACHE_Term(arch.s(), use);
        ArcCACHE_Shutdown(arch.s(), start);
    }

    ArcSM Store(const char *group, const char *name, const std::string &data)
    {
        return ArcCACHE_Store(arch.s(), use, group, name, data.data(), data.size(), 0, 0, 0, 0, 0);
    }
    /* One retrieve call into a buffer of its own; *got receives the piece. */
    ArcSM Piece(const char *group, const char *name, uint64_t off, size_t len, std::string *got,
                int *last)
    {
        // With a null buffer and size 0 the call allocates the buffer, which must be freed here.
        // len goes in as the length wanted and comes back as the length of the piece.
        char *buf = nullptr;
        ArcSM rc = ArcCACHE_Retrieve(arch.s(), use, group, name, nullptr, &buf, 0, off, &len, last);
        if (rc == ARCSM_OKAY)
            got->assign(buf, len);
        free(buf);
        return rc;
    }
};

TEST(Cache, StoreIntoANewGroupMakesItsDirectories)
{
    Cache       c;
    std::string data = Pattern(300);
    // The object name picks the subdirectory: ABC goes to DOC, while the all-digit name 12 goes to
    // RES.
    ASSERT_EQ(c.Store("NEWGRP", "ABC", data), ARCSM_OKAY);
    ASSERT_EQ(c.Store("NEWGRP", "12", "resource"), ARCSM_OKAY);
    const std::string base = c.arch.root + "data/";
    EXPECT_EQ(TestDir::read(base + "NEWGRP/DOC/ABC"), data);
    EXPECT_EQ(TestDir::read(base + "NEWGRP/RES/12"), "resource");
    for (const std::string &d : {base, base + "NEWGRP/", base + "NEWGRP/DOC/"})
        EXPECT_EQ(ModeOf(d), 0700u) << d;
    EXPECT_EQ(ModeOf(base + "NEWGRP/DOC/ABC"), 0600u);
}

TEST(Cache, RetrievesARangeInPiecesAndRefusesOnePastTheEnd)
{
    MsgRecorder rec;
    MsgRecorder::Clear();
    Cache       c;
    std::string small = Pattern(100);
    std::string big = Pattern(1000000);
    ASSERT_EQ(c.Store("G", "SMALL", small), ARCSM_OKAY);
    ASSERT_EQ(c.Store("G", "BIG", big), ARCSM_OKAY);

    std::string got;
    int         last = -1;
    // A length of 0 asks for the rest of the object, here 90 bytes from offset 10.
    ASSERT_EQ(c.Piece("G", "SMALL", 10, 0, &got, &last), ARCSM_OKAY);
    EXPECT_EQ(got, small.substr(10));
    EXPECT_EQ(last, 1);

    /* 1,000,000 bytes come as 524,287 and 475,713, the second the last. */
    ASSERT_EQ(c.Piece("G", "BIG", 0, 1000000, &got, &last), ARCSM_OKAY);
    EXPECT_EQ(got.size(), 524287u);
    EXPECT_EQ(last, 0);
    std::string second;
    // The next call starts where the first piece ended; the caller keeps the offset, not the
    // cache.
    ASSERT_EQ(c.Piece("G", "BIG", 524287, 1000000 - 524287, &second, &last), ARCSM_OKAY);
    EXPECT_EQ(second.size(), 475713u);
    EXPECT_EQ(last, 1);
    EXPECT_TRUE(got + second == big);

    /* The caller's own buffer bounds the piece. */
    char   own[30];
    char  *buf = own;
    size_t len = 0;
    // From offset 50 there are 50 bytes left, but the buffer takes 30, so the piece is not the
    // last.
    ASSERT_EQ(ArcCACHE_Retrieve(c.arch.s(), c.use, "G", "SMALL", nullptr, &buf, sizeof own, 50,
                                &len, &last),
              ARCSM_OKAY);
    EXPECT_EQ(std::string(own, len), small.substr(50, 30));
    EXPECT_EQ(last, 0);

    EXPECT_TRUE(MsgRecorder::All().empty());
    // 90 + 20 goes past the 100 bytes, and the request is refused rather than shortened. Offset
    // 101 fails even with length 0. Each refusal logs message 98 with offset, length, path and
    // object size.
    EXPECT_EQ(c.Piece("G", "SMALL", 90, 20, &got, &last), ARCSM_FAILED);
    EXPECT_EQ(c.Piece("G", "SMALL", 101, 0, &got, &last), ARCSM_FAILED);
    ASSERT_EQ(MsgRecorder::Rows(), (std::vector<int>{98, 98}));
    EXPECT_EQ(MsgRecorder::All()[0].inserts,
              (std::vector<std::string>{"90", "20", c.arch.root + "data/G/DOC/SMALL", "100"}));
    // A missing object is an ordinary answer: it has its own return code and adds no message.
    EXPECT_EQ(c.Piece("G", "NONE", 0, 0, &got, &last), ARCSM_NOT_EXIST);
    EXPECT_EQ(MsgRecorder::All().size(), 2u);
}

TEST(Cache, StoreQueryAndRetrieveFindTheSameRootWithAndWithoutAVolumeSet)
{
    struct Case {
        const char *set;       /* "" : no volume set */
        const char *directory; /* DIRECTORY after the root ("" : the root alone) */
        const char *below;     /* the cache root below the archive root */
    };
    // In the second case DIRECTORY holds two items and only the first one serves as root. In the
    // third the set name becomes one more directory level.
    const Case cases[] = {{"", "", ""}, {"", ",/elsewhere/", ""}, {"SET", "", "SET/"}};
    for (const Case &k : cases) {
        Cache c(k.set, k.directory);
        ASSERT_NE(c.start, nullptr) << k.set;
        // 5000 bytes are below the limit of one piece, so a single retrieve returns the whole
        // object.
        std::string data = Pattern(5000);
        ASSERT_EQ(c.Store("AAA", "DOC1", data), ARCSM_OKAY);
        EXPECT_EQ(TestDir::read(c.arch.root + k.below + "data/AAA/DOC/DOC1"), data) << k.set;
        int mark = -1;
        EXPECT_EQ(ArcCACHE_Query(c.arch.s(), c.use, "AAA", "DOC1", nullptr, 0, 0, &mark),
                  ARCSM_OKAY);
        EXPECT_EQ(mark, 1);
        std::string got;
        int         last = 0;
        EXPECT_EQ(c.Piece("AAA", "DOC1", 0, 0, &got, &last), ARCSM_OKAY) << k.set;
        EXPECT_EQ(got, data);
    }
}

TEST(Cache, RootFromTheInstanceFileJoinedWithTheVolumeSet)
{
    TestDir     dir;
    std::string ini = dir.write("qel.ini", "[@SRV@_ARCH1]\nCACHE_NAME=" + dir.path() +
                                               "/cache\n[PATHS]\nQEL=" + dir.path() + "/qel/\n");
    struct Case {
        const char *server;
        const char *set;
        std::string root;
    };
    // ARCH1 has a CACHE_NAME and uses it; OTHER has no section and falls back to the QEL path plus
    // "set". A volume set name is appended to either one.
    const Case cases[] = {{"ARCH1", "", dir.path() + "/cache"},
                          {"ARCH1", "VS", dir.path() + "/cache/VS"},
                          {"OTHER", "", dir.path() + "/qel/set"},
                          {"OTHER", "VS", dir.path() + "/qel/set/VS"}};
    for (const Case &k : cases) {
        LocalArchive a;
        if (*k.set != '\0') {
            a.dir.write("arch/volume", std::string(k.set) + "\n1\n");
            a.WriteSystem();
            ASSERT_EQ(a.Start(), ARCCS_OKAY);
        }
        ArcCacheStartupHandle *h = nullptr;
        ASSERT_EQ(ArcCACHEP_StartupFile(a.s(), &h, k.server, ini.c_str()), ARCSM_OKAY);
        EXPECT_EQ(std::string(h->cacheName), k.root) << k.server << " " << k.set;
        ArcCACHE_Shutdown(a.s(), h);
    }
}

TEST(Cache, PiecesThatWouldLeaveTheirDirectoryAreRefused)
{
    Cache c;
    struct Case {
        const char *group;
        const char *name;
    };
    // Separators, the two dot names, empty text and null are tried as group and as name. Store,
    // retrieve and query must each refuse them, since each builds a path from these pieces.
    const Case cases[] = {{"../up", "ABC"}, {"AAA", "../ABC"}, {"A/B", "ABC"},  {"AAA", "A/B"},
                          {"..", "ABC"},    {"AAA", ".."},     {".", "ABC"},    {"", "ABC"},
                          {"AAA", ""},      {nullptr, "ABC"},  {"AAA", nullptr}};
    for (const Case &k : cases) {
        std::string got;
        int         last = 0, mark = 0;
        EXPECT_EQ(c.Store(k.group, k.name, "x"), ARCSM_FAILED);
        EXPECT_EQ(c.Piece(k.group, k.name, 0, 0, &got, &last), ARCSM_FAILED);
        EXPECT_EQ(ArcCACHE_Query(c.arch.s(), c.use, k.group, k.name, nullptr, 0, 0, &mark),
                  ARCSM_FAILED);
    }
    // The refusal comes before a directory is made, so not even data exists afterwards.
    EXPECT_FALSE(Exists(c.arch.root + "data"));
    EXPECT_FALSE(Exists(c.arch.dir.path() + "/up"));

    /* The volume set's name becomes a piece of the root too. */
    LocalArchive a;
    a.dir.write("arch/volume", "../up\n1\n");
    a.WriteSystem();
    ASSERT_EQ(a.Start(), ARCCS_OKAY);
    ArcCacheStartupHandle *h = nullptr;
    // The startup fails and leaves the handle null, so there is nothing to shut down.
    EXPECT_EQ(ArcCACHE_Startup(a.s(), &h, "ARCHIVE"), ARCSM_FAILED);
    EXPECT_EQ(h, nullptr);
}

TEST(Cache, QueryReportsTheMigrationMarkOfTheOwnerWriteBit)
{
    Cache c;
    ASSERT_EQ(c.Store("AAA", "DOC1", "data"), ARCSM_OKAY);
    int mark = -1;
    ASSERT_EQ(ArcCACHE_Query(c.arch.s(), c.use, "AAA", "DOC1", nullptr, 0, 0, &mark), ARCSM_OKAY);
    EXPECT_EQ(mark, 1);
    // Store leaves the file at mode 0600, which reports mark 1. Taking away the owner's write bit
    // turns the mark to 0 while the object stays readable.
    chmod((c.arch.root + "data/AAA/DOC/DOC1").c_str(), 0400);
    ASSERT_EQ(ArcCACHE_Query(c.arch.s(), c.use, "AAA", "DOC1", nullptr, 0, 0, &mark), ARCSM_OKAY);
    EXPECT_EQ(mark, 0);
    EXPECT_EQ(ArcCACHE_Query(c.arch.s(), c.use, "AAA", "DOC2", nullptr, 0, 0, &mark),
              ARCSM_NOT_EXIST);
}

TEST(Cache, AFailedWriteLeavesNeitherTheFileNorEmptyDirectories)
{
    MsgRecorder rec;
    MsgRecorder::Clear();
    Cache c;
    ASSERT_EQ(c.Store("KEEP", "DOC1", "kept"), ARCSM_OKAY);
    /* A file-size limit makes the write fail after its first bytes. */
    signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered, so the old value can be put back. The limit holds for the
    // whole process; that is why the results are kept in variables and checked after it is
    // restored.
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ArcSM rc_new = c.Store("NEWGRP", "ABC", Pattern(1000));
    ArcSM rc_kept = c.Store("KEEP", "DOC2", Pattern(1000));
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(rc_new, ARCSM_FAILED);
    EXPECT_EQ(rc_kept, ARCSM_FAILED);
    // The directories made for the failed object are gone again, while KEEP still holds DOC1 and
    // must survive.
    EXPECT_FALSE(Exists(c.arch.root + "data/NEWGRP"));
    EXPECT_FALSE(Exists(c.arch.root + "data/KEEP/DOC/DOC2"));
    EXPECT_EQ(TestDir::read(c.arch.root + "data/KEEP/DOC/DOC1"), "kept");
    EXPECT_EQ(MsgRecorder::Rows(), (std::vector<int>{100, 100}));
}

TEST(Cache, OperationsThisBackEndDoesNotSupport)
{
    Cache         c;
    unsigned long count = 9;
    // Delete reports success but counts nothing removed; the 9 shows that count is really written.
    EXPECT_EQ(ArcCACHE_Delete(c.arch.s(), c.use, "AAA", "DOC1", &count), ARCSM_OKAY);
    EXPECT_EQ(count, 0u);
    ArcDateType exp = 0, mgrt = 0;
    ArcNid      pri = 0, sec = 0;
    uint64_t    size = 0;
    // Append answers as if the object were missing, while the calls below fail outright.
    EXPECT_EQ(
        ArcCACHE_StoreAppend(c.arch.s(), c.use, "AAA", "DOC1", &exp, &mgrt, &pri, &sec, &size),
        ARCSM_NOT_EXIST);
    EXPECT_EQ(ArcCACHE_StoreAppendCommit(c.arch.s(), c.use, "x", 1), ARCSM_FAILED);
    EXPECT_EQ(ArcCACHE_ExpireCommit(c.arch.s(), c.use), ARCSM_FAILED);
    EXPECT_EQ(ArcCACHE_Statistics(c.arch.s(), c.use, 90), ARCSM_FAILED);
}

} // namespace
