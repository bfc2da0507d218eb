/*
 * The local road of the document query over the scripted local server of
 * dq_world.h: segments, ownership of the records, commits, the stored
 * restriction and the exits, the annotation and text searches and the
 * per-document check.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dq_world.h"

namespace
{

using dqw::Row;
using dqw::Session;
using dqw::W;

class DqLocal : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dqw::Reset();
        ag = dqw::MakeGroup();
    }
    void TearDown() override
    {
        for (ArcDoc *d : got.kept)
            ArcCS_DocFree(ag, d);
        dqw::FreeGroup(ag);
        EXPECT_EQ(W().sset_alive, 0);
        dqw::Reset();
    }

    /* One open segment AAA1 with documents of the given counts. */
    void Rows(std::vector<Row> rows, const char *table = "AAA1")
    {
        W().segs.push_back(dqw::Segment(table));
        W().rows[table] = std::move(rows);
    }

    struct Got {
        std::vector<int32_t>  counts;
        std::vector<ArcDoc *> seen;
        std::vector<ArcDoc *> kept;
        bool                  keep = false;
    } got;

    static int Collect(void *pri, ArcDoc *d)
    {
        Got *g = static_cast<Got *>(pri);
        g->counts.push_back(d->flds[0].i);
        g->seen.push_back(d);
        if (!g->keep)
            return 1;
        g->kept.push_back(d);
        return 0;
    }

    ArcCS Query(Session &s, const char *sql = "count > 0", ArcTextSearch *ts = nullptr,
                ArcAnnSearch *as = nullptr, int search_type = 0, int ann_type = 0,
                size_t alloc = ARCCS_DOC_HIT_EXTRA, ArcDBSeg *seg = nullptr)
    {
        text = sql;
        s.s->pri_cb = &got;
        ArcCS rc =
            ArcCS_DocQuery(s.s, ag, &text[0], seg, ts, as, search_type, ann_type, alloc, Collect);
        s.s->pri_cb = nullptr;
        return rc;
    }

    ArcApplGroup *ag = nullptr;
    std::string   text;
};

TEST_F(DqLocal, UnavailableSegmentsAreLeftOutAndReported)
{
    W().segs = {dqw::Segment("AAA1"), dqw::Segment("AAA2", false), dqw::Segment("AAA3")};
    W().rows["AAA1"] = {{1}, {2}};
    W().rows["AAA2"] = {{3}};
    W().rows["AAA3"] = {{4}};
    Session s;
    EXPECT_EQ(Query(s), ARCCS_NOT_AVAILABLE);
    EXPECT_EQ(got.counts, (std::vector<int32_t>{1, 2, 4}));
    EXPECT_EQ(W().tables_seen, (std::vector<std::string>{"AAA1", "AAA3"}));
    ASSERT_EQ(W().Rows(), (std::vector<int>{147}));
    EXPECT_EQ(W().logged[0].texts, (std::vector<std::string>{"Invoices", "5001", "AAA2"}));

    /* Every segment unavailable: no query at all. */
    W().segs = {dqw::Segment("AAA2", false)};
    got.counts.clear();
    EXPECT_EQ(Query(s), ARCCS_NOT_AVAILABLE);
    EXPECT_EQ(W().doc_queries, 1);
    EXPECT_TRUE(got.counts.empty());

    /* No segment: the condition is still read by the store. */
    W().segs.clear();
    EXPECT_EQ(Query(s, "count = 9"), ARCCS_OKAY);
    EXPECT_EQ(W().doc_queries, 2);
    EXPECT_EQ(W().sql_seen, "count = 9");

    /* The segment condition reaches the list. */
    ArcDBSeg seg = {};
    strcpy(seg.table_name, "AAA3");
    seg.type = 'B';
    seg.val[0].b = 0;
    seg.val[1].b = 99;
    EXPECT_EQ(Query(s, "count > 0", nullptr, nullptr, 0, 0, 0, &seg), ARCCS_OKAY);
    EXPECT_EQ(W().seg_table_seen, "AAA3");
    EXPECT_EQ(W().seg_upper_seen, 99);
    W().seglist_rc = ARCCS_FAILED;
    EXPECT_EQ(Query(s), ARCCS_FAILED);
}

