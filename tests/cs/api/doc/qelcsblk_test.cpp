/*
 * Maintenance: the cut-off day and the rule of expiry by segment on their
 * own, then the group maintenance and the segment import over a real local
 * archive, where rights come from the store and the steps over the local
 * store's stubs report their failure.
 */
#include "doc_fixture.h"

namespace
{

using docfix::Archive;
using docfix::Docs;

TEST(MaintRules, TheCutOffDayIsAtLeastOne)
{
    struct {
        ArcDateType date;
        uint32_t    exp_date;
        ArcDateType cut;
    } const rows[] = {
        {100, 30, 70},
        {31, 30, 1},
        {30, 30, 1},
        {10, 30, 1},
        {0, 5, 1},
        {20000, 1, 19999},
        {20000, 0xFFFFFFFFu, 1},
        {-5, 0, 1},
    };
    for (const auto &r : rows)
        EXPECT_EQ(ArcCSP_MaintCutOff(r.date, r.exp_date), r.cut) << r.date << " " << r.exp_date;
}

TEST(MaintRules, ASegmentExpiresWhenItEndsBeforeTheCutOffAndIsClosedOrIdle)
{
    const ArcDateType cut = 100, day_ago = 1000;
    struct {
        ArcDateType stop, closed, last_update;
        int         expires;
    } const rows[] = {
        {100, 5, 2000, 1}, /* closed */
        {99, 0, 999, 1},   /* not updated for more than a day */
        {100, 0, 1000, 0}, /* updated within the day */
        {101, 5, 0, 0},    /* ends after the cut-off */
        {101, 0, 0, 0},
    };
    for (const auto &r : rows) {
        ArcSegment seg = {};
        seg.stop_date = r.stop;
        seg.closed_date = r.closed;
        seg.last_update = r.last_update;
        EXPECT_EQ(ArcCSP_SegmentExpires(&seg, cut, day_ago), r.expires)
            << r.stop << " " << r.closed << " " << r.last_update;
    }
}

/* A group of 'M' segments of two rows with three documents loaded: the
 * first segment closed, the second open. */
void load_three(Archive &a)
{
    Docs          d(3, 20000);
    ArcLoad       load = {};
    unsigned long rows = 0;
    load.agid = a.ag.agid;
    load.start = 20000;
    load.stop = 20002;
    ASSERT_EQ(ArcCS_DocLoad(a.s(), &a.ag, d.List(), nullptr, nullptr, &load, &rows), ARCCS_OKAY);
    TakeRows();
}

TEST(MaintLocal, ExpiryByTypeAndSegmentMaintenanceOverTheLocalStore)
{
    struct {
        const char *name;
        char        exp_type;
        uint32_t    exp_date;
        unsigned    fld_mask; /* added to RDATE's */
        uint32_t    mask;
        ArcDateType date;
        ArcCS       rc;
    } const cases[] = {
        {"no expiry days", 'A', 0, 0, 0x1, 30000, ARCCS_OKAY},
        {"by field: the store expires nothing", 'A', 30, 0x10, 0x1, 30000, ARCCS_FAILED},
        {"by field without a field", 'A', 30, 0, 0x1, 30000, ARCCS_FAILED},
        {"by load: no loads kept", 'L', 30, 0, 0x1, 30000, ARCCS_OKAY},
        {"by the storage manager", 'M', 30, 0, 0x1, 30000, ARCCS_OKAY},
        {"by segment: the closed one goes", 'S', 30, 0, 0x1, 30000, ARCCS_FAILED},
        {"by segment: none before the cut-off", 'S', 30, 0, 0x1, 20000, ARCCS_OKAY},
        {"unknown expiry type", 'X', 30, 0, 0x1, 30000, ARCCS_FAILED},
        {"statistics of a changed segment", 'N', 0, 0, 0x2, 30000, ARCCS_FAILED},
        {"export: nothing closed long enough", 'N', 0, 0, 0x8, 20005, ARCCS_OKAY},
        {"export of a closed segment", 'N', 0, 0, 0x8, 30000, ARCCS_FAILED},
        {"re-import expiry: none re-imported", 'N', 0, 0, 0x4, 30000, ARCCS_OKAY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Archive a('M', 2);
        load_three(a);
        a.ag.exp_type = c.exp_type;
        a.ag.exp_date = c.exp_date;
        a.ag.mgrt_date = 10;
        a.f[0].mask = static_cast<ArcFldMask>(a.f[0].mask | c.fld_mask);
        EXPECT_EQ(ArcCS_ApplGroupMaint(a.s(), &a.ag, c.mask, c.date), c.rc);
        EXPECT_EQ(a.Segments().size(), 2u); /* nothing removed */
        EXPECT_EQ(a.Count(), 3);
    }
}

TEST(MaintLocal, RightsAndTheExportThatNoRequestStarts)
{
    Archive a('M', 2);
    load_three(a);
    /* An administrator of the group but not of the system. */
    a.AsUser5(0x1, 0x2);
    EXPECT_EQ(ArcCS_ApplGroupMaint(a.s(), &a.ag, 0x4, 30000), ARCCS_OKAY);
    ArcApplGroup forged = a.ag;
    forged.id_info.id_perms = 0xF;
    a.AsUser5(0x1, 0x1);
    EXPECT_EQ(ArcCS_ApplGroupMaint(a.s(), &forged, 0x4, 30000), ARCCS_PERMISSIONS);

    /* A session serving a wire client never exports, whoever asks. */
    a.l->Logon(1, "= 1", ARC_ADMIN_CATALOGUE);
    a.ag.mgrt_date = 10;
    ArcCS_Flags1Set(a.s(), ARC_FLAGS1_IN_SERVER);
    EXPECT_EQ(ArcCS_ApplGroupMaint(a.s(), &a.ag, 0x8, 30000), ARCCS_PERMISSIONS);
    EXPECT_EQ(ArcCS_ApplGroupMaint(a.s(), &a.ag, 0x4, 30000), ARCCS_OKAY);
    ArcCS_Flags1Clear(a.s(), ARC_FLAGS1_IN_SERVER);
}

TEST(SegmentImportLocal, OnlyOneUnopenedSegmentOfThatNameIsReimported)
{
    Archive a('M', 2);
    load_three(a);
    ASSERT_EQ(a.AddSegment("MIGRATED", 0x2), ARCCS_OKAY);
    std::vector<ArcSegment> segs = a.Segments();
    struct {
        std::string      table;
        ArcCS            rc;
        std::vector<int> rows;
    } const cases[] = {
        {segs[0].table_name, ARCCS_EXISTS, {149}}, /* open for queries */
        {"NOSUCH", ARCCS_NOT_EXIST, {149}},
        {"", ARCCS_NOT_EXIST, {}},
        /* The migration group is not there to fetch the pieces from. */
        {"MIGRATED", ARCCS_NOT_EXIST, {170, 149}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(ArcCS_SegmentImport(a.s(), &a.ag, c.table.c_str()), c.rc);
        EXPECT_EQ(TakeRows(), c.rows);
    }
    a.AsUser5(0x7, 0x1);
    EXPECT_EQ(ArcCS_SegmentImport(a.s(), &a.ag, "MIGRATED"), ARCCS_PERMISSIONS);
    EXPECT_EQ(TakeRows(), std::vector<int>{});
}

} // namespace
