/*
 * The local document query over real segments made by the document load:
 * every operator on every field type, AND, OR, NOT and parentheses, each
 * checked against a scan of the same rows; two segments; the query
 * restriction; the open-index cache; cancel; the document records.
 */
#include "inc/qelarcdb.h"
#include "profile/qelprof.h"
#include "sadb/qeldb.h"
#include "sadb/qelkf.h"
#include "utils/qelutils.h"

#include "sadbfix.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{

/* ---- rows and their group ------------------------------------------------------------------- */

constexpr unsigned kTextWidth = 10;

// One row as plain values, kept apart from the library's record so that the same data can be
// loaded and scanned independently. txt is held without trailing blanks; comparisons that mimic
// the stored field put it through Padded first.
struct Row {
    std::string txt; /* at most kTextWidth characters */
    int32_t     num;
    int16_t     sml;
    int64_t     big;
    double      dbl;
    int32_t     ldate;
};

/* The group: TXT 'S' 10, NUM 'I', SML 'N', BIG 'B', DBL 'D', LDATE 'I';
 * the field with the segment-date mask is chosen per test, so that each
 * type is also tested record by record. */
struct Group {
    // ag.flds points into this very array, so a Group has to stay where it was built: a plain copy
    // would still point at the fields of the first one.
    ArcFieldFixedInfo flds[6];
    ArcApplGroup      ag;
    // segField is an index into flds, so 5 marks LDATE and 0 marks TXT. All six fields carry
    // ARC_FLD_QUERY1, and the chosen one gets ARC_FLD_SEG_DATE besides.
    explicit Group(int segField = 5, const char *prefix = "QAG")
    {
        // Whatever is not set below stays zero or null. That matters for id_info.q_restrict, which
        // has to be null unless a test sets a restriction.
        memset(flds, 0, sizeof flds);
        memset(&ag, 0, sizeof ag);
        const char *names[] = {"TXT", "NUM", "SML", "BIG", "DBL", "LDATE"};
        const char  types[] = {'S', 'I', 'N', 'B', 'D', 'I'};
        for (int i = 0; i < 6; ++i) {
            strcpy(flds[i].db_name, names[i]);
            flds[i].type = types[i];
            flds[i].mask = ARC_FLD_QUERY1 | (i == segField ? ARC_FLD_SEG_DATE : 0);
        }
        flds[0].info.str.len = kTextWidth;
        flds[0].info.str.type = 'F';
        ag.agid = 5001;
        // The prefix also turns up in file names: the open-index test below edits index/QAG.seg,
        // so a change of the default has to be made there too.
        snprintf(ag.agid_name, sizeof ag.agid_name, "%s", prefix);
        ag.flds_num = 6;
        ag.flds = flds;
    }
};

// Gives a text the form in which the fixed-width field returns it: cut to ten characters, then
// filled with blanks. "ALP" becomes "ALP" and seven blanks, while "ALPHABETIC" is exactly ten long
// and stays as it is.
std::string Padded(const std::string &s)
{
    std::string p = s.substr(0, kTextWidth);
    p.resize(kTextWidth, ' ');
    return p;
}

/* The rows of a test: texts with shared prefixes, a quote and a blank,
 * negative and extreme integers, 64-bit values beyond 32 bits, doubles of
 * both signs and -0. */
std::vector<Row> MakeRows(size_t n, uint32_t seed)
{
    static const char   *texts[] = {"ALPHA", "ALP",   "BETA", "BE", "GAMMA",      "O'NEIL",
                                    "ZETA",  "alpha", "A B",  "",   "ALPHABETIC", "Z"};
    static const int64_t bigs[] = {std::numeric_limits<int64_t>::min(),
                                   -(int64_t{1} << 62),
                                   -5000000000LL,
                                   -1,
                                   0,
                                   1,
                                   5000000000LL,
                                   int64_t{1} << 62,
                                   std::numeric_limits<int64_t>::max()};
    static const double  dbls[] = {-1e10, -2.5, -0.5, -0.0, 0.0, 0.25, 2.5, 3.75, 1e10};
    std::vector<Row>     rows;
    uint32_t             x = seed;
    auto                 next = [&x]() {
        // A linear congruential step in unsigned arithmetic, where overflow wraps by definition,
        // so a seed gives the same rows on every platform. The low eight bits are dropped because
        // they repeat after short periods; the lowest one merely alternates.
        x = x * 1103515245u + 12345u;
        return x >> 8;
    };
    for (size_t i = 0; i < n; ++i) {
        Row r;
        // The moduli here and below (12 texts, 9 bigs, 9 dbls) are written out and have to follow
        // the array sizes. Adding, removing or reordering a draw changes the rest of the data for
        // that seed.
        r.txt = texts[next() % 12];
        uint32_t k = next() % 23;
        // About one row in 23 gets the smallest value and one in 23 the largest; the others lie in
        // -50 to 50. The third draw happens only in the last arm, so rows use up different numbers
        // of draws.
        r.num = k == 0 ? std::numeric_limits<int32_t>::min()
                       : (k == 1 ? std::numeric_limits<int32_t>::max()
                                 : static_cast<int32_t>(next() % 101) - 50);
        k = next() % 23;
        r.sml = k == 0 ? std::numeric_limits<int16_t>::min()
                       : (k == 1 ? std::numeric_limits<int16_t>::max()
                                 : static_cast<int16_t>(static_cast<int>(next() % 61) - 30));
        r.big = bigs[next() % 9];
        r.dbl = dbls[next() % 9];
        // Days run from 100 to 149, which conditions on LDATE use as the exact ends of the data.
        r.ldate = 100 + static_cast<int32_t>(next() % 50);
        rows.push_back(r);
    }
    return rows;
}

