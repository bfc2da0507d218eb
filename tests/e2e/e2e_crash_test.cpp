/*
 * Processes killed with SIGKILL while they add and load documents on a
 * fresh sample archive: what they acknowledged stays, once, byte for byte;
 * after the maintenance call no object lies without a row, no segment
 * counts reserved rows that nobody holds, and no work file is left.
 *
 * The storm is bounded: kRounds rounds of kKids writers, each round's
 * writers killed after its first acknowledged add and a pseudo-random pause
 * (fixed seed), then reaped; each writer also stops on its own after kAdds
 * adds. Only files below the
 * test's own directory are touched.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "e2e_sample.h"
#include "profile/qelprof.h"

namespace
{

using e2e::Hits;
using e2e::Sample;
using e2e::Session;

constexpr int kRounds = 4;
constexpr int kKids = 3;
constexpr int kAdds = 40;
constexpr int kLoadRows = 3;

std::string Data(const std::string &no)
{
    return "1 KESTROVA SAVINGS BANK\n0 CUSTOMER NO: " + no + "\n0 CLOSING BALANCE  1.00\n";
}

/* One line to the acknowledgement file, in one write. */
void Ack(int fd, const std::string &line)
{
    std::string l = line + "\n";
    (void)!write(fd, l.data(), l.size());
}

/* A writer: adds of its own customers, every fourth followed by a load of
 * kLoadRows rows of another customer for the same object. Each add and
 * load that answered success is acknowledged ("A <no>", "L <no>"). */
