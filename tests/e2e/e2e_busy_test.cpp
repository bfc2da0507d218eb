/*
 * Many processes on one sample archive at once: 16 processes each log on,
 * open a folder, search and log off 50 times while 4 processes add
 * documents with data and load further rows. Every search must answer with
 * exactly its hits, no object name may be handed out twice, every document
 * added or loaded must be found afterwards, and the catalogue must stay
 * readable.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e_sample.h"

namespace
{

using e2e::Hits;
using e2e::Sample;
using e2e::Session;

constexpr int kSearchers = 16;
constexpr int kSearches = 50;
constexpr int kWriters = 4;
constexpr int kAdds = 10;    /* documents with data, per writer */
constexpr int kLoadRows = 2; /* rows loaded after each add */

/* A child's failure: its text on standard error and a nonzero status. */
int Fail(const std::string &what)
{
    fprintf(stderr, "%s\n", what.c_str());
    return 1;
}

/* One searcher: logons of CLERK and NCLERK in turn, each searching one
 * retail customer; NCLERK sees only the customers of the NORTH branch
 * (every third, from R10001). */
int Searcher(const Sample &s, int n)
{
    for (int i = 0; i < kSearches; ++i) {
        bool           north = (i + n) % 2 == 1;
        int            cust = (i * 7 + n) % 24 + 1;
        Session        ses(s);
        e2e::FolderPtr f =
            ses.LogonAndOpen(north ? e2e::kNorthClerk : e2e::kClerk, "Retail Statements");
        if (f == nullptr)
            return Fail("the logon or the folder open failed");
        char sql[64];
        snprintf(sql, sizeof sql, "CUST_NO = 'R%05d'", 10000 + cust);
        Hits   hits;
        ArcCS  rc = ses.Search(&f->appl_grps[0], sql, &hits);
        size_t want = north && cust % 3 != 1 ? 0 : 12;
        size_t got = hits.list.size();
        if (rc != ARCCS_OKAY || got != want)
            return Fail(std::string(sql) + ": result " + std::to_string(rc) + ", " +
                        std::to_string(got) + " hits");
        if (ArcCS_ServerLogoff(ses.s) != ARCCS_OKAY)
            return Fail("logoff");
    }
    return 0;
}

/* One writer: kAdds documents of its own customers added with their data,
 * each followed by kLoadRows rows loaded for the same object. The object
 * names it was given go to ids_file, one per line. */
int Writer(const Sample &s, int w, const std::string &ids_file)
{
    Session        ses(s);
    e2e::FolderPtr f = ses.LogonAndOpen(e2e::kClerk, "Retail Statements");
    if (f == nullptr)
        return Fail("writer logon");
    ArcApplGroup  *ag = &f->appl_grps[0];
    ArcStorageSet *sset = ses.StorageSet(ag);
    if (sset == nullptr)
        return Fail("writer storage set");
    ArcCS         rc = ARCCS_OKAY;
    std::ofstream ids(ids_file);
    for (int i = 0; i < kAdds && rc == ARCCS_OKAY; ++i) {
        char no[8], name[] = "Writer, Test", branch[] = "WEST", appl[] = "RST";
        snprintf(no, sizeof no, "W%d%04d", w, i);
        ArcField flds[6] = {};
        flds[0].i = static_cast<int32_t>(e2e::Day("2025-01-01"));
        flds[1].str = no;
        flds[2].str = name;
        flds[3].str = branch;
        flds[4].d = i;
        flds[5].str = appl;
        e2e::Supply supply;
        supply.data = std::string("1 KESTROVA SAVINGS BANK\n0 CUSTOMER NO: ") + no + "\n";
        ArcDocHandle hndl = {};
        rc = ses.With(&supply, [&] {
            return ArcCS_DocAdd(ses.s, ag, sset, flds, &hndl, ARC_COMP_NONE, ARC_COMP_NONE,
                                e2e::Supply::Func);
        });
        if (rc != ARCCS_OKAY)
            break;
        ids << hndl.name << "\n";
        ArcField     vals[kLoadRows][6];
        ArcDocHandle hs[kLoadRows];
        ArcDocList   list[kLoadRows] = {};
        for (int r = 0; r < kLoadRows; ++r) {
            memcpy(vals[r], flds, sizeof flds);
            vals[r][0].i += r + 1;
            hs[r] = hndl;
            list[r].doc.flds = vals[r];
            list[r].doc.handle = &hs[r];
            list[r].next = r + 1 < kLoadRows ? &list[r + 1] : nullptr;
        }
        ArcSegment    seg = {};
        ArcLoad       load = {};
        unsigned long rows = 0;
        load.agid = ag->agid;
        load.start = vals[0][0].i;
        load.stop = vals[kLoadRows - 1][0].i;
        rc = ArcCS_DocLoad(ses.s, ag, list, nullptr, &seg, &load, &rows);
        if (rc == ARCCS_OKAY && rows != kLoadRows)
            rc = ARCCS_FAILED;
    }
    ArcCS_StorageSetFree(sset);
    return rc == ARCCS_OKAY ? 0 : Fail("writer " + std::to_string(w) + ": " + std::to_string(rc));
}

