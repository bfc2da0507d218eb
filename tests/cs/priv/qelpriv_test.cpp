/*
 * Private directories, temporary names, connection settings and the
 * message call they report through.
 */
#include "cs/rec/qelcsmsg.h"
#include "cs/priv/qelpriv.h"
#include "os/qelos.h"

#include "testdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

/* Sets (or, with null, unsets) environment variables for one scope. */
class EnvScope
{
  public:
    // The old value is copied into a string before the change, since the pointer from getenv may
    // no longer be valid after setenv. Setting one name twice leaves two entries.
    void set(const char *name, const char *value)
    {
        saved_.push_back({name, getenv(name) != nullptr, getenv(name) ? getenv(name) : ""});
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvScope()
    {
        // Going backwards puts the oldest value back last. If a variable was unset and then set to
        // "a" and "b", the entries are "unset" and "a"; the loop restores "a" first and then
        // unsets it.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->had)
                setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                unsetenv(it->name.c_str());
        }
    }

  private:
    struct Saved {
        std::string name;
        // Tells a variable that was unset from one that was set to an empty text, as value is
        // empty for both.
        bool        had;
        std::string value;
    };
    std::vector<Saved> saved_;
};

/* Captures what is written to standard error while it lives. */
class StderrCapture
{
  public:
    explicit StderrCapture(const TestDir &dir) : path_(dir.file("stderr.txt"))
    {
        // Text already buffered belongs to the old target and must leave before descriptor 2 is
        // switched.
        fflush(stderr);
        // The duplicate keeps the original standard error open for restore(), and a value of 0 or
        // more marks the capture as running.
        saved_ = dup(2);
        int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        // Descriptor 2 now refers to the file by itself, so the extra one can go.
        close(fd);
    }
    // Ends the capture also when a failed ASSERT leaves the test before text() is called.
    ~StderrCapture() { restore(); }
    std::string text()
    {
        // Restoring first flushes the last output into the file before it is read. It also ends
        // the capture: whatever is written after text() goes to the real standard error, including
        // the test's own failure messages.
        restore();
        return TestDir::read(path_);
    }

  private:
    void restore()
    {
        // Makes a second call harmless, as when the destructor runs after text().
        if (saved_ < 0)
            return;
        // The flush has to come before dup2, or buffered text would go to the restored target and
        // be lacking in the file.
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int         saved_ = -1;
};

// Building a std::string from a null pointer is undefined, so null gets a visible text here. It
// also lets two absent names compare as equal in EXPECT_STREQ.
const char *DirOrNull(const char *p)
{
    return p != nullptr ? p : "(null)";
}

TEST(PrivDirs, EnvironmentToDirectory)
{
    /* Variables: QEL_TMP, QEL_PRINT_PATH, TEMP, TMP (null: unset). print -1
     * asks for the temporary directory, n >= 0 for print directory n. */
    struct Row {
        const char *qel_tmp, *print_path, *temp, *tmp;
        int         print;
        // The size told to the call, not that of the real buffer. It must not exceed the 256 bytes
        // of dir below.
        size_t      size;
        const char *expect;
    };
    // Sizes count the terminator. With size 6 there is room for five characters: "/abcdefgh" is
    // cut to "/abc" so that the slash still fits, giving "/abc/". Print 0 returns the list unsplit
    // and, as "/p1:/p2/" and "/long" show, does not cut further to make room for a slash. Size 1
    // holds nothing but the terminator, so the result is null.
    const Row rows[] = {
        {"/a:/b/", nullptr, nullptr, nullptr, -1, 256, "/a/"},
        {"/a/", nullptr, "/x", nullptr, -1, 256, "/a/"},
        {nullptr, "/p1:/p2/", nullptr, nullptr, 1, 256, "/p1/"},
        {nullptr, "/p1:/p2/", nullptr, nullptr, 2, 256, "/p2/"},
        {nullptr, "/p1:/p2/", nullptr, nullptr, 3, 256, nullptr},
        {nullptr, "/p1:/p2/", nullptr, nullptr, 0, 256, "/p1:/p2/"},
        {nullptr, "/p1::/p2", nullptr, nullptr, 2, 256, "/p2/"}, /* empty entries not counted */
        {nullptr, nullptr, "/x", nullptr, -1, 256, "/x/"},
        {nullptr, nullptr, "/x:/y", nullptr, -1, 256, "/x:/y/"}, /* a fallback is not split */
        {nullptr, nullptr, "/x", "/t", 1, 256, "/x/"},
        {nullptr, nullptr, "/x", nullptr, 2, 256, nullptr},
        {nullptr, nullptr, nullptr, "/t/", -1, 256, "/t/"},
        {"", nullptr, "", "/t", -1, 256, "/t/"}, /* empty counts as unset */
        {nullptr, nullptr, nullptr, nullptr, -1, 256, "/tmp/"},
        {nullptr, nullptr, nullptr, nullptr, 1, 256, "/tmp/"},
        {nullptr, nullptr, nullptr, nullptr, 2, 256, nullptr},
        {nullptr, nullptr, nullptr, nullptr, 0, 256, "/tmp/"},
        {"/abcdefgh", nullptr, nullptr, nullptr, -1, 6, "/abc/"}, /* cut, the slash still fits */
        {"/abcd/", nullptr, nullptr, nullptr, -1, 6, "/abc/"},
        {nullptr, "/long/list:/b", nullptr, nullptr, 0, 6, "/long"}, /* whole value, cut */
        {"/a", nullptr, nullptr, nullptr, -1, 1, nullptr},
    };
    for (const Row &r : rows) {
        // A fresh scope for each row, with all four variables set or unset, keeps both the
        // caller's environment and the row before out of the result.
        EnvScope env;
        env.set("QEL_TMP", r.qel_tmp);
        env.set("QEL_PRINT_PATH", r.print_path);
        env.set("TEMP", r.temp);
        env.set("TMP", r.tmp);
        char        dir[256];
        const char *got =
            r.print < 0 ? ArcPRIV_TmpDir(dir, r.size) : ArcPRIV_PrintDir(dir, r.size, r.print);
        SCOPED_TRACE(std::string("QEL_TMP=") + DirOrNull(r.qel_tmp) + " QEL_PRINT_PATH=" +
                     DirOrNull(r.print_path) + " print " + std::to_string(r.print));
        if (r.expect == nullptr) {
            EXPECT_EQ(got, nullptr);
        } else {
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got, r.expect);
        }
    }
}

