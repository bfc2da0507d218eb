/*
 * Many clients at once against one test host on 127.0.0.1: 32 clients each
 * make 200 requests in cycles of a logon, a search, a retrieval (the
 * storage set and the document) and a logoff. No request fails, every
 * document comes whole, every logon and logoff is in the System Log (no
 * note of the system is lost), the host's own memory stays flat and its
 * children are reaped.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cs/qelpriv.h"
#include "e2e/e2e_sample.h"
#include "srv_fixture.h"

using namespace srvt;

namespace
{

constexpr int kClients = 32;
constexpr int kCycles = 40; /* five requests a cycle: 200 a client */

/* The resident size of a process in kB (VmRSS). */
long Rss(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string   line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return atol(line.c_str() + 6);
    return -1;
}

/* The children of a process, and how many of them are zombies. */
void Children(pid_t parent, int *all, int *zombies)
{
    *all = 0;
    *zombies = 0;
    DIR *d = opendir("/proc");
    if (d == nullptr)
        return;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
        std::string   stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t        close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char               state = 0;
        long               ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent) {
            ++*all;
            if (state == 'Z')
                ++*zombies;
        }
    }
    closedir(d);
}

/* What a client needs of the retail group: its record and one statement. */
struct Target {
    ArcFolder  *folder = nullptr;
    std::string expected;
};

bool OpenRetail(ArcServer *s, ArcFolder **folder)
{
    std::vector<ArcFid> fids;
    unsigned long       n = 0;
    s->pri_cb = &fids;
    if (ArcCS_FolderQuery(s, nullptr, nullptr, nullptr, 0, &n,
                          [](void *pri, ArcFolder *f) {
                              if (strcmp(f->name, "Retail Statements") == 0)
                                  static_cast<std::vector<ArcFid> *>(pri)->push_back(f->fid);
                              return 1;
                          }) != ARCCS_OKAY ||
        fids.size() != 1)
        return false;
    return ArcCS_FolderGetInfo(s, fids[0], nullptr, nullptr, folder) == ARCCS_OKAY;
}

/* One cycle; the number of failed requests. */
int Cycle(uint16_t port, const e2e::Login &who, ArcApplGroup *ag, const std::string &expected)
{
    int     failed = 0;
    Session s(NewNet(port));
    if (ArcCS_ServerLogin(s.get(), who.userid, who.passwd, nullptr) != ARCCS_OKAY)
        return 5;
    std::vector<ArcDoc *> hits;
    std::string           sql =
        "CUST_NO = 'R10004' AND STMT_DATE = " + std::to_string(e2e::Day("2024-05-31"));
    s->pri_cb = &hits;
    if (ArcCS_DocQuery(s.get(), ag, &sql[0], nullptr, nullptr, nullptr, 0, 'N', 0,
                       [](void *pri, ArcDoc *d) {
                           static_cast<std::vector<ArcDoc *> *>(pri)->push_back(d);
                           return 0;
                       }) != ARCCS_OKAY ||
        hits.size() != 1)
        ++failed;
    ArcStorageSet *sset = nullptr;
    s->pri_cb = s.get();
    if (ArcCS_StorageSetGetInfo(s.get(), ag->sid, nullptr, ArcPRIV_SSetGetInfoFunc, &sset) !=
        ARCCS_OKAY)
        ++failed;
    std::string data;
    if (!hits.empty() && sset != nullptr) {
        s->pri_cb = &data;
        ArcCS rc = ArcCS_DocGet(
            s.get(), ag, &ag->appls[0], sset, hits[0], nullptr, ag->appls[0].doc_type,
            ARC_COMP_NONE, 'N',
            [](void *pri, char *buf, size_t len) {
                static_cast<std::string *>(pri)->append(buf, len);
                return 1;
            },
            nullptr, 0);
        if (rc != ARCCS_OKAY || data != expected)
            ++failed;
    } else {
        ++failed;
    }
    ArcCS_StorageSetFree(sset);
    for (ArcDoc *d : hits)
        ArcCS_DocFree(ag, d);
    if (ArcCS_ServerLogoff(s.get()) != ARCCS_OKAY)
        ++failed;
    return failed;
}