/* ---- conditions with their meaning ------------------------------------------------------------
 */

struct Cond {
    // The condition as the query gets it, paired with a predicate that must mean the same for a
    // row. Each test compares the query's answer to text with a scan by holds, so the two have to
    // be changed together.
    std::string                      text;
    std::function<bool(const Row &)> holds;
};

// Both sides are put in parentheses, so operands of any shape keep their grouping when conditions
// are nested. The lambda holds copies of the two predicates because the operands are often
// temporaries, as in And(Or(p, q), r).
Cond And(const Cond &a, const Cond &b)
{
    auto fa = a.holds, fb = b.holds;
    return {"( " + a.text + " ) AND ( " + b.text + " )",
            [fa, fb](const Row &r) { return fa(r) && fb(r); }};
}
Cond Or(const Cond &a, const Cond &b)
{
    auto fa = a.holds, fb = b.holds;
    return {"( " + a.text + " ) OR ( " + b.text + " )",
            [fa, fb](const Row &r) { return fa(r) || fb(r); }};
}
Cond Not(const Cond &a)
{
    auto fa = a.holds;
    return {"NOT ( " + a.text + " )", [fa](const Row &r) { return !fa(r); }};
}

// Writes a text literal with each quote inside doubled: O'NEIL becomes 'O''NEIL'.
std::string Quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
}

std::string Num(int64_t v)
{
    return std::to_string(v);
}
std::string Dbl(double v)
{
    char b[64];
    // Seventeen significant digits are enough to read back the very same double, so an equality
    // test on DBL is not spoilt by the trip through text. Negative zero is written as -0.
    snprintf(b, sizeof b, "%.17g", v);
    return b;
}

/* Every comparison operator of one field, with its value as written and
 * the row's value compared to it (-1, 0, 1). */
template <class Get, class Fmt, class V>
void Comparisons(std::vector<Cond> &out, const char *field, Get get, Fmt fmt,
                 const std::vector<V> &values)
{
    for (size_t i = 0; i < values.size(); ++i) {
        V           v = values[i];
        // The second value is the one three places on, wrapping round, and it may be smaller than
        // v. For LDATE the first pair is 100 and 90, so BETWEEN 100 AND 90 must find nothing and
        // its NOT form every row; the last pair, 90 and 149, covers all days. A list of exactly
        // three values would pair each with itself.
        V           w = values[(i + 3) % values.size()];
        std::string f = field;
        // The lambdas capture by copy since v and w end with this pass of the loop while the
        // conditions live on.
        out.push_back({f + " = " + fmt(v), [=](const Row &r) { return get(r) == v; }});
        out.push_back({f + " <> " + fmt(v), [=](const Row &r) { return !(get(r) == v); }});
        out.push_back({f + " < " + fmt(v), [=](const Row &r) { return get(r) < v; }});
        out.push_back({f + " <= " + fmt(v), [=](const Row &r) { return get(r) <= v; }});
        out.push_back({f + " > " + fmt(v), [=](const Row &r) { return get(r) > v; }});
        out.push_back({f + " >= " + fmt(v), [=](const Row &r) { return get(r) >= v; }});
        out.push_back({f + " BETWEEN " + fmt(v) + " AND " + fmt(w),
                       [=](const Row &r) { return v <= get(r) && get(r) <= w; }});
        out.push_back({f + " NOT BETWEEN " + fmt(v) + " AND " + fmt(w),
                       [=](const Row &r) { return !(v <= get(r) && get(r) <= w); }});
        out.push_back({f + " IN ( " + fmt(v) + " , " + fmt(w) + " )",
                       [=](const Row &r) { return get(r) == v || get(r) == w; }});
        out.push_back(
            {f + " NOT IN ( " + fmt(w) + " )", [=](const Row &r) { return !(get(r) == w); }});
    }
}