TEST(PrivDirs, ImportedSettingsComeFirst)
{
    /* In a child process: an imported setting holds for the life of the
     * process, and would hold for the other tests of this one. */
    pid_t pid = fork();
    // The child must not use the test macros: a failed ASSERT would only return from the test body
    // and let the child run on as a second test runner. It gathers its result in ok and reports it
    // as exit status.
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The environment and the import hold different lists, so the directory found tells which
        // one was read: "/imp2/" for the import, "/env2/" for the environment.
        setenv("QEL_PRINT_PATH", "/env1:/env2", 1);
        bool ok = ArcOS_ImportEnv("QEL_PRINT_PATH", "/imp1:/imp2") == ARCOS_ENV_HELD;
        char dir[64];
        ok = ok && ArcPRIV_PrintDir(dir, sizeof dir, 2) != nullptr && strcmp(dir, "/imp2/") == 0;
        // The import takes precedence without changing the environment variable itself.
        ok = ok && strcmp(getenv("QEL_PRINT_PATH"), "/env1:/env2") == 0;
        // _exit skips the exit handlers and the flushing of stdio buffers that the child inherited
        // from the test runner.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Checking WIFEXITED first makes a child killed by a signal count as a failure too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(PrivDirs, FileNamesKeepTheirForm)
{
    EnvScope env;
    env.set("QEL_TMP", "/t1:/t2");
    env.set("QEL_PRINT_PATH", "/p1:/p2");
    // Process and thread number make the middle part of each name, so two threads get different
    // names, while one thread asking twice with the same extras gets the same name. Each extra
    // adds a dot and its text, and a null extra adds nothing, not even the dot.
    const std::string ids = std::to_string(ArcOS_GetProcessID()) + "." +
                            std::to_string(static_cast<long long>(ArcOS_GetThreadID()));
    char file[4096];

    ASSERT_NE(ArcPRIV_CreateTmpFileName(file, sizeof file, nullptr, nullptr), nullptr);
    EXPECT_EQ(std::string(file), "/t1/QEL." + ids);
    ASSERT_NE(ArcPRIV_CreateTmpFileName(file, sizeof file, "CONVERT", "afp"), nullptr);
    EXPECT_EQ(std::string(file), "/t1/QEL." + ids + ".CONVERT.afp");
    ASSERT_NE(ArcPRIV_CreateTmpFileName(file, sizeof file, nullptr, "two"), nullptr);
    EXPECT_EQ(std::string(file), "/t1/QEL." + ids + ".two");
    ASSERT_NE(ArcPRIV_CreatePrintFileName(file, sizeof file, 2, "PRT", nullptr), nullptr);
    EXPECT_EQ(std::string(file), "/p2/QEL." + ids + ".PRT");

    /* No directory, or a name that does not fit: no name at all. */
    EXPECT_EQ(ArcPRIV_CreatePrintFileName(file, sizeof file, 3, "PRT", nullptr), nullptr);
    // "/t1/QEL." and ".BULKLOG" take 8 characters each, so 16 are needed even before the numbers,
    // and 12 bytes can't hold them. The buffer comes back empty, not with a cut name that could
    // point to some other file.
    char small[12];
    EXPECT_EQ(ArcPRIV_CreateTmpFileName(small, sizeof small, "BULKLOG", nullptr), nullptr);
    EXPECT_STREQ(small, "");

    /* An extra text names a file, never a directory: one holding a slash
     * would place the file outside the directory. */
    struct Extra {
        const char *extra1;
        const char *extra2;
    } bad[] = {{"../../etc/x", nullptr}, {nullptr, "sub/file"}, {"/abs", "afp"}};
    // The rule covers both extras and both kinds of directory, and the call that creates the file
    // has to keep it as well as those that only build the name.
    for (const Extra &b : bad) {
        SCOPED_TRACE(b.extra1 != nullptr ? b.extra1 : b.extra2);
        EXPECT_EQ(ArcPRIV_CreateTmpFileName(file, sizeof file, b.extra1, b.extra2), nullptr);
        EXPECT_STREQ(file, "");
        EXPECT_EQ(ArcPRIV_CreatePrintFileName(file, sizeof file, 1, b.extra1, b.extra2), nullptr);
        EXPECT_EQ(ArcPRIV_CreateTmpFile(file, sizeof file, b.extra1, b.extra2), -1);
    }
}

TEST(PrivDirs, FilesAreCreatedSafely)
{
    // Declared before env, so the variables are restored before the directory object is destroyed.
    TestDir     dir;
    EnvScope    env;
    std::string tmp = dir.path() + "/";
    env.set("QEL_TMP", tmp.c_str());
    char file[4096];

    /* A new private file. */
    int fd = ArcPRIV_CreateTmpFile(file, sizeof file, "SYSLOG", nullptr);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    // Only the owner may read and write the file; group and others get no access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Leaves content behind, so that the empty file read after the next call proves that nothing
    // of the old one was kept.
    ASSERT_EQ(write(fd, "old", 3), 3);
    close(fd);

    /* A stale file of ours at that name is replaced by a fresh one. */
    fd = ArcPRIV_CreateTmpFile(file, sizeof file, "SYSLOG", nullptr);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(TestDir::read(file), "");

    /* A link planted at the name is refused and its target untouched. */
    std::string target = dir.write("target", "keep");
    char        name[4096];
    // Process, thread and extras are the same as in the CreateTmpFile call below, so this gives
    // the exact path which that call will try, and the link can be put there beforehand.
    ASSERT_NE(ArcPRIV_CreateTmpFileName(name, sizeof name, "LINK", nullptr), nullptr);
    ASSERT_EQ(symlink(target.c_str(), name), 0);
    EXPECT_EQ(ArcPRIV_CreateTmpFile(file, sizeof file, "LINK", nullptr), -1);
    EXPECT_EQ(TestDir::read(target), "keep");

    /* Print files likewise; a missing print directory gives no file. */
    env.set("QEL_PRINT_PATH", tmp.c_str());
    fd = ArcPRIV_CreatePrintFile(file, sizeof file, 1, "PRT", "ps");
    ASSERT_GE(fd, 0);
    close(fd);
    // The list has a single entry, so there is no print directory 2.
    EXPECT_EQ(ArcPRIV_CreatePrintFile(file, sizeof file, 2, "PRT", "ps"), -1);
}

/* ---- connection settings ----------------------------------------------------------- */

const char kQelIni[] = "[@SRV@_ARCHIVE]\n"
                       "\n"
                       "[@SRV@_net]\n"
                       "HOST=archive.example\n"
                       "PORT=1500\n"
                       "COMPRESS=0\n"
                       "COMPRESS_MISC=0\n"
                       "COMPRESS_DOCQ=1\n"
                       "DISCONNECT=1\n"
                       "SRVR_FLAGS_SECURITY_EXIT=1\n"
                       "\n"
                       "[@SRV@_viacfg]\n"
                       "HOST=ignored.example\n"
                       "SRVR_YB_CFG=@DIR@/viacfg.cfg\n"
                       "SRVR_DB_CFG=@DIR@/db.lst\n"
                       "SRVR_SM_CFG=@DIR@/sm.lst\n"
                       "\n"
                       "[@SRV@_loc]\n"
                       "PROTOCOL=1\n"
                       "PORT=1600\n"
                       "COMPRESS=0\n"
                       "SRVR_INSTANCE=inst2\n"
                       "SRVR_FLAGS_DISCONNECT=0\n"
                       "SRVR_FLAGS_SECURITY_EXIT=1\n"
                       "SRVR_FLAGS_FOLDER_APPLGRP_EXIT=1\n"
                       "SRVR_FLAGS_DOCUMENT_EXIT=1\n"
                       "SRVR_FLAGS_SQL_QUERY_EXIT=1\n"
                       "SRVR_FLAGS_PREVIEW_EXIT=1\n"
                       "SRVR_FLAGS_COM_DEBUG=1\n"
                       "SRVR_FLAGS_IGNORE_PASSWD_MAX=1\n"
                       "SRVR_FLAGS_ALLOW_UNIFIED_DROVI=1\n"
                       "\n"
                       "[@SRV@_srv]\n"
                       "PROTOCOL=2\n"
                       "COMPRESS=0\n"
                       "DISCONNECT=1\n"
                       "SRVR_INSTANCE=Archive\n"
                       "\n"
                       "[@SRV@_kind4]\n"
                       "PROTOCOL=4\n"
                       "PORT=1700\n"
                       "\n"
                       "[@SRV@_odd]\n"
                       "PROTOCOL=3\n"
                       "\n"
                       "[@SRV@_oddsrv]\n"
                       "PROTOCOL=5\n"
                       "\n"
                       "[@SRV@_broken]\n"
                       "HOST=elsewhere.example\n"
                       "SRVR_YB_CFG=@DIR@/missing.cfg\n";

// Writes the ini file and the files it refers to, and returns the path of the ini file. Only the
// @DIR@ marks are filled in; @SRV@ stays as it is in the section names. No missing.cfg is written,
// and the merge failure test depends on that.
std::string InstallIni(const TestDir &dir)
{
    std::string ini = kQelIni;
    // Searches from the start each time until no mark is left; 5 is the length of "@DIR@".
    for (size_t at; (at = ini.find("@DIR@")) != std::string::npos;)
        ini.replace(at, 5, dir.path());
    dir.write("viacfg.cfg", "QEL_SRVR=direct.example\n");
    dir.write("db.lst", "/db1\n");
    dir.write("sm.lst", "/sm1\n");
    return dir.write("qel.ini", ini);
}

constexpr uint32_t kF1 = ARC_FLAGS1_NEWEST_LEVEL; /* set in advance for every connection */
constexpr uint32_t kF2 = ARC_FLAGS2_NEWEST_LEVEL;

TEST(PrivConnection, SettingsFieldByField)
{
    TestDir           dir;
    const std::string ini = InstallIni(dir);
    EnvScope          env;
    // Unset so that a value inherited from the shell can't stand in for the one that viacfg.cfg
    // supplies.
    env.set("QEL_SRVR", nullptr);

    /* preset_port: the caller presets type 2 with that port. */
    struct Row {
        const char *name;
        int         server;
        // A preset port beats the file: "net" has PORT=1500, but with 1400 preset the result is
        // 1400. Zero means that nothing is preset.
        uint16_t    preset_port;
        int         rc;
        int         type;
        const char *host; /* network */
        uint16_t    port;
        uint32_t    flags1, flags2;
        const char *yb_name; /* local; null: none */
        // The type of the network part inside a local record, which also carries the port: 1600
        // for "loc".
        int         net_type;
    };
    // Take "net": COMPRESS=0 and COMPRESS_MISC=0 each add their OFF bit, DISCONNECT=1 adds its own
    // bit, and COMPRESS_DOCQ=1 takes away the DOCQ_OFF bit that the rows without that key show.
    // Its SRVR_FLAGS_SECURITY_EXIT=1 adds nothing, since it counts only for a local connection.
    const Row rows[] = {
        /* No keys at all: defaults, and document-query compression off. */
        {nullptr, 0, 0, ARCCS_OKAY, 2, "localhost", 0, kF1, kF2 | ARC_FLAGS2_COMPRESS_DOCQ_OFF,
         nullptr, 0},
        {"ARCHIVE", 0, 0, ARCCS_OKAY, 2, "localhost", 0, kF1, kF2 | ARC_FLAGS2_COMPRESS_DOCQ_OFF,
         nullptr, 0},
        /* An instance without a section: its name is the host. */
        {"srv1", 0, 0, ARCCS_OKAY, 2, "srv1", 0, kF1, kF2 | ARC_FLAGS2_COMPRESS_DOCQ_OFF, nullptr,
         0},
        {"srv1", 0, 1500, ARCCS_OKAY, 2, "srv1", 1500, kF1, kF2 | ARC_FLAGS2_COMPRESS_DOCQ_OFF,
         nullptr, 0},
        /* Every client key, each flipped from its default; a local key is
         * not read for a network connection. */
        {"net", 0, 0, ARCCS_OKAY, 2, "archive.example", 1500,
         kF1 | ARC_FLAGS1_COMPRESS_OFF | ARC_FLAGS1_COMPRESS_MISC_OFF | ARC_FLAGS1_DISCONNECT, kF2,
         nullptr, 0},
        {"net", 0, 1400, ARCCS_OKAY, 2, "archive.example", 1400,
         kF1 | ARC_FLAGS1_COMPRESS_OFF | ARC_FLAGS1_COMPRESS_MISC_OFF | ARC_FLAGS1_DISCONNECT, kF2,
         nullptr, 0},
        /* [CFG] QEL_SRVR names the host. */
        {"viacfg", 0, 0, ARCCS_OKAY, 2, "direct.example", 0, kF1,
         kF2 | ARC_FLAGS2_COMPRESS_DOCQ_OFF, nullptr, 0},
        {"kind4", 0, 0, ARCCS_OKAY, 4, "kind4", 1700, kF1, kF2 | ARC_FLAGS2_COMPRESS_DOCQ_OFF,
         nullptr, 0},
        /* A client of a local instance: every switch read; the client key
         * COMPRESS still applies. */
        {"loc", 0, 0, ARCCS_OKAY, 1, nullptr, 1600,
         kF1 | ARC_FLAGS1_COMPRESS_OFF | ARC_FLAGS1_SECURITY_EXIT | ARC_FLAGS1_COM_DEBUG,
         kF2 | ARC_FLAGS2_COMPRESS_DOCQ_OFF | ARC_FLAGS2_FOLDER_APPLGRP_EXIT |
             ARC_FLAGS2_DOCUMENT_EXIT | ARC_FLAGS2_SQL_QUERY_EXIT | ARC_FLAGS2_PREVIEW_EXIT |
             ARC_FLAGS2_IGNORE_PASSWD_MAX | ARC_FLAGS2_ALLOW_UNIFIED_DROVI,
         "inst2", 2},
        /* The local server itself: client keys unread, the server
         * disconnect switch on by default, no copy of "ARCHIVE". */
        {"srv", 1, 0, ARCCS_OKAY, 1, nullptr, 0, kF1 | ARC_FLAGS1_SRVR_DISCONNECT, kF2, nullptr, 2},
        {"srv1", 1, 0, ARCCS_OKAY, 1, nullptr, 0, kF1 | ARC_FLAGS1_SRVR_DISCONNECT, kF2, "srv1", 2},
        /* Unknown connection kinds: refused, the record as it was. */
        {"odd", 0, 0, ARCCS_FAILED, 0, nullptr, 0, 0, 0, nullptr, 0},
        {"odd", 1, 0, ARCCS_FAILED, 0, nullptr, 0, 0, 0, nullptr, 0},
        {"oddsrv", 1, 0, ARCCS_FAILED, 0, nullptr, 0, 0, 0, nullptr, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.name != nullptr ? r.name : "(null)") + " server " +
                     std::to_string(r.server));
        ArcConnectInfo ci;
        // A refused row must leave the record as it was, which here means type 0. For the other
        // rows, zeroing makes sure that a pointer not filled in is null.
        memset(&ci, 0, sizeof ci);
        // The port is preset together with its type, as the port belongs to the network part of
        // the record.
        if (r.preset_port != 0) {
            ci.type = ARC_CONNECT_TYPE_TCPIP;
            ci.u.net.u.tcpip.port = r.preset_port;
        }
        ASSERT_EQ(ArcPRIVP_GetServerConnectionInfoFile(ini.c_str(), r.name, r.server, &ci), r.rc);
        EXPECT_EQ(ci.type, r.type);
        // Only the part of the record that goes with the expected type is read. Refused rows have
        // type 0 and take neither branch, so for them the return code and the type are what is
        // checked.
        if (r.type == ARC_CONNECT_TYPE_LOCAL) {
            EXPECT_EQ(ci.u.local.net.type, r.net_type);
            if (r.rc == ARCCS_OKAY) {
                EXPECT_EQ(ci.u.local.net.u.tcpip.port, r.port);
                // "srv" expects no name because its SRVR_INSTANCE is "Archive", "loc" takes
                // "inst2" from the same key, and "srv1" has no section and keeps its own name.
                EXPECT_STREQ(DirOrNull(ci.u.local.yb_name), DirOrNull(r.yb_name));
                /* The merged text is the connection's now (none without a section). */
                if (strcmp(r.name, "srv1") != 0) {
                    ASSERT_NE(ci.u.local.yb_cfg, nullptr);
                    EXPECT_NE(strstr(ci.u.local.yb_cfg, "[@SRV@_"), nullptr);
                } else {
                    EXPECT_EQ(ci.u.local.yb_cfg, nullptr);
                }
            } else {
                EXPECT_EQ(ci.u.local.yb_cfg, nullptr);
            }
            // Both strings belong to the caller after the call. Either may be null, which free
            // accepts.
            free(ci.u.local.yb_name);
            free(ci.u.local.yb_cfg);
        } else if (r.rc == ARCCS_OKAY) {
            EXPECT_STREQ(ci.u.net.hostname, r.host);
            EXPECT_EQ(ci.u.net.u.tcpip.port, r.port);
            EXPECT_EQ(ci.u.net.dll_name, nullptr);
            EXPECT_EQ(ci.u.net.init, 0);
        }
        if (r.rc == ARCCS_OKAY) {
            // The whole word is compared, so a bit too many fails just like a missing one. Hex
            // output makes the differing bit easy to find.
            EXPECT_EQ(ci.flags1, r.flags1) << std::hex << ci.flags1;
            EXPECT_EQ(ci.flags2, r.flags2) << std::hex << ci.flags2;
        }
    }
}