/* The System Log's logon (30) and logoff (32) messages of a user. */
void LogCounts(uint16_t port, const char *userid, int *logons, int *logoffs)
{
    *logons = *logoffs = -1;
    Session admin(NewNet(port));
    if (ArcCS_ServerLogin(admin.get(), e2e::kAdmin.userid, e2e::kAdmin.passwd, nullptr) !=
        ARCCS_OKAY)
        return;
    std::vector<std::pair<ArcFid, std::string>> folders;
    unsigned long                               n = 0;
    admin->pri_cb = &folders;
    ArcCS_FolderQuery(admin.get(), nullptr, nullptr, nullptr, 0, &n, [](void *pri, ArcFolder *f) {
        static_cast<std::vector<std::pair<ArcFid, std::string>> *>(pri)->push_back(
            {f->fid, f->name});
        return 1;
    });
    ArcFolder *log = nullptr;
    for (auto &f : folders)
        if (f.second == "System Log")
            ArcCS_FolderGetInfo(admin.get(), f.first, nullptr, nullptr, &log);
    if (log == nullptr)
        return;
    struct Count {
        int on = 0, off = 0;
    } c;
    std::string sql = std::string("LOG_USER = '") + userid + "'";
    admin->pri_cb = &c;
    if (ArcCS_DocQuery(admin.get(), &log->appl_grps[0], &sql[0], nullptr, nullptr, nullptr, 0, 'N',
                       0, [](void *pri, ArcDoc *d) {
                           Count *k = static_cast<Count *>(pri);
                           k->on += d->flds[3].n == 30;
                           k->off += d->flds[3].n == 32;
                           return 1;
                       }) == ARCCS_OKAY) {
        *logons = c.on;
        *logoffs = c.off;
    }
    ArcCS_FolderFree(log);
}

} // namespace

TEST(Load, ThirtyTwoClientsOfTwoHundredRequests)
{
    setenv("QELSOCK_RESOLVE_CLIENT_NAME", "0", 1);
    e2e::Sample sample;
    Host        host(sample.Root(), {"--user-profile", sample.UserProfile()});
    ASSERT_NE(host.port(), 0);

    /* The group record the clients search, and the statement they fetch. */
    Session setup(NewNet(host.port()));
    ASSERT_EQ(ArcCS_ServerLogin(setup.get(), e2e::kClerk.userid, e2e::kClerk.passwd, nullptr),
              ARCCS_OKAY);
    ArcFolder *folder = nullptr;
    ASSERT_TRUE(OpenRetail(setup.get(), &folder));
    ArcApplGroup     *ag = &folder->appl_grps[0];
    const std::string expected = e2e::Statement("retail-2024-05.txt", "R10004");
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(ArcCS_ServerLogoff(setup.get()), ARCCS_OKAY);

    /* One round first, so that the host's memory is measured warm. */
    ASSERT_EQ(Cycle(host.port(), e2e::kClerk, ag, expected), 0);
    long before = Rss(host.pid());

    std::atomic<int>         failed{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            const e2e::Login &who = i % 2 == 0 ? e2e::kClerk : e2e::kNorthClerk;
            for (int c = 0; c < kCycles; ++c)
                failed += Cycle(host.port(), who, ag, expected);
        });
    for (std::thread &t : clients)
        t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_TRUE(host.alive());

    /* Every logon and logoff of the clients left its message. */
    int on = 0, off = 0;
    LogCounts(host.port(), "NCLERK", &on, &off);
    EXPECT_EQ(on, kClients / 2 * kCycles);
    EXPECT_EQ(off, kClients / 2 * kCycles);
    LogCounts(host.port(), "CLERK", &on, &off);
    EXPECT_EQ(on, kClients / 2 * kCycles + 2); /* and the setup's and the warm round's */
    EXPECT_EQ(off, kClients / 2 * kCycles + 2);

    /* The host's own memory, and its children once their clients left. */
    long after = Rss(host.pid());
    EXPECT_GT(before, 0);
    EXPECT_LT(after, before + 2048) << "kB before " << before << ", after " << after;
    int all = 0, zombies = 0;
    for (int i = 0; i < 100; ++i) {
        Children(host.pid(), &all, &zombies);
        if (all == 0)
            break;
        usleep(100 * 1000);
    }
    EXPECT_EQ(all, 0);
    EXPECT_EQ(zombies, 0);
    ArcCS_FolderFree(folder);
}
