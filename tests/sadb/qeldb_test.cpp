/* The core of the local database: start and init, the id counters, the
 * checked write, the directory chain, the list walk and the byte images. */
#include "inc/qelarcdb.h"
#include "profile/qelprof.h"
#include "sadb/qeldb.h"

#include "sadbfix.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

std::string Value(const std::string &table, const char *section, const char *key)
{
    char buf[256];
    ArcPROF_GetPrivateProfileString(section, key, "<none>", buf, sizeof buf, table.c_str());
    return buf;
}

/* ---- start and init ------------------------------------------------------------------- */

TEST(LocalDbStart, RootIsTheFirstDirectoryItemWithASlash)
{
    struct Case {
        const char *directory; /* %s: the archive root without its slash */
        ArcCS       rc;
        bool        root_is_archive;
    };
    // Whether or not DIRECTORY ends in a slash, the root gets exactly one, and a second item after
    // the comma is ignored. An empty DIRECTORY fails the start.
    const Case cases[] = {
        {"%s,/elsewhere/b", ARCCS_OKAY, true},
        {"%s/", ARCCS_OKAY, true},
        {"%s", ARCCS_OKAY, true},
        {"", ARCCS_FAILED, false},
    };
    for (const Case &c : cases) {
        LocalArchive a;
        a.WriteSystem();
        // The slash is taken off so that each case can supply its own ending through the format
        // text.
        std::string plain = a.root.substr(0, a.root.size() - 1);
        char        dir[1024];
        snprintf(dir, sizeof dir, c.directory, plain.c_str());
        a.SetDirectory(dir);
        EXPECT_EQ(a.Start(), c.rc) << c.directory;
        if (c.root_is_archive) {
            // A null root must stop the test here, because building a std::string from null is
            // undefined.
            ASSERT_NE(ArcDBP_Root(), nullptr);
            EXPECT_EQ(std::string(ArcDBP_Root()), a.root) << c.directory;
            EXPECT_EQ(std::string(ArcDBP_Table(ARCDB_TBL_SYSTEM)), a.Table("system"));
            EXPECT_EQ(std::string(ArcDBP_Dir(ARCDB_DIR_VIEW)), a.root + "view/");
            EXPECT_EQ(ArcDBP_SystemCodePage(), 819u);
        } else {
            EXPECT_EQ(ArcDBP_Root(), nullptr);
        }
        // Stop is called after a failed start too, and in both cases it leaves neither a root nor
        // table names.
        a.Stop();
        EXPECT_EQ(ArcDBP_Root(), nullptr);
        EXPECT_EQ(ArcDBP_Table(ARCDB_TBL_SYSTEM), nullptr);
    }
}

TEST(LocalDbStart, SystemTableWithoutCodePageFails)
{
    LocalArchive a;
    // The section exists but lacks CODEPAGE, and that alone makes the start fail and leaves the
    // table names unset.
    a.WriteTable("system", "[SYSTEM]\nID=1\n");
    EXPECT_EQ(a.Start(), ARCCS_FAILED);
    EXPECT_EQ(ArcDBP_Table(ARCDB_TBL_SYSTEM), nullptr);
    /* Once the code page is there, the next init of the same start finds it. */
    a.WriteSystem();
    // No shutdown is needed in between: the failed start keeps enough for a plain init to succeed.
    EXPECT_EQ(ArcDB_Init(a.s()), ARCCS_OKAY);
    EXPECT_EQ(ArcDBP_SystemCodePage(), 819u);
}

TEST(LocalDbStart, VolumeFileGivesTheSetName)
{
    struct Case {
        const char *volume; /* null: no volume file */
        const char *set;    /* null: no handle */
        ArcCS       rc;
    };
    // The first line names the set and the following lines list its volumes, in no fixed order: 2
    // before 1 is accepted, as are CRLF line ends. An empty file or an empty first line counts as
    // no set, not as an error.
    const Case cases[] = {
        {nullptr, nullptr, ARCCS_OKAY},
        {"SET1\n1\n", "SET1", ARCCS_OKAY},
        {"SET1\r\n2\r\n1\r\n", "SET1", ARCCS_OKAY},
        {"", nullptr, ARCCS_OKAY},
        {"\n1\n", nullptr, ARCCS_OKAY},
        /* the set is there but not volume 1, and nobody can be asked */
        {"SET1\n2\n", "SET1", ARCCS_FAILED},
    };
    for (const Case &c : cases) {
        LocalArchive a;
        a.WriteSystem();
        if (c.volume != nullptr)
            a.dir.write("arch/volume", c.volume);
        EXPECT_EQ(a.Start(), c.rc) << (c.volume ? c.volume : "none");
        // The handle hangs on the local connection. It is there even when volume 1 is missing and
        // the start fails, so Stop has to release it in that case too.
        auto *h = static_cast<ArcDBHandle *>(a.s()->con_info.u.local.pri_db);
        if (c.set == nullptr) {
            EXPECT_EQ(h, nullptr);
        } else {
            ASSERT_NE(h, nullptr);
            EXPECT_STREQ(h->set_name, c.set);
        }
        a.Stop();
        EXPECT_EQ(a.s()->con_info.u.local.pri_db, nullptr);
    }
}