TEST(PrivConnection, RefillingALocalRecordReplacesItsMergedText)
{
    TestDir           dir;
    const std::string ini = InstallIni(dir);
    ArcConnectInfo    ci;
    // The first fill must not find a stray pointer, because filling a local record again releases
    // the text it already holds.
    memset(&ci, 0, sizeof ci);
    ASSERT_EQ(ArcPRIVP_GetServerConnectionInfoFile(ini.c_str(), "srv", 1, &ci), ARCCS_OKAY);
    // Used for the null check only. After the second fill this pointer is dangling, and comparing
    // it with the new one would prove nothing, as the allocator may hand out the same address
    // again.
    const char *first = ci.u.local.yb_cfg;
    ASSERT_NE(first, nullptr);
    /* The second fill owns a new merged text; the first one is released
     * (the leak check of the sanitizer build sees it otherwise). */
    ASSERT_EQ(ArcPRIVP_GetServerConnectionInfoFile(ini.c_str(), "srv", 1, &ci), ARCCS_OKAY);
    ASSERT_NE(ci.u.local.yb_cfg, nullptr);
    EXPECT_NE(strstr(ci.u.local.yb_cfg, "[@SRV@_"), nullptr);
    free(ci.u.local.yb_name);
    free(ci.u.local.yb_cfg);
}