std::vector<Cond> SingleConditions()
{
    std::vector<Cond> c;
    // The values are padded for comparing but written without their trailing blanks, so a short
    // literal must equal the blank-filled field. For the blank text find_last_not_of gives npos,
    // npos + 1 wraps to 0, and the literal is ''. MISSING occurs in no row.
    Comparisons(
        c, "TXT", [](const Row &r) { return Padded(r.txt); },
        [](const std::string &s) { return Quote(s.substr(0, s.find_last_not_of(' ') + 1)); },
        std::vector<std::string>{Padded("ALPHA"), Padded("ALP"), Padded("O'NEIL"), Padded(""),
                                 Padded("A B"), Padded("MISSING"), Padded("alpha")});
    // All integer types are widened to int64_t so that one formatter and one comparison serve
    // them. 99 lies outside the usual -50 to 50, so equality with it finds nothing while the
    // ranges still work.
    Comparisons(
        c, "NUM", [](const Row &r) { return static_cast<int64_t>(r.num); }, Num,
        std::vector<int64_t>{-50, -7, 0, 13, 50, std::numeric_limits<int32_t>::min(),
                             std::numeric_limits<int32_t>::max(), 99});
    Comparisons(
        c, "SML", [](const Row &r) { return static_cast<int64_t>(r.sml); }, Num,
        std::vector<int64_t>{-30, -1, 0, 29, std::numeric_limits<int16_t>::min(),
                             std::numeric_limits<int16_t>::max()});
    // Both ends of the 64-bit range have to survive the number parsing, and 7 is a value that no
    // row has.
    Comparisons(
        c, "BIG", [](const Row &r) { return r.big; }, Num,
        std::vector<int64_t>{std::numeric_limits<int64_t>::min(), -5000000000LL, -1, 0,
                             5000000000LL, 7, std::numeric_limits<int64_t>::max()});
    // -0.0 and 0.0 compare equal in C++, so DBL = -0 is expected to find the rows with either
    // zero. 1.5 falls between stored values and is never equal to one.
    Comparisons(
        c, "DBL", [](const Row &r) { return r.dbl; }, Dbl,
        std::vector<double>{-1e10, -2.5, -0.0, 0.0, 0.25, 1.5, 1e10});
    Comparisons(
        c, "LDATE", [](const Row &r) { return static_cast<int64_t>(r.ldate); }, Num,
        std::vector<int64_t>{100, 120, 149, 90});
    for (const char *pat : {"AL%", "A%", "%A", "%", "*", "_ETA%", "ALPHA%", "O''%", "%B%", "Z%"}) {
        std::string p = pat;
        std::string unq;
        // The pattern list is in query notation, with a quote doubled; the matcher needs it
        // single. At a quote the body skips its twin, so O''% becomes O'%.
        for (size_t i = 0; i < p.size(); ++i)
            unq += p[i], i += p[i] == '\'' ? 1 : 0;
        // ArcUTIL_Substring on the padded text decides what should match. The test therefore asks
        // that the query agree with that function, trailing blanks included, and holds no pattern
        // rules of its own.
        c.push_back({"TXT LIKE '" + p + "'", [unq](const Row &r) {
                         return ArcUTIL_Substring(unq.c_str(), Padded(r.txt).c_str()) != 0;
                     }});
        c.push_back({"TXT NOT LIKE '" + p + "'", [unq](const Row &r) {
                         return ArcUTIL_Substring(unq.c_str(), Padded(r.txt).c_str()) == 0;
                     }});
    }
    // LIKE is also accepted on numeric fields; the pattern % holds for every number, and its
    // negation for none.
    c.push_back({"NUM LIKE '%'", [](const Row &) { return true; }});
    c.push_back({"BIG NOT LIKE '%'", [](const Row &) { return false; }});
    return c;
}

/* ---- an archive with loaded segments ----------------------------------------------------------
 */

struct QueryArchive : LocalArchive {
    Group group;
    explicit QueryArchive(int segField = 5) : group(segField)
    {
        WriteSystem();
        // EXPECT and not ASSERT, because a fatal assertion returns from the function, which a
        // constructor does not allow.
        EXPECT_EQ(ARCCS_OKAY, Start());
    }