TEST(LocalDbStart, InitAndTermKeepTheHandlerAndClearTheCancel)
{
    LocalArchive a;
    a.WriteSystem();
    // The handler is set before the start because the init takes it over from the server record.
    a.s()->msg_hndlr = [] { return 0; };
    ASSERT_EQ(a.Start(), ARCCS_OKAY);
    EXPECT_EQ(ArcDBP_MessageHandler(), a.s()->msg_hndlr);
    ArcDB_Cancel(a.s(), 1);
    EXPECT_EQ(ArcDBP_Cancelled(), 1);
    // A second init clears a pending cancel; otherwise the flag would carry over into the new
    // session.
    EXPECT_EQ(ArcDB_Init(a.s()), ARCCS_OKAY);
    EXPECT_EQ(ArcDBP_Cancelled(), 0);
    // Term and Commit hand back the code they are given, so a caller can end with its own result.
    // Term also drops the message handler.
    EXPECT_EQ(ArcDB_Term(a.s(), ARCCS_NOT_EXIST), ARCCS_NOT_EXIST);
    EXPECT_EQ(ArcDBP_MessageHandler(), nullptr);
    EXPECT_EQ(ArcDB_Commit(a.s(), ARCCS_EXISTS, __FILE__, __LINE__), ARCCS_EXISTS);
    // The call overwrites the 5 with 0, although the system table names code page 819.
    unsigned long cp = 5;
    EXPECT_EQ(ArcDB_GetCodePage(a.s(), &cp), ARCCS_OKAY);
    EXPECT_EQ(cp, 0u);
}

// The hook's lambda captures nothing, so its count has to be a global, reset at the start of the
// test.
int g_cache_frees = 0;

TEST(LocalDbStart, ShutdownRunsTheIndexCacheHook)
{
    LocalArchive a;
    a.WriteSystem();
    g_cache_frees = 0;
    ArcDBP_SetIndexCacheFree([] { ++g_cache_frees; });
    ASSERT_EQ(a.Start(), ARCCS_OKAY);
    EXPECT_EQ(a.Stop(), ARCCS_OKAY);
    // The hook is set apart from any archive and outlives this one, so it is removed before the
    // next test shuts down.
    ArcDBP_SetIndexCacheFree(nullptr);
    EXPECT_EQ(g_cache_frees, 1);
}

/* ---- id counters ---------------------------------------------------------------------- */

struct CounterCase {
    // One row gives the table text before the call, the call itself, and then the value handed out
    // and one key as stored afterwards. A case that must check two keys, such as LOAD_ID and its
    // suffix, takes two rows.
    const char                                      *name;
    const char                                      *system; /* [SYSTEM] lines after CODEPAGE */
    const char                                      *ag;     /* ag table text, or null */
    std::function<ArcCS(ArcServer *, std::string &)> take;
    ArcCS                                            rc;
    const char                                      *out; /* the value handed out */
    const char                                      *table;
    const char                                      *section;
    const char                                      *key;
    const char *stored; /* value read from the table afterwards */
};

// Wraps a typed getter so that one table can hold counters of different widths. v starts at 77, so
// an expected "0" after a failure shows that the getter cleared it.
template <class T, class F>
std::function<ArcCS(ArcServer *, std::string &)> Num(F f)
{
    return [f](ArcServer *s, std::string &out) {
        T     v = 77;
        ArcCS rc = f(s, &v);
        out = std::to_string(v);
        return rc;
    };
}

// A load id is a number followed by a three-letter suffix; a new group gets 1FAA. After 999999 the
// number returns to 1 and the suffix moves on, first letter fastest: FAA becomes GAA, and ZAA
// becomes FBA, since the first letter restarts at F. With 999999 and ZZZ the ids are used up: the
// call fails, hands out empty text and leaves both keys alone. Six digits, three letters and the
// terminator fill the 10 bytes exactly.
std::function<ArcCS(ArcServer *, std::string &)> LoadId(ArcAgid agid)
{
    return [agid](ArcServer *s, std::string &out) {
        char  id[10] = "junk";
        ArcCS rc = ArcDB_GetNextAgLoadId(s, agid, id);
        out = id;
        return rc;
    };
}

