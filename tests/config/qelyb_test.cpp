/*
 * Checks the installation path getters against strings built from QEL_INSTALL_BASE and
 * QEL_BIN_DIR, so another install prefix needs no edit here. One test walks a table of directory
 * getters, the other runs QelYb_GetCommandPath over the command numbers. Both expect the caller's
 * buffer to hold a terminated string and the return value to be its length without the terminator.
 */
#include "config/qelyb.h"

#include "qelbuild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

const std::string kBase = QEL_INSTALL_BASE;

TEST(InstallPaths, DirectoriesBelowTheBase)
{
    struct Row {
        int (*get)(char *, int);
        std::string path;
    };
    const Row rows[] = {
        {QelYb_GetBaseDir, kBase},
        {QelYb_GetExecDir, QEL_BIN_DIR},
        {QelYb_GetBinDir, kBase + "bin/"},
        {QelYb_GetBinSrvrDir, kBase + "bin/srvr/"},
        {QelYb_GetClientDir, kBase + "client/"},
        {QelYb_GetConfigDir, kBase + "config/"},
        {QelYb_GetExitDir, kBase + "bin/exits/"},
        {QelYb_GetFontDir, kBase + "font/"},
        {QelYb_GetFontMapsDir, kBase + "font/maps/"},
        {QelYb_GetLocaleDir, kBase + "locale/"},
        {QelYb_GetNullDir, "/dev/null"},
    };
    for (const Row &r : rows) {
        char buf[4096];
        EXPECT_EQ(r.get(buf, sizeof buf), static_cast<int>(r.path.size())) << r.path;
        EXPECT_EQ(std::string(buf), r.path);
    }
    /* the base is the executable directory without its last element */
    std::string exec = QEL_BIN_DIR;
    EXPECT_EQ(exec, kBase + "bin/");
}

TEST(InstallPaths, CommandTable)
{
    const std::string bin = kBase + "bin/", exits = kBase + "bin/exits/";
    // Indexed by the QelYbCommand value, so the rows must keep the order of the enum; an empty
    // string stands for a number without a path.
    const std::string paths[] = {
        bin + "qelmorv",
        bin + "qeladm",
        bin + "qeladmin",
        kBase + "config/qel.ini",
        bin + "qelload",
        bin + "qellog",
        "",
        bin + "qelpdoci",
        bin + "qelpdump",
        bin + "qelpprnt",
        bin + "qelprt",
        "",
        exits + "qelufax",
        exits + "qeluload",
        exits + "qeluperm",
        exits,
        exits + "qelusdoc",
        exits + "qelusec",
        exits + "qelusmxc",
        exits + "qelusxct",
        exits + "qelutbl",
        exits + "qeluupdt",
        exits + "qeluprep",
        bin + "qelview",
    };
    static_assert(sizeof paths / sizeof paths[0] == QELYB_QELVIEW + 1, "one path per command");
    // Goes two numbers past the last command, where an empty path is expected.
    for (int cmd = 0; cmd <= QELYB_QELVIEW + 2; ++cmd) {
        const std::string expect = cmd > QELYB_QELVIEW ? std::string() : paths[cmd];
        char              buf[4096];
        // The filler makes a missing terminator show up in the comparison, even for an empty path.
        memset(buf, 'x', sizeof buf);
        EXPECT_EQ(QelYb_GetCommandPath(static_cast<QelYbCommand>(cmd), buf, sizeof buf),
                  static_cast<int>(expect.size()))
            << cmd;
        EXPECT_EQ(std::string(buf), expect) << cmd;
    }

    /* a buffer too small gets the cut path, always terminated */
    char small[8];
    // Eight bytes hold seven characters and the terminator; the result counts what was stored.
    EXPECT_EQ(QelYb_GetCommandPath(QELYB_QELUSEC, small, sizeof small), 7);
    EXPECT_EQ(std::string(small), (exits + "qelusec").substr(0, 7));
    EXPECT_EQ(QelYb_GetNullDir(small, 0), 0);
}

} // namespace