    /* Loads rows into segment name (made when new); handle.off is the row's
     * index in rows, handle.name the segment's name. */
    void Load(const char *name, const std::vector<Row> &rows, size_t from = 0)
    {
        ArcSegment seg;
        memset(&seg, 0, sizeof seg);
        seg.agid = group.ag.agid;
        snprintf(seg.table_name, sizeof seg.table_name, "%s", name);
        // The segment's dates are wide enough for every LDATE that the tests load, 100 to 199.
        seg.start_date = 1;
        seg.stop_date = 1000;
        ArcSegment cur;
        if (ArcDB_SegmentQuery(s(), group.ag.agid, 0, 0, 0, seg.table_name, ARCDB_SEGQ_NEW, &cur) !=
            ARCCS_OKAY) {
            ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentAdd(s(), &group.ag, &seg));
        }
        // from must not exceed rows.size(), since the difference is unsigned. The list gets its
        // full size here because its elements point at one another; growing it later would leave
        // those next pointers dangling.
        std::vector<ArcDocList> list(rows.size() - from);
        std::vector<ArcDoc *>   docs;
        for (size_t i = from; i < rows.size(); ++i) {
            ArcDoc *d = nullptr;
            ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&group.ag, &d, 0, ARC_DOC_ALLOC_METHOD_CREATE));
            const Row &r = rows[i];
            // Writes at most ten characters and the terminator. The text goes in without padding,
            // although queries give it back filled to the full width.
            snprintf(d->flds[0].str, kTextWidth + 1, "%s", r.txt.c_str());
            d->flds[1].i = r.num;
            d->flds[2].n = r.sml;
            d->flds[3].b = r.big;
            d->flds[4].d = r.dbl;
            d->flds[5].i = r.ldate;
            snprintf(d->handle->name, sizeof d->handle->name, "%s", name);
            d->handle->off = static_cast<uint32_t>(i);
            d->handle->len = 7;
            d->handle->pri_nid = 3;
            docs.push_back(d);
            // A shallow copy: the list element shares the field values and the handle with d, so
            // the records may be freed only after the load has returned.
            list[i - from].doc = *d;
            list[i - from].next = i + 1 < rows.size() ? &list[i - from + 1] : nullptr;
        }
        unsigned long loaded = 0;
        ArcCS rc = ArcDB_DocLoad(s(), &group.ag, &seg, list.data(), nullptr, 0, rows.size() - from,
                                 &loaded);
        // The records are released before rc is checked, because the assertions below leave the
        // function on failure.
        for (ArcDoc *d : docs)
            ArcCS_DocFree(&group.ag, d);
        ASSERT_EQ(ARCCS_OKAY, rc);
        ASSERT_EQ(rows.size() - from, loaded);
    }

    /* The hits of a query as "segment:row" texts, or "rc=<code>". */
    std::vector<std::string> Query(const std::vector<std::string> &segments,
                                   const std::string              &text)
    {
        std::vector<ArcSegment> segs(segments.size());
        for (size_t i = 0; i < segments.size(); ++i) {
            memset(&segs[i], 0, sizeof segs[i]);
            snprintf(segs[i].table_name, sizeof segs[i].table_name, "%s", segments[i].c_str());
        }
        ArcSegmentList sl;
        sl.max_segs = sl.seg_num = static_cast<ArcIndex>(segs.size());
        sl.segs = segs.data();
        std::vector<std::string> hits;
        // The call takes a plain char pointer, so it gets its own writable, terminated copy and
        // the caller's text cannot change.
        std::vector<char>        sql(text.begin(), text.end());
        sql.push_back('\0');
        ArcDoc *doc = nullptr;
        ArcCS   rc = ArcDB_DocQuery(s(), &group.ag, &sl, sql.data(), &doc);
        // DocQuery itself delivers the first hit and DocQueryNext each later one, so the loop
        // reads the record before it asks for more.
        while (rc == ARCCS_OKAY) {
            hits.push_back(std::string(doc->handle->name) + ":" + std::to_string(doc->handle->off));
            rc = ArcDB_DocQueryNext(s(), &group.ag, &doc);
        }
        ArcCS_DocFree(&group.ag, doc);
        // ARCCS_NOT_EXIST is the ordinary end, with or without hits before it. Any other code is
        // added as a last element, so a query that fails halfway cannot pass for a shorter list of
        // hits.
        if (rc != ARCCS_NOT_EXIST)
            hits.push_back("rc=" + std::to_string(rc));
        return hits;
    }
};

// Lists the matching rows in row order and without sorting afterwards, so the tests also fix the
// order of the hits. Indices count from the start of rows even when from is given, which agrees
// with the offsets that Load stores.
std::vector<std::string> Expected(const char *segment, const std::vector<Row> &rows,
                                  const std::function<bool(const Row &)> &holds, size_t from = 0,
                                  size_t to = std::string::npos)
{
    std::vector<std::string> out;
    for (size_t i = from; i < rows.size() && i < to; ++i)
        if (holds(rows[i]))
            out.push_back(std::string(segment) + ":" + std::to_string(i));
    return out;
}

} // namespace

TEST(LocalDocQuery, EveryOperatorOnEveryTypeMatchesAScanOfTheRows)
{
    std::vector<Row>  rows = MakeRows(400, 7);
    std::vector<Cond> conds = SingleConditions();
    /* each field in turn as the segment field, so that its predicates are
     * also tested record by record behind a key lookup */
    for (int segField : {5, 0, 3, 4, 2}) {
        // Each segment field gets a fresh archive with the same rows. SingleConditions yields 412
        // conditions (39 values with ten operators each, 20 patterns and two numeric LIKEs), and
        // each is run alone and behind NUM >= -40.
        QueryArchive a(segField);
        a.Load("SEG1", rows);
        Cond first = {"NUM >= -40", [](const Row &r) { return r.num >= -40; }};
        for (const Cond &c : conds) {
            EXPECT_EQ(Expected("SEG1", rows, c.holds), a.Query({"SEG1"}, c.text))
                << c.text << " (segment field " << segField << ")";
            /* the same predicate as the second one of an AND */
            Cond both = And(first, c);
            EXPECT_EQ(Expected("SEG1", rows, both.holds), a.Query({"SEG1"}, both.text))
                << both.text << " (segment field " << segField << ")";
        }
    }
}