TEST_F(DqLocal, TheCallbackOwnsWhatItKeepsAndNothingElseStays)
{
    Rows({{1}, {2}, {3}, {4}, {5}});
    Session s;
    for (size_t alloc : {size_t{0}, size_t{ARCCS_DOC_HIT_EXTRA}, ARCCS_DOC_QUERY_NO_ALLOC}) {
        for (bool keep : {false, true}) {
            SCOPED_TRACE(std::to_string(alloc) + (keep ? " keep" : " give back"));
            got.counts.clear();
            got.seen.clear();
            got.keep = keep;
            ASSERT_EQ(Query(s, "count > 0", nullptr, nullptr, 0, 0, alloc), ARCCS_OKAY);
            EXPECT_EQ(got.counts, (std::vector<int32_t>{1, 2, 3, 4, 5}));
            if (!keep && alloc == 0) {
                /* One full-size record serves every row given back. */
                for (ArcDoc *d : got.seen)
                    EXPECT_EQ(d, got.seen[0]);
            }
        }
    }
    /* Records with a user area are compacted before they are handed out
     * and keep the area; the others stay full size. */
    ASSERT_EQ(got.kept.size(), 15u);
    for (size_t i = 0; i < got.kept.size(); ++i) {
        EXPECT_EQ(got.kept[i]->alloc_type,
                  i >= 5 && i < 10 ? ARC_DOC_ALLOC_COMPACT : ARC_DOC_ALLOC_FULL);
        EXPECT_STREQ(got.kept[i]->flds[1].str, "A");
    }
    ArcDoc *with_area = got.kept[5]; /* the first of the 36-byte run */
    memset(reinterpret_cast<char *>(with_area) + ((sizeof(ArcDoc) + 7) & ~size_t{7}), 0x5A,
           ARCCS_DOC_HIT_EXTRA);
    EXPECT_EQ(with_area->flds[0].i, 1);
}

TEST_F(DqLocal, TheCatalogueIsCommittedEvery25Rows)
{
    std::vector<Row> rows;
    for (int i = 1; i <= 60; ++i)
        rows.push_back({i});
    Rows(rows);
    Session s;
    EXPECT_EQ(Query(s), ARCCS_OKAY);
    EXPECT_EQ(got.counts.size(), 60u);
    EXPECT_EQ(W().commits, 2);
}

TEST_F(DqLocal, TheRestrictionIsTheStoredOneAndTheQueryExitMayReplaceIt)
{
    Rows({{1}});
    W().restriction = "count < 3";
    Session s;
    EXPECT_EQ(Query(s), ARCCS_OKAY);
    EXPECT_EQ(W().restrict_seen, "count < 3");
    EXPECT_STREQ(ag->id_info.q_restrict, "claimed = 1");

    /* No access to the group: nothing is searched. */
    W().rights_rc = ARCCS_PERMISSIONS;
    EXPECT_EQ(Query(s), ARCCS_PERMISSIONS);
    EXPECT_EQ(W().doc_queries, 1);
    W().rights_rc = ARCCS_OKAY;

    /* The exit sees both texts and replaces both for this query. */
    Session     x(0, ARC_FLAGS2_SQL_QUERY_EXIT);
    std::string in_sql, in_r;
    W().perm_exit = [&](ArcDoc *doc, const char *sql, const char *r, char **out_sql, char **out_r,
                        int *) {
        EXPECT_EQ(doc, nullptr);
        in_sql = sql != nullptr ? sql : "<none>";
        in_r = r != nullptr ? r : "<none>";
        *out_sql = strdup("count = 2");
        *out_r = strdup("count > 0");
        return ARCCS_OKAY;
    };
    EXPECT_EQ(Query(x, "count = 1"), ARCCS_OKAY);
    EXPECT_EQ(in_sql, "count = 1");
    EXPECT_EQ(in_r, "count < 3");
    EXPECT_EQ(W().sql_seen, "count = 2");
    EXPECT_EQ(W().restrict_seen, "count > 0");
    EXPECT_STREQ(ag->id_info.q_restrict, "claimed = 1");

    /* An exit that replaces nothing leaves both as they were. */
    W().perm_exit = [](ArcDoc *, const char *, const char *, char **, char **, int *) {
        return ARCCS_OKAY;
    };
    EXPECT_EQ(Query(x, "count = 1"), ARCCS_OKAY);
    EXPECT_EQ(W().sql_seen, "count = 1");
    EXPECT_EQ(W().restrict_seen, "count < 3");

    /* A failing exit keeps its error: no query, and never success. */
    W().perm_exit = [](ArcDoc *, const char *, const char *, char **out_sql, char **, int *) {
        *out_sql = strdup("leaked unless freed");
        return ARCCS_FAILED;
    };
    int before = W().doc_queries;
    EXPECT_EQ(Query(x), ARCCS_FAILED);
    EXPECT_EQ(W().doc_queries, before);
    EXPECT_STREQ(ag->id_info.q_restrict, "claimed = 1");
}

