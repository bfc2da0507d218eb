/*
 * The main road's search and retrieval over a generated archive of 100,000
 * statements on the local road, beside SQLite on the same rows in the same
 * run.
 *
 * The archive: the sample description (examples/sample/sample.ini) built in
 * its generated mode by the sample-archive builder (tools/qelmkarch.h):
 * 100,000 statements of 5,000 customers, 20 each on consecutive days, in
 * the "Retail Statements" group, 10 segments of 10,000 rows, the documents
 * in disk-cache objects of 1,000 statements. The build is timed once.
 *
 *   ours    a logged-on local session of the sample's clerk: ArcCS_DocQuery
 *           of one condition text, every hit handed to a callback that
 *           takes its customer number (one outermost local operation per
 *           search, so each search opens the segments' indexes anew; a
 *           second case holds the local database across calls, as a server
 *           would); ArcCS_DocGet of one hit, its data through a callback;
 *   SQLite  one table of the same index values and each document's text as
 *           a BLOB, an index per searched column; the same condition as a
 *           prepared SELECT of every column; the retrieval a SELECT of one
 *           row's BLOB by its row id. The connection gets a page cache and
 *           a memory map larger than the data: "PRAGMA cache_size =
 *           -262144" (256 MiB) and "PRAGMA mmap_size = 1073741824" (1 GiB).
 * Conditions: a customer number (20 hits) and a customer number with five
 * days of dates (5 hits), over 4,096 customers in turn; the retrievals go
 * round 256 documents. After the runs a summary gives operations per second
 * of each case with the ratio ours / SQLite. Files go to a private
 * directory below $QEL_BENCH_TMP (default /tmp), removed at the end. Not
 * run by the tests.
 */
#include "cs/api/qelcsapi.h"
#include "cs/priv/qelpriv.h"
#include "cs/rec/qelxdrcs.h"
#include "date/qeldate.h"
#include "inc/qelarcdb.h"
#include "qelbuild.h"
#include "sadb/qelann.h"
#include "tools/qelmkarch.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

const long kDocs = 100000;
const long kCustomers = 5000; /* the sample description's [GENERATE] CUSTOMERS */
const int  kProbes = 4096;
const int  kRetrievals = 256;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int RemoveEntry(const char *p, const struct stat *, int, struct FTW *)
{
    ::remove(p);
    return 0;
}

ArcDateType Day(const char *ymd)
{
    ArcDateType lo = 0, hi = 0;
    ArcDate_StringToDateWithNoShortCuts(ymd, "%Y-%m-%d", 'D', &lo, &hi);
    return lo;
}

std::string Customer(long c)
{
    char no[16];
    snprintf(no, sizeof no, "G%05ld", c + 1);
    return no;
}

/* The condition of probe k: customer k % kCustomers; with dates, its 6th to
 * 10th day. */
std::string Condition(long k, bool dates)
{
    std::string sql = "CUST_NO = '" + Customer(k % kCustomers) + "'";
    if (dates) {
        ArcDateType d0 = Day("2024-01-01");
        sql +=
            " AND STMT_DATE BETWEEN " + std::to_string(d0 + 5) + " AND " + std::to_string(d0 + 9);
    }
    return sql;
}

/* ---- the archive, a session on it and the SQLite peer --------------------------------------- */

struct World {
    std::string           dir, out;
    double                build_seconds = 0;
    bool                  ok = false;
    ArcServer            *s = nullptr;
    ArcFolder            *folder = nullptr;
    ArcApplGroup         *ag = nullptr;
    ArcStorageSet        *sset = nullptr;
    std::vector<ArcDoc *> docs; /* the retrieval set */
    sqlite3              *db = nullptr;
    std::vector<long>     rowids; /* SQLite's rows of the retrieval set */