TEST(PrivConnection, MergeFailureIsReportedAndRefused)
{
    TestDir           dir;
    const std::string ini = InstallIni(dir);
    // Client and server are both tried, as the two roles read different keys but must refuse the
    // same broken section.
    for (int server : {0, 1}) {
        SCOPED_TRACE(server);
        ArcConnectInfo ci;
        // A pattern other than zero also reveals a call that clears the record before it fails,
        // which a zeroed record would hide.
        memset(&ci, 0x5A, sizeof ci);
        ArcConnectInfo before;
        // memcpy takes the padding bytes along, so the memcmp below can compare the records as
        // plain bytes.
        memcpy(&before, &ci, sizeof ci);
        // Created anew in each round; opening with O_TRUNC empties the file, so text from the
        // round before can't satisfy the search.
        StderrCapture err(dir);
        /* A client must not fall back to defaults and reach another host. */
        EXPECT_EQ(ArcPRIVP_GetServerConnectionInfoFile(ini.c_str(), "broken", server, &ci),
                  ARCCS_FAILED);
        std::string text = err.text();
        EXPECT_NE(text.find("Unable to initialize server environment.  rc=142"), std::string::npos)
            << text;
        EXPECT_EQ(memcmp(&ci, &before, sizeof ci), 0);
    }
}

