/* How catalogue tables are read and changed: the text by sections, the
 * atomic rewrite, refused texts and lists. */
#include "inc/qelarcdb.h"
#include "sadb/qeltab.h"

#include "sadbfix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

TEST(LocalTables, TextBySectionsKeepsEveryByte)
{
    // These texts put bytes where a parser could lose them: nothing at all, lines before the first
    // header, CRLF next to LF, a header without its closing bracket, a repeated section name and a
    // last line without a line feed.
    const char *texts[] = {
        "",
        "no header\n[A]\nK=1\n\n[B]\r\nK=2\r\n",
        "[A]\nK=1\n[broken\nK=2\n[A]\nK=3",
        "; comment\n\n[S]\nK = v\n",
    };
    for (const char *t : texts) {
        ArcDBIni ini;
        ArcDBP_IniParse(ini, t);
        EXPECT_EQ(ArcDBP_IniText(ini), t);
    }
    ArcDBIni ini;
    ArcDBP_IniParse(ini, "[A]\nK=1\n[broken\nK=2\n[a]\nK=3\n[B]\nK=  \"x\"  \n");
    // Names match without regard to case, so "a" and "k" find K=1 under [A] and not K=3 under the
    // later [a].
    EXPECT_EQ(ArcDBP_IniGet(ini, "a", "k"), "1"); /* the first section of a name */
    EXPECT_EQ(ArcDBP_IniGet(ini, "B", "K"), "x"); /* trimmed and unquoted */
    EXPECT_EQ(ArcDBP_IniGet(ini, "C", "K", "d"), "d");
    EXPECT_TRUE(ArcDBP_IniHasKey(ini, "A", "K"));
    EXPECT_FALSE(ArcDBP_IniHasKey(ini, "A", "J"));
    // A null key removes the whole section and a null value removes one key. Removing X, which [A]
    // does not hold, still returns 0.
    ASSERT_EQ(ArcDBP_IniPut(ini, "A", "J", "2"), 0);
    ASSERT_EQ(ArcDBP_IniPut(ini, "C", "K", "3"), 0);
    ASSERT_EQ(ArcDBP_IniPut(ini, "B", nullptr, nullptr), 0);
    ASSERT_EQ(ArcDBP_IniPut(ini, "A", "X", nullptr), 0);
    // J lands behind K=1 in the first [A], ahead of the unclosed header. The new [C] goes to the
    // end, followed by a blank line.
    EXPECT_EQ(ArcDBP_IniText(ini), "[A]\nK=1\nJ=2\n[broken\nK=2\n[a]\nK=3\n[C]\nK=3\n\n");
}