int Writer(const Sample &s, int round, int kid, const std::string &acks)
{
    int fd = open(acks.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return 1;
    Session        ses(s);
    e2e::FolderPtr f = ses.LogonAndOpen(e2e::kClerk, "Retail Statements");
    if (f == nullptr)
        return 2;
    ArcApplGroup  *ag = &f->appl_grps[0];
    ArcStorageSet *sset = ses.StorageSet(ag);
    if (sset == nullptr)
        return 3;
    for (int i = 0; i < kAdds; ++i) {
        char no[12], name[] = "Crash, Test", branch[] = "WEST", appl[] = "RST";
        snprintf(no, sizeof no, "K%d%d%03d", round, kid, i);
        ArcField flds[6] = {};
        flds[0].i = static_cast<int32_t>(e2e::Day("2025-06-30"));
        flds[1].str = no;
        flds[2].str = name;
        flds[3].str = branch;
        flds[4].d = i;
        flds[5].str = appl;
        e2e::Supply supply;
        supply.data = Data(no);
        ArcDocHandle hndl = {};
        ArcCS        rc = ses.With(&supply, [&] {
            return ArcCS_DocAdd(ses.s, ag, sset, flds, &hndl, ARC_COMP_NONE, ARC_COMP_NONE,
                                       e2e::Supply::Func);
        });
        if (rc == ARCCS_OKAY)
            Ack(fd, std::string("A ") + no);
        if (rc != ARCCS_OKAY || i % 4 != 3)
            continue;
        char lno[12];
        snprintf(lno, sizeof lno, "L%d%d%03d", round, kid, i);
        ArcField     vals[kLoadRows][6];
        ArcDocHandle hs[kLoadRows];
        ArcDocList   list[kLoadRows] = {};
        for (int r = 0; r < kLoadRows; ++r) {
            memcpy(vals[r], flds, sizeof flds);
            vals[r][1].str = lno;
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
        if (ArcCS_DocLoad(ses.s, ag, list, nullptr, &seg, &load, &rows) == ARCCS_OKAY &&
            rows == kLoadRows)
            Ack(fd, std::string("L ") + lno + " " + no);
    }
    ArcCS_StorageSetFree(sset);
    close(fd);
    return 0;
}

size_t Lines(const std::string &path)
{
    std::ifstream in(path);
    size_t        n = 0;
    for (std::string line; std::getline(in, line);)
        ++n;
    return n;
}

/* Every file below dir whose name passes keep, with its path. */
template <class Keep>
void Walk(const std::string &dir, Keep keep, std::vector<std::string> &out)
{
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return;
    while (struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..")
            continue;
        std::string p = dir + "/" + n;
        struct stat st;
        if (lstat(p.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            Walk(p, keep, out);
        else if (keep(p, n))
            out.push_back(p);
    }
    closedir(d);
}

std::string Value(const std::string &file, const std::string &section, const char *key)
{
    char buf[256];
    ArcPROF_GetPrivateProfileString(section.c_str(), key, "", buf, sizeof buf, file.c_str());
    return buf;
}

/* The sections of an INI file. */
std::vector<std::string> Sections(const std::string &file)
{
    std::vector<std::string> out;
    std::ifstream            in(file);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > 2 && line.front() == '[' && line.back() == ']')
            out.push_back(line.substr(1, line.size() - 2));
    }
    return out;
}

TEST(Crash, KilledWritersLoseNothingAcknowledgedAndLeaveNothingBehind)
{
    Sample            s;
    const std::string acks = s.dir.file("acks");
    std::mt19937      rnd(57);
    int               kills = 0;
    for (int round = 0; round < kRounds; ++round) {
        const size_t       before = Lines(acks);
        std::vector<pid_t> kids;
        for (int k = 0; k < kKids; ++k) {
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                int rc = 9;
                try {
                    rc = Writer(s, round, k, acks);
                } catch (...) {
                }
                _exit(rc);
            }
            kids.push_back(pid);
        }
        /* The kills fall after the round's first acknowledgement (waited
         * for in bounded steps, however slow the build), at a pause drawn
         * from the seed. */
        for (int step = 0; step < 6000 && Lines(acks) <= before; ++step)
            usleep(5000);
        usleep(static_cast<useconds_t>(rnd() % 250000));
        for (pid_t pid : kids) {
            if (kill(pid, SIGKILL) == 0)
                ++kills;
        }
        for (pid_t pid : kids) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
                << "writer " << pid << ": " << status;
        }
    }
    EXPECT_LE(kills, kRounds * kKids);

    std::map<std::string, std::string> adds;  /* customer: data */
    std::map<std::string, std::string> loads; /* customer: the added customer's data */
    {
        std::ifstream in(acks);
        for (std::string kind, no; in >> kind >> no;) {
            if (kind == "A") {
                EXPECT_TRUE(adds.emplace(no, Data(no)).second) << no << " acknowledged twice";
            } else {
                std::string of;
                in >> of;
                loads.emplace(no, Data(of));
            }
        }
    }
    ASSERT_FALSE(adds.empty()) << "no add was acknowledged";

    Session        ses(s);
    e2e::FolderPtr f = ses.LogonAndOpen(e2e::kClerk, "Retail Statements");
    ASSERT_NE(f, nullptr);
    ArcApplGroup *ag = &f->appl_grps[0];
    for (const auto &a : adds) {
        Hits hits;
        ASSERT_EQ(ses.Search(ag, "CUST_NO = '" + a.first + "'", &hits), ARCCS_OKAY) << a.first;
        ASSERT_EQ(hits.list.size(), 1u) << a.first;
        std::string data;
        ASSERT_EQ(ses.Retrieve(ag, hits.list[0].doc, &data), ARCCS_OKAY) << a.first;
        EXPECT_EQ(data, a.second) << a.first;
    }
    for (const auto &l : loads) {
        Hits hits;
        ASSERT_EQ(ses.Search(ag, "CUST_NO = '" + l.first + "'", &hits), ARCCS_OKAY) << l.first;
        ASSERT_EQ(hits.list.size(), static_cast<size_t>(kLoadRows)) << l.first;
        std::string data;
        ASSERT_EQ(ses.Retrieve(ag, hits.list[0].doc, &data), ARCCS_OKAY) << l.first;
        EXPECT_EQ(data, l.second) << l.first;
    }

    /* The maintenance call on the group (the disk cache refuses the cache
     * steps themselves, so its answer is not looked at). */
    ArcApplGroupList one = {ag, nullptr};
    (void)ArcCS_SMMaint(ses.s, nullptr, &one, 0, 0x1, e2e::Day("2026-01-01"), 0, 100, 0);

    /* Every object of the group is named by a row. */
    Hits all;
    ASSERT_EQ(ses.Search(ag, "CUST_NO LIKE '%'", &all), ARCCS_OKAY);
    std::set<std::string> named;
    for (const e2e::Hit &h : all.list)
        named.insert(h.doc->handle->name);
    std::vector<std::string> objects;
    const std::string        doc_dir = std::string("/data/") + ag->agid_name + "/DOC/";
    Walk(
        s.out,
        [&](const std::string &p, const std::string &) {
            return p.find(doc_dir) != std::string::npos;
        },
        objects);
    ASSERT_FALSE(objects.empty());
    for (const std::string &p : objects) {
        std::string name = p.substr(p.find_last_of('/') + 1);
        EXPECT_EQ(named.count(name), 1u) << p << " is named by no row";
    }

    /* Each segment counts the rows it holds, and nobody holds more. */
    std::vector<std::string> segs;
    Walk(
        s.out,
        [&](const std::string &, const std::string &n) {
            return n == std::string(ag->agid_name) + ".seg";
        },
        segs);
    ASSERT_EQ(segs.size(), 1u);
    for (const std::string &sec : Sections(segs[0])) {
        std::string total = Value(segs[0], sec, "TOTAL_ROWS");
        if (total.empty())
            continue;
        EXPECT_EQ(Value(segs[0], sec, "INS_ROWS"), total) << sec;
        EXPECT_EQ(Value(segs[0], sec, "RESERVED"), "") << sec;
    }

    /* No work file is left anywhere in the archive. */
    std::vector<std::string> work;
    Walk(
        s.out,
        [](const std::string &, const std::string &n) {
            return n.size() > 5 && n[0] == '.' && n.compare(n.size() - 4, 4, ".tmp") == 0;
        },
        work);
    EXPECT_TRUE(work.empty()) << work.front();
}

} // namespace