TEST(LocalDocQuery, OrNotAndParenthesesMatchAScanOfTheRows)
{
    std::vector<Row>  rows = MakeRows(300, 11);
    std::vector<Cond> c = SingleConditions();
    QueryArchive      a;
    a.Load("SEG1", rows);
    // A fixed start makes the chosen conditions repeatable. C++ does not fix the order in which
    // two pick() arguments are evaluated, so compilers may swap operands; the check still holds
    // because each text travels with its own predicate.
    uint32_t x = 3;
    auto     pick = [&]() -> const Cond     &{
        x = x * 1664525u + 1013904223u;
        return c[(x >> 8) % c.size()];
    };
    for (int i = 0; i < 120; ++i) {
        Cond t;
        // With 120 rounds each of the six shapes comes up twenty times.
        switch (i % 6) {
        case 0:
            t = Or(pick(), pick());
            break;
        case 1:
            t = Not(Or(pick(), pick()));
            break;
        case 2:
            t = And(Or(pick(), pick()), Or(pick(), Not(pick())));
            break;
        case 3:
            t = Or(And(pick(), pick()), And(pick(), Or(pick(), pick())));
            break;
        case 4:
            t = Not(And(Or(pick(), Not(pick())), pick()));
            break;
        default:
            t = Or(Or(pick(), pick()), Or(pick(), pick()));
            break;
        }
        EXPECT_EQ(Expected("SEG1", rows, t.holds), a.Query({"SEG1"}, t.text)) << t.text;
    }
    /* without parentheses AND binds closer than OR */
    Cond p = {"NUM < 0", [](const Row &r) { return r.num < 0; }};
    Cond q = {"SML > 0", [](const Row &r) { return r.sml > 0; }};
    Cond s = {"TXT = 'BETA'", [](const Row &r) { return r.txt == "BETA"; }};
    // Read strictly from left to right, the text would mean (p OR q) AND s and lose the rows with
    // a negative NUM and a text other than BETA. The query below also shows that a leading WHERE
    // is accepted.
    auto f = [&](const Row &r) { return p.holds(r) || (q.holds(r) && s.holds(r)); };
    EXPECT_EQ(Expected("SEG1", rows, f),
              a.Query({"SEG1"}, "WHERE NUM < 0 OR SML > 0 AND TXT = 'BETA'"));
}

TEST(LocalDocQuery, AndOverLongKeyWalksMatchesAScanOfTheRows)
{
    /* enough rows that unselective predicates take longer key walks than
     * AND tries, so that they are tested on the records left instead */
    std::vector<Row> rows = MakeRows(12000, 21);
    QueryArchive     a;
    a.Load("SEG1", rows);
    // The two wide conditions keep most of the rows: this one loses only SML -30 to -25 and the
    // smallest value. NUM = 7 keeps roughly one row in a hundred and TXT = 'BETA' about one in
    // twelve.
    Cond       wide = {"SML > -25", [](const Row &r) { return r.sml > -25; }};
    Cond       wide2 = {"NUM <> 3", [](const Row &r) { return r.num != 3; }};
    Cond       narrow = {"NUM = 7", [](const Row &r) { return r.num == 7; }};
    Cond       middle = {"TXT = 'BETA'", [](const Row &r) { return r.txt == "BETA"; }};
    Cond       anyBig = Or(Cond{"BIG > 0", [](const Row &r) { return r.big > 0; }},
                           Cond{"DBL <= 0.25", [](const Row &r) { return r.dbl <= 0.25; }});
    Cond       like = {"TXT LIKE '%A'",
                       [](const Row &r) { return ArcUTIL_Substring("%A", Padded(r.txt).c_str()) != 0; }};
    Cond       date = {"LDATE BETWEEN 110 AND 140",
                       [](const Row &r) { return r.ldate >= 110 && r.ldate <= 140; }};
    // The same pair appears in both orders, since the answer must not depend on which operand is
    // looked up first. Negated and OR operands are mixed in because they too have to combine
    // correctly with a set already narrowed.
    const Cond cases[] = {
        And(wide, narrow),
        And(narrow, wide),
        And(And(wide, wide2), narrow),
        And(wide, wide2),
        And(anyBig, narrow),
        And(narrow, Not(anyBig)),
        And(And(wide, middle), anyBig),
        And(And(wide, like), narrow),
        And(And(wide, date), Or(narrow, middle)),
        And(And(wide, wide2), Not(narrow)),
        Or(And(wide, narrow), And(wide2, middle)),
    };
    for (const Cond &c : cases)
        EXPECT_EQ(Expected("SEG1", rows, c.holds), a.Query({"SEG1"}, c.text)) << c.text;
}