    World()
    {
        const char *base = getenv("QEL_BENCH_TMP");
        std::string tmpl =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qele2e.XXXXXX";
        if (mkdtemp(&tmpl[0]) == nullptr)
            return;
        dir = tmpl;
        out = dir + "/sample";
        QelMkArchOptions opt;
        opt.description = std::string(QEL_SOURCE_DIR) + "/examples/sample/sample.ini";
        opt.out_dir = out;
        opt.generate = kDocs;
        std::string err;
        double      t0 = Now();
        if (QelMkArch_Build(opt, &err) != 0) {
            fprintf(stderr, "bench_e2e: %s\n", err.c_str());
            return;
        }
        build_seconds = Now() - t0;
        ok = Connect() && Peer();
    }
    ~World()
    {
        for (ArcDoc *d : docs)
            ArcCS_DocFree(ag, d);
        ArcCS_StorageSetFree(sset);
        ArcCS_FolderFree(folder);
        if (s != nullptr) {
            if (s->sec_id != nullptr)
                (void)ArcCS_ServerLogoff(s);
            free(s->con_info.u.local.yb_cfg);
            free(s->con_info.u.local.yb_name);
            free(s);
        }
        if (db != nullptr)
            sqlite3_close(db);
        if (!dir.empty())
            nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    template <class Fn>
    ArcCS With(void *cb, Fn fn)
    {
        void *saved = s->pri_cb;
        s->pri_cb = cb;
        ArcCS rc = fn();
        s->pri_cb = saved;
        return rc;
    }

    bool Connect()
    {
        s = static_cast<ArcServer *>(calloc(1, sizeof(ArcServer)));
        if (ArcPRIVP_GetServerConnectionInfoFile(QelMkArch_ConfigFile(out).c_str(), "SAMPLE", 0,
                                                 &s->con_info) != ARCCS_OKAY)
            return false;
        snprintf(s->name, sizeof s->name, "SAMPLE");
        s->con_info.flags2 |= ARC_FLAGS2_NO_ID_SWITCH;
        s->clnt_flags = ARC_CLIENT_ORDINARY;
        s->os_clnt.os = ARC_OS_LINUX_INTEL;
        ArcDBP_SetUserProfile(QelMkArch_UserProfile(out).c_str());
        if (ArcCS_ServerLogin(s, "CLERK", "Ledger24", nullptr) != ARCCS_OKAY)
            return false;
        ArcFid fid = 0;
        With(&fid, [&] {
            return ArcCS_FolderQuery(s, nullptr, nullptr, nullptr, 0, nullptr,
                                     [](void *pri, ArcFolder *f) {
                                         if (strcmp(f->name, "Retail Statements") == 0)
                                             *static_cast<ArcFid *>(pri) = f->fid;
                                         return 1;
                                     });
        });
        if (fid == 0 || ArcCS_FolderGetInfo(s, fid, nullptr, nullptr, &folder) != ARCCS_OKAY)
            return false;
        ag = &folder->appl_grps[0];
        if (With(s, [&] {
                return ArcCS_StorageSetGetInfo(s, ag->sid, nullptr, ArcPRIV_SSetGetInfoFunc, &sset);
            }) != ARCCS_OKAY)
            return false;
        /* The retrieval set: the first hit of kRetrievals customers. */
        for (long c = 0; c < kRetrievals; ++c) {
            std::vector<ArcDoc *> hits;
            Search(Condition(c * 17, false), &hits);
            if (hits.empty())
                return false;
            docs.push_back(hits[0]);
            for (size_t i = 1; i < hits.size(); ++i)
                ArcCS_DocFree(ag, hits[i]);
        }
        return true;
    }

    /* ours: the hits kept (out) or only counted (out null). */
    size_t Search(const std::string &sql, std::vector<ArcDoc *> *out)
    {
        struct Take {
            std::vector<ArcDoc *> *keep;
            size_t                 n;
        } take{out, 0};
        std::string text = sql;
        ArcCS       rc = With(&take, [&] {
            return ArcCS_DocQuery(s, ag, &text[0], nullptr, nullptr, nullptr, 0, 'N', 0,
                                        [](void *pri, ArcDoc *d) {
                                      Take *t = static_cast<Take *>(pri);
                                      benchmark::DoNotOptimize(d->flds[1].str);
                                      ++t->n;
                                      if (t->keep == nullptr)
                                          return 1;
                                      t->keep->push_back(d);
                                      return 0;
                                  });
        });
        return rc == ARCCS_OKAY ? take.n : 0;
    }

    size_t Retrieve(ArcDoc *doc)
    {
        size_t bytes = 0;
        ArcCS  rc = With(&bytes, [&] {
            return ArcCS_DocGet(
                 s, ag, &ag->appls[0], sset, doc, nullptr, ag->appls[0].doc_type, ARC_COMP_NONE, 'N',
                 [](void *pri, char *, size_t len) {
                    *static_cast<size_t *>(pri) += len;
                    return 1;
                },
                 nullptr, 0);
        });
        return rc == ARCCS_OKAY ? bytes : 0;
    }

    /* The same rows in SQLite, each with its document's text: read back
     * through ours, so that both hold the same values and bytes. */
    bool Peer()
    {
        if (sqlite3_open((dir + "/peer.sqlite").c_str(), &db) != SQLITE_OK)
            return false;
        bool          ok_ = sqlite3_exec(db,
                                         "PRAGMA cache_size = -262144;"
                                                  "PRAGMA mmap_size = 1073741824;"
                                                  "CREATE TABLE t(id INTEGER PRIMARY KEY, cust TEXT, day INTEGER,"
                                                  " name TEXT, branch TEXT, balance REAL, doc BLOB);"
                                                  "CREATE INDEX tc ON t(cust); CREATE INDEX td ON t(day);"
                                                  "BEGIN",
                                         nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_stmt *st = nullptr;
        ok_ = ok_ && sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)", -1,
                                        &st, nullptr) == SQLITE_OK;
        /* Customer by customer, as ours hands them out. */
        long id = 0;
        for (long c = 0; ok_ && c < kCustomers; ++c) {
            std::vector<ArcDoc *> hits;
            Search(Condition(c, false), &hits);
            for (ArcDoc *d : hits) {
                std::string text;
                With(&text, [&] {
                    return ArcCS_DocGet(
                        s, ag, &ag->appls[0], sset, d, nullptr, ag->appls[0].doc_type,
                        ARC_COMP_NONE, 'N',
                        [](void *pri, char *buf, size_t len) {
                            static_cast<std::string *>(pri)->append(buf, len);
                            return 1;
                        },
                        nullptr, 0);
                });
                sqlite3_bind_int64(st, 1, ++id);
                sqlite3_bind_text(st, 2, d->flds[1].str, -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(st, 3, d->flds[0].i);
                sqlite3_bind_text(st, 4, d->flds[2].str, -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(st, 5, d->flds[3].str, -1, SQLITE_TRANSIENT);
                sqlite3_bind_double(st, 6, d->flds[4].d);
                sqlite3_bind_blob(st, 7, text.data(), static_cast<int>(text.size()),
                                  SQLITE_TRANSIENT);
                ok_ = ok_ && sqlite3_step(st) == SQLITE_DONE;
                sqlite3_reset(st);
                ArcCS_DocFree(ag, d);
            }
            if (c % 17 == 0 && c / 17 < kRetrievals)
                rowids.push_back(id - static_cast<long>(hits.size()) + 1);
        }
        sqlite3_finalize(st);
        return ok_ && id == kDocs &&
               sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
};

World &TheWorld()
{
    static World w;
    return w;
}

/* Seconds per operation by case. */
std::map<std::string, double> &Results()
{
    static std::map<std::string, double> m;
    return m;
}

void Record(benchmark::State &state, const std::string &name, double seconds, long ops)
{
    state.counters["ops/s"] = static_cast<double>(ops) / seconds;
    Results()[name] = seconds / static_cast<double>(ops);
}

void BM_Search(benchmark::State &state, bool dates, bool held)
{
    World &w = TheWorld();
    if (!w.ok) {
        state.SkipWithError("the generated archive is not there");
        return;
    }
    if (held)
        (void)ArcCS_InitSubSystem(w.s, ARCCS_SUBSYSTEM_DB);
    long   k = 0, hits = 0;
    double t0 = Now();
    for (auto _ : state)
        hits += static_cast<long>(w.Search(Condition(k++ % kProbes, dates), nullptr));
    double t1 = Now();
    if (held)
        (void)ArcCS_TermSubSystem(w.s, ARCCS_SUBSYSTEM_DB);
    if (hits != k * (dates ? 5 : 20)) {
        state.SkipWithError("a search found the wrong number of hits");
        return;
    }
    Record(state,
           std::string("search ") + (dates ? "customer and dates" : "customer") +
               (held ? ", database held" : "") + " ours",
           t1 - t0, k);
}

void BM_SearchSQLite(benchmark::State &state, bool dates)
{
    World &w = TheWorld();
    if (!w.ok) {
        state.SkipWithError("the generated archive is not there");
        return;
    }
    sqlite3_stmt *st = nullptr;
    const char   *sql = dates ? "SELECT id, cust, day, name, branch, balance FROM t"
                                " WHERE cust = ?1 AND day BETWEEN ?2 AND ?3"
                              : "SELECT id, cust, day, name, branch, balance FROM t WHERE cust = ?1";
    sqlite3_prepare_v2(w.db, sql, -1, &st, nullptr);
    ArcDateType d0 = Day("2024-01-01");
    long        k = 0, hits = 0;
    double      t0 = Now();
    for (auto _ : state) {
        std::string c = Customer(k++ % kProbes % kCustomers);
        sqlite3_bind_text(st, 1, c.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, d0 + 5);
        sqlite3_bind_int64(st, 3, d0 + 9);
        while (sqlite3_step(st) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(st, 1));
            ++hits;
        }
        sqlite3_reset(st);
    }
    double t1 = Now();
    sqlite3_finalize(st);
    if (hits != k * (dates ? 5 : 20)) {
        state.SkipWithError("a search found the wrong number of hits");
        return;
    }
    Record(state, std::string("search ") + (dates ? "customer and dates" : "customer") + " SQLite",
           t1 - t0, k);
}

void BM_Retrieve(benchmark::State &state)
{
    World &w = TheWorld();
    if (!w.ok) {
        state.SkipWithError("the generated archive is not there");
        return;
    }
    long   k = 0;
    size_t bytes = 0;
    double t0 = Now();
    for (auto _ : state)
        bytes += w.Retrieve(w.docs[static_cast<size_t>(k++ % kRetrievals)]);
    double t1 = Now();
    if (bytes == 0) {
        state.SkipWithError("no document was retrieved");
        return;
    }
    Record(state, "retrieve ours", t1 - t0, k);
}

/* The two lookups a retrieval makes before it fetches, alone: the stored
 * group record by its id, and the row of the document in its segment
 * (without a restriction and with one that every row passes, so that the
 * record test is paid too); with the local database held across calls, as
 * a server would, or opened by each call as a retrieval opens it (then the
 * segment's index is opened anew each time). */
int SameHandle(const ArcDocHandle *a, const ArcDocHandle *b)
{
    return strncmp(a->name, b->name, sizeof a->name) != 0 || a->off != b->off || a->len != b->len ||
           a->comp_off != b->comp_off || a->comp_len != b->comp_len;
}

void BM_Lookup(benchmark::State &state, int what, bool held)
{
    World &w = TheWorld();
    if (!w.ok) {
        state.SkipWithError("the generated archive is not there");
        return;
    }
    if (held)
        (void)ArcCS_InitSubSystem(w.s, ARCCS_SUBSYSTEM_DB);
    char   pass[] = "BRANCH <> 'NOWHERE'";
    long   k = 0, found = 0;
    double t0 = Now();
    for (auto _ : state) {
        ArcDoc *d = w.docs[static_cast<size_t>(k++ % kRetrievals)];
        if (!held)
            (void)ArcCS_InitSubSystem(w.s, ARCCS_SUBSYSTEM_DB);
        ArcCS rc = ArcDB_Init(w.s);
        if (what == 0) {
            ArcApplGroup g;
            memset(&g, 0, sizeof g);
            rc = rc == ARCCS_OKAY ? ArcDB_ApplGroupGetInfo(w.s, w.ag->agid, &g) : rc;
            ArcXDR_Free(ArcXDR_ArcApplGroup, &g);
        } else if (rc == ARCCS_OKAY) {
            rc = ArcDB_DocRowFind(w.s, w.ag, d->table_name, d, what == 2 ? pass : nullptr,
                                  SameHandle);
        }
        found += ArcDB_Term(w.s, rc) == ARCCS_OKAY;
        if (!held)
            (void)ArcCS_TermSubSystem(w.s, ARCCS_SUBSYSTEM_DB);
    }
    double t1 = Now();
    if (held)
        (void)ArcCS_TermSubSystem(w.s, ARCCS_SUBSYSTEM_DB);
    if (found != k) {
        state.SkipWithError("a lookup failed");
        return;
    }
    Record(state,
           std::string(what == 0   ? "stored group read"
                       : what == 1 ? "row check"
                                   : "row check with restriction") +
               (held ? ", database held" : ""),
           t1 - t0, k);
}

void BM_RetrieveSQLite(benchmark::State &state)
{
    World &w = TheWorld();
    if (!w.ok) {
        state.SkipWithError("the generated archive is not there");
        return;
    }
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(w.db, "SELECT doc FROM t WHERE id = ?1", -1, &st, nullptr);
    long   k = 0;
    size_t bytes = 0;
    double t0 = Now();
    for (auto _ : state) {
        sqlite3_bind_int64(st, 1, w.rowids[static_cast<size_t>(k++ % kRetrievals)]);
        if (sqlite3_step(st) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_blob(st, 0));
            bytes += static_cast<size_t>(sqlite3_column_bytes(st, 0));
        }
        sqlite3_reset(st);
    }
    double t1 = Now();
    sqlite3_finalize(st);
    if (bytes == 0) {
        state.SkipWithError("no document was retrieved");
        return;
    }
    Record(state, "retrieve SQLite", t1 - t0, k);
}

BENCHMARK_CAPTURE(BM_Search, customer, false, false)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_SearchSQLite, customer, false)->UseRealTime();
BENCHMARK_CAPTURE(BM_Search, customer_dates, true, false)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_SearchSQLite, customer_dates, true)->UseRealTime();
BENCHMARK_CAPTURE(BM_Search, customer_held, false, true)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Search, customer_dates_held, true, true)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Retrieve)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RetrieveSQLite)->UseRealTime();
BENCHMARK_CAPTURE(BM_Lookup, group, 0, false)->UseRealTime()->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Lookup, row, 1, false)->UseRealTime()->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Lookup, group_held, 0, true)->UseRealTime()->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Lookup, row_held, 1, true)->UseRealTime()->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Lookup, row_restricted_held, 2, true)->UseRealTime()->MinTime(1.0);

void Summary()
{
    World &w = TheWorld();
    printf("\nGenerated archive of %ld statements built in %.2f s (%.0f statements/s)\n", kDocs,
           w.build_seconds, w.build_seconds > 0 ? kDocs / w.build_seconds : 0.0);
    printf("%-44s %12s %12s %8s\n", "operation", "ours ops/s", "SQLite ops/s", "ratio");
    auto row = [](const std::string &name, const std::string &ours, const std::string &peer) {
        auto a = Results().find(ours), b = Results().find(peer);
        if (a == Results().end() || b == Results().end())
            return;
        printf("%-44s %12.0f %12.0f %8.3f\n", name.c_str(), 1.0 / a->second, 1.0 / b->second,
               b->second / a->second);
    };
    row("search by customer (20 hits)", "search customer ours", "search customer SQLite");
    row("search by customer and dates (5 hits)", "search customer and dates ours",
        "search customer and dates SQLite");
    row("search by customer, database held", "search customer, database held ours",
        "search customer SQLite");
    row("search by customer and dates, database held",
        "search customer and dates, database held ours", "search customer and dates SQLite");
    row("retrieval of one statement", "retrieve ours", "retrieve SQLite");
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
