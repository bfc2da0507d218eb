/*
 * Checks message lookup, catalog loading, and the formatting and printing of texts, against both
 * the built-in English table and catalog files. Lookups go by row, the index into the table, while
 * a catalog is keyed by the message id: row 505 is message 2170. The language, the catalog and the
 * loaded texts live in one handle shared by the whole process, and an Init on top of an open
 * catalog changes nothing. A test that switches languages therefore calls ArcMSGS_Term in between,
 * and the fixture calls it after each test. The staged enu and tst catalogs must be in place.
 */
#include "msgs/qelmsgs.h"

#include "config/qelyb.h"
#include "testdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// Callers append "enu/qel.cat" or "tst/qel.cat" directly, so the directory must come back with its
// closing slash.
std::string LocaleDir()
{
    char buf[4096];
    QelYb_GetLocaleDir(buf, sizeof buf);
    return buf;
}

/* Copies the staged test-language catalog to <dir>/<lang>/qel.cat. */
void CopyTestCatalog(const std::string &dir, const std::string &lang)
{
    std::string sub = dir + "/" + lang;
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    std::ifstream in(LocaleDir() + "tst/qel.cat", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::ofstream out(sub + "/qel.cat", std::ios::binary);
    out << in.rdbuf();
}

// A null text becomes "(null)", as a std::string must not be built from a null pointer; the
// comparison then fails with a readable value.
std::string Text(int row)
{
    ArcMessage msg;
    EXPECT_EQ(ArcMSGS_GetMessage(row, &msg), 0);
    return msg.text != nullptr ? msg.text : "(null)";
}

class Msgs : public ::testing::Test
{
  protected:
    // Runs for tests that never called Init or have already called Term, so Term has to bear being
    // called again.
    void TearDown() override { ArcMSGS_Term(); }
};

TEST_F(Msgs, RowsAcrossTheTable)
{
    // A row without a text of its own answers with its number in hex: row 4 is number 16, hence
    // 0X00000010, and row 1818 is 7554, hence 0X00001D82. Number 0 occurs twice, at rows 0 and
    // 156, so a number does not identify a row.
    struct Case {
        int         row;
        int         num;
        char        severity;
        unsigned    mask;
        unsigned    location;
        const char *text;
    } cases[] = {
        {0, 0, '5', 0x1, 0x1, "Unable to find message number (00000000)"},
        {1, 13, '4', 0x1, 0x1, "Unable to find message number (0X0000000D)"},
        {13, 30, '4', 0x2, 0x1, "Login: %1$s"},
        {14, 31, '3', 0x8, 0x1, "Failed login: %1$s"},
        {16, 33, '4', 0x1, 0x1, "Logoff Timeout"},
        {95, 114, '2', 0x1, 0x7, "Unable to open file >%1$s<.  errno=%2$s"},
        {4, 16, '4', 0x1, 0x1, "Unable to find message number (0X00000010)"},
        {155, 178, '2', 0x1, 0x7, "System call failed for command >%1$s<.  errno=%2$s"},
        {156, 0, '5', 0x1, 0x1, "Unable to find message number (00000000)"},
        {188, 211, '4', 0x1, 0x1,
         "User Id Update: User(%1$s) Id(%2$s), Group(%3$s) Id(%4$s), Perms(%5$s)"},
        {302, 1179, '2', 0x1, 0x7, "ICONV Conversion failed.  rc=%1$s"},
        {128, 149, '3', 0x1, 0x3,
         "The setting >%1$s< of server >%2$s< differs from the value already in use and is "
         "ignored"},
        {413, 2078, '2', 0x1, 0x7, "Could not initialize Common Server.  Locale path is '%1$s'"},
        {444, 2109, '4', 0x1, 0x1,
         "The first and second specification of the new password are not the same"},
        {505, 2170, '2', 0x1, 0x7, "No arguments specified"},
        {507, 2172, '2', 0x1, 0x7, "The function '%1$s' was not found"},
        {512, 2177, '2', 0x1, 0x7, "Unable to initialize environment.  rc=%1$s"},
        {530, 2195, '4', 0x1, 0x1, "Server Print"},
        {1657, 7393, '4', 0x1, 0x1, "White"},
        {1818, 7554, '4', 0x1, 0x1, "Unable to find message number (0X00001D82)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        ArcMessage msg;
        ASSERT_EQ(ArcMSGS_GetMessage(c.row, &msg), 0);
        EXPECT_EQ(msg.num, c.num);
        EXPECT_EQ(msg.id, c.num);
        EXPECT_EQ(msg.severity, c.severity);
        EXPECT_EQ(msg.mask, c.mask);
        EXPECT_EQ(msg.location, c.location);
        ASSERT_NE(msg.text, nullptr);
        EXPECT_STREQ(msg.text, c.text);
        EXPECT_STREQ(ArcMSGS_GetMessageText(c.row), c.text);
    }

    ArcMessage msg;
    EXPECT_EQ(ArcMSGS_GetMessage(ARCMSGS_NUM_ROWS, &msg), 1);
    EXPECT_EQ(ArcMSGS_GetMessage(-1, &msg), 1);
    EXPECT_STREQ(ArcMSGS_GetMessageText(ARCMSGS_NUM_ROWS), "***MESSAGE NOT FOUND***");
}

TEST_F(Msgs, EnglishCatalogHoldsEveryBuiltInText)
{
    // Opened with catopen, past the module, so that the file itself is compared with the table.
    // The slash in the name makes catopen take it as a path and not search for it.
    nl_catd cat = catopen((LocaleDir() + "enu/qel.cat").c_str(), 0);
    ASSERT_NE(cat, reinterpret_cast<nl_catd>(-1));
    int with_text = 0;
    for (const ArcMessage &row : ArcMsgsPInfo) {
        if (row.text == nullptr)
            continue;
        ++with_text;
        EXPECT_STREQ(catgets(cat, 1, row.id, "(missing)"), row.text) << "id " << row.id;
    }
    catclose(cat);
    // Guards against a pass in which the loop skipped nearly all rows for having no text.
    EXPECT_GT(with_text, 300);
    EXPECT_EQ(ArcMSGS_Init(nullptr, nullptr), 0);
}

TEST_F(Msgs, TestLanguageTakesEveryTextFromItsCatalog)
{
    ASSERT_EQ(ArcMSGS_Init(nullptr, "TSTX"), 0); /* cut to "tst" and lowered */
    EXPECT_STREQ(ArcMSGS_GetHandle()->lang_id, "tst");
    EXPECT_EQ(Text(505), "tst: No arguments specified");
    EXPECT_EQ(Text(13), "tst: Login: %1$s");
    // The built-in text "Server Print" does not fill the gap while this catalog is open; the row
    // reports its number, 2195 = 0x893.
    EXPECT_EQ(Text(530), "Unable to find message number (0X00000893)"); /* not in it */
    EXPECT_EQ(ArcMSGS_GetCodePage(), 819);

    /* The texts stay put, and a second open changes nothing. */
    const char *first = ArcMSGS_GetMessageText(505);
    EXPECT_EQ(ArcMSGS_Init(nullptr, "jpn"), 0);
    // Compares addresses, not characters: a caller may keep a text pointer across the second Init.
    // That Init answers 0 although it is ignored; had jpn been taken, the code page would be 954.
    EXPECT_EQ(ArcMSGS_GetMessageText(505), first);
    EXPECT_EQ(ArcMSGS_GetCodePage(), 819);

    /* After the end the built-in English texts are back. */
    EXPECT_EQ(ArcMSGS_Term(), 0);
    EXPECT_EQ(Text(505), "No arguments specified");
}

TEST_F(Msgs, ReorderedInsertsFromTheCatalog)
{
    ASSERT_EQ(ArcMSGS_Init(LocaleDir().c_str(), "tst"), 0);
    const char *ins[9] = {"f.txt", "13", "", "", "", "", "", "", ""};
    char        out[128];
    // The catalog's text for row 95 names %2$s before %1$s. Inserts are chosen by number and not
    // by position, so callers pass file name and errno in the same order for each language.
    int         n = ArcMSGS_FormatString(out, sizeof out, ArcMSGS_GetMessageText(95), ins, 9);
    EXPECT_STREQ(out, "tst: errno 13 while opening >f.txt<");
    EXPECT_EQ(n, static_cast<int>(strlen(out)));
}

TEST_F(Msgs, UnopenableCatalog)
{
    TestDir     tmp; /* holds no catalog */
    std::string dir = tmp.path();
    EXPECT_EQ(ArcMSGS_Init(dir.c_str(), "enu"), 1);
    EXPECT_EQ(Text(505), "No arguments specified");
    ArcMSGS_Term();

    /* Another language drops the English texts even though its catalog is
     * missing; the rows then come from the default catalog. */
    EXPECT_EQ(ArcMSGS_Init(dir.c_str(), "deu"), 1);
    // The flag is checked because the texts below read the same as the built-in ones and could not
    // show where they came from.
    EXPECT_EQ(ArcMSGS_GetHandle()->alloc_text, 1);
    EXPECT_EQ(Text(505), "No arguments specified");
    EXPECT_EQ(Text(530), "Server Print");
}

TEST_F(Msgs, ACatalogThatIsNoRegularFileIsNotOpened)
{
    /* A pipe would stall the open, a device would be read: neither is a
     * catalog. The English texts stay. */
    TestDir     tmp;
    std::string dir = tmp.path();
    ASSERT_EQ(mkdir((dir + "/enu").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((dir + "/enu/qel.cat").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir + "/deu").c_str(), 0700), 0);
    // Reading /dev/zero never reaches an end. The link gives the device a catalog's name, so the
    // check has to look at what the name leads to.
    ASSERT_EQ(symlink("/dev/zero", (dir + "/deu/qel.cat").c_str()), 0);
    EXPECT_EQ(ArcMSGS_Init(dir.c_str(), "enu"), 1);
    EXPECT_EQ(Text(505), "No arguments specified");
    ArcMSGS_Term();
    EXPECT_EQ(ArcMSGS_Init(dir.c_str(), "deu"), 1);
    ArcMSGS_Term();

    /* The test catalog itself is opened as before. */
    CopyTestCatalog(dir, "tst");
    ASSERT_EQ(ArcMSGS_Init(dir.c_str(), "tst"), 0);
    EXPECT_EQ(Text(505), "tst: No arguments specified");
}

TEST_F(Msgs, CodePageOfTheCatalogLanguage)
{
    TestDir     tmp;
    std::string dir = tmp.path();
    // The same test catalog is copied for each language, so the differing code pages can come only
    // from the language name.
    struct Case {
        const char *lang;
        int         ccsid;
    } cases[] = {{"jpn", 954}, {"fra", 819}, {"ara", 1089}, {"chs", 1383},
                 {"cht", 964}, {"cze", 912}, {"kor", 970},  {"deu", 819}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lang);
        CopyTestCatalog(dir, c.lang);
        std::string upper = c.lang;
        for (char &ch : upper)
            ch = static_cast<char>(ch - 'a' + 'A');
        ASSERT_EQ(ArcMSGS_Init(dir.c_str(), upper.c_str()), 0); /* no trailing '/' */
        EXPECT_EQ(ArcMSGS_GetHandle()->cat_file, dir + "/" + c.lang + "/qel.cat");
        EXPECT_EQ(ArcMSGS_GetCodePage(), c.ccsid);
        EXPECT_EQ(Text(505), "tst: No arguments specified");
        // Without this the next Init would be ignored and the code page would stay at 954 from the
        // first row.
        EXPECT_EQ(ArcMSGS_Term(), 0);
    }
}

TEST_F(Msgs, FormatString)
{
    std::string long_insert(300, 'x');
    // Only %N$s and %% are replaced; %d or %n is copied as it stands. The result is the length
    // written, not the length wanted as with snprintf: at size 16, "File >" takes 6, nine x follow
    // and the last byte is the terminator, so 15 comes back and not 307.
    struct Case {
        const char *format;
        const char *ins1;
        const char *ins2;
        size_t      size;
        const char *expect;
    } cases[] = {
        {"Unable to open file >%1$s<.  errno=%2$s", "a.txt", "2", 64,
         "Unable to open file >a.txt<.  errno=2"},
        {"%2$s before %1$s", "A", "B", 64, "B before A"},
        {"%1$s%1$s", "ab", "", 64, "abab"},
        {"100%% done", "", "", 64, "100% done"},
        {"%d %s %x %n stay", "A", "B", 64, "%d %s %x %n stay"},
        {"%3$s unused", "A", "B", 64, " unused"},
        {"ends in %", "", "", 64, "ends in %"},
        {"File >%1$s<", long_insert.c_str(), "", 16, "File >xxxxxxxxx"},
        {"abc", "", "", 1, ""},
        {"%1$s", nullptr, "", 8, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        const char       *ins[9] = {c.ins1, c.ins2, "", "", "", "", "", "", ""};
        // Eight marker bytes lie behind the allowed size; the loop below finds any write into
        // them.
        std::vector<char> buf(c.size + 8, '#');
        int               n = ArcMSGS_FormatString(buf.data(), c.size, c.format, ins, 9);
        EXPECT_STREQ(buf.data(), c.expect);
        EXPECT_EQ(n, static_cast<int>(strlen(c.expect)));
        for (size_t i = c.size; i < buf.size(); ++i)
            EXPECT_EQ(buf[i], '#') << "written past the output at " << i;
    }

    char out[32];
    // A null insert array counts as nine empty inserts, which leaves just the bar.
    EXPECT_EQ(ArcMSGS_FormatString(out, sizeof out, "%9$s|%1$s", nullptr, 9), 1);
    EXPECT_STREQ(out, "|");
    const char *nine[9] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    ArcMSGS_FormatString(out, sizeof out, "%9$s%8$s%1$s", nine, 9);
    EXPECT_STREQ(out, "981");
    EXPECT_EQ(ArcMSGS_FormatString(out, 0, "abc", nine, 9), 0);

    /* Only the inserts passed are read: a text (from a catalog, say) that
     * names more of them gets empty ones, not what lies past the caller's
     * array (a heap array of two, so the sanitizer build sees a read past it). */
    const char **two = new const char *[2] { "A", "B" };
    EXPECT_EQ(ArcMSGS_FormatString(out, sizeof out, "%1$s%2$s%3$s%9$s.", two, 2), 3);
    EXPECT_STREQ(out, "AB.");
    // The count decides, not the array: with 1 passed, %2$s is empty although "B" is there.
    EXPECT_EQ(ArcMSGS_FormatString(out, sizeof out, "%2$s%1$s", two, 1), 1);
    EXPECT_STREQ(out, "A");
    EXPECT_EQ(ArcMSGS_FormatString(out, sizeof out, "%1$s-", two, 0), 1);
    EXPECT_STREQ(out, "-");
    delete[] two;
}

TEST_F(Msgs, PrintString)
{
    // A null pointer ends the insert list, so in the second row the list stops after "f" and %2$s
    // prints as nothing. For a row outside the table the row itself is added in parentheses, here
    // 1819.
    struct Case {
        int         row;
        const char *ins1;
        const char *ins2;
        const char *expect;
    } cases[] = {
        {95, "f", "2", "Unable to open file >f<.  errno=2"},
        {95, "f", nullptr, "Unable to open file >f<.  errno="},
        {15, nullptr, nullptr, "Logoff"},
        {ARCMSGS_NUM_ROWS, nullptr, nullptr, "***MESSAGE NOT FOUND*** (1819)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        FILE *fp = tmpfile();
        ASSERT_NE(fp, nullptr);
        int n = ArcMSGS_PrintString(fp, c.row, c.ins1, c.ins2, static_cast<const char *>(nullptr));
        EXPECT_EQ(n, static_cast<int>(strlen(c.expect)));
        rewind(fp);
        char buf[256] = {};
        EXPECT_EQ(fread(buf, 1, sizeof buf - 1, fp), strlen(c.expect));
        EXPECT_STREQ(buf, c.expect);
        fclose(fp);
    }
    EXPECT_EQ(ArcMSGS_PrintString(nullptr, 15, static_cast<const char *>(nullptr)), -1);
}

TEST_F(Msgs, NumberOfFormatInserts)
{
    // Counting is looser than formatting: a percent followed by a digit is enough. "%12" counts
    // without "$s", and "%%1" counts although FormatString would make a plain percent of "%%".
    struct Case {
        const char *text;
        int         count;
    } cases[] = {
        {"Unable to open file >%1$s<.  errno=%2$s", 2},
        {"ends in a lone percent %", 0},
        {"", 0},
        {"100%", 0},
        {"%1$s%2$s%3$s", 3},
        {"%12", 1},
        {"%%1", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ArcMSGS_GetNumberOfFormatInserts(c.text), c.count) << c.text;
    EXPECT_EQ(ArcMSGS_GetNumberOfFormatInserts(nullptr), 0);
}

TEST_F(Msgs, LockExistsWithoutCatalogAndTextsLoadOnce)
{
    EXPECT_NE(ArcMSGS_GetHandle()->mutex, nullptr);
    ASSERT_EQ(ArcMSGS_Init(nullptr, "tst"), 0);

    /* Many threads load the same rows at once: each row gets one text. */
    std::vector<std::vector<const char *>> seen(8);
    std::vector<std::thread>               threads;
    for (auto &s : seen)
        threads.emplace_back([&s] {
            for (int row = 0; row < ARCMSGS_NUM_ROWS; ++row)
                s.push_back(ArcMSGS_GetMessageText(row));
        });
    for (auto &t : threads)
        t.join();
    // The lists hold pointers, so equality means that all threads got the very same copy of each
    // text; a row loaded twice would show as two addresses.
    for (const auto &s : seen)
        EXPECT_EQ(s, seen[0]);
    EXPECT_STREQ(seen[0][505], "tst: No arguments specified");

    ArcMSGS_Term();
    EXPECT_NE(ArcMSGS_GetHandle()->mutex, nullptr);
}

TEST_F(Msgs, SetHandleKeepsTheModuleLock)
{
    ASSERT_EQ(ArcMSGS_Init(nullptr, "tst"), 0);
    ArcMsgHandlePri copy = *ArcMSGS_GetHandle();
    copy.mutex = nullptr;
    copy.lang_id[0] = 'j';
    copy.lang_id[1] = 'p';
    copy.lang_id[2] = 'n';
    ArcMSGS_SetHandle(&copy);
    EXPECT_NE(ArcMSGS_GetHandle()->mutex, nullptr);
    // The code page follows the language of the handle just set, while the text below still comes
    // from the tst catalog that the copy carried over. The null mutex in the copy must not replace
    // the module's own.
    EXPECT_EQ(ArcMSGS_GetCodePage(), 954);
    EXPECT_EQ(Text(505), "tst: No arguments specified");
}

} // namespace