TEST(LocalTables, RewriteIsAtomicWithMode0600AndFollowsALink)
{
    LocalArchive a;
    a.Open();
    // Under this mask a file created with 0666 would come out as 0644, so the 0600 checks below
    // show that the mode does not just follow the mask.
    mode_t       old = umask(022);
    ArcResHandle h = {};
    h.agid = 1;
    h.rid = 2;
    ArcCS rc = ArcDB_ResHandleAdd(a.s(), &h);
    /* The checked write through the INI engine makes a table alike, and a
     * write the engine refuses leaves no table behind. */
    ArcCS       crc = CheckWritePrivateProfileString("S", "K", "v", a.Table("ugid").c_str());
    std::string too_long(40000, 'x');
    ArcCS lrc = CheckWritePrivateProfileString("S", "K", too_long.c_str(), a.Table("note").c_str());
    // The mask belongs to the whole process. It is put back before the first ASSERT, which could
    // leave the test early and pass the mask on to later tests.
    umask(old);
    ASSERT_EQ(rc, ARCCS_OKAY);
    EXPECT_EQ(crc, ARCCS_OKAY);
    EXPECT_EQ(lrc, ARCCS_FAILED);
    EXPECT_EQ(a.ReadTable("note"), "<missing>");
    struct stat st;
    ASSERT_EQ(stat(a.Table("res").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(a.Table("ugid").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((a.root + "table/qeldb.lck").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    /* No work file is left beside the tables. */
    int others = 0;
    if (DIR *d = opendir((a.root + "table").c_str())) {
        while (struct dirent *e = readdir(d))
            if (e->d_name[0] == '.' && e->d_name[1] != '\0' && e->d_name[1] != '.')
                ++others;
        closedir(d);
    }
    EXPECT_EQ(others, 0);

    /* A table that is a link is written through to the file it names. */
    std::string target = a.dir.write("elsewhere.tbl", "");
    ASSERT_EQ(symlink(target.c_str(), a.Table("ss").c_str()), 0);
    ArcStorageSet s = {};
    s.sid = 1;
    snprintf(s.name, sizeof s.name, "S");
    ASSERT_EQ(ArcDB_StorageSetAdd(a.s(), &s), ARCCS_OKAY);
    struct stat lst;
    ASSERT_EQ(lstat(a.Table("ss").c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    EXPECT_NE(TestDir::read(target).find("NAME=\"S\""), std::string::npos);
}

TEST(LocalTables, RefusedTextsAndLists)
{
    LocalArchive a;
    a.Open();
    ArcDBLockGuard lock;
    ASSERT_TRUE(lock.ok());
    ArcDBEdit e;
    ASSERT_EQ(ArcDBP_EditOpen(e, ARCDB_TBL_NOTE), ARCCS_OKAY);
    struct Case {
        const char *section, *key, *value;
        ArcCS       rc;
    };
    /* A line "KEY=" plus the quoted value fits the engine's line up to
     * 32,765 characters. */
    const std::string fits(32761, 'x'), too_long(32762, 'x');
    const Case        cases[] = {
               {"S", "K", "v", ARCCS_OKAY},
               {"S", "K", "a\rb", ARCCS_FAILED},
               {"S", "K", "a\nb", ARCCS_FAILED},
               {"S", "K", "[v]", ARCCS_FAILED},
               {"[S", "K", "v", ARCCS_FAILED},
               {"S", "[K", "v", ARCCS_FAILED},
               {"S\n", "K", "v", ARCCS_FAILED},
               {"T", "K", fits.c_str(), ARCCS_OKAY},
               {"T", "J", too_long.c_str(), ARCCS_FAILED},
    };
    // The cases share one edit, so a refused put must leave it usable and unchanged: the commit
    // below still succeeds and K in [S] is still "v".
    for (const Case &c : cases)
        EXPECT_EQ(ArcDBP_EditPut(e, c.section, c.key, c.value, ARCDB_PUT_CHECKED), c.rc)
            << c.section << "/" << c.key;
    // ARCDB_LIST_MAX - 1 entries are the most a list takes; the entry pushed next brings it to the
    // limit and is refused.
    std::vector<std::string> list(ARCDB_LIST_MAX - 1, "1");
    EXPECT_EQ(ArcDBP_PutList(e, "S", "L", list), ARCCS_OKAY);
    list.push_back("2");
    EXPECT_EQ(ArcDBP_PutList(e, "S", "L", list), ARCCS_FAILED);
    for (const char *entry : {"", "a,b", "a\"b", "[a"})
        EXPECT_TRUE(ArcDBP_EntryRefused(entry)) << entry;
    EXPECT_FALSE(ArcDBP_EntryRefused("plain text"));
    ASSERT_EQ(ArcDBP_EditCommit(e), ARCCS_OKAY);
    EXPECT_EQ(a.Plain("note").substr(0, 12), "[S]\nK=\"v\"\nL=");
}

TEST(LocalTables, CandidatesOfAnIdsText)
{
    struct Case {
        const char       *ids;
        long              ugid;
        std::vector<long> ids_out;
    };
    // The numbers come out in the order of the text and ugid goes last, even when it is 0. A null
    // text, or one without numbers, leaves ugid alone.
    const Case cases[] = {
        {"IN (5, 80001, 80002)", 0, {5, 80001, 80002, 0}},
        {"= 7", 3, {7, 3}},
        {nullptr, 9, {9}},
        {"none", 1, {1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ArcDBP_Candidates(c.ids, c.ugid), c.ids_out) << (c.ids ? c.ids : "null");
}

} // namespace