TEST(LocalDocQuery, SegmentsAreSearchedInTheOrderOfTheList)
{
    {
        std::vector<Row> rows = MakeRows(120, 5);
        QueryArchive     a;
        std::vector<Row> first(rows.begin(), rows.begin() + 60);
        a.Load("SEGA", first);
        // Loading from row 60 keeps the row numbers of the whole vector, so the hits of SEGB read
        // SEGB:60 and up, and Expected gets the same bounds.
        a.Load("SEGB", rows, 60);
        Cond c =
            Or(Cond{"BIG > 0", [](const Row &r) { return r.big > 0; }},
               Cond{"TXT LIKE 'AL%'", [](const Row &r) { return r.txt.compare(0, 2, "AL") == 0; }});
        std::vector<std::string> expect = Expected("SEGA", rows, c.holds, 0, 60);
        std::vector<std::string> second = Expected("SEGB", rows, c.holds, 60);
        expect.insert(expect.end(), second.begin(), second.end());
        EXPECT_EQ(expect, a.Query({"SEGA", "SEGB"}, c.text));
    }

    /* the first segment without hits: the first hit is the second's */
    QueryArchive     b;
    // The first twenty rows get NUM 777, which MakeRows never produces. NUM <> 777 thus finds
    // nothing in SEGA and all twenty rows of SEGB, so an empty first segment must not end the
    // query.
    std::vector<Row> both = MakeRows(40, 8);
    for (size_t i = 0; i < 20; ++i)
        both[i].num = 777;
    std::vector<Row> onlyA(both.begin(), both.begin() + 20);
    b.Load("SEGA", onlyA);
    b.Load("SEGB", both, 20);
    Cond notA = {"NUM <> 777", [](const Row &r) { return r.num != 777; }};
    EXPECT_EQ(Expected("SEGB", both, notA.holds, 20), b.Query({"SEGA", "SEGB"}, notA.text));
    std::vector<std::string> none;
    // With no segments a valid condition simply ends without hits. The open quote in the next
    // query still gives rc=6, so the text is checked even when there is nothing to search.
    EXPECT_EQ(none, b.Query({}, "NUM = 1"));
    EXPECT_EQ(std::vector<std::string>{"rc=6"}, b.Query({}, "NUM = 'x"));
    // A segment that was never loaded is an error, not an empty result, even with an empty
    // condition.
    EXPECT_EQ(std::vector<std::string>{"rc=6"}, b.Query({"NOSUCH"}, ""));
}

TEST(LocalDocQuery, TheRestrictionHoldsForEveryShapeOfCondition)
{
    std::vector<Row> rows = {
        {"ALPHA", 1, 1, 1, 1.0, 100}, {"BETA", 2, 2, 2, 2.0, 101}, {"GAMMA", 3, 3, 3, 3.0, 102}};
    QueryArchive a;
    a.Load("SEG1", rows);
    char restrict_[] = "TXT = 'BETA'";
    // The group keeps only the pointer, so the array has to live as long as queries run with it.
    a.group.ag.id_info.q_restrict = restrict_;
    const std::vector<std::string> one = {"SEG1:1"};
    // Every text here admits row 1, the only BETA row, on its own, and the restriction must leave
    // just that row. Joined without grouping, TXT = 'BETA' AND NUM = 1 OR NUM = 2 OR NUM = 3 would
    // also return row 2, since AND binds closer.
    const char                    *admitAll[] = {
                           "",
                           "WHERE   ",
                           "NUM > 0",
                           "NUM = 1 OR NUM = 2 OR NUM = 3",
                           "NUM = 1 OR NUM <> 1",
                           "( NUM = 1 ) OR ( NUM <> 1 )",
                           "NOT ( NUM = 9 AND NUM = 9 ) OR TXT = 'ALPHA'",
                           "TXT LIKE '%' OR NUM = 1",
                           "TXT = 'ALPHA' OR TXT <> 'ALPHA'",
                           "TXT = 'x'' OR ''1''=''1' OR NUM > 0",
    };
    for (const char *c : admitAll)
        EXPECT_EQ(one, a.Query({"SEG1"}, c)) << c;
    /* texts that would close the restriction's parenthesis or quote */
    const char *broken[] = {
        "NUM = 1 ) OR ( NUM <> 1",  "TXT = 'ALPHA' ) OR ( TXT <> 'ALPHA'",
        "TXT = 'ALPHA' OR TXT = '", "NUM = 1 OR",
        "NUM = 1 ) OR ( TXT = 'x",  "NUM = 1 or NUM <> 1",
    };
    // Each text has to be rejected by itself, before it is combined with the restriction. Placed
    // between parentheses, NUM = 1 ) OR ( NUM <> 1 would turn into the balanced ( NUM = 1 ) OR (
    // NUM <> 1 ). The lower-case or is refused as well.
    for (const char *c : broken)
        EXPECT_EQ(std::vector<std::string>{"rc=6"}, a.Query({"SEG1"}, c)) << c;
    /* a condition that excludes the admitted row finds nothing */
    EXPECT_EQ(std::vector<std::string>{}, a.Query({"SEG1"}, "NUM = 1 OR NUM = 3"));
    /* a restriction that does not parse fails the query */
    char bad[] = "TXT = 'BETA";
    a.group.ag.id_info.q_restrict = bad;
    EXPECT_EQ(std::vector<std::string>{"rc=6"}, a.Query({"SEG1"}, "NUM > 0"));
    // Both restriction arrays are declared after the archive and so are destroyed before it;
    // clearing the pointer keeps the group from outliving what it points to.
    a.group.ag.id_info.q_restrict = nullptr;
}

