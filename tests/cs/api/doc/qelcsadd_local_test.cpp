/*
 * The local road of the document add, load, update, delete and unload over
 * a real local archive: a series of segments with the full ones closed,
 * the rows of the add against those of a load, the group type that leaves
 * segment records alone, rights taken from the store, the load lock, and
 * the local store's changes that do nothing answered as failures.
 */
#include "doc_fixture.h"

#include <atomic>
#include <thread>

#include <unistd.h>

namespace
{

using docfix::Archive;
using docfix::Docs;

/* Two segment records are the same in every stored member. */
bool same(const ArcSegment &x, const ArcSegment &y)
{
    return strcmp(x.table_name, y.table_name) == 0 && x.start_date == y.start_date &&
           x.stop_date == y.stop_date && x.post_date == y.post_date &&
           x.closed_date == y.closed_date && x.reimported_date == y.reimported_date &&
           x.last_update == y.last_update && x.mask == y.mask && x.ins_rows == y.ins_rows &&
           x.upd_rows == y.upd_rows && x.del_rows == y.del_rows && x.mod_rows == y.mod_rows &&
           x.max_rows == y.max_rows;
}

ArcLoad load_of(const Archive &a, const Docs &d, const char *name = "1FAA")
{
    ArcLoad load;
    memset(&load, 0, sizeof load);
    load.agid = a.ag.agid;
    cat::put(load.name, name);
    load.start = d.flds.front().i;
    load.stop = d.flds[d.flds.size() - 2].i;
    return load;
}

TEST(DocLoadLocal, TwoHundredFiftyDocumentsFillThreeSegmentsAndCloseTheFirstTwo)
{
    Archive       a('M', 100, 0x80);
    Docs          d(250, 20000);
    ArcLoad       load = load_of(a, d);
    ArcSegment    seg = {};
    unsigned long rows = 0;
    ASSERT_EQ(ArcCS_DocLoad(a.s(), &a.ag, d.List(), nullptr, &seg, &load, &rows), ARCCS_OKAY);
    EXPECT_EQ(rows, 250u);

    std::vector<ArcSegment> segs = a.Segments();
    ASSERT_EQ(segs.size(), 3u);
    struct {
        uint32_t    ins_rows;
        ArcDateType start, stop, closed;
    } const want[] = {{100, 20000, 20099, 20099}, {100, 20100, 20199, 20199}, {50, 0, 0, 0}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::string(segs[i].table_name),
                  std::string(a.ag.agid_name) + std::to_string(i + 1));
        EXPECT_EQ(segs[i].ins_rows, want[i].ins_rows);
        EXPECT_EQ(segs[i].max_rows, 100u);
        EXPECT_EQ(segs[i].closed_date, want[i].closed);
        if (want[i].closed != 0) {
            EXPECT_EQ(segs[i].start_date, want[i].start);
            EXPECT_EQ(segs[i].stop_date, want[i].stop);
        }
    }
    /* The open one took the load's range. */
    EXPECT_EQ(segs[2].start_date, 20000);
    EXPECT_EQ(segs[2].stop_date, 20249);
    EXPECT_STREQ(seg.table_name, segs[2].table_name);
    EXPECT_EQ(a.Count(), 250);
    EXPECT_EQ(TakeRows(), std::vector<int>{69});

    /* A second load goes on in the open segment and closes it when full. */
    Docs    more(60, 30000);
    ArcLoad load2 = load_of(a, more, "2FAA");
    ASSERT_EQ(ArcCS_DocLoad(a.s(), &a.ag, more.List(), nullptr, &seg, &load2, &rows), ARCCS_OKAY);
    EXPECT_EQ(rows, 60u);
    segs = a.Segments();
    ASSERT_EQ(segs.size(), 4u);
    EXPECT_EQ(segs[2].ins_rows, 100u);
    EXPECT_EQ(segs[2].closed_date, 30049);
    EXPECT_EQ(segs[3].ins_rows, 10u);
    EXPECT_EQ(a.Count(), 310);
}

