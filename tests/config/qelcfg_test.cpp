#include "config/qelcfg.h"

#include "qelbuild.h"
#include "testdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
    for (size_t at; (at = ini.find("@DIR@")) != std::string::npos;)
        ini.replace(at, 5, dir.path());
    return dir.write("qel.ini", ini);
}

std::string Fill(std::string text, const std::string &dir)
{
    for (size_t at; (at = text.find("@DIR@")) != std::string::npos;)
        text.replace(at, 5, dir);
    return text;
}

size_t EnvironmentSize()
{
    size_t n = 0;
    while (environ[n] != nullptr)
        ++n;
    return n;
}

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
    EXPECT_EQ(ArcCFGP_InitEnvironmentFile(dir.file("none.ini").c_str(), "local", &merged), 0);
    EXPECT_EQ(merged, nullptr);
}

TEST(InstanceConfig, ServerSettingsReachTheEnvironmentOnce)
{
    TestDir     dir;
    std::string ini = InstallFixture(dir);
    for (const char *n : {"QELTEST_A", "QELTEST_B", "QELTEST_D", "QELTEST_E", "QELTEST_PATH"})
        unsetenv(n);

    char *merged = nullptr;
    ASSERT_EQ(ArcCFGP_InitEnvironmentFile(ini.c_str(), "local", &merged), 0);
    free(merged);
    ASSERT_NE(getenv("QELTEST_A"), nullptr);
    EXPECT_STREQ(getenv("QELTEST_A"), "1");
    EXPECT_STREQ(getenv("QELTEST_PATH"), "/x=y");
    for (const char *n : {"QELTEST_B", "QELTEST_D", "QELTEST_E"})
        EXPECT_EQ(getenv(n), nullptr) << n;

    /* merging again adds nothing */
    size_t size = EnvironmentSize();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(ArcCFGP_InitEnvironmentFile(ini.c_str(), "local", &merged), 0);
        free(merged);
    }
    EXPECT_EQ(EnvironmentSize(), size);

    /* a changed value replaces the old one */
    dir.write("srvr.cfg", "QELTEST_A=2\nQELTEST_PATH=/x=y\n");
    ASSERT_EQ(ArcCFGP_InitEnvironmentFile(ini.c_str(), "local", &merged), 0);
    free(merged);
    EXPECT_STREQ(getenv("QELTEST_A"), "2");
    EXPECT_EQ(EnvironmentSize(), size);
}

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
    ASSERT_EQ(argc, 2);
    EXPECT_EQ(std::string(argv[0]), std::string(2048, 'd'));
    EXPECT_STREQ(argv[1], "/second");
    ArcCFG_FreeCfgArgs(argc, argv);
    EXPECT_EQ(strlen(getenv("QELTEST_LONG")), 2048u - strlen("QELTEST_LONG="));
    EXPECT_STREQ(getenv("QELTEST_NEXT"), "n");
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
    const Row rows[] = {
        {nullptr, "DBFS", "DBFS_NUM", "DBFS%d", 0, {"/db/one", "/db/two", "/db/three"}},
        {nullptr, "cache", "smfs_num", "SMFS%d", 0, {"/cache/one", "/cache/two"}},
        {nullptr, "NONE", "N", "N%d", 0, {}},
        {"[L]\nN=3\nE1=a\nE3=c\n", "L", "N", "E%d", 0, {"a", "", "c"}},
        {"[L]\nN=abc\n", "L", "N", "E%d", 0, {}},
        {"[L]\nN=-4\n", "L", "N", "E%d", 0, {}},
        {"[L]\nN=1\nE%s1=x\n", "L", "N", "E%s%d", 0, {"x"}},
        {"[L]\nN=999999999\n", "L", "N", "E%d", ARCCFG_RC_NO_ARRAY, {}},
    };
    for (const Row &r : rows) {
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
        ASSERT_NE(argv, nullptr);
        for (int i = 0; i < argc; ++i)
            EXPECT_EQ(std::string(argv[i]), r.elements[i]);
        ArcCFG_FreeCfgArgs(argc, argv);
    }
    free(merged);
}

} // namespace