TEST(LocalDocQuery, OpenIndexesAreKeptAndRecordsAreFilledInPlace)
{
    std::vector<Row> rows = MakeRows(50, 9);
    QueryArchive     a;
    a.Load("SEG1", rows);
    // An empty condition means every row, in the order of loading.
    std::vector<std::string> all = Expected("SEG1", rows, [](const Row &) { return true; });
    ASSERT_EQ(all, a.Query({"SEG1"}, ""));
    /* the cached index still answers when its description is gone */
    std::string seg = a.root + "index/QAG.seg";
    ASSERT_EQ(0, ArcPROF_WritePrivateProfileString("SEG1", "VERSION", nullptr, seg.c_str()));
    EXPECT_EQ(all, a.Query({"SEG1"}, ""));
    /* a new start opens it anew and finds it too old */
    a.Stop();
    // Stopping drops the indexes kept open, so the next query has to read the segment's
    // description again.
    ASSERT_EQ(ARCCS_OKAY, a.Start());
    EXPECT_EQ(std::vector<std::string>{"rc=16"}, a.Query({"SEG1"}, ""));
    ASSERT_EQ(0, ArcPROF_WritePrivateProfileString("SEG1", "VERSION", "3", seg.c_str()));
    EXPECT_EQ(std::vector<std::string>{"rc=16"}, a.Query({"SEG1"}, ""));
    // There is no restart after the two failures, yet the query below succeeds: a failed open is
    // not remembered.
    ASSERT_EQ(0, ArcPROF_WritePrivateProfileString("SEG1", "VERSION", "4", seg.c_str()));

    /* a full-size record of the caller is filled in place, its user area
     * untouched; the values and the handle are the row's */
    ArcDoc *doc = nullptr;
    ASSERT_EQ(ARCCS_OKAY, ArcCS_DocAllocate(&a.group.ag, &doc, ARCCS_DOC_HIT_EXTRA,
                                            ARC_DOC_ALLOC_METHOD_CREATE));
    // The user area follows the record at its size rounded up to a multiple of eight; a size of
    // 100 would put it at 104. The pattern written there shows later whether the query touched any
    // byte of it.
    unsigned char *user =
        reinterpret_cast<unsigned char *>(doc) + ((sizeof(ArcDoc) + 7) & ~size_t{7});
    memset(user, 0xAB, ARCCS_DOC_HIT_EXTRA);
    // Kept so that the test can tell a record filled in place from one that the query replaced.
    ArcDoc    *mine = doc;
    ArcSegment s1;
    memset(&s1, 0, sizeof s1);
    strcpy(s1.table_name, "SEG1");
    ArcSegmentList sl = {1, 1, &s1};
    // No row has NUM 999, so the first hit must come from the BIG side of the OR.
    char           sql[] = "NUM = 999 OR BIG = 5000000000";
    ArcCS          rc = ArcDB_DocQuery(a.s(), &a.group.ag, &sl, sql, &doc);
    size_t         k = 0;
    // Finds the first row with that BIG value, which is the first hit because hits come in row
    // order. The assertion after the loop guards against a seed that gives no such row.
    while (k < rows.size() && rows[k].big != 5000000000LL)
        ++k;
    ASSERT_LT(k, rows.size());
    ASSERT_EQ(ARCCS_OKAY, rc);
    EXPECT_EQ(mine, doc);
    EXPECT_EQ(k, doc->handle->off);
    EXPECT_EQ(Padded(rows[k].txt), doc->flds[0].str);
    EXPECT_EQ(rows[k].num, doc->flds[1].i);
    EXPECT_EQ(rows[k].sml, doc->flds[2].n);
    EXPECT_EQ(rows[k].big, doc->flds[3].b);
    EXPECT_EQ(rows[k].ldate, doc->flds[5].i);
    EXPECT_EQ(7u, doc->handle->len);
    EXPECT_EQ(3, doc->handle->pri_nid);
    EXPECT_STREQ("SEG1", doc->table_name); /* a hit names its segment */
    for (size_t i = 0; i < ARCCS_DOC_HIT_EXTRA; ++i)
        ASSERT_EQ(0xAB, user[i]);

    /* the lookups serve the connection's message handler while they work */
    static int calls = 0;
    // calls is static so that a lambda without captures, which can turn into a plain function
    // pointer, can reach it. The comma expression counts the call and returns 0.
    a.s()->msg_hndlr = []() { return ++calls, 0; };
    ASSERT_EQ(ARCCS_OKAY, ArcDB_Init(a.s()));
    EXPECT_EQ(all, a.Query({"SEG1"}, "NUM <> 12345 OR TXT LIKE 'A%'"));
    EXPECT_GT(calls, 0);
    ArcDB_Term(a.s(), ARCCS_OKAY);
    a.s()->msg_hndlr = nullptr;

    /* cancel: the next row answers 1 */
    ArcDB_Cancel(a.s(), 1);
    EXPECT_EQ(ARCCS_CANCEL, ArcDB_DocQueryNext(a.s(), &a.group.ag, &doc));
    // The cancel state is taken back before the connection is used again.
    ArcDB_Cancel(a.s(), 0);
    ArcCS_DocFree(&a.group.ag, doc);

    EXPECT_EQ(ARCCS_FAILED, ArcDB_DocUpdate(a.s(), &a.group.ag, &s1, nullptr, nullptr));
    EXPECT_EQ(ARCCS_FAILED, ArcDB_DocDelete(a.s(), &a.group.ag, &s1, nullptr));
    EXPECT_EQ(ARCCS_FAILED, ArcDB_DocExpire(a.s(), &s1, nullptr, 0, nullptr));
    EXPECT_EQ(ARCCS_FAILED, ArcDB_DocUnLoad(a.s(), &s1, nullptr, nullptr));
}