/* Hostile connection settings: each is refused with a message row that
 * names the value and the key, and the caller's record is left as it was
 * (no half-filled record, no cut host name, no port wrapped into range). */
TEST(PrivConnection, HostileSettingsAreRefusedAndTheRecordKept)
{
    TestDir           dir;
    // 300 characters, well over the 254 that the message for HOST allows.
    const std::string long_host(300, 'h');
    std::string       ini_text;
    struct Row {
        const char *name;
        // A std::string and not a char pointer, because row h2 has a zero byte inside its value.
        // Its length is given as 31 for the same reason: 5 for "HOST=", 12 for the first name, 1
        // for the zero byte, 12 for the second name and 1 for the newline.
        std::string lines; /* the instance section's keys */
        int         server;
        std::string message;
    };
    const std::string range = "An integer value in the range '0' to '65535' is required.";
    // Being in this range is not enough to be accepted: kind 3 lies within it and is still refused
    // in SettingsFieldByField.
    const std::string kinds = "An integer value in the range '0' to '4' is required.";
    // Several values would look valid if they were cut to a smaller type. 70000 in 16 bits is
    // 70000 - 65536 = 4464, and 4294967298 in 32 bits is 2, a kind that is accepted. The 20-digit
    // port does not fit a signed 64-bit number at all. "1445abc" and "2x" begin with a good
    // number, so the whole text has to be read. p5 and p6 show that a local connection has its
    // port checked too, for server and client.
    const Row         rows[] = {
                {"p1", "PORT=-1\n", 0, "'-1' is invalid for 'PORT'.  " + range},
                {"p2", "PORT=70000\n", 0, "'70000' is invalid for 'PORT'.  " + range},
                {"p3", "PORT=12345678901234567890\n", 0,
                 "'12345678901234567890' is invalid for 'PORT'.  " + range},
                {"p4", "PORT=1445abc\n", 0, "'1445abc' is invalid for 'PORT'.  " + range},
                {"p5", "PROTOCOL=1\nPORT=99999\n", 1, "'99999' is invalid for 'PORT'.  " + range},
                {"p6", "PROTOCOL=1\nPORT=x\n", 0, "'x' is invalid for 'PORT'.  " + range},
                {"t1", "PROTOCOL=4294967298\n", 0, "'4294967298' is invalid for 'PROTOCOL'.  " + kinds},
                {"t2", "PROTOCOL=-5\n", 0, "'-5' is invalid for 'PROTOCOL'.  " + kinds},
                {"t3", "PROTOCOL=-5\n", 1, "'-5' is invalid for 'PROTOCOL'.  " + kinds},
                {"t4", "PROTOCOL=2x\n", 0, "'2x' is invalid for 'PROTOCOL'.  " + kinds},
                {"h1", "HOST=" + long_host + "\n", 0,
                 "'" + long_host +
                     "' is invalid for 'HOST'.  A maximum of 254 character(s) may be entered."},
                {"h2", std::string("HOST=good.example\0evil.example\n", 31), 0,
                 "Unable to initialize server environment.  rc=285"},
    };
    // All sections go into one file, so each bad section is refused by itself when its name is
    // asked for.
    for (const Row &r : rows)
        ini_text += std::string("[@SRV@_") + r.name + "]\n" + r.lines;
    std::string ini = dir.write("qel.ini", ini_text);

    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ArcConnectInfo ci;
        memset(&ci, 0x5A, sizeof ci);
        ArcConnectInfo before;
        memcpy(&before, &ci, sizeof ci);
        StderrCapture err(dir);
        EXPECT_EQ(ArcPRIVP_GetServerConnectionInfoFile(ini.c_str(), r.name, r.server, &ci),
                  ARCCS_FAILED);
        std::string text = err.text();
        // The newline is part of the search, so the message has to end where the row says.
        EXPECT_NE(text.find(r.message + "\n"), std::string::npos) << text;
        EXPECT_EQ(memcmp(&ci, &before, sizeof ci), 0);
    }

    /* The longest host that fits is taken whole. */
    std::string fits(254, 'f');
    // Both values are the largest allowed: 254 characters for the host and 65535 for the port.
    ini = dir.write("qel.ini", "[@SRV@_fit]\nHOST=" + fits + "\nPORT=65535\n");
    ArcConnectInfo ci;
    memset(&ci, 0, sizeof ci);
    ASSERT_EQ(ArcPRIVP_GetServerConnectionInfoFile(ini.c_str(), "fit", 0, &ci), ARCCS_OKAY);
    EXPECT_EQ(std::string(ci.u.net.hostname), fits);
    EXPECT_EQ(ci.u.net.u.tcpip.port, 65535);
}