TEST(DocLoadLocal, TheAddOfOneDocumentWritesItsOwnRowIntoTheSystemLog)
{
    /* Message 103 is row 84 (the add), 86 row 69 (a load). */
    struct {
        ArcApplGroupLog  log;
        bool             add; /* ArcCS_DocAdd of one, else a load of three */
        std::vector<int> nums;
    } const cases[] = {
        {0x100, true, {103}}, {0x80, true, {86}}, {0x100, false, {86}},
        {0x180, true, {103}}, {0x0, true, {}},    {0x200, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.log << (c.add ? " add" : " load"));
        Archive a('M', 100, c.log, true);
        Docs    d(c.add ? 1 : 3, 20000);
        if (c.add) {
            /* A prepared handle and no data: only the index row. */
            ASSERT_EQ(
                ArcCS_DocAdd(a.s(), &a.ag, nullptr, &d.flds[0], &d.hndls[0], 'N', 'N', nullptr),
                ARCCS_OKAY);
            EXPECT_STREQ(d.hndls[0].name, "1FAA"); /* used as it is */
        } else {
            ArcLoad       load = load_of(a, d);
            unsigned long rows = 0;
            ASSERT_EQ(ArcCS_DocLoad(a.s(), &a.ag, nullptr, d.Array(2), nullptr, &load, &rows),
                      ARCCS_OKAY);
            EXPECT_EQ(rows, 3u);
        }
        Archive::Stored st = a.LogNumbers();
        EXPECT_EQ(st.nums, c.nums);
        if (c.nums == std::vector<int>{103}) {
            EXPECT_EQ(st.texts[0], "ApplGroup DocAdd: Name(Billing) Agid(" +
                                       std::to_string(a.ag.agid) + ") Flds(20000,'SMITH')");
        } else if (c.nums == std::vector<int>{86}) {
            EXPECT_EQ(st.texts[0], "ApplGroup Load DB: Name(Billing) Agid(" +
                                       std::to_string(a.ag.agid) + ") Rows(" + (c.add ? "1" : "3") +
                                       ")");
        }
        EXPECT_EQ(a.Count(), c.add ? 1 : 3);
        /* The add leaves the flags of a load inside an add and of a System
         * Log store as they were. */
        EXPECT_EQ(ArcCS_Flags2Get(a.s()) & ARC_FLAGS2_LOAD_IN_ADD, 0u);
        EXPECT_EQ(ArcCS_Flags1Get(a.s()) & (ARC_FLAGS1_MSG_STORING | ARC_FLAGS1_MSG_REACHED_ADD),
                  0u);
    }
}

TEST(DocLoadLocal, AGroupBitClaimedByTheCallerIsNotBelieved)
{
    Archive       a('M', 100);
    Docs          first(5, 20000);
    ArcLoad       load = load_of(a, first);
    unsigned long rows = 0;
    ASSERT_EQ(ArcCS_DocLoad(a.s(), &a.ag, first.List(), nullptr, nullptr, &load, &rows),
              ARCCS_OKAY);
    std::vector<ArcSegment> before = a.Segments();
    ASSERT_EQ(before.size(), 1u);

    ArcApplGroup nosegs = a.ag;
    nosegs.type |= 0x80;
    Docs    more(7, 21000);
    ArcLoad load2 = load_of(a, more, "2FAA");
    ASSERT_EQ(ArcCS_DocLoad(a.s(), &nosegs, nullptr, more.Array(3), nullptr, &load2, &rows),
              ARCCS_OKAY);
    EXPECT_EQ(rows, 7u);
    /* The bit claimed on the caller's copy is not the stored group's: the
     * load runs by the stored record, into the segment it has. */
    std::vector<ArcSegment> after = a.Segments();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(a.Count(), 12);
}

TEST(DocLoadLocal, RightsComeFromTheStoreNotFromTheRecord)
{
    Archive a('M', 100);
    a.AsUser5(0x1); /* retrieve only */
    ArcApplGroup forged = a.ag;
    forged.id_info.doc_perms = 0xFF;
    Docs          d(3, 20000);
    ArcLoad       load = load_of(a, d);
    unsigned long rows = 7;
    EXPECT_EQ(ArcCS_DocLoad(a.s(), &forged, d.List(), nullptr, nullptr, &load, &rows),
              ARCCS_PERMISSIONS);
    EXPECT_EQ(rows, 0u);
    EXPECT_EQ(ArcCS_DocAdd(a.s(), &forged, nullptr, &d.flds[0], &d.hndls[0], 'N', 'N', nullptr),
              ARCCS_PERMISSIONS);
    EXPECT_TRUE(a.Segments().empty());

    a.l->Logoff(); /* no logon at all */
    EXPECT_EQ(ArcCS_DocLoad(a.s(), &forged, d.List(), nullptr, nullptr, &load, &rows),
              ARCCS_PERMISSIONS);
}