/* ---- segments passed over by their field ranges ------------------------------------------------
 */

TEST(LocalDocQuery, SegmentsOutsideTheRangeOfAConditionAreNotOpened)
{
    /* ten segments of 40 rows, each with days of its own (LDATE 100 + 10 s
     * to 109 + 10 s) and numbers of its own beside the extreme ones */
    QueryArchive                  a;
    std::vector<std::vector<Row>> seg(10);
    std::vector<std::string>      names;
    for (int s = 0; s < 10; ++s) {
        seg[s] = MakeRows(40, 100u + static_cast<uint32_t>(s));
        for (size_t i = 0; i < seg[s].size(); ++i) {
            // Replaces the random day: segment 3 holds 130 to 139, each on four of its forty rows,
            // so no two segments share a day.
            seg[s][i].ldate = 100 + 10 * s + static_cast<int32_t>(i % 10);
            // Leaves the two extreme values alone and shifts the rest. Segment 3 then has 2950 to
            // 3050, but a row with an extreme value still stretches the NUM range of its segment.
            if (seg[s][i].num > -100 && seg[s][i].num < 100)
                seg[s][i].num += 1000 * s;
        }
        names.push_back("S" + std::to_string(s));
        a.Load(names.back().c_str(), seg[s]);
    }
    // Joins the scans of the segments in the order of names, the order in which the query is given
    // them.
    auto expected = [&](const std::function<bool(const Row &)> &holds) {
        std::vector<std::string> out;
        for (int s = 0; s < 10; ++s) {
            std::vector<std::string> part = Expected(names[s].c_str(), seg[s], holds);
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    };
    // The counter of opened files only serves as a difference, taken before and after one query.
    auto opens = [] {
        ArcKFStats st{};
        ArcKF_GetStats(&st);
        return st.opnfil;
    };

    /* a date range over two segments opens their two files each, no more */
    struct {
        const char *text;
        // Two files for each segment that can hold a hit. Days 112 to 128 touch segments 1 and 2,
        // hence 4; LDATE >= 195 touches only segment 9, hence 2; LDATE <> 150 rules out no
        // segment, hence 20.
        uint64_t    files;
    } const ranges[] = {{"LDATE BETWEEN 112 AND 128", 4},
                        {"LDATE >= 195", 2},
                        {"LDATE < 100", 0},
                        {"LDATE = 150 AND NUM >= 0", 2},
                        {"LDATE = 150 OR LDATE = 171", 4},
                        {"LDATE <> 150", 20},
                        {"NUM = 3004", 20}}; /* every segment holds the extreme numbers */
    for (const auto &r : ranges) {
        // The restart empties the cache of open indexes. Without it, files left open by the
        // previous range would not be opened again and the count would come out too low.
        ASSERT_EQ(a.Stop(), ARCCS_OKAY);
        ASSERT_EQ(a.Start(), ARCCS_OKAY);
        uint64_t                 before = opens();
        std::vector<std::string> hits = a.Query(names, r.text);
        EXPECT_EQ(opens() - before, r.files) << r.text;
        // A query that failed early would open few files too, so the count alone proves nothing;
        // the last element must not be an error code.
        EXPECT_FALSE(!hits.empty() && hits.back().compare(0, 3, "rc=") == 0) << r.text;
    }

    /* over random conditions the hits are those of a scan of every row */
    std::vector<Cond> c = SingleConditions();
    // Covers parts of two segments: days 131 to 139 of segment 3 and 140 to 142 of segment 4.
    Cond              day = {"LDATE BETWEEN 131 AND 142",
                             [](const Row &r) { return r.ldate >= 131 && r.ldate <= 142; }};
    Cond              num = {"NUM > 5010", [](const Row &r) { return r.num > 5010; }};
    uint32_t          x = 17;
    auto              pick = [&]() -> const Cond              &{
        x = x * 1664525u + 1013904223u;
        return c[(x >> 8) % c.size()];
    };
    for (int i = 0; i < 60; ++i) {
        Cond t;
        switch (i % 4) {
        case 0:
            t = And(day, pick());
            break;
        case 1:
            t = Or(And(num, pick()), And(day, pick()));
            break;
        case 2:
            // Under NOT the range must not be used to pass over segments 3 and 4: the rows with
            // day 130 and those with 143 to 149 still qualify.
            t = And(pick(), Not(day));
            break;
        default:
            t = Or(pick(), pick());
            break;
        }
        EXPECT_EQ(expected(t.holds), a.Query(names, t.text)) << t.text;
    }
}