/* Two local instances whose server configurations disagree on a setting:
 * the first value stays in use and the difference is reported once. */
TEST(PrivConnection, ADifferingSettingIsReportedOnce)
{
    TestDir dir;
    // One empty file serves as both the database and the storage list of the two instances.
    dir.write("empty.lst", "");
    std::string ini;
    for (const char *n : {"c1", "c2"}) {
        // Each instance sets the same variable to its own name, so the value in use tells which
        // one came first.
        std::string cfg =
            dir.write(std::string(n) + ".cfg", std::string("QELTEST_PRIV=") + n + "\n");
        ini += std::string("[@SRV@_") + n + "]\nPROTOCOL=1\nSRVR_YB_CFG=" + cfg +
               "\nSRVR_DB_CFG=" + dir.file("empty.lst") + "\nSRVR_SM_CFG=" + dir.file("empty.lst") +
               "\n";
    }
    std::string   path = dir.write("qel.ini", ini);
    // A single capture spans all four calls, so a repeated report would show up in the text.
    StderrCapture err(dir);
    // The first c1 brings the value in and the first c2 differs and is reported. The second c2
    // differs again but stays silent, and the last c1 agrees with the value in use.
    for (const char *n : {"c1", "c2", "c2", "c1"}) {
        ArcConnectInfo ci;
        memset(&ci, 0, sizeof ci);
        ASSERT_EQ(ArcPRIVP_GetServerConnectionInfoFile(path.c_str(), n, 1, &ci), ARCCS_OKAY);
        free(ci.u.local.yb_name);
        free(ci.u.local.yb_cfg);
    }
    // The text is compared as a whole, which is what proves that there was exactly one report.
    EXPECT_EQ(err.text(),
              "The setting >QELTEST_PRIV< of server >c2< differs from the value already "
              "in use and is ignored\n");
    // An imported setting stays for the life of the process, so no other test in this program may
    // rely on the same variable name.
    EXPECT_STREQ(ArcOS_GetEnv("QELTEST_PRIV"), "c1");
}