TEST(DocLoadLocal, ALoadWaitsForTheGroupsLoadLock)
{
    Archive       a('M', 100);
    Docs          d(4, 20000);
    ArcLoad       load = load_of(a, d);
    unsigned long rows = 0;
    ASSERT_EQ(ArcCSL_Lock(1, a.ag.agid + 5, 0), ARCCS_OKAY); /* the same slot */
    std::atomic<bool> done{false};
    ArcCS             rc = ARCCS_LOGIC_ERROR;
    std::thread       loader([&] {
        rc = ArcCS_DocLoad(a.s(), &a.ag, d.List(), nullptr, nullptr, &load, &rows);
        done = true;
    });
    usleep(100000);
    EXPECT_FALSE(done);
    ASSERT_EQ(ArcCSL_Lock(0, a.ag.agid + 5, 0), ARCCS_OKAY);
    loader.join();
    EXPECT_EQ(rc, ARCCS_OKAY);
    EXPECT_EQ(rows, 4u);
}

TEST(DocAddLocal, GroupsOfOneSegmentPerLoadTakeNoSingleDocuments)
{
    for (char how : {'S', 'L'}) {
        Archive a(how == 'S' ? 'S' : 'M', 100);
        if (how == 'L')
            a.ag.exp_type = 'L';
        Docs d(1, 20000);
        EXPECT_EQ(ArcCS_DocAdd(a.s(), &a.ag, nullptr, &d.flds[0], &d.hndls[0], 'N', 'N', nullptr),
                  ARCCS_FAILED);
        EXPECT_TRUE(a.Segments().empty());
    }
}

TEST(DocChangeLocal, UpdateAndDeleteFindTheSegmentAndTheStoreRefusesTheChange)
{
    Archive a('M', 100, 0x210);
    a.AsUser5(0xF);
    Docs          d(2, 20000);
    ArcLoad       load = load_of(a, d);
    unsigned long rows = 0;
    ASSERT_EQ(ArcCS_DocLoad(a.s(), &a.ag, d.List(), nullptr, nullptr, &load, &rows), ARCCS_OKAY);
    ASSERT_EQ(a.AddSegment("HELD", 0x3), ARCCS_OKAY);
    std::vector<ArcSegment> before = a.Segments();
    TakeRows();

    ArcDoc doc = d.list[0].doc, upd = d.list[1].doc;
    struct {
        const char      *table;
        ArcCS            rc;
        std::vector<int> rows;
    } const cases[] = {
        {before[0].table_name, ARCCS_FAILED, {}}, /* the local store changes no row */
        {"NOSUCH", ARCCS_NOT_EXIST, {}},
        {"", ARCCS_NOT_EXIST, {}},
        {"HELD", ARCCS_NOT_AVAILABLE, {147}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        cat::put(doc.table_name, c.table);
        EXPECT_EQ(ArcCS_DocUpdate(a.s(), &a.ag, &doc, &upd), c.rc);
        EXPECT_EQ(TakeRows(), c.rows);
        EXPECT_EQ(ArcCS_DocDelete(a.s(), &a.ag, &doc), c.rc);
        EXPECT_EQ(TakeRows(), c.rows);
    }
    std::vector<ArcSegment> after = a.Segments();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_TRUE(same(before[i], after[i])) << i;

    /* Without the rights bit nothing is looked at. */
    ArcIdApplGroup e = {5, 0x1, 0x1, 0, nullptr};
    a.l->Logon(1, "= 1", ARC_ADMIN_CATALOGUE);
    ASSERT_EQ(ArcCS_ApplGroupIdUpdate(a.s(), a.ag.agid, &e, 5), ARCCS_OKAY);
    a.l->Logon(5, "= 5");
    cat::put(doc.table_name, "HELD");
    TakeRows();
    EXPECT_EQ(ArcCS_DocUpdate(a.s(), &a.ag, &doc, &upd), ARCCS_PERMISSIONS);
    EXPECT_EQ(ArcCS_DocDelete(a.s(), &a.ag, &doc), ARCCS_PERMISSIONS);
    EXPECT_EQ(TakeRows(), std::vector<int>{});
}

TEST(DocChangeLocal, AnUnloadEndsWithTheStoresFailureAndCountsNothing)
{
    Archive       a('M', 100);
    Docs          d(3, 20000);
    ArcLoad       load = load_of(a, d);
    unsigned long rows = 0;
    ASSERT_EQ(ArcCS_DocLoad(a.s(), &a.ag, d.List(), nullptr, nullptr, &load, &rows), ARCCS_OKAY);
    TakeRows();
    rows = 99;
    EXPECT_EQ(ArcCS_DocUnLoad(a.s(), &a.ag, &load, &rows), ARCCS_FAILED);
    EXPECT_EQ(rows, 0u);
    EXPECT_EQ(TakeRows(), std::vector<int>{});
    EXPECT_EQ(a.Count(), 3);
    EXPECT_EQ(a.Segments()[0].del_rows, 0u);
}

} // namespace
