/*
 * The main road's search and retrieval over the network road on loopback,
 * beside the same operations on the local road in the same run, over one
 * generated archive of 100,000 statements.
 *
 * The archive: the sample description (examples/sample/sample.ini) built
 * in its generated mode by the sample-archive builder (tools/qelmkarch.h),
 * as the local-road benchmark (bench_e2e) builds it: 5,000 customers of 20
 * statements each.
 *
 *   local    a logged-on local session of the sample's clerk;
 *   network  a logged-on network session of the same clerk to the test
 *            host (tools/qelsrvhost) serving the same archive on 127.0.0.1,
 *            one persistent connection at the newest level with
 *            compression as the settings leave it; each request one
 *            exchange with the host's child that serves the connection.
 * The operations are those of bench_e2e: ArcCS_DocQuery of a customer
 * number (20 hits) and of a customer number with five days of dates (5
 * hits) over 4,096 customers in turn, every hit handed to a callback; and
 * ArcCS_DocGet of one statement, going round 256. A further case runs 64
 * clients at once, each doing 20 sessions in turn (connection, logon, one
 * search by customer, logoff), and gives sessions per second and the
 * median latency of a session. A summary gives each operation per second
 * on both roads and the ratio network / local. Files
 * go to a private directory below $QEL_BENCH_TMP (else $QEL_TEST_TMP, else
 * /tmp), removed at the end. Not run by the tests.
 */
#include "cs/api/qelcsapi.h"
#include "cs/priv/qelpriv.h"
#include "e2e/e2e_sample.h"
#include "cs/srv/srv_fixture.h"
#include "cs/srv/srv_road.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

const long kDocs = 100000;
const long kCustomers = 5000;
const int  kProbes = 4096;
const int  kRetrievals = 256;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Condition(long k, bool dates)
{
    char no[16];
    snprintf(no, sizeof no, "G%05ld", k % kCustomers + 1);
    std::string sql = std::string("CUST_NO = '") + no + "'";
    if (dates) {
        ArcDateType first = e2e::Day("2024-01-01");
        sql += " AND STMT_DATE BETWEEN " + std::to_string(first + 5) + " AND " +
               std::to_string(first + 9);
    }
    return sql;
}

/* One road: a logged-on session (held by the world) with the retail
 * folder, its storage set and the documents that the retrievals go round. */
struct Road {
    ArcServer      *s = nullptr;
    srvt::FolderPtr folder;
    ArcApplGroup   *ag = nullptr;
    ArcStorageSet  *sset = nullptr;
    srvt::HitList   docs;

    ~Road()
    {
        ArcCS_StorageSetFree(sset);
        if (s != nullptr && s->sec_id != nullptr)
            (void)ArcCS_ServerLogoff(s);
    }

    bool Open(ArcServer *session)
    {
        s = session;
        ArcCS rc = ArcCS_ServerLogin(s, e2e::kClerk.userid, e2e::kClerk.passwd, nullptr);
        if (rc == ARCCS_OKAY)
            folder.reset(srvt::Open(s, "Retail Statements", &rc));
        if (rc != ARCCS_OKAY || folder == nullptr || folder->appl_grp_num < 1)
            return false;
        ag = &folder->appl_grps[0];
        sset = srvt::StorageSet(s, ag, &rc);
        docs.ag = ag;
        for (long c = 0; rc == ARCCS_OKAY && c < kRetrievals; ++c) {
            srvt::HitList hits;
            rc = srvt::Search(s, ag, Condition(c * 17, false), &hits);
            if (hits.docs.empty())
                return false;
            docs.docs.push_back(hits.docs[0]);
            hits.docs.erase(hits.docs.begin());
        }
        return rc == ARCCS_OKAY;
    }

    size_t Search(const std::string &sql)
    {
        ArcCS  rc = ARCCS_OKAY;
        size_t n = srvt::CountHits(s, ag, sql, &rc);
        return rc == ARCCS_OKAY ? n : 0;
    }

    size_t Retrieve(ArcDoc *doc)
    {
        srvt::Data data;
        ArcCS      rc = srvt::Retrieve(s, ag, sset, doc, &data);
        benchmark::DoNotOptimize(data.bytes.data());
        return rc == ARCCS_OKAY ? data.bytes.size() : 0;
    }
};

/* The archive, the host serving it, a session on each road and the roads
 * (destroyed in the reverse order). */
struct World {
    std::unique_ptr<e2e::Sample>  sample;
    std::unique_ptr<srvt::Host>   host;
    std::unique_ptr<e2e::Session> local_session;
    srvt::Session                 net_session;
    Road                          local, net;
    bool                          ok = false;

    World()
    {
        const char *base = getenv("QEL_BENCH_TMP");
        if (base != nullptr && *base != '\0')
            setenv("QEL_TEST_TMP", base, 1);
        try {
            sample = std::make_unique<e2e::Sample>(kDocs);
            local_session = std::make_unique<e2e::Session>(*sample);
        } catch (const std::exception &e) {
            fprintf(stderr, "bench_xportsrv: %s\n", e.what());
            return;
        }
        local_session->s->iconv_startup_hndl = srvt::Startup();
        host = std::make_unique<srvt::Host>(
            sample->Root(), std::vector<std::string>{"--user-profile", sample->UserProfile()});
        if (host->port() == 0)
            return;
        net_session.reset(srvt::NewNet(host->port()));
        ok = local.Open(local_session->s) && net.Open(net_session.get());
    }
};

