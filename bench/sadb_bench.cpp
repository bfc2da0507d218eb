/*
 * The local archive's segment index against SQLite, on the same rows and
 * the same queries in the same run.
 *
 * Rows: a 4-field group ('N' a day number, 'I' an integer, 'S' a text of
 * 10, 'D' a double) and a document handle, at 10,000, 100,000 and 1,000,000
 * rows. The integer and the text each take rows / 4 distinct values, so an
 * equality finds about 4 rows and a range over 25 values about 100.
 *   ours    ArcDB_DocLoad into one segment of a local archive (batches of
 *           100,000 documents, each batch one load: records and keys
 *           committed and synced together), then searches through the
 *           keyed-file layer: the key walk from GTEKEY with NXTKEY, then
 *           REDREC of every hit in record order (what a segment index does
 *           for index predicates and the hits it hands out);
 *   SQLite  one table with an index per field, all rows inserted in one
 *           transaction with a prepared statement (default journal and
 *           synchronous settings), then SELECT of every column of the
 *           matching rows through the field's index. The connection gets a
 *           page cache and a memory map larger than the data, as our index
 *           is mapped whole: "PRAGMA cache_size = -262144" (256 MiB) and
 *           "PRAGMA mmap_size = 1073741824" (1 GiB).
 * The "keywalk" cases are raw key walks of ours alone (no condition text
 * parsed, no document decoded), a measure of the keyed-file layer; they are
 * not compared with SQLite. SQLite is compared only through the condition
 * cases, which do the same work on both sides.
 * A further case marks the hits of the integer range in a hit bit array
 * and walks its set bits, as a query over the whole segment does; its cost
 * grows with the rows (one bit per row is cleared and walked).
 * Conditions at 1,000,000 rows, as texts through the whole query on both
 * sides (ours: ArcDB_DocQuery and ArcDB_DocQueryNext, each hit read into a
 * document record; SQLite: prepare, step and finalize of the SELECT), after
 * a check that both find the same rows:
 *   AND            an integer range of 25 values AND f0 < 10000 (half)
 *   OR             an integer equality OR a text equality
 *   IN             an integer IN list of 8 values
 *   (IN OR =) AND  an IN list of 3 OR a text equality, AND f0 >= 5000
 *
 * Wall time (the loads include their syncs). After the runs a summary gives
 * rows/s of the loads and queries/s of the searches with the ratio ours /
 * SQLite, and how the time of one query grows from 10,000 to 1,000,000
 * rows. Files go to a private directory below $QEL_BENCH_TMP (default
 * /tmp), removed at the end. Not run by the tests.
 */
#include "inc/qelarcdb.h"
#include "sadb/qelbits.h"
#include "sadb/qeldb.h"
#include "sadb/qelkf.h"
#include "sadb/qelndxgen.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

const long kSizes[] = {10000, 100000, 1000000};
const long kBatch = 100000;
const int  kRangeValues = 25;
const int  kProbes = 4096;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/* ---- the archive and the rows ----------------------------------------------------------- */

int RemoveEntry(const char *p, const struct stat *, int, struct FTW *)
{
    ::remove(p);
    return 0;
}

struct Archive {
    std::string                dir;
    std::unique_ptr<ArcServer> srvr{new ArcServer()};
    bool                       started = false;

