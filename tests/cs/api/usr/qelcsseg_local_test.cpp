/*
 * The segment query on the local road, over real local segments.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cs/api/qelcsapi.h"
#include "usr_local.h"

namespace
{

// Two segments are added to the group AAA of one store, and a query of them then goes through a
// callback that reaches its result struct through pri_cb. The callback keeps the first segment by
// returning 0, so the test frees it later. A second store without segments then runs the same
// query.
TEST(UsrLocal, SegmentQueryListsTheSegmentsOfTheStore)
{
    LocalArc     a;
    ArcApplGroup g = {};
    strcpy(g.agid_name, "AAA");
    for (const char *name : {"AAA1", "AAA2"}) {
        ArcSegment seg = {};
        strcpy(seg.table_name, name);
        seg.start_date = 1000;
        seg.stop_date = 2000;
        ASSERT_EQ(a.Db([&](ArcServer *t) { return ArcDB_SegmentAdd(t, &g, &seg); }), ARCCS_OKAY);
    }
    struct Got {
        std::vector<std::string> names;
        ArcSegment              *kept = nullptr;
    } got;
    a.s->pri_cb = &got;
    EXPECT_EQ(ArcCS_SegmentQuery(a.s, nullptr, "AGID = 0",
                                 [](void *pri, ArcSegment *seg) {
                                     Got *g = static_cast<Got *>(pri);
                                     // The name is noted before the decision to keep, so a segment
                                     // that is turned down with 1 is listed too.
                                     g->names.push_back(seg->table_name);
                                     if (g->kept != nullptr)
                                         return 1;
                                     g->kept = seg;
                                     return 0;
                                 }),
              ARCCS_OKAY);
    EXPECT_EQ(got.names, (std::vector<std::string>{"AAA1", "AAA2"}));
    ASSERT_NE(got.kept, nullptr);
    EXPECT_EQ(got.kept->stop_date, 2000);
    ArcCS_SegmentFree(got.kept);
    /* No segments: success and no callback. */
    LocalArc b;
    // The names of the first query are dropped, so that the last check speaks only for the empty
    // store.
    got.names.clear();
    b.s->pri_cb = &got;
    EXPECT_EQ(ArcCS_SegmentQuery(b.s, nullptr, "",
                                 [](void *pri, ArcSegment *seg) {
                                     static_cast<Got *>(pri)->names.push_back(seg->table_name);
                                     return 1;
                                 }),
              ARCCS_OKAY);
    EXPECT_TRUE(got.names.empty());
}

} // namespace