// Names also advance from the first letter: AAA is followed by BAA, and ZZB by AAC. Unlike load
// ids they start over, from ZZZ to AAA, instead of failing.
std::function<ArcCS(ArcServer *, std::string &)> AgName()
{
    return [](ArcServer *s, std::string &out) {
        char  name[9] = "junk";
        ArcCS rc = ArcDB_GetNextAgName(s, name);
        out = name;
        return rc;
    };
}

TEST(LocalDbCounters, ReadHandOutAndStore)
{
    // fid and agid draw on the same ID key of the system table, so a file and a group never
    // receive the same number from it.
    auto fid = Num<ArcFid>(ArcDB_GetNextFid);
    auto agid = Num<ArcAgid>(ArcDB_GetNextAgid);
    auto cdid = Num<ArcCDid>(ArcDB_GetNextCDId);
    auto nid = Num<ArcNid>(ArcDB_GetNextNid);
    auto rid = Num<ArcRid>([](ArcServer *s, ArcRid *v) { return ArcDB_GetNextAgRid(s, 12, v); });
    auto seg = Num<ArcSid>([](ArcServer *s, ArcSid *v) { return ArcDB_GetNextAgSegId(s, 12, v); });
    // The stored value is the one handed out, and its successor is written back. Parsing skips
    // leading blanks and stops at the first non-digit, so "  12 x" counts as 12. ID 2147483647 is
    // refused, because its successor would not fit in 32 bits, while the 16-bit NID wraps from
    // 32767 to -32768. A missing ID or NID is an error, but a missing RESGRP starts at 1.
    const CounterCase cases[] = {
        {"plain", "ID=41\n", nullptr, fid, ARCCS_OKAY, "41", "system", "SYSTEM", "ID", "42"},
        {"quoted", "ID=\"7\"\n", nullptr, agid, ARCCS_OKAY, "7", "system", "SYSTEM", "ID", "8"},
        {"blanks", "ID=  12 x\n", nullptr, fid, ARCCS_OKAY, "12", "system", "SYSTEM", "ID", "13"},
        {"missing", "", nullptr, fid, ARCCS_FAILED, "0", "system", "SYSTEM", "ID", "<none>"},
        {"empty", "ID=\n", nullptr, fid, ARCCS_FAILED, "0", "system", "SYSTEM", "ID", ""},
        {"no digits", "ID=x\n", nullptr, fid, ARCCS_FAILED, "0", "system", "SYSTEM", "ID", "x"},
        {"32-bit end", "ID=2147483647\n", nullptr, fid, ARCCS_FAILED, "0", "system", "SYSTEM", "ID",
         "2147483647"},
        {"cd id", "CDID=5\n", nullptr, cdid, ARCCS_OKAY, "5", "system", "SYSTEM", "CDID", "6"},
        {"nid wraps", "NID=32767\n", nullptr, nid, ARCCS_OKAY, "32767", "system", "SYSTEM", "NID",
         "-32768"},
        {"nid", "NID=-2\n", nullptr, nid, ARCCS_OKAY, "-2", "system", "SYSTEM", "NID", "-1"},
        {"nid missing", "", nullptr, nid, ARCCS_FAILED, "0", "system", "SYSTEM", "NID", "<none>"},
        {"resgrp default", "", "[12]\nNAME=x\n", rid, ARCCS_OKAY, "1", "ag", "12", "RESGRP", "2"},
        {"resgrp", "", "[12]\nRESGRP=9\n", rid, ARCCS_OKAY, "9", "ag", "12", "RESGRP", "10"},
        {"seg id", "", "[12]\nSEG_ID=\"3\"\n", seg, ARCCS_OKAY, "3", "ag", "12", "SEG_ID", "4"},
        {"load id new", "", "[12]\n", LoadId(12), ARCCS_OKAY, "1FAA", "ag", "12", "LOAD_ID", "2"},
        {"load id roll", "", "[12]\nLOAD_ID=999999\nLOAD_ID_SUFFIX=FAA\n", LoadId(12), ARCCS_OKAY,
         "999999FAA", "ag", "12", "LOAD_ID", "1"},
        {"load id suffix", "", "[12]\nLOAD_ID=999999\nLOAD_ID_SUFFIX=FAA\n", LoadId(12), ARCCS_OKAY,
         "999999FAA", "ag", "12", "LOAD_ID_SUFFIX", "GAA"},
        {"load id carry", "", "[12]\nLOAD_ID=999999\nLOAD_ID_SUFFIX=ZAA\n", LoadId(12), ARCCS_OKAY,
         "999999ZAA", "ag", "12", "LOAD_ID_SUFFIX", "FBA"},
        {"load id spent", "", "[12]\nLOAD_ID=999999\nLOAD_ID_SUFFIX=ZZZ\n", LoadId(12),
         ARCCS_FAILED, "", "ag", "12", "LOAD_ID", "999999"},
        {"load id suffix kept", "", "[12]\nLOAD_ID=999999\nLOAD_ID_SUFFIX=ZZZ\n", LoadId(12),
         ARCCS_FAILED, "", "ag", "12", "LOAD_ID_SUFFIX", "ZZZ"},
        {"load id short suffix", "", "[12]\nLOAD_ID=5\nLOAD_ID_SUFFIX=FA\n", LoadId(12),
         ARCCS_FAILED, "", "ag", "12", "LOAD_ID", "5"},
        {"load id mid", "", "[12]\nLOAD_ID=41\nLOAD_ID_SUFFIX=GBC\n", LoadId(12), ARCCS_OKAY,
         "41GBC", "ag", "12", "LOAD_ID_SUFFIX", "GBC"},
        {"name", "NAME=ZZB\n", nullptr, AgName(), ARCCS_OKAY, "ZZB", "system", "SYSTEM", "NAME",
         "AAC"},
        {"name wraps", "NAME=ZZZ\n", nullptr, AgName(), ARCCS_OKAY, "ZZZ", "system", "SYSTEM",
         "NAME", "AAA"},
        {"name first", "NAME=AAA\n", nullptr, AgName(), ARCCS_OKAY, "AAA", "system", "SYSTEM",
         "NAME", "BAA"},
        {"name missing", "", nullptr, AgName(), ARCCS_FAILED, "", "system", "SYSTEM", "NAME",
         "<none>"},
    };
    // Each case has its own archive, so no counter carries over from one row to the next.
    for (const CounterCase &c : cases) {
        LocalArchive a;
        a.WriteSystem(c.system);
        if (c.ag != nullptr)
            a.WriteTable("ag", c.ag);
        ASSERT_EQ(a.Start(), ARCCS_OKAY) << c.name;
        std::string out;
        EXPECT_EQ(c.take(a.s(), out), c.rc) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
        EXPECT_EQ(Value(a.Table(c.table), c.section, c.key), c.stored) << c.name;
        a.Stop();
    }
}

