/*
 * Names of the code-set map that would name another file than a table of
 * "uconvtab", and maps that are no regular file: the start-up fails.
 */
#include "iconvtest.h"

#include "iconv/qeliconvp.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace iconvtest;

namespace
{

TEST(CodeSetMapNames, PathsAndCutNamesAreMalformed)
{
    const std::string fits(ARCICONV_CS_SIZE - 1, 'N');
    const std::string longer(ARCICONV_CS_SIZE, 'N');
    struct Case {
        std::string text;
        ArcIconvRC  startup;
    } cases[] = {
        {"850 " + fits + "\n", ARCICONV_OKAY},
        {"850 " + longer + "\n", ARCICONV_FAILED},
        {"850 .\n", ARCICONV_FAILED},
        {"850 ..\n", ARCICONV_FAILED},
        {"850 ..x\n", ARCICONV_OKAY},
        {"850 .x\n", ARCICONV_OKAY},
        {"850 ..\n851 GOOD\n", ARCICONV_FAILED}, /* the rest is still read, start-up fails */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        LocaleDir             loc(c.text);
        ArcIconvStartupHandle h = nullptr;
        EXPECT_EQ(ArcICONV_Startup(&h, loc.dir.c_str()), c.startup);
        if (h == nullptr)
            continue;
        char cs[ARCICONV_CS_SIZE];
        EXPECT_EQ(ArcICONV_CodePageToCodeSet(h, 850, cs), ARCICONV_OKAY);
        EXPECT_EQ(std::string(cs), c.text.substr(4, c.text.size() - 5));
        ArcICONV_Shutdown(h);
    }
}

TEST(CodeSetMapNames, AMapThatIsNoRegularFileFailsAtOnce)
{
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        LocaleDir   loc;
        std::string map = loc.dir + "/qelcpcs.cfg";
        ASSERT_EQ(unlink(map.c_str()), 0);
        if (kind == 0)
            ASSERT_EQ(mkfifo(map.c_str(), 0600), 0); /* would wait for a writer */
        else if (kind == 1)
            ASSERT_EQ(symlink("/dev/zero", map.c_str()), 0); /* would never end */
        else
            ASSERT_EQ(mkdir(map.c_str(), 0700), 0);
        ArcIconvStartupHandle h = nullptr;
        EXPECT_EQ(ArcICONV_Startup(&h, loc.dir.c_str()), ARCICONV_FAILED);
        EXPECT_EQ(h, nullptr);
    }
}

} // namespace