TEST_F(DqLocal, ALoggedQueryIsSqueezedAndNamesItsSearches)
{
    Rows({{1}});
    ag->log = 0x1;
    W().restriction = "count  <  9";
    Session s;
    EXPECT_EQ(Query(s, "count  >   0  and appl = 'A   B'"), ARCCS_OKAY);
    ASSERT_EQ(W().Rows(), (std::vector<int>{48}));
    EXPECT_EQ(W().logged[0].texts,
              (std::vector<std::string>{"Invoices", "5001", "count > 0 and appl = 'A   B'",
                                        "count  <  9", "", "-1", ""}));
    /* The condition the store got is the squeezed text. */
    EXPECT_EQ(W().sql_seen, "count > 0 and appl = 'A   B'");

    W().logged.clear();
    W().notes["D1"] = {dqw::Note{3, 0x4, "x", "jdoe"}};
    W().found = {"D1"};
    ArcTextSearch ts = {0, const_cast<char *>("word"), nullptr};
    ArcAnnSearch  as = {1, 3, const_cast<char *>("x")};
    EXPECT_EQ(Query(s, "count > 0", &ts, &as), ARCCS_OKAY);
    ASSERT_FALSE(W().logged.empty());
    EXPECT_EQ(W().logged[0].texts, (std::vector<std::string>{"Invoices", "5001", "count > 0",
                                                             "count  <  9", "word", "3", "x"}));
}

TEST_F(DqLocal, TheDocumentExitPassesDocumentsOver)
{
    Rows({{1}, {2}, {3}, {4}});
    Session s(0, ARC_FLAGS2_DOCUMENT_EXIT);
    W().perm_exit = [](ArcDoc *doc, const char *, const char *, char **, char **, int *access) {
        EXPECT_NE(doc, nullptr);
        *access = doc->flds[0].i % 2;
        return ARCCS_OKAY;
    };
    for (size_t alloc : {size_t{0}, size_t{ARCCS_DOC_HIT_EXTRA}, ARCCS_DOC_QUERY_NO_ALLOC}) {
        got.counts.clear();
        EXPECT_EQ(Query(s, "count > 0", nullptr, nullptr, 0, 0, alloc), ARCCS_OKAY);
        EXPECT_EQ(got.counts, (std::vector<int32_t>{1, 3}));
    }
    W().perm_exit = [](ArcDoc *, const char *, const char *, char **, char **, int *) {
        return ARCCS_FAILED;
    };
    got.counts.clear();
    EXPECT_EQ(Query(s), ARCCS_FAILED);
    EXPECT_TRUE(got.counts.empty());
}

TEST_F(DqLocal, AnnotationSearchByColourAndText)
{
    Rows({{1}, {2}, {3}});
    W().notes["D1"] = {dqw::Note{3, 0x4, "invoice paid", "jdoe"}};
    W().notes["D2"] = {dqw::Note{5, 0x0, "late", "smith"}};
    struct Case {
        const char          *name;
        int                  color_on;
        unsigned char        color;
        const char          *text;
        std::vector<int32_t> want;
    } cases[] = {
        {"colour 3", 1, 3, nullptr, {1}},
        {"user id, any case", 0, 0, "SMITH", {2}},
        {"searched note text", 0, 0, "PAID", {1}},
        {"no colour, no text: nothing", 0, 3, nullptr, {}},
        {"text of a note not searched", 1, 5, "late", {}},
        {"colour and user id", 1, 5, "smi", {2}},
    };
    Session s;
    got.keep = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        got.counts.clear();
        ArcAnnSearch as = {c.color_on, c.color, const_cast<char *>(c.text)};
        EXPECT_EQ(Query(s, "count > 0", nullptr, &as), ARCCS_OKAY);
        EXPECT_EQ(got.counts, c.want);
    }
    /* The search tells each document's flag, and filters by the caller's
     * ids (no entry with the id rights). */
    for (ArcDoc *d : got.kept)
        EXPECT_EQ(d->handle->annot, 'Y');
    for (const std::string &f : W().ann_filters)
        EXPECT_EQ(f, "IN (12, 80001)");
}