TEST(LocalDbCounters, StoredValueIsQuoted)
{
    LocalArchive a;
    a.WriteSystem("ID=41\n");
    ASSERT_EQ(a.Start(), ARCCS_OKAY);
    ArcFid fid = 0;
    ASSERT_EQ(ArcDB_GetNextFid(a.s(), &fid), ARCCS_OKAY);
    EXPECT_EQ(fid, 41);
    // The raw text is compared because the profile read would hide the quotes that the write adds.
    EXPECT_EQ(a.ReadTable("system"), "[SYSTEM]\r\nCODEPAGE=819\r\nID=\"42\"\r\n");
}

/* Two processes take 1,000 ids each at once: every id is handed out once. */
TEST(LocalDbCounters, TwoProcessesNeverShareAnId)
{
    constexpr int kIds = 1000;
    LocalArchive  a;
    // The parent only writes the table. Each child starts the archive for itself, so the two share
    // nothing but the file.
    a.WriteSystem("ID=100\n");
    std::string outs[2] = {a.dir.file("ids0"), a.dir.file("ids1")};
    pid_t       kids[2];
    for (int k = 0; k < 2; ++k) {
        kids[k] = fork();
        ASSERT_GE(kids[k], 0);
        if (kids[k] == 0) {
            FILE *f = fopen(outs[k].c_str(), "w");
            // If the output file did not open, bad is set and the loop is skipped, so nothing is
            // printed to a null stream.
            int   bad = f == nullptr || a.Start() != ARCCS_OKAY;
            for (int i = 0; i < kIds && !bad; ++i) {
                ArcFid fid = 0;
                bad = ArcDB_GetNextFid(a.s(), &fid) != ARCCS_OKAY;
                fprintf(f, "%d\n", fid);
            }
            if (f != nullptr)
                fclose(f);
            // _exit keeps the child from running the parent's destructors and the rest of the test
            // program. It does not flush streams either, so the file has to be closed first.
            _exit(bad);
        }
    }
    for (pid_t kid : kids) {
        int status = 0;
        ASSERT_EQ(waitpid(kid, &status, 0), kid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<int> seen;
    for (const std::string &o : outs) {
        FILE *f = fopen(o.c_str(), "r");
        ASSERT_NE(f, nullptr);
        int v;
        while (fscanf(f, "%d", &v) == 1)
            seen.insert(v);
        fclose(f);
    }
    // A number handed out twice would make the set smaller than 2000. With 100 as the first and
    // 2099 as the last, there are no gaps either, and the table must end at 2100.
    EXPECT_EQ(seen.size(), 2u * kIds);
    EXPECT_EQ(*seen.begin(), 100);
    EXPECT_EQ(*seen.rbegin(), 100 + 2 * kIds - 1);
    EXPECT_EQ(Value(a.Table("system"), "SYSTEM", "ID"), std::to_string(100 + 2 * kIds));
}

/* ---- the checked write ------------------------------------------------------------------ */

TEST(LocalDbCheckedWrite, WritesQuotesAndReadsBack)
{
    struct Case {
        const char *key;
        const char *value;
        ArcCS       rc;
        const char *line; /* the line in the file; null: no line for the key */
        const char *read;
    };
    // Long enough to exceed what the profile engine accepts as one line.
    const std::string longv(40000, 'x');
    // The write adds one pair of quotes, which the read takes off, so blanks at the ends survive.
    // A value already in quotes gets no second pair, an empty one is written bare, and null
    // deletes the key. Line breaks and a text starting with a bracket are refused, since they
    // could be read as a further line or a section header.
    const Case        cases[] = {
               {"K", "abc", ARCCS_OKAY, "K=\"abc\"", "abc"},
               {"K", "\"x y\"", ARCCS_OKAY, "K=\"x y\"", "x y"},
               {"K", "  pad  ", ARCCS_OKAY, "K=\"  pad  \"", "  pad  "},
               {"K", "'q'", ARCCS_OKAY, "K=\"'q'\"", "'q'"},
               {"K", "\"", ARCCS_OKAY, "K=\"\"\"", "\""},
               {"K", "", ARCCS_OKAY, "K=", ""},
               {"OLD", nullptr, ARCCS_OKAY, nullptr, "<none>"},
               {"K", "a\nb", ARCCS_FAILED, nullptr, "<none>"},
               {"K", "a\rb", ARCCS_FAILED, nullptr, "<none>"},
               {"K", "[x]", ARCCS_FAILED, nullptr, "<none>"},
               {"[K", "v", ARCCS_FAILED, nullptr, "<none>"},
               /* a value past the engine's line: the engine refuses the write */
               {"K", longv.c_str(), ARCCS_FAILED, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        LocalArchive a;
        a.WriteSystem();
        a.WriteTable("user", "[S]\nOLD=1\n");
        ASSERT_EQ(a.Start(), ARCCS_OKAY);
        EXPECT_EQ(CheckWritePrivateProfileString("S", c.key, c.value, a.Table("user").c_str()),
                  c.rc)
            << c.key << "=" << (c.value ? std::string(c.value).substr(0, 10) : "null");
        // A successful write leaves the file with CRLF line ends, even though the table was
        // written with bare newlines; the search text relies on that.
        std::string text = a.ReadTable("user");
        if (c.line != nullptr) {
            EXPECT_NE(text.find(std::string("\r\n") + c.line + "\r\n"), std::string::npos) << text;
        }
        // The overlong value has null here: its case is judged only by the return code and the
        // unchanged file.
        if (c.read != nullptr) {
            EXPECT_EQ(Value(a.Table("user"), "S", c.key), c.read);
        }
        if (c.rc == ARCCS_FAILED) {
            // A refused write must leave the file byte for byte as it was, including its bare
            // newlines.
            EXPECT_EQ(text, "[S]\nOLD=1\n");
        }
        a.Stop();
    }
}

/* ---- the directory chain ---------------------------------------------------------------- */

TEST(LocalDbMakeDirs, MakesTheMissingDirectoriesOnlyAfterENOENT)
{
    TestDir     d;
    // The "./" and the doubled slash must not count as directories of their own.
    std::string path = d.path() + "/./a//b/c.tbl";
    // errno is an input here: makeDirs is meant to follow a failed open and does nothing unless
    // the reason was a missing directory.
    errno = EACCES;
    EXPECT_EQ(makeDirs(path.c_str()), 0);
    struct stat st;
    EXPECT_NE(stat((d.path() + "/a").c_str(), &st), 0);

    errno = ENOENT;
    // The return value counts the directories made, here a and a/b. The last part is taken as a
    // file name and is not created.
    EXPECT_EQ(makeDirs(path.c_str()), 2);
    ASSERT_EQ(stat((d.path() + "/a/b").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(stat((d.path() + "/a/b/c.tbl").c_str(), &st), -1);
    // errno is set again because the calls in between may have changed it. Now the chain is
    // complete, so the count is 0.
    errno = ENOENT;
    EXPECT_EQ(makeDirs(path.c_str()), 0);
}

/* ---- the list walk ---------------------------------------------------------------------- */

TEST(LocalDbList, SplitsWalksAndEnds)
{
    struct Case {
        const char              *text;
        ArcDBListLimit           limit;
        ArcCS                    rc;
        std::vector<std::string> entries;
    };
    // One entry more than a list may hold, to tell the cutting limit from the refusing one.
    std::string many;
    for (int i = 1; i <= ARCDB_LIST_MAX + 1; ++i)
        many += std::to_string(i) + ",";
    // Empty entries between or after commas are dropped, so "1,,2," yields two. Empty and null
    // text give ARCCS_NOT_EXIST, which a caller can treat as an empty list instead of a failure.
    const Case cases[] = {
        {"1,2,3", ARCDB_LIST_CUT, ARCCS_OKAY, {"1", "2", "3"}},
        {"1,,2,", ARCDB_LIST_CUT, ARCCS_OKAY, {"1", "2"}},
        {"", ARCDB_LIST_CUT, ARCCS_NOT_EXIST, {}},
        {nullptr, ARCDB_LIST_CUT, ARCCS_NOT_EXIST, {}},
        {many.c_str(), ARCDB_LIST_REFUSE, ARCCS_FAILED, {}},
    };
    for (const Case &c : cases) {
        ArcDBList list;
        EXPECT_EQ(ArcDBP_ListSplit(list, c.text, c.limit), c.rc);
        for (const std::string &e : c.entries) {
            const char *got = ArcDBP_ListNext(list);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got, e);
        }
        // The end is stable: a further call returns null again. The same holds for a list that was
        // refused or had no entries.
        EXPECT_EQ(ArcDBP_ListNext(list), nullptr);
        EXPECT_EQ(ArcDBP_ListNext(list), nullptr);
    }
    ArcDBList cut;
    EXPECT_EQ(ArcDBP_ListSplit(cut, many.c_str(), ARCDB_LIST_CUT), ARCCS_OKAY);
    // Under ARCDB_LIST_CUT the surplus entry is dropped without an error, so the caller is not
    // told that the text was longer.
    EXPECT_EQ(cut.entries.size(), static_cast<size_t>(ARCDB_LIST_MAX));
}

TEST(LocalDbList, ReadsAMasterList)
{
    LocalArchive a;
    a.WriteSystem();
    a.WriteTable("fol", "[FOLDERS]\nFOLDERS=4,9\n");
    ArcDBList list;
    // Before the start there are no table names, so the read fails even though the file is already
    // in place.
    EXPECT_EQ(ArcDBP_ListRead(list, ARCDB_TBL_FOL, "FOLDERS", "FOLDERS", ARCDB_LIST_CUT),
              ARCCS_FAILED); /* not started */
    ASSERT_EQ(a.Start(), ARCCS_OKAY);
    EXPECT_EQ(ArcDBP_ListRead(list, ARCDB_TBL_FOL, "FOLDERS", "FOLDERS", ARCDB_LIST_CUT),
              ARCCS_OKAY);
    EXPECT_EQ(list.entries, (std::vector<std::string>{"4", "9"}));
    // No ag table was written, and that is reported as a missing list, not as a failure.
    EXPECT_EQ(ArcDBP_ListRead(list, ARCDB_TBL_AG, "APPLGRPS", "APPLGRPS", ARCDB_LIST_CUT),
              ARCCS_NOT_EXIST);
}

/* ---- byte images ------------------------------------------------------------------------ */

TEST(LocalDbImages, DocumentHandleGoldenBytes)
{
    ArcDocHandle h = {};
    // Twelve characters are put in although the image keeps eleven, so the L must not appear in
    // it.
    memcpy(h.name, "ABCDEFGHIJKL", 12);
    h.off = 0x01020304;
    h.len = 0xA0B0C0D0;
    h.comp_off = 5;
    h.comp_len = 6;
    h.annot = 'Y';
    h.comp_type = 'O';
    h.rid = 0x11223344;
    h.pri_nid = -2;
    h.sec_nid = 3;
    // The buffer is larger than the image and filled with 0xEE, so a write past the end would show
    // in the next byte.
    unsigned char buf[40];
    memset(buf, 0xEE, sizeof buf);
    ASSERT_EQ(ArcSADB_XDRDocHandle(&h, buf, ARCXDR_OP_ENCODE), 1);
    // Numbers are stored high byte first whatever the machine's own order, and without padding
    // between the fields. The image is 37 bytes: 11 for the name, 16 for four lengths and offsets,
    // 2 flags, 4 for rid and 2 for each nid.
    const unsigned char golden[ARCDB_DOC_HANDLE_IMAGE] = {
        'A',  'B',  'C',  'D',  'E',  'F',  'G',  'H',  'I',  'J',  'K', 0x01, 0x02,
        0x03, 0x04, 0xA0, 0xB0, 0xC0, 0xD0, 0,    0,    0,    5,    0,   0,    0,
        6,    'Y',  'O',  0x11, 0x22, 0x33, 0x44, 0xFF, 0xFE, 0x00, 0x03};
    EXPECT_EQ(memcmp(buf, golden, sizeof golden), 0);
    EXPECT_EQ(buf[ARCDB_DOC_HANDLE_IMAGE], 0xEE);

    ArcDocHandle back = {};
    // These two values are there before decoding: the Q must survive, because the image has no
    // twelfth name byte, and the 9 must be overwritten.
    back.name[11] = 'Q';
    back.sec_nid = 9;
    ASSERT_EQ(ArcSADB_XDRDocHandle(&back, buf, ARCXDR_OP_DECODE), 1);
    EXPECT_EQ(std::string(back.name, 11), "ABCDEFGHIJK");
    EXPECT_EQ(back.name[11], 'Q');
    EXPECT_EQ(back.off, h.off);
    EXPECT_EQ(back.len, h.len);
    EXPECT_EQ(back.rid, h.rid);
    EXPECT_EQ(back.pri_nid, -2);
    // sec_nid does not come back: the image carries 3, yet the decoded handle holds 0. Code that
    // needs the value cannot take it from a decoded handle.
    EXPECT_EQ(back.sec_nid, 0);
    // Freeing succeeds, as a handle has nothing to release; an unknown operation returns 0.
    EXPECT_EQ(ArcSADB_XDRDocHandle(&back, buf, ARCXDR_OP_FREE), 1);
    EXPECT_EQ(ArcSADB_XDRDocHandle(&back, buf, static_cast<ArcXDROps>(3)), 0);
}

// Puts the value into the member that belongs to the type letter: 16 bits for N, 32 for I, 64 for
// B, a double for D. Other letters use the string pointer, which is stored without a copy, so the
// text must outlive the field.
ArcField FieldOf(char type, int64_t n, double d, char *str)
{
    ArcField f = {};
    switch (type) {
    case 'N':
        f.n = static_cast<int16_t>(n);
        break;
    case 'I':
        f.i = static_cast<int32_t>(n);
        break;
    case 'B':
        f.b = n;
        break;
    case 'D':
        f.d = d;
        break;
    default:
        f.str = str;
    }
    return f;
}

// Compares only the member that the type uses. Strings end up in the default and give false, so
// the caller has to compare their text itself.
bool SameField(char type, const ArcField &x, const ArcField &y)
{
    switch (type) {
    case 'N':
        return x.n == y.n;
    case 'I':
        return x.i == y.i;
    case 'B':
        return x.b == y.b;
    case 'D':
        return x.d == y.d;
    default:
        return false;
    }
}

TEST(LocalDbImages, FieldValueImages)
{
    struct Case {
        char        type;
        unsigned    size;
        int64_t     n;
        double      d;
        char       *str;
        std::string image;
    };
    char       text[] = "abcdef";
    char       empty[] = "";
    // Strings have a fixed width: "abcdef" is cut to "abcd" in 4 bytes and padded with blanks in
    // 8. Null and empty text both become blanks. The binary images are built with an explicit
    // length, because a zero byte would otherwise end the text early.
    const Case cases[] = {
        {'N', 2, -2, 0, nullptr, std::string("\xFF\xFE", 2)},
        {'I', 4, 0x01020304, 0, nullptr, std::string("\x01\x02\x03\x04", 4)},
        {'B', 8, 0x0102030405060708LL, 0, nullptr,
         std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
        {'D', 8, 0, 1.0, nullptr, std::string("\x3F\xF0\0\0\0\0\0\0", 8)},
        {'S', 4, 0, 0, text, "abcd"},
        {'S', 8, 0, 0, text, "abcdef  "},
        {'S', 3, 0, 0, empty, "   "},
        {'S', 3, 0, 0, nullptr, "   "},
    };
    for (const Case &c : cases) {
        unsigned char buf[16];
        memset(buf, 0xEE, sizeof buf);
        ArcField v = FieldOf(c.type, c.n, c.d, c.str);
        ASSERT_EQ(ArcSADB_XDRField(&v, buf, ARCXDR_OP_ENCODE, c.type, c.size), 1);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), c.image.size()), c.image) << c.type;
        // The byte after the image still holds the filler, so the encoder kept to the field's
        // size.
        EXPECT_EQ(buf[c.image.size()], 0xEE);
        char room[16];
        // Filling with 'z' proves that decoding ends the text itself; without a terminator the
        // comparison would run on into the filler. The blanks of the padding stay in the decoded
        // text.
        memset(room, 'z', sizeof room);
        ArcField back = {};
        if (c.type == 'S')
            back.str = room;
        ASSERT_EQ(ArcSADB_XDRField(&back, buf, ARCXDR_OP_DECODE, c.type, c.size), 1);
        if (c.type == 'S')
            EXPECT_EQ(std::string(room), c.image);
        else
            EXPECT_TRUE(SameField(c.type, back, v)) << c.type;
    }
    unsigned char buf[4] = {1, 2, 3, 4};
    ArcField      f = {};
    // An unknown field type counts as success and leaves the buffer alone.
    EXPECT_EQ(ArcSADB_XDRField(&f, buf, ARCXDR_OP_ENCODE, 'Q', 4), 1);
    EXPECT_EQ(buf[0], 1);

    ArcFieldFixedInfo flds[6] = {};
    const char        types[] = "BDINSX";
    for (int i = 0; i < 6; ++i)
        flds[i].type = types[i];
    // Index 4 is the 'S' in the type list. Only a string takes its size from the field
    // description; the other types have fixed sizes, and the unknown X has 0.
    flds[4].info.str.len = 17;
    ArcApplGroup ag = {};
    ag.flds = flds;
    ag.flds_num = 6;
    const unsigned sizes[] = {8, 8, 4, 2, 17, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ArcDBP_GetFieldSize(&ag, i), sizes[i]);
    // An index just past the last field gives 0 instead of reading beyond the array.
    EXPECT_EQ(ArcDBP_GetFieldSize(&ag, 6), 0u);
}

TEST(LocalDbLookupServer, FillsALocalOrANetworkConnectionFromTheInstanceSection)
{
    TestDir     dir;
    // PROTOCOL 1 makes a local connection and needs DIRECTORY; 2 makes a network one and needs
    // PORT. Each of the last four sections breaks one of these rules.
    std::string ini =
        dir.write("qel.ini", "[@SRV@_arch1]\nHOST=archive.example\nPROTOCOL=1\n"
                             "DIRECTORY=LOCALINST\n"
                             "[@SRV@_net1]\nHOST=host.example\nPROTOCOL=2\nPORT=1445\n"
                             "[@SRV@_noproto]\nHOST=h\n"
                             "[@SRV@_nodir]\nHOST=h\nPROTOCOL=1\n"
                             "[@SRV@_noport]\nHOST=h\nPROTOCOL=2\n"
                             "[@SRV@_badport]\nHOST=h\nPROTOCOL=2\nPORT=70000\n");
    ArcServer s{};
    ASSERT_EQ(ArcDBP_LookupServerIn(&s, "arch1", ini.c_str()), ARCCS_OKAY);
    EXPECT_EQ(s.con_info.type, ARC_CONNECT_TYPE_LOCAL);
    // The name comes from HOST, not from the section that was looked up, and a local connection
    // also uses it as client id.
    EXPECT_STREQ(s.name, "archive.example");
    EXPECT_STREQ(s.con_info.u.local.yb_name, "LOCALINST");
    EXPECT_STREQ(s.con_info.u.local.clnt_id, "archive.example");
    /* the same connection turned into a network one (the local name freed) */
    ASSERT_EQ(ArcDBP_LookupServerIn(&s, "net1", ini.c_str()), ARCCS_OKAY);
    EXPECT_EQ(s.con_info.type, ARC_CONNECT_TYPE_TCPIP);
    EXPECT_STREQ(s.name, "host.example");
    EXPECT_STREQ(s.con_info.u.net.hostname, "host.example");
    EXPECT_EQ(s.con_info.u.net.u.tcpip.port, 1445);
    EXPECT_EQ(s.con_info.dll_name_buf[0], '\0');

    // A name without a section is "not there", while a section that is incomplete or holds a port
    // above 65535 is a failure. The bracket in "a]b" cannot be part of a section name, so it is
    // simply not found; an empty name fails.
    struct {
        const char *host;
        ArcCS       rc;
    } const cases[] = {{"missing", ARCCS_NOT_EXIST},
                       {"noproto", ARCCS_FAILED},
                       {"nodir", ARCCS_FAILED},
                       {"noport", ARCCS_FAILED},
                       {"badport", ARCCS_FAILED},
                       {"a]b", ARCCS_NOT_EXIST},
                       {"", ARCCS_FAILED}};
    for (const auto &c : cases) {
        EXPECT_EQ(ArcDBP_LookupServerIn(&s, c.host, ini.c_str()), c.rc) << c.host;
        // A lookup that fails must not touch the connection, so the record still shows the last
        // good one.
        EXPECT_STREQ(s.name, "host.example") << c.host; /* unchanged */
    }
    // An overlong name is answered like an unknown one, and a null server record is refused.
    EXPECT_EQ(ArcDBP_LookupServerIn(&s, std::string(255, 'n').c_str(), ini.c_str()),
              ARCCS_NOT_EXIST);
    EXPECT_EQ(ArcDBP_LookupServerIn(nullptr, "arch1", ini.c_str()), ARCCS_FAILED);
    /* the installation's own configuration has no such section */
    EXPECT_EQ(ArcDB_LookupServer(&s, "no-such-server-here"), ARCCS_NOT_EXIST);
    EXPECT_EQ(ArcDB_FSInit(0, nullptr), 0);
    EXPECT_EQ(ArcDB_FSTerm(), 0);
}

} // namespace