World &TheWorld()
{
    static World w;
    return w;
}

std::map<std::string, double> &Results()
{
    static std::map<std::string, double> m;
    return m;
}

void BM_Search(benchmark::State &state, bool network, bool dates)
{
    World &w = TheWorld();
    if (!w.ok) {
        state.SkipWithError("the archive or the host is not there");
        return;
    }
    Road  &r = network ? w.net : w.local;
    long   k = 0, hits = 0;
    double t0 = Now();
    for (auto _ : state)
        hits += static_cast<long>(r.Search(Condition(k++ % kProbes, dates)));
    double t1 = Now();
    if (hits != k * (dates ? 5 : 20)) {
        state.SkipWithError("a search found the wrong number of hits");
        return;
    }
    state.counters["ops/s"] = static_cast<double>(k) / (t1 - t0);
    Results()[std::string(dates ? "search customer and dates" : "search customer") +
              (network ? " network" : " local")] = (t1 - t0) / static_cast<double>(k);
}

void BM_Retrieve(benchmark::State &state, bool network)
{
    World &w = TheWorld();
    if (!w.ok) {
        state.SkipWithError("the archive or the host is not there");
        return;
    }
    Road  &r = network ? w.net : w.local;
    long   k = 0;
    size_t bytes = 0;
    double t0 = Now();
    for (auto _ : state)
        bytes += r.Retrieve(r.docs.docs[static_cast<size_t>(k++ % kRetrievals)]);
    double t1 = Now();
    if (bytes == 0) {
        state.SkipWithError("no document was retrieved");
        return;
    }
    state.counters["ops/s"] = static_cast<double>(k) / (t1 - t0);
    Results()[std::string("retrieve") + (network ? " network" : " local")] =
        (t1 - t0) / static_cast<double>(k);
}

/* Many clients at once: each of kClients threads runs kSessions sessions
 * in turn (a new connection, logon, a search by customer, logoff) through
 * the host; sessions per second over the whole run and the median latency
 * of one session. */
const int kClients = 64;
const int kSessions = 20;

void BM_Sessions(benchmark::State &state)
{
    World &w = TheWorld();
    if (!w.ok) {
        state.SkipWithError("the archive or the host is not there");
        return;
    }
    std::vector<double> latency;
    std::atomic<int>    failed{0};
    double              t0 = 0, t1 = 0;
    for (auto _ : state) {
        std::vector<std::vector<double>> per(kClients);
        std::vector<std::thread>         clients;
        t0 = Now();
        for (int i = 0; i < kClients; ++i)
            clients.emplace_back([&, i] {
                for (int k = 0; k < kSessions; ++k) {
                    double        s0 = Now();
                    srvt::Session ses(srvt::NewNet(w.host->port()));
                    bool   ok = ArcCS_ServerLogin(ses.get(), e2e::kClerk.userid, e2e::kClerk.passwd,
                                                  nullptr) == ARCCS_OKAY;
                    ArcCS  rc = ARCCS_OKAY;
                    size_t hits = 0;
                    if (ok)
                        hits = srvt::CountHits(ses.get(), w.net.ag,
                                               Condition(i * kSessions + k, false), &rc);
                    ok = ok && rc == ARCCS_OKAY && hits == 20 &&
                         ArcCS_ServerLogoff(ses.get()) == ARCCS_OKAY;
                    if (!ok)
                        ++failed;
                    per[static_cast<size_t>(i)].push_back(Now() - s0);
                }
            });
        for (std::thread &t : clients)
            t.join();
        t1 = Now();
        for (auto &v : per)
            latency.insert(latency.end(), v.begin(), v.end());
    }
    if (failed.load() != 0) {
        state.SkipWithError("a session failed");
        return;
    }
    std::sort(latency.begin(), latency.end());
    double median = latency.empty() ? 0 : latency[latency.size() / 2];
    double rate = static_cast<double>(kClients * kSessions) / (t1 - t0);
    state.counters["sessions/s"] = rate;
    state.counters["median_latency_ms"] = median * 1e3;
    Results()["sessions rate"] = rate;
    Results()["sessions median"] = median;
}

BENCHMARK(BM_Sessions)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Search, customer_local, false, false)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Search, customer_network, true, false)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Search, customer_dates_local, false, true)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Search, customer_dates_network, true, true)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Retrieve, local, false)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Retrieve, network, true)->UseRealTime()->MinTime(2.0);

void Summary()
{
    printf("\n%-40s %12s %12s %8s\n", "operation", "local ops/s", "network ops/s", "ratio");
    auto row = [](const char *name, const std::string &key) {
        auto a = Results().find(key + " local"), b = Results().find(key + " network");
        if (a == Results().end() || b == Results().end())
            return;
        printf("%-40s %12.0f %12.0f %8.3f\n", name, 1.0 / a->second, 1.0 / b->second,
               a->second / b->second);
    };
    row("search by customer (20 hits)", "search customer");
    row("search by customer and dates (5 hits)", "search customer and dates");
    row("retrieval of one statement", "retrieve");
    printf("(ratio: network operations per second over local ones)\n");
    if (Results().count("sessions rate") != 0)
        printf("%d clients x %d sessions (logon, search, logoff): %.1f sessions/s, median "
               "latency %.1f ms\n",
               kClients, kSessions, Results()["sessions rate"], Results()["sessions median"] * 1e3);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    Summary();
    benchmark::Shutdown();
    return 0;
}
