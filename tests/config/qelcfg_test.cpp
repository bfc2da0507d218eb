/*
 * Builds small configuration trees in temporary directories and checks what a merge of one
 * instance makes of them. A helper writes qel.ini and the files it names,
 * ArcCFGP_InitEnvironmentFile or its reporting variant turns them into one text, and
 * ArcCFG_ParseCfgBufferArgs reads the numbered lists back out of that text. A merge also imports
 * server settings, which ArcOS_GetEnv then answers while getenv does not. Imported settings belong
 * to the process and the first value holds, so they outlive the test that made them: a new test
 * needs setting names of its own or the same values.
 */
#include "config/qelcfg.h"
#include "os/qelos.h"

#include "qelbuild.h"
#include "testdir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// POSIX leaves this declaration to the program; EnvironmentSize walks the array.
extern char **environ;

namespace
{

/* Copies the fixture instance configuration into dir, with @DIR@ replaced
 * by the directory; answers the path of its qel.ini. */
std::string InstallFixture(const TestDir &dir)
{
    const std::string from = std::string(QEL_SOURCE_DIR) + "/tests/config/fixture/";
    for (const char *name : {"srvr.cfg", "db.lst", "sm.lst"})
        dir.write(name, TestDir::read(from + name));
    std::string ini = TestDir::read(from + "qel.ini");
    // The 5 is the length of "@DIR@". The search restarts at the front after each replacement, so
    // the loop ends only because the directory path does not itself contain the marker.
    for (size_t at; (at = ini.find("@DIR@")) != std::string::npos;)
        ini.replace(at, 5, dir.path());
    return dir.write("qel.ini", ini);
}

// Applies the same replacement as InstallFixture to an expected text, so that constants can name
// files whose directory is known only at run time.
std::string Fill(std::string text, const std::string &dir)
{
    for (size_t at; (at = text.find("@DIR@")) != std::string::npos;)
        text.replace(at, 5, dir);
    return text;
}

// Counts entries up to the null pointer that ends environ. Comparing the count before and after a
// merge shows an added variable even when its name is not one the test asks for.
size_t EnvironmentSize()
{
    size_t n = 0;
    while (environ[n] != nullptr)
        ++n;
    return n;
}

// A null and an empty instance name both select the ARCHIVE section. The answer is the length
// without the terminating NUL: "prod" gives "@SRV@_prod" and 10.
TEST(InstanceConfig, SectionNames)
{
    struct Row {
        const char *name;
        const char *section;
    };
    const Row rows[] = {{nullptr, "@SRV@_ARCHIVE"}, {"", "@SRV@_ARCHIVE"}, {"prod", "@SRV@_prod"}};
    for (const Row &r : rows) {
        char section[64];
        EXPECT_EQ(ArcCFG_GetSectionName(r.name, section), static_cast<int>(strlen(r.section)));
        EXPECT_STREQ(section, r.section);
    }
}

// The order is part of the expectation: the instance's own section first, then [CFG], [DBFS] and
// [CACHE], each closed by a blank line. The lists are numbered from 1 behind their count, and
// QELTEST_PATH shows that a value may itself contain an equals sign.
const char kLocalMerged[] = "[@SRV@_local]\n"
                            "PROTOCOL=1\n"
                            "DIRECTORY=/srv/archive\n"
                            "SRVR_INSTANCE=local\n"
                            "SRVR_YB_CFG=@DIR@/srvr.cfg\n"
                            "SRVR_DB_CFG=@DIR@/db.lst\n"
                            "SRVR_SM_CFG=@DIR@/sm.lst\n"
                            "\n"
                            "[CFG]\n"
                            "QELTEST_A=1\n"
                            "QELTEST_PATH=/x=y\n"
                            "\n"
                            "[DBFS]\n"
                            "DBFS_NUM=3\n"
                            "DBFS1=/db/one\n"
                            "DBFS2=/db/two\n"
                            "DBFS3=/db/three\n"
                            "\n"
                            "[CACHE]\n"
                            "SMFS_NUM=2\n"
                            "SMFS1=/cache/one\n"
                            "SMFS2=/cache/two\n"
                            "\n";

TEST(InstanceConfig, MergesGiveExactText)
{
    TestDir     dir;
    std::string ini = InstallFixture(dir);
    struct Row {
        const char *name;
        int         rc;
        const char *merged; /* nullptr: no text */
    };
    // A name without a section is no error: "missing" expects 0 and no text, whereas an instance
    // whose files cannot be read expects ARCCFG_RC_OPEN. The "nocfg" text keeps its SRVR_DB_CFG
    // line yet gets no [DBFS] section, as it names no server configuration.
    const Row rows[] = {
        {"net", 0, "[@SRV@_net]\nHOST=archive.example\nPORT=1445\nDISCONNECT=1\n\n"},
        {"local", 0, kLocalMerged},
        {"nodb", ARCCFG_RC_OPEN, nullptr},
        {"badcfg", ARCCFG_RC_OPEN, nullptr},
        {"nocfg", 0, "[@SRV@_nocfg]\nHOST=h\nSRVR_DB_CFG=@DIR@/db.lst\n\n"},
        {"missing", 0, nullptr},
        {"", 0, "[@SRV@_ARCHIVE]\nHOST=default.example\n\n"},
        {nullptr, 0, "[@SRV@_ARCHIVE]\nHOST=default.example\n\n"},
    };
    for (const Row &r : rows) {
        // The pointer starts as a non-null dummy, so a null afterwards proves that the call stored
        // it. This also makes the free below valid for rows without text, since freeing null does
        // nothing.
        char *merged = reinterpret_cast<char *>(1);
        EXPECT_EQ(ArcCFGP_InitEnvironmentFile(ini.c_str(), r.name, &merged), r.rc)
            << (r.name ? r.name : "(null)");
        if (r.merged == nullptr) {
            EXPECT_EQ(merged, nullptr);
        } else {
            ASSERT_NE(merged, nullptr);
            EXPECT_EQ(std::string(merged), Fill(r.merged, dir.path()));
        }
        free(merged);
    }

    char *merged = reinterpret_cast<char *>(1);
    // A qel.ini that does not exist counts like a missing instance: 0 and no text.
    EXPECT_EQ(ArcCFGP_InitEnvironmentFile(dir.file("none.ini").c_str(), "local", &merged), 0);
    EXPECT_EQ(merged, nullptr);
}

/* The reports of settings that keep an earlier value. */
void Collect(void *arg, const char *setting)
{
    // The argument is the vector that the test handed to ArcCFGP_InitEnvironmentReport; the name
    // is copied into a string, so it need not outlive the callback.
    static_cast<std::vector<std::string> *>(arg)->push_back(setting);
}

/* qel.ini with instances whose server configurations are the given texts;
 * each instance also gets empty file system lists. */
std::string InstallInstances(const TestDir                                          &dir,
                             const std::vector<std::pair<std::string, std::string>> &cfgs)
{
    // A pair {"one", text} becomes the file one.cfg and the section [@SRV@_one] that points to it.
    // Both list keys are given because the merge opens the files they name.
    std::string ini;
    dir.write("empty.lst", "");
    for (const auto &c : cfgs) {
        std::string cfg = dir.write(c.first + ".cfg", c.second);
        ini += "[@SRV@_" + c.first + "]\nSRVR_YB_CFG=" + cfg +
               "\nSRVR_DB_CFG=" + dir.file("empty.lst") + "\nSRVR_SM_CFG=" + dir.file("empty.lst") +
               "\n";
    }
    return dir.write("qel.ini", ini);
}

TEST(InstanceConfig, ServerSettingsAreImportedOnceAndNeverIntoTheEnvironment)
{
    TestDir     dir;
    std::string ini = InstallFixture(dir);
    for (const char *n : {"QELTEST_A", "QELTEST_B", "QELTEST_D", "QELTEST_E", "QELTEST_PATH"})
        unsetenv(n);
    // Taken after the unsetenv calls and before the first merge; counted earlier, a variable
    // inherited from the shell and removed above would make the later comparison fail.
    size_t size = EnvironmentSize();

    char *merged = nullptr;
    ASSERT_EQ(ArcCFGP_InitEnvironmentFile(ini.c_str(), "local", &merged), 0);
    free(merged);
    ASSERT_NE(ArcOS_GetEnv("QELTEST_A"), nullptr);
    EXPECT_STREQ(ArcOS_GetEnv("QELTEST_A"), "1");
    EXPECT_STREQ(ArcOS_GetEnv("QELTEST_PATH"), "/x=y");
    // The [CFG] section in kLocalMerged holds only QELTEST_A and QELTEST_PATH, so these names must
    // not have been imported either.
    for (const char *n : {"QELTEST_B", "QELTEST_D", "QELTEST_E"})
        EXPECT_EQ(ArcOS_GetEnv(n), nullptr) << n;
    EXPECT_EQ(getenv("QELTEST_A"), nullptr);
    EXPECT_EQ(EnvironmentSize(), size);

    /* Another instance with another value: the first value holds, and the
     * difference is reported once per process, not at every merge. Within
     * one file the last line of a name counts, as in its [CFG] section. */
    std::string two = InstallInstances(
        dir, {{"one", "QELTEST_ONE=1\nQELTEST_SAME=s\n"},
              {"two", "QELTEST_ONE=2\nQELTEST_SAME=s\nQELTEST_TWICE=a\nQELTEST_TWICE=b\n"}});
    std::vector<std::string> reported;
    // This merge fixes QELTEST_ONE at 1 and QELTEST_SAME at s for the rest of the process; the
    // merges of "two" below are measured against it.
    ASSERT_EQ(ArcCFGP_InitEnvironmentReport(two.c_str(), "one", &merged, Collect, &reported), 0);
    free(merged);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(ArcCFGP_InitEnvironmentReport(two.c_str(), "two", &merged, Collect, &reported),
                  0);
        ASSERT_NE(merged, nullptr);
        // The merged text carries the instance's own value 2, although the imported setting stays
        // at 1: the text and the imported settings are separate results.
        EXPECT_NE(strstr(merged, "[CFG]\nQELTEST_ONE=2\nQELTEST_SAME=s\nQELTEST_TWICE=b\n\n"),
                  nullptr)
            << merged;
        free(merged);
    }
    // Three merges of "two" leave one report. QELTEST_SAME agrees with the earlier value, and
    // QELTEST_TWICE changes only within its own file, so neither is reported.
    EXPECT_EQ(reported, std::vector<std::string>{"QELTEST_ONE"});
    EXPECT_STREQ(ArcOS_GetEnv("QELTEST_ONE"), "1");
    EXPECT_STREQ(ArcOS_GetEnv("QELTEST_TWICE"), "b");
    EXPECT_EQ(getenv("QELTEST_ONE"), nullptr);
    EXPECT_EQ(EnvironmentSize(), size);