    Archive()
    {
        const char *base = getenv("QEL_BENCH_TMP");
        std::string tmpl =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qelsadb.XXXXXX";
        if (mkdtemp(&tmpl[0]) == nullptr)
            return;
        dir = tmpl;
        std::string root = dir + "/arch/";
        mkdir(root.c_str(), 0700);
        mkdir((root + "table").c_str(), 0700);
        FILE *f = fopen((root + "table/system.tbl").c_str(), "w");
        if (f == nullptr)
            return;
        fputs("[SYSTEM]\nCODEPAGE=819\n", f);
        fclose(f);
        std::string cfg = "[@SRV@_ARCHIVE]\nDIRECTORY=" + root + "\n";
        srvr->con_info.type = ARC_CONNECT_TYPE_LOCAL;
        srvr->con_info.u.local.yb_cfg = strdup(cfg.c_str());
        started = ArcDB_Startup(srvr.get()) == ARCCS_OKAY;
    }
    ~Archive()
    {
        if (started)
            ArcDB_Shutdown(srvr.get());
        free(srvr->con_info.u.local.yb_cfg);
        if (!dir.empty())
            nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
};

Archive &TheArchive()
{
    static Archive a;
    return a;
}

/* The text value of number k: fixed width, so text order is number order. */
std::string Text(long k)
{
    char buf[16];
    snprintf(buf, sizeof buf, "k%08ld", k);
    return buf;
}

/* One size: its rows, its loaded files on both sides, the probes. */
struct Dataset {
    long                 rows = 0;
    long                 distinct = 0;
    std::vector<int16_t> n;
    std::vector<int32_t> i;
    std::vector<int32_t> s; /* the number of the text */
    std::vector<double>  d;
    /* ours */
    std::vector<ArcFieldFixedInfo> flds;
    ArcApplGroup                   ag{};
    ArcSegment                     seg{};
    std::string                    dat, ind;
    bool                           loaded = false;
    uint32_t                       first = 0;
    /* SQLite */
    std::string dbpath;
    sqlite3    *db = nullptr;
    bool        sqlite_loaded = false;
    /* probes: a value (or a range start) per query */
    std::vector<int32_t> probe;