TEST(PrivConnection, StorageNodeCallbacks)
{
    // Zeroed, so all fields but the name are empty. It is freed at the end of the test, as the
    // callbacks only return the pointer.
    ArcServer *pri = static_cast<ArcServer *>(calloc(1, sizeof(ArcServer)));
    snprintf(pri->name, sizeof pri->name, "LIBSRV");
    // The server is named in capitals and asked for in small letters, so the match has to ignore
    // case.
    char           same[] = "libsrv";
    char           other[] = "node7";
    ArcConnectInfo ci;

    memset(&ci, 0, sizeof ci);
    // Its own name with remote 0 means the server itself: the same pointer comes back and the
    // record is not filled in.
    EXPECT_EQ(ArcPRIV_SSetGetInfoFunc(pri, same, &ci, 0), pri);
    EXPECT_EQ(ci.type, 0);

    // Either condition is enough for a network connection: another name with remote 0, or the
    // server's own name with remote 1. The null result then says that the record holds the
    // connection to use.
    for (int remote : {0, 1}) {
        memset(&ci, 0, sizeof ci);
        EXPECT_EQ(ArcPRIV_SSetGetInfoFunc(pri, remote ? same : other, &ci, remote), nullptr);
        EXPECT_EQ(ci.type, ARC_CONNECT_TYPE_TCPIP);
        EXPECT_STREQ(ci.u.net.hostname, remote ? "libsrv" : "node7");
    }
    memset(&ci, 0, sizeof ci);
    // With the same arguments for which the first callback returned the server, this one still
    // fills in the record and returns null.
    EXPECT_EQ(ArcPRIV_SSetGetInfoFunc2(pri, same, &ci, 0), nullptr);
    EXPECT_STREQ(ci.u.net.hostname, "libsrv");
    free(pri);
}