    /* A merge that fails imports nothing. */
    std::string broken = dir.write(
        "broken.ini", "[@SRV@_b]\nSRVR_YB_CFG=" + dir.write("b.cfg", "QELTEST_BROKEN=1\n") +
                          "\nSRVR_DB_CFG=" + dir.file("missing.lst") + "\n");
    // The server configuration b.cfg is readable and only the list is missing, so an import made
    // before the lists were read would show up in the next check.
    EXPECT_EQ(ArcCFGP_InitEnvironmentFile(broken.c_str(), "b", &merged), ARCCFG_RC_OPEN);
    EXPECT_EQ(ArcOS_GetEnv("QELTEST_BROKEN"), nullptr);
}

/* A second thread reads settings (the imported ones and the process's own)
 * while the first merges two instances that disagree, again and again.
 * Built with -DQEL_TSAN=ON, the thread sanitizer checks that nothing races;
 * in every build the reader sees only the first value. */
TEST(InstanceConfig, SettingsAreReadWhileInstancesMerge)
{
    TestDir     dir;
    std::string ini = InstallInstances(
        dir, {{"r1", "QELTEST_RACE=1\nQELTEST_R1=x\n"}, {"r2", "QELTEST_RACE=2\nQELTEST_R2=y\n"}});
    char *merged = nullptr;
    // Must come before the reader starts and before the loop, whose first round (i = 0) merges
    // "r2": without it the reader could find no value, and 2 would become the value that holds.
    ASSERT_EQ(ArcCFGP_InitEnvironmentFile(ini.c_str(), "r1", &merged), 0);
    free(merged);

    std::atomic<bool> done{false};
    std::atomic<int>  wrong{0};
    // The reader counts mismatches rather than asserting, and the main thread looks at the count
    // after the join.
    std::thread       reader([&] {
        while (!done.load()) {
            const char *v = ArcOS_GetEnv("QELTEST_RACE");
            if (v == nullptr || strcmp(v, "1") != 0)
                ++wrong;
            if (getenv("PATH") == nullptr || getenv("QELTEST_RACE") != nullptr)
                ++wrong;
            ArcOS_GetEnv("QELTEST_R2"); /* may appear at any moment */
        }
    });
    int               failed = 0;
    // Even rounds merge "r2" and odd ones "r1", 100 times each. Failures are summed because an
    // ASSERT would return from the test with the thread still joinable, and destroying such a
    // std::thread ends the process.
    for (int i = 0; i < 200; ++i) {
        failed += ArcCFGP_InitEnvironmentFile(ini.c_str(), i % 2 ? "r1" : "r2", &merged) != 0;
        free(merged);
    }
    // The reader leaves its loop only on this flag, so it has to be set before the join.
    done = true;
    reader.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_STREQ(ArcOS_GetEnv("QELTEST_R2"), "y");
}

