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

#include "cs/priv/qelpriv.h"
#include "e2e/e2e_sample.h"
#include "srv_fixture.h"
#include "srv_road.h"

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

/* One cycle; the number of failed requests. */
int Cycle(uint16_t port, const e2e::Login &who, ArcApplGroup *ag, const std::string &expected)
{
    int     failed = 0;
    Session s(NewNet(port));
    if (ArcCS_ServerLogin(s.get(), who.userid, who.passwd, nullptr) != ARCCS_OKAY)
        return 5;
    HitList hits;
    if (Search(s.get(), ag,
               "CUST_NO = 'R10004' AND STMT_DATE = " + std::to_string(e2e::Day("2024-05-31")),
               &hits) != ARCCS_OKAY ||
        hits.docs.size() != 1)
        ++failed;
    ArcCS          rc = ARCCS_OKAY;
    ArcStorageSet *sset = StorageSet(s.get(), ag, &rc);
    if (rc != ARCCS_OKAY)
        ++failed;
    Data data;
    if (hits.docs.empty() || sset == nullptr ||
        Retrieve(s.get(), ag, sset, hits.docs[0], &data) != ARCCS_OKAY || data.bytes != expected)
        ++failed;
    ArcCS_StorageSetFree(sset);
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
    ArcCS     rc = ARCCS_OKAY;
    FolderPtr log(Open(admin.get(), "System Log", &rc));
    HitList   hits;
    if (log != nullptr && Search(admin.get(), &log->appl_grps[0],
                                 std::string("LOG_USER = '") + userid + "'", &hits) == ARCCS_OKAY) {
        *logons = *logoffs = 0;
        for (ArcDoc *d : hits.docs) {
            *logons += d->flds[3].n == 30;
            *logoffs += d->flds[3].n == 32;
        }
    }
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
    ArcCS     rc = ARCCS_OKAY;
    FolderPtr folder(Open(setup.get(), "Retail Statements", &rc));
    ASSERT_NE(folder, nullptr) << rc;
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
}