TEST_F(DqLocal, EachDocumentGetsItsFlagAndLocationBeforeDelivery)
{
    Rows({{1, "A", 1, 0}, {2, "N", 1, 0}, {3, "Z", 1, 'Y'}});
    W().notes["D1"] = {dqw::Note{}};
    got.keep = true;
    Session s;
    EXPECT_EQ(Query(s, "count > 0", nullptr, nullptr, ARCCSP_SEARCH_LOCATION, 'Y'), ARCCS_OKAY);
    ASSERT_EQ(got.kept.size(), 3u);
    EXPECT_EQ(got.kept[0]->handle->annot, 'Y');
    EXPECT_EQ(got.kept[1]->handle->annot, 'N');
    EXPECT_EQ(got.kept[2]->handle->annot, 'Y');
    EXPECT_EQ(W().ann_filters.size(), 2u); /* the known flag is not counted */
    /* Only the document whose application is not of type 'N' is asked. */
    EXPECT_EQ(W().sm_queries, (std::vector<std::string>{"D1"}));
    EXPECT_EQ(got.kept[0]->location, 2);
    EXPECT_EQ(got.kept[1]->location, 0);
    EXPECT_EQ(got.kept[2]->location, 0);
    EXPECT_EQ(W().sset_gets, 1);

    /* A group that keeps the flag in its rows: no counting. */
    ag->ann_type = 'Y';
    W().ann_filters.clear();
    EXPECT_EQ(Query(s, "count > 0", nullptr, nullptr, 0, 'Y'), ARCCS_OKAY);
    EXPECT_TRUE(W().ann_filters.empty());
    /* Without a storage set nothing is fetched for it. */
    ag->sid = 0;
    EXPECT_EQ(Query(s, "count > 0", nullptr, nullptr, ARCCSP_SEARCH_LOCATION), ARCCS_OKAY);
    EXPECT_EQ(W().sset_gets, 1);
}

TEST_F(DqLocal, TextSearchRunsPerNodeInBatches)
{
    /* D3 is of a type the search does not read; node 9 is not in the set. */
    Rows({{1, "A", 1}, {2, "A", 2}, {3, "N", 1}, {4, "A", 1}, {5, "A", 9}});
    W().found = {"D1", "D2", "D4", "D5"};
    ArcTextSearch ts = {1, const_cast<char *>("word"), nullptr};

    /* A session inside a server: one batch of all; the lists newest node
     * first, each node searched once. */
    {
        Session s(ARC_FLAGS1_IN_SERVER);
        EXPECT_EQ(Query(s, "count > 0", &ts), ARCCS_OKAY);
        EXPECT_EQ(W().searched, (std::vector<std::vector<std::string>>{{"D2"}, {"D1", "D4"}}));
        /* The application goes out once per change; the group with the
         * first document only. */
        EXPECT_EQ(W().searched_appls, (std::vector<std::vector<int>>{{1}, {1, 0}}));
        EXPECT_EQ(W().searched_groups, (std::vector<int>{1, 1}));
        EXPECT_EQ(got.counts, (std::vector<int32_t>{2, 1, 4}));
    }
    /* Otherwise one document at a time, in row order. */
    W().searched.clear();
    got.counts.clear();
    {
        Session s;
        EXPECT_EQ(Query(s, "count > 0", &ts), ARCCS_OKAY);
        EXPECT_EQ(W().searched,
                  (std::vector<std::vector<std::string>>{{"D1"}, {"D2"}, {}, {"D4"}}));
        EXPECT_EQ(got.counts, (std::vector<int32_t>{1, 2, 4}));
    }
    /* Not found: not delivered. */
    W().found = {"D4"};
    got.counts.clear();
    {
        Session s(ARC_FLAGS1_IN_SERVER);
        got.keep = true;
        EXPECT_EQ(Query(s, "count > 0", &ts), ARCCS_OKAY);
        EXPECT_EQ(got.counts, (std::vector<int32_t>{4}));
        got.keep = false;
    }
    /* A failing search ends the query with its code; what was filed goes. */
    W().search_rc = ARCCS_FAILED;
    got.counts.clear();
    {
        Session s(ARC_FLAGS1_IN_SERVER);
        EXPECT_EQ(Query(s, "count > 0", &ts), ARCCS_FAILED);
        EXPECT_TRUE(got.counts.empty());
    }
    /* With an unavailable segment: 10 after the last batch. */
    W().search_rc = ARCCS_OKAY;
    W().segs.push_back(dqw::Segment("AAA9", false));
    got.counts.clear();
    {
        Session s(ARC_FLAGS1_IN_SERVER);
        EXPECT_EQ(Query(s, "count > 0", &ts), ARCCS_NOT_AVAILABLE);
        EXPECT_EQ(got.counts, (std::vector<int32_t>{4}));
    }
}

} // namespace