/* Files that are not configuration files, or too large, or damaged: the
 * merge fails at once (it never waits on a pipe or reads a device) and
 * leaves no text. */
TEST(InstanceConfig, HostileFilesFailTheMerge)
{
    TestDir     dir;
    std::string good_cfg = dir.write("good.cfg", "QELTEST_HOSTILE=1\n");
    std::string good_lst = dir.write("good.lst", "/db\n");
    std::string fifo = dir.file("fifo");
    // Nobody opens the other end of this pipe, so a plain blocking open for reading would hang the
    // test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string big = dir.write("big.lst", "");
    ASSERT_EQ(truncate(big.c_str(), 100L * 1024 * 1024), 0); /* sparse: no disk used */
    std::string lines;
    for (int i = 0; i < 20000; ++i)
        lines += "/fs" + std::to_string(i) + "\n";
    std::string many = dir.write("many.lst", lines);
    lines.clear();
    for (int i = 0; i < ARCCFG_MAX_LINES; ++i)
        lines += "/fs" + std::to_string(i) + "\n";
    std::string most = dir.write("most.lst", lines);
    // The explicit length 16 keeps the bytes after the embedded NUL; built from the literal alone,
    // the string would stop at "QELTEST_NUL=a". The HOST row below passes 26 for the same reason.
    std::string nul = dir.write("nul.cfg", std::string("QELTEST_NUL=a\0b\n", 16));
    std::string out = dir.file("outside.lst");
    ASSERT_EQ(symlink("/dev/zero", out.c_str()), 0);

    struct Row {
        const char *what;
        std::string ini;  /* the text of qel.ini; "" : see ini_path */
        std::string path; /* qel.ini itself, when not written from ini */
        int         rc;
    };
    // Varies the server configuration and the database list while the third file stays good, so a
    // failing row points at the one file under test.
    auto instance = [&](const std::string &cfg, const std::string &db) {
        return "[@SRV@_h]\nHOST=h.example\nSRVR_YB_CFG=" + cfg + "\nSRVR_DB_CFG=" + db +
               "\nSRVR_SM_CFG=" + good_lst + "\n";
    };
    const Row rows[] = {
        {"device node", instance(good_cfg, "/dev/zero"), "", ARCCFG_RC_OPEN},
        {"link to a device", instance(good_cfg, out), "", ARCCFG_RC_OPEN},
        {"FIFO", instance(good_cfg, fifo), "", ARCCFG_RC_OPEN},
        {"directory", instance(dir.path(), good_lst), "", ARCCFG_RC_OPEN},
        {"100 MB list", instance(good_cfg, big), "", ARCCFG_RC_OPEN},
        {"20,000-line list", instance(good_cfg, many), "", ARCCFG_RC_OPEN},
        {"NUL in a setting", instance(nul, good_lst), "", ARCCFG_RC_OPEN},
        {"NUL in HOST", std::string("[@SRV@_h]\nHOST=h.exa\0mple\n", 26), "",
         ARCCFG_RC_INSTANCE_KEY},
        {"qel.ini a FIFO", "", fifo, ARCCFG_RC_OPEN},
        {"qel.ini 100 MB", "", big, ARCCFG_RC_OPEN},
        {"qel.ini a device", "", "/dev/zero", ARCCFG_RC_OPEN},
        {"a list at the cap", instance(good_cfg, most), "", 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // Rows with a path use that file as qel.ini itself; the others overwrite the same qel.ini,
        // so rows do not see each other's text.
        std::string path = r.path.empty() ? dir.write("qel.ini", r.ini) : r.path;
        char       *merged = reinterpret_cast<char *>(1);
        EXPECT_EQ(ArcCFGP_InitEnvironmentFile(path.c_str(), "h", &merged), r.rc);
        if (r.rc != 0) {
            EXPECT_EQ(merged, nullptr);
            continue;
        }
        // Only the row at the cap gets here. It reads the list back to show that a file of exactly
        // ARCCFG_MAX_LINES lines loses none of them.
        ASSERT_NE(merged, nullptr);
        int    argc = 0;
        char **argv = nullptr;
        ASSERT_EQ(ArcCFG_ParseCfgBufferArgs(merged, "DBFS", "DBFS_NUM", "DBFS%d", &argc, &argv), 0);
        ASSERT_EQ(argc, ARCCFG_MAX_LINES);
        EXPECT_STREQ(argv[0], "/fs0");
        EXPECT_EQ(std::string(argv[argc - 1]), "/fs" + std::to_string(ARCCFG_MAX_LINES - 1));
        ArcCFG_FreeCfgArgs(argc, argv);
        free(merged);
    }
    EXPECT_EQ(ArcOS_GetEnv("QELTEST_NUL"), nullptr);
}

// Lines longer than 2048 characters lose their tail, and the tail must not turn up as a line of
// its own.
TEST(InstanceConfig, ConfigurationLinesAreCutNotSplit)
{
    TestDir           dir;
    const std::string longv(3000, 'v');
    std::string       cfg = dir.write("srvr.cfg", "QELTEST_LONG=" + longv + "\nQELTEST_NEXT=n\n");
    std::string       lst = dir.write("db.lst", std::string(2100, 'd') + "\n/second\n");
    std::string       ini =
        dir.write("qel.ini", "[@SRV@_x]\nSRVR_YB_CFG=" + cfg + "\nSRVR_DB_CFG=" + lst +
                                 "\nSRVR_SM_CFG=" + lst + "\n");
    char *merged = nullptr;
    ASSERT_EQ(ArcCFGP_InitEnvironmentFile(ini.c_str(), "x", &merged), 0);
    ASSERT_NE(merged, nullptr);
    int    argc = 0;
    char **argv = nullptr;
    ASSERT_EQ(ArcCFG_ParseCfgBufferArgs(merged, "DBFS", "DBFS_NUM", "DBFS%d", &argc, &argv), 0);
    // The 2100-character line is cut to 2048; if its other 52 characters were read as another
    // line, there would be three entries here.
    ASSERT_EQ(argc, 2);
    EXPECT_EQ(std::string(argv[0]), std::string(2048, 'd'));
    EXPECT_STREQ(argv[1], "/second");
    ArcCFG_FreeCfgArgs(argc, argv);
    // The limit covers the whole line including the name: "QELTEST_LONG=" takes 13 characters,
    // which leaves 2035 of the 3000 for the value.
    EXPECT_EQ(strlen(ArcOS_GetEnv("QELTEST_LONG")), 2048u - strlen("QELTEST_LONG="));
    EXPECT_STREQ(ArcOS_GetEnv("QELTEST_NEXT"), "n");
    free(merged);
}

TEST(InstanceConfig, NumberedListsReadBack)
{
    TestDir     dir;
    std::string ini = InstallFixture(dir);
    char       *merged = nullptr;
    ASSERT_EQ(ArcCFGP_InitEnvironmentFile(ini.c_str(), "local", &merged), 0);

    struct Row {
        const char              *text; /* nullptr: the merged text */
        const char              *section;
        const char              *count_key;
        const char              *entry_name;
        int                      rc;
        std::vector<std::string> elements;
    };
    // A missing section, a count that is no number and a negative count give an empty list with 0,
    // while a count that is too large is refused. A gap in the numbering becomes an empty string,
    // so positions still match the numbers. In "E%s%d" only the %d is replaced and the %s is
    // matched literally, so the name must not be treated as a full printf format.
    const Row rows[] = {
        {nullptr, "DBFS", "DBFS_NUM", "DBFS%d", 0, {"/db/one", "/db/two", "/db/three"}},
        {nullptr, "cache", "smfs_num", "SMFS%d", 0, {"/cache/one", "/cache/two"}},
        {nullptr, "NONE", "N", "N%d", 0, {}},
        {"[L]\nN=3\nE1=a\nE3=c\n", "L", "N", "E%d", 0, {"a", "", "c"}},
        {"[L]\nN=abc\n", "L", "N", "E%d", 0, {}},
        {"[L]\nN=-4\n", "L", "N", "E%d", 0, {}},
        {"[L]\nN=1\nE%s1=x\n", "L", "N", "E%s%d", 0, {"x"}},
        {"[L]\nN=999999999\n", "L", "N", "E%d", ARCCFG_RC_NO_ARRAY, {}},
        {"[L]\nN=10001\n", "L", "N", "E%d", ARCCFG_RC_NO_ARRAY, {}},
        /* the first of two entries counts, as for a read; names are case-blind */
        {"[L]\nN=2\ne1=first\nE1=second\n[L]\nE2=other\n", "l", "n", "E%d", 0, {"first", ""}},
    };
    for (const Row &r : rows) {
        // Neither start value is a possible result, so the checks below show that both outputs are
        // set on failure too: a count of 0 and a null array.
        int    argc = -1;
        char **argv = reinterpret_cast<char **>(1);
        int    rc = ArcCFG_ParseCfgBufferArgs(r.text ? r.text : merged, r.section, r.count_key,
                                           r.entry_name, &argc, &argv);
        SCOPED_TRACE(testing::Message() << r.section << " " << (r.text ? r.text : "(merged)"));
        EXPECT_EQ(rc, r.rc);
        ASSERT_EQ(argc, static_cast<int>(r.elements.size()));
        if (rc != 0) {
            EXPECT_EQ(argv, nullptr);
            continue;
        }
        // An empty list that succeeds still gives a non-null array, which is released like any
        // other.
        ASSERT_NE(argv, nullptr);
        for (int i = 0; i < argc; ++i)
            EXPECT_EQ(std::string(argv[i]), r.elements[i]);
        ArcCFG_FreeCfgArgs(argc, argv);
    }
    // Freed only after the loop, because the rows without a text of their own parse this buffer.
    free(merged);
}

} // namespace