    ~Dataset()
    {
        if (db != nullptr)
            sqlite3_close(db);
    }
};

std::map<long, std::unique_ptr<Dataset>> &Datasets()
{
    static std::map<long, std::unique_ptr<Dataset>> m;
    return m;
}

Dataset &Rows(long rows)
{
    Archive &arch = TheArchive(); /* started first: the paths below need it */
    auto    &slot = Datasets()[rows];
    if (slot)
        return *slot;
    slot.reset(new Dataset());
    Dataset &ds = *slot;
    ds.rows = rows;
    ds.distinct = rows / 4;
    std::mt19937 rng(static_cast<unsigned>(rows));
    for (long r = 0; r < rows; r++) {
        ds.n.push_back(static_cast<int16_t>(rng() % 20000));
        ds.i.push_back(static_cast<int32_t>(rng() % static_cast<unsigned>(ds.distinct)));
        ds.s.push_back(static_cast<int32_t>(rng() % static_cast<unsigned>(ds.distinct)));
        ds.d.push_back(static_cast<double>(rng()) / 1000.0);
    }
    for (int k = 0; k < kProbes; k++)
        ds.probe.push_back(
            static_cast<int32_t>(rng() % static_cast<unsigned>(ds.distinct - kRangeValues)));
    const char types[] = "NISD";
    char       prefix[9];
    snprintf(prefix, sizeof prefix, "%s", ("B" + std::to_string(rows / 1000)).substr(0, 8).c_str());
    ds.flds.assign(4, ArcFieldFixedInfo{});
    for (int f = 0; f < 4; f++) {
        snprintf(ds.flds[f].db_name, sizeof ds.flds[f].db_name, "f%d", f);
        ds.flds[f].type = types[f];
        ds.flds[f].info.str.len = 10;
    }
    ds.ag.agid = static_cast<ArcAgid>(rows);
    snprintf(ds.ag.agid_name, sizeof ds.ag.agid_name, "%s", prefix);
    ds.ag.flds_num = 4;
    ds.ag.flds = ds.flds.data();
    snprintf(ds.seg.table_name, sizeof ds.seg.table_name, "%s1", prefix);
    ds.dat = ArcDBP_SegmentFilePath(prefix, 1, ".dat");
    ds.ind = ArcDBP_SegmentFilePath(prefix, 1, ".ind");
    ds.dbpath = arch.dir + "/" + prefix + ".sqlite";
    return ds;
}

/* ---- loads -------------------------------------------------------------------------------- */

/* Loads rows from..to as one ArcDB_DocLoad of an array of documents. */
bool LoadBatch(Dataset &ds, long from, long to)
{
    long                      count = to - from;
    std::vector<ArcDoc>       docs(static_cast<size_t>(count));
    std::vector<ArcField>     flds(static_cast<size_t>(count) * 4);
    std::vector<ArcDocHandle> handles(static_cast<size_t>(count));
    std::vector<char>         texts(static_cast<size_t>(count) * 11);
    for (long k = 0; k < count; k++) {
        long          r = from + k;
        ArcField     *f = &flds[static_cast<size_t>(k) * 4];
        char         *t = &texts[static_cast<size_t>(k) * 11];
        ArcDocHandle &h = handles[static_cast<size_t>(k)];
        snprintf(t, 11, "%s", Text(ds.s[r]).c_str());
        f[0].n = ds.n[r];
        f[1].i = ds.i[r];
        f[2].str = t;
        f[3].d = ds.d[r];
        snprintf(h.name, sizeof h.name, "%ldFAA", r % 1000000);
        h.off = static_cast<uint32_t>(r) * 100;
        h.len = 100;
        h.comp_type = 'O';
        docs[static_cast<size_t>(k)].flds = f;
        docs[static_cast<size_t>(k)].handle = &h;
    }
    /* blocks of 50,000 documents */
    const uint16_t        per = 50000;
    std::vector<ArcDoc *> blocks;
    for (long k = 0; k < count; k += per)
        blocks.push_back(&docs[static_cast<size_t>(k)]);
    ArcDocArray   array{static_cast<uint32_t>(count), per, blocks.data()};
    unsigned long loaded = 0;
    ArcCS         rc = ArcDB_DocLoad(TheArchive().srvr.get(), &ds.ag, &ds.seg, nullptr, &array, 0,
                                     static_cast<unsigned long>(count), &loaded);
    return rc == ARCCS_OKAY && loaded == static_cast<unsigned long>(count);
}

void LoadOurs(Dataset &ds)
{
    for (long from = 0; from < ds.rows; from += kBatch)
        if (!LoadBatch(ds, from, std::min(ds.rows, from + kBatch)))
            return;
    ArcKFSet *set = ArcKF_SetOpen();
    if (OPNFIL(set, 4, ds.dat.c_str(), 9) == 0 &&
        ArcKF_DataInfo(set, 4, nullptr, &ds.first, nullptr) == 0)
        ds.loaded = true;
    ArcKF_SetClose(set);
}

bool Exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void LoadSQLite(Dataset &ds)
{
    if (sqlite3_open(ds.dbpath.c_str(), &ds.db) != SQLITE_OK)
        return;
    bool ok = Exec(ds.db, "PRAGMA cache_size = -262144") &&
              Exec(ds.db, "PRAGMA mmap_size = 1073741824") &&
              Exec(ds.db, "CREATE TABLE t(h BLOB, n INTEGER, i INTEGER, s TEXT, d REAL)") &&
              Exec(ds.db, "CREATE INDEX tn ON t(n)") && Exec(ds.db, "CREATE INDEX ti ON t(i)") &&
              Exec(ds.db, "CREATE INDEX ts ON t(s)") && Exec(ds.db, "CREATE INDEX td ON t(d)") &&
              Exec(ds.db, "BEGIN");
    sqlite3_stmt *st = nullptr;
    ok = ok && sqlite3_prepare_v2(ds.db, "INSERT INTO t VALUES(?1, ?2, ?3, ?4, ?5)", -1, &st,
                                  nullptr) == SQLITE_OK;
    unsigned char handle[37] = {};
    for (long r = 0; ok && r < ds.rows; r++) {
        std::string t = Text(ds.s[r]);
        snprintf(reinterpret_cast<char *>(handle), 12, "%ldFAA", r % 1000000);
        sqlite3_bind_blob(st, 1, handle, sizeof handle, SQLITE_STATIC);
        sqlite3_bind_int(st, 2, ds.n[r]);
        sqlite3_bind_int(st, 3, ds.i[r]);
        sqlite3_bind_text(st, 4, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(st, 5, ds.d[r]);
        ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    ds.sqlite_loaded = ok && Exec(ds.db, "COMMIT");
}

/* ---- results for the summary -------------------------------------------------------------- */

/* Seconds per item (row or query) by case name and rows. */
std::map<std::string, std::map<long, double>> &Results()
{
    static std::map<std::string, std::map<long, double>> m;
    return m;
}

void BM_Load(benchmark::State &state, bool ours)
{
    long     rows = state.range(0);
    Dataset &ds = Rows(rows);
    if (!TheArchive().started) {
        state.SkipWithError("the local archive does not start");
        return;
    }
    double t0 = 0, t1 = 0;
    for (auto _ : state) {
        t0 = Now();
        if (ours)
            LoadOurs(ds);
        else
            LoadSQLite(ds);
        t1 = Now();
    }
    if (!(ours ? ds.loaded : ds.sqlite_loaded)) {
        state.SkipWithError("the load failed");
        return;
    }
    state.counters["rows/s"] = static_cast<double>(rows) / (t1 - t0);
    Results()[ours ? "load ours" : "load SQLite"][rows] = (t1 - t0) / static_cast<double>(rows);
}

/* ---- searches ---------------------------------------------------------------------------------
 */

enum Kind { INT_EQ, INT_RANGE, TEXT_EQ, TEXT_RANGE, INT_RANGE_BITS };
const char *const kKindName[] = {"integer =", "integer range", "text =", "text range",
                                 "integer range, bit array"};

/* The searches of one set over one segment: keys, then records. */
struct Ours {
    ArcKFSet                  *set = nullptr;
    std::vector<uint32_t>      hits;
    std::vector<unsigned char> rec;
    LUArray                    bits{};

    explicit Ours(const Dataset &ds) : set(ArcKF_SetOpen()), rec(42 + 2 + 4 + 10 + 8)
    {
        OPNFIL(set, 0, ds.ind.c_str(), 9);
        OPNFIL(set, 4, ds.dat.c_str(), 9);
        long rows = 0, cells = 0;
        InitLUParms(ds.rows, &rows, &cells);
        InitLUArray(&bits, rows, cells);
    }
    ~Ours()
    {
        ArcKF_SetClose(set);
        FreeLUArray(&bits);
    }
    Ours(const Ours &) = delete;
    Ours &operator=(const Ours &) = delete;

    /* Every key of member f from lo (0x00 suffix) up to hi (0xFF suffix). */
    void Walk(int f, const unsigned char *lo, const unsigned char *hi, size_t klen)
    {
        unsigned char got[32];
        for (uint32_t p = GTEKEY(set, f, lo, got); p != 0 && memcmp(got, hi, klen) <= 0;
             p = NXTKEY(set, f, got))
            hits.push_back(p);
    }

    size_t Query(const Dataset &ds, Kind kind, int32_t v)
    {
        hits.clear();
        int32_t       top = kind == INT_EQ || kind == TEXT_EQ ? v : v + kRangeValues - 1;
        unsigned char lo[32], hi[32];
        ArcField      a{}, b{};
        int           f = kind == TEXT_EQ || kind == TEXT_RANGE ? 2 : 1;
        unsigned      w = f == 2 ? 10 : 4;
        std::string   ta = Text(v), tb = Text(top);
        if (f == 2) {
            a.str = &ta[0];
            b.str = &tb[0];
        } else {
            a.i = v;
            b.i = top;
        }
        ArcDBP_FieldKey(f == 2 ? 'S' : 'I', &a, w, lo);
        ArcDBP_FieldKey(f == 2 ? 'S' : 'I', &b, w, hi);
        memset(lo + w, 0x00, 4);
        memset(hi + w, 0xFF, 4);
        Walk(f, lo, hi, w + 4);
        if (kind == INT_RANGE_BITS) {
            /* mark, then hand the hits out in record order from the bits */
            ClearLUArray(&bits, RESET_BIT);
            for (uint32_t p : hits)
                SetBit(&bits, static_cast<long>((p - ds.first) / rec.size()), SET_BIT);
            long   pos = 0;
            size_t n = 0;
            for (long bit = FindBit(&bits, ds.rows, &pos); bit != -1;
                 bit = FindBit(&bits, ds.rows, &pos)) {
                REDREC(set, 4,
                       ds.first + static_cast<uint32_t>(bit * static_cast<long>(rec.size())),
                       rec.data());
                n++;
            }
            return n;
        }
        std::sort(hits.begin(), hits.end());
        for (uint32_t p : hits)
            REDREC(set, 4, p, rec.data());
        return hits.size();
    }
};

/* Steps a SELECT of every column through its rows; the number of rows. */
size_t StepRows(sqlite3_stmt *s)
{
    size_t n = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        benchmark::DoNotOptimize(sqlite3_column_blob(s, 0));
        benchmark::DoNotOptimize(sqlite3_column_int(s, 1));
        benchmark::DoNotOptimize(sqlite3_column_int(s, 2));
        benchmark::DoNotOptimize(sqlite3_column_text(s, 3));
        benchmark::DoNotOptimize(sqlite3_column_double(s, 4));
        n++;
    }
    return n;
}

/* Runs query(probe) over the probes for the benchmark's iterations and
 * keeps the time of one query under name and rows. */
template <class Query>
void TimeQueries(benchmark::State &state, const Dataset &ds, const std::string &name, long rows,
                 Query query)
{
    size_t k = 0;
    double hits = 0;
    double t0 = Now();
    for (auto _ : state)
        hits += static_cast<double>(query(ds.probe[k++ % ds.probe.size()]));
    double t1 = Now();
    if (state.iterations() == 0)
        return;
    double per = (t1 - t0) / static_cast<double>(state.iterations());
    state.counters["hits"] = hits / static_cast<double>(state.iterations());
    state.counters["queries/s"] = 1.0 / per;
    Results()[name][rows] = per;
}

struct Theirs {
    sqlite3_stmt *st[4] = {};

    explicit Theirs(const Dataset &ds)
    {
        const char *sql[4] = {
            "SELECT h, n, i, s, d FROM t WHERE i = ?1",
            "SELECT h, n, i, s, d FROM t WHERE i BETWEEN ?1 AND ?2",
            "SELECT h, n, i, s, d FROM t WHERE s = ?1",
            "SELECT h, n, i, s, d FROM t WHERE s BETWEEN ?1 AND ?2",
        };
        for (int k = 0; k < 4; k++)
            sqlite3_prepare_v2(ds.db, sql[k], -1, &st[k], nullptr);
    }
    ~Theirs()
    {
        for (sqlite3_stmt *s : st)
            sqlite3_finalize(s);
    }
    Theirs(const Theirs &) = delete;
    Theirs &operator=(const Theirs &) = delete;

    size_t Query(Kind kind, int32_t v)
    {
        sqlite3_stmt *s = st[kind];
        int32_t       top = v + kRangeValues - 1;
        std::string   ta = Text(v), tb = Text(top);
        if (kind == INT_EQ || kind == INT_RANGE) {
            sqlite3_bind_int(s, 1, v);
            if (kind == INT_RANGE)
                sqlite3_bind_int(s, 2, top);
        } else {
            sqlite3_bind_text(s, 1, ta.c_str(), -1, SQLITE_TRANSIENT);
            if (kind == TEXT_RANGE)
                sqlite3_bind_text(s, 2, tb.c_str(), -1, SQLITE_TRANSIENT);
        }
        size_t n = StepRows(s);
        sqlite3_reset(s);
        return n;
    }
};

void BM_Query(benchmark::State &state, Kind kind, bool ours)
{
    long     rows = state.range(0);
    Dataset &ds = Rows(rows);
    if (!(ours ? ds.loaded : ds.sqlite_loaded)) {
        state.SkipWithError("not loaded");
        return;
    }
    std::unique_ptr<Ours>   o(ours ? new Ours(ds) : nullptr);
    std::unique_ptr<Theirs> t(ours ? nullptr : new Theirs(ds));
    TimeQueries(state, ds, std::string(kKindName[kind]) + (ours ? " ours" : " SQLite"), rows,
                [&](int32_t v) { return ours ? o->Query(ds, kind, v) : t->Query(kind, v); });
}

/* ---- conditions through the whole local query ------------------------------------------- */

/* Condition texts with AND, OR and IN over the group's fields (f0 'N', f1
 * 'I', f2 'S'), and the same WHERE over the SQLite columns (n, i, s). Both
 * sides take the condition as text for every query: ours through
 * ArcDB_DocQuery and ArcDB_DocQueryNext (reading, key lookups into the hit
 * arrays, the record of every hit into one reused document record), SQLite
 * through prepare, step and finalize of the SELECT. */
enum CondKind { COND_AND, COND_OR, COND_IN, COND_MIXED };
const char *const kCondName[] = {"AND", "OR", "IN", "(IN OR =) AND"};
const long        kCondRows = 1000000;

std::string Condition(CondKind kind, int32_t v, bool ours)
{
    const char *n = ours ? "f0" : "n", *i = ours ? "f1" : "i", *s = ours ? "f2" : "s";
    char        b[512];
    switch (kind) {
    case COND_AND:
        snprintf(b, sizeof b, "WHERE %s BETWEEN %d AND %d AND %s < 10000", i, v,
                 v + kRangeValues - 1, n);
        break;
    case COND_OR:
        snprintf(b, sizeof b, "WHERE %s = %d OR %s = '%s'", i, v, s, Text(v).c_str());
        break;
    case COND_IN:
        snprintf(b, sizeof b, "WHERE %s IN ( %d , %d , %d , %d , %d , %d , %d , %d )", i, v, v + 7,
                 v + 13, v + 19, v + 23, v + 29, v + 31, v + 37);
        break;
    default:
        snprintf(b, sizeof b, "WHERE ( %s IN ( %d , %d , %d ) OR %s = '%s' ) AND %s >= 5000", i, v,
                 v + 3, v + 5, s, Text(v + 1).c_str(), n);
        break;
    }
    return b;
}

struct OursCond {
    ArcDoc        *doc = nullptr;
    ArcSegmentList list{};
    Dataset       &ds;

    explicit OursCond(Dataset &d) : ds(d)
    {
        ArcCS_DocAllocate(&ds.ag, &doc, ARCCS_DOC_HIT_EXTRA, ARC_DOC_ALLOC_METHOD_CREATE);
        list.max_segs = list.seg_num = 1;
        list.segs = &ds.seg;
    }
    ~OursCond() { ArcCS_DocFree(&ds.ag, doc); }
    OursCond(const OursCond &) = delete;
    OursCond &operator=(const OursCond &) = delete;

    long Query(CondKind kind, int32_t v)
    {
        std::string text = Condition(kind, v, true);
        long        n = 0;
        ArcServer  *srvr = TheArchive().srvr.get();
        ArcCS       rc = ArcDB_DocQuery(srvr, &ds.ag, &list, &text[0], &doc);
        while (rc == ARCCS_OKAY) {
            benchmark::DoNotOptimize(doc->flds[1].i);
            n++;
            rc = ArcDB_DocQueryNext(srvr, &ds.ag, &doc);
        }
        return rc == ARCCS_NOT_EXIST ? n : -1;
    }
};

long TheirsCond(const Dataset &ds, CondKind kind, int32_t v)
{
    std::string   sql = "SELECT h, n, i, s, d FROM t " + Condition(kind, v, false);
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(ds.db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        return -1;
    long n = static_cast<long>(StepRows(st));
    sqlite3_finalize(st);
    return n;
}

void BM_Condition(benchmark::State &state, CondKind kind, bool ours)
{
    Dataset &ds = Rows(kCondRows);
    if (!ds.loaded && TheArchive().started)
        LoadOurs(ds);
    if (!ds.sqlite_loaded && ds.db == nullptr)
        LoadSQLite(ds);
    if (!ds.loaded || !ds.sqlite_loaded) {
        state.SkipWithError("not loaded");
        return;
    }
    OursCond o(ds);
    /* both sides must find the same rows */
    for (int k = 0; k < 32; k++) {
        int32_t v = ds.probe[static_cast<size_t>(k)];
        long    a = o.Query(kind, v), b = TheirsCond(ds, kind, v);
        if (a < 0 || a != b) {
            state.SkipWithError("the two sides find different rows");
            return;
        }
    }
    TimeQueries(
        state, ds, std::string("condition ") + kCondName[kind] + (ours ? " ours" : " SQLite"),
        kCondRows, [&](int32_t v) { return ours ? o.Query(kind, v) : TheirsCond(ds, kind, v); });
}

void Register()
{
    for (bool ours : {true, false}) {
        auto *b = benchmark::RegisterBenchmark(ours ? "load/ours" : "load/SQLite",
                                               [ours](benchmark::State &s) { BM_Load(s, ours); });
        for (long rows : kSizes)
            b->Arg(rows);
        b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    for (int kind = INT_EQ; kind <= INT_RANGE_BITS; kind++)
        for (bool ours : {true}) {
            std::string name = std::string("keywalk/") + kKindName[kind] + "/ours";
            auto *b = benchmark::RegisterBenchmark(name.c_str(), [kind, ours](benchmark::State &s) {
                BM_Query(s, static_cast<Kind>(kind), ours);
            });
            for (long rows : kSizes)
                b->Arg(rows);
            b->Unit(benchmark::kMicrosecond)->UseRealTime();
        }
    for (int kind = COND_AND; kind <= COND_MIXED; kind++)
        for (bool ours : {true, false}) {
            std::string name =
                std::string("condition/") + kCondName[kind] + (ours ? "/ours" : "/SQLite");
            benchmark::RegisterBenchmark(name.c_str(),
                                         [kind, ours](benchmark::State &s) {
                                             BM_Condition(s, static_cast<CondKind>(kind), ours);
                                         })
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
        }
}

void Summary()
{
    auto &r = Results();
    printf("\nSummary (ours / SQLite; above 1 means ours is faster)\n");
    for (long rows : kSizes) {
        double o = r["load ours"][rows], t = r["load SQLite"][rows];
        if (o > 0 && t > 0)
            printf("  load %8ld rows: ours %9.0f rows/s, SQLite %9.0f rows/s, ratio %.2f\n", rows,
                   1 / o, 1 / t, t / o);
    }
    printf("Raw key walks of ours (keywalk: no condition parsed, nothing decoded; not\n"
           "compared with SQLite)\n");
    for (int kind = INT_EQ; kind <= TEXT_RANGE; kind++) {
        std::string name = kKindName[kind];
        for (long rows : kSizes) {
            double o = r[name + " ours"][rows];
            if (o > 0)
                printf("  %-14s %8ld rows: %9.0f walks/s\n", name.c_str(), rows, 1 / o);
        }
    }
    printf("Conditions through the whole query on both sides\n");
    for (int kind = COND_AND; kind <= COND_MIXED; kind++) {
        std::string name = std::string("condition ") + kCondName[kind];
        double      o = r[name + " ours"][kCondRows], t = r[name + " SQLite"][kCondRows];
        if (o > 0 && t > 0)
            printf("  %-24s %8ld rows: ours %9.0f q/s, SQLite %9.0f q/s, ratio %.2f\n",
                   name.c_str(), kCondRows, 1 / o, 1 / t, t / o);
    }
    printf("Growth of one query's time from %ld to %ld rows (x100 rows)\n", kSizes[0], kSizes[2]);
    for (int kind = INT_EQ; kind <= INT_RANGE_BITS; kind++)
        for (const char *who : {" ours"}) {
            auto &m = r[std::string(kKindName[kind]) + who];
            if (m[kSizes[0]] > 0 && m[kSizes[2]] > 0)
                printf("  %-26s%-7s x%.2f (%.2f us -> %.2f us)\n", kKindName[kind], who,
                       m[kSizes[2]] / m[kSizes[0]], m[kSizes[0]] * 1e6, m[kSizes[2]] * 1e6);
        }
}

} // namespace

int main(int argc, char **argv)
{
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    Summary();
    Datasets().clear();
    benchmark::Shutdown();
    return 0;
}