/* Every line of a catalogue file is empty, a comment, a section header or
 * a key with a value. */
bool Readable(const std::string &path)
{
    std::ifstream in(path);
    std::string   line;
    bool          any = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        any = true;
        if (line.empty() || line[0] == ';' || (line[0] == '[' && line.back() == ']') ||
            line.find('=') != std::string::npos)
            continue;
        ADD_FAILURE() << path << ": " << line;
        return false;
    }
    return any;
}

TEST(Busy, SearchersAndWritersAtOnce)
{
    Sample             s;
    std::vector<pid_t> kids;
    for (int i = 0; i < kSearchers + kWriters; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int rc = 1;
            try {
                rc = i < kSearchers ? Searcher(s, i)
                                    : Writer(s, i - kSearchers,
                                             s.dir.file("ids." + std::to_string(i - kSearchers)));
            } catch (const std::exception &e) {
                rc = Fail(e.what());
            }
            _exit(rc);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << pid;
    }

    /* No object name twice, and every one of them a stored object. */
    std::set<std::string> names;
    for (int w = 0; w < kWriters; ++w) {
        std::ifstream in(s.dir.file("ids." + std::to_string(w)));
        for (std::string id; std::getline(in, id);)
            EXPECT_TRUE(names.insert(id).second) << id << " was given twice";
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(kWriters * kAdds));

    /* Every document is found, with the sample's. */
    Session        ses(s);
    e2e::FolderPtr f = ses.LogonAndOpen(e2e::kClerk, "Retail Statements");
    ASSERT_NE(f, nullptr);
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kAdds; ++i) {
            char sql[64];
            snprintf(sql, sizeof sql, "CUST_NO = 'W%d%04d'", w, i);
            Hits hits;
            EXPECT_EQ(ses.Search(&f->appl_grps[0], sql, &hits), ARCCS_OKAY);
            EXPECT_EQ(hits.list.size(), static_cast<size_t>(1 + kLoadRows)) << sql;
        }
    Hits all;
    EXPECT_EQ(ses.Search(&f->appl_grps[0], "STMT_DATE > 0", &all), ARCCS_OKAY);
    EXPECT_EQ(all.list.size(), 288u + kWriters * kAdds * (1 + kLoadRows));

    /* The catalogue tables and the segment files read as INI text. */
    for (const char *sub : {"table/", "index/"}) {
        std::string dir = s.Root() + sub;
        DIR        *d = opendir(dir.c_str());
        ASSERT_NE(d, nullptr);
        int files = 0;
        for (dirent *e = readdir(d); e != nullptr; e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && (n.compare(n.size() - 4, 4, ".tbl") == 0 ||
                                 n.compare(n.size() - 4, 4, ".seg") == 0)) {
                EXPECT_TRUE(Readable(dir + n)) << n;
                ++files;
            }
        }
        closedir(d);
        EXPECT_GT(files, 0) << sub;
    }
    /* The System Log took every logon and logoff of the searchers. */
    Session        admin(s);
    e2e::FolderPtr log = admin.LogonAndOpen(e2e::kAdmin, "System Log");
    ASSERT_NE(log, nullptr);
    Hits logons;
    EXPECT_EQ(admin.Search(&log->appl_grps[0], "LOG_MSGNUM = 30 OR LOG_MSGNUM = 32", &logons),
              ARCCS_OKAY);
    /* The logons and logoffs of the searchers and writers, and this test's
     * two logons. */
    EXPECT_EQ(logons.list.size(), 2u * (kSearchers * kSearches + kWriters) + 2);
}

} // namespace