/* ---- the message call ---------------------------------------------------------------- */

TEST(PrivMessage, InsertsAreTypedByLetters)
{
    TestDir           dir;
    // Longer than the 512 characters that one text insert may contribute.
    const std::string long_text(600, 'x');
    {
        // Each capture has its own block, because both use the same file and descriptor 2; the
        // first must end before the second begins.
        StderrCapture err(dir);
        /* Row 49 (message 66) takes nine inserts. */
        EXPECT_EQ(ArcCS_Msg(nullptr, 49, 'S', "grp", 'I', 5, 'B', int64_t{1} << 40, 'N', 70000, 'D',
                            1.5, 'S', long_text.c_str(), 'S', nullptr, 'S', "f.cpp", 'I', 12, 'V'),
                  ARCCS_OKAY);
        // The letters decide how an argument is read, not the label it lands on, so a number can
        // appear under ApplName. Each argument must have the type its letter stands for: 'B' needs
        // the 64-bit value 2 to the 40th, which is 1099511627776. 'N' keeps 16 bits, so 70000
        // becomes 4464, 'D' prints three decimals, and a null text prints as nothing.
        std::string want = "ApplGroup DocGet: Name(grp) Agid(5) ApplName(1099511627776) Aid(4464) "
                           "NodeName(1.500) Nid(" +
                           std::string(512, 'x') + ") Server() Time(f.cpp) Flds(12)\n";
        EXPECT_EQ(err.text(), want);
    }
    {
        /* The tenth argument is never read; an unknown letter reports nothing. */
        StderrCapture err(dir);
        // Nine inserts are passed without the closing 'V'. The message uses only the first one,
        // and the other eight leave no trace in the output.
        EXPECT_EQ(ArcCS_Msg(nullptr, 127, 'I', 142, 'S', "a", 'S', "b", 'S', "c", 'S', "d", 'S',
                            "e", 'S', "f", 'S', "g", 'S', "h"),
                  ARCCS_OKAY);
        EXPECT_EQ(ArcCS_Msg(nullptr, 127, 'I', 1, 'Q', 2, 'V'), ARCCS_FAILED);
        // One line for two calls: the one with the unknown letter has written nothing.
        EXPECT_EQ(err.text(), "Unable to initialize server environment.  rc=142\n");
    }
}

} // namespace
