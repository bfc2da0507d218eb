/* Index segments of the local application groups: add, the list by dates,
 * names and closed dates, the current segment, the load reservation, the
 * update and the stored minimum and maximum of a field. */
#include "inc/qelarcdb.h"
#include "profile/qelprof.h"
#include "sadb/qeldb.h"

#include "sadbfix.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Runs the segment calls against a scratch archive whose records are plain text files, and checks
// both what the calls return and what they leave on disk. Apart from the reservation-text test,
// the tests create a SegArchive for group 5000 and call ArcDB_Segment functions on its server. The
// list of segment names sits in the seg table under the group id, while the segment records are
// sections of the group's own index file. A listing works as a cursor: the query gives the first
// row and the next call gives the others until ARCCS_NOT_EXIST. The kill test also forks a child
// that works on the same files, so reservations of a dead and a live owner meet there.
struct SegArchive : LocalArchive {
    ArcApplGroup ag;
    SegArchive()
    {
        // Group fields that no test sets, such as flds_num, are zero from here on.
        memset(&ag, 0, sizeof ag);
        ag.agid = 5000;
        strcpy(ag.agid_name, "AAA");
        WriteSystem();
        // EXPECT rather than ASSERT, because the fatal macros return from the function and cannot
        // be used in a constructor. A failed start is reported, but the test body still runs.
        EXPECT_EQ(ARCCS_OKAY, Start());
    }
    // The prefix is fixed, so this stays the file of the earlier adds even after a test changes
    // ag.agid_name.
    std::string SegFile() const { return root + "index/AAA.seg"; }
    std::string Value(const std::string &file, const char *section, const char *key) const
    {
        char buf[512];
        ArcPROF_GetPrivateProfileString(section, key, "<none>", buf, sizeof buf, file.c_str());
        return buf;
    }
    // The result code is handed back unchecked, so a test can expect a refusal as well as success.
    // A closed date of 0 makes an open segment.
    ArcCS Add(const char *name, ArcDateType start, ArcDateType stop, ArcDateType closed = 0,
              uint32_t ins = 0, uint32_t max = 0)
    {
        ArcSegment g;
        // Values without a parameter here go in as zero, which is why LAST_STATS reads 0 after an
        // add.
        memset(&g, 0, sizeof g);
        g.agid = ag.agid;
        snprintf(g.table_name, sizeof g.table_name, "%s", name);
        g.start_date = start;
        g.stop_date = stop;
        g.closed_date = closed;
        g.ins_rows = ins;
        g.max_rows = max;
        g.mask = 1;
        return ArcDB_SegmentAdd(s(), &ag, &g);
    }
    ArcServer *s() { return LocalArchive::s(); }
    /* The names a query lists, or "rc=<code>" when it fails. */
    std::vector<std::string> List(ArcDateType closed, ArcDateType min, ArcDateType max,
                                  const char *name, int mode = ARCDB_SEGQ_NEW)
    {
        std::vector<std::string> out;
        ArcSegment               seg;
        // The query already delivers the first row, so the loop stores a row before it asks for
        // the next one.
        ArcCS rc = ArcDB_SegmentQuery(s(), ag.agid, closed, min, max, const_cast<char *>(name),
                                      mode, &seg);
        while (rc == ARCCS_OKAY) {
            out.push_back(seg.table_name);
            EXPECT_EQ(ag.agid, seg.agid);
            rc = ArcDB_SegmentQueryNext(s(), &seg);
        }
        // ARCCS_NOT_EXIST is the normal end, for an empty result too. Another code is added behind
        // the names read so far, so it shows up when the lists are compared.
        if (rc != ARCCS_NOT_EXIST)
            out.push_back("rc=" + std::to_string(rc));
        return out;
    }
};

typedef std::vector<std::string> Names;

TEST(LocalSegments, AddWritesTheListTheRecordAndRefusesDuplicates)
{
    SegArchive a;
    ASSERT_EQ(ARCCS_OKAY, a.Add("AAA1", 1, 10, 0, 3, 1000));
    EXPECT_EQ("AAA1", a.Value(a.Table("seg"), "5000", "SEGMENTS"));
    EXPECT_EQ("AAA", a.Value(a.Table("seg"), "5000", "AGID_NAME"));
    EXPECT_EQ("1", a.Value(a.SegFile(), "AAA1", "START_DATE"));
    EXPECT_EQ("10", a.Value(a.SegFile(), "AAA1", "STOP_DATE"));
    EXPECT_EQ("1000", a.Value(a.SegFile(), "AAA1", "MAX_ROWS"));
    EXPECT_EQ("0", a.Value(a.SegFile(), "AAA1", "LAST_STATS"));

    ASSERT_EQ(ARCCS_OKAY, a.Add("AAA2", 11, 20));
    EXPECT_EQ("AAA1,AAA2", a.Value(a.Table("seg"), "5000", "SEGMENTS"));
    // This differs from AAA2 in case only: duplicates are found without regard to case.
    EXPECT_EQ(ARCCS_FAILED, a.Add("aaa2", 1, 2));
    /* names that cannot be a list entry and a section */
    EXPECT_EQ(ARCCS_FAILED, a.Add("A,B", 1, 2));
    // A comma separates the names in SEGMENTS and brackets enclose a section name, so either would
    // break the stored text.
    EXPECT_EQ(ARCCS_FAILED, a.Add("[X]", 1, 2));
    EXPECT_EQ(ARCCS_FAILED, a.Add("", 1, 2));
    EXPECT_EQ("AAA1,AAA2", a.Value(a.Table("seg"), "5000", "SEGMENTS"));
    // The section is found without regard to case. A start date of 1 here would mean that the
    // refused add had overwritten the record.
    EXPECT_EQ("11", a.Value(a.SegFile(), "aaa2", "START_DATE")); /* AAA2 kept */
    /* a prefix that is no plain file name */
    strcpy(a.ag.agid_name, "..");
    EXPECT_EQ(ARCCS_FAILED, a.Add("AAA3", 1, 2));

    ArcSegment seg;
    // Without a name, range or closed date the first listed segment, AAA1, comes back with the 3
    // rows and the mask given to Add.
    EXPECT_EQ(ARCCS_OKAY, ArcDB_SegmentQuery(a.s(), 5000, 0, 0, 0, nullptr, ARCDB_SEGQ_NEW, &seg));
    EXPECT_EQ(3u, seg.ins_rows);
    EXPECT_EQ(1u, seg.mask);
}

TEST(LocalSegments, QueryListsByDateRangeNameAndClosedDate)
{
    SegArchive a;
    // Three adjoining ranges with different states: A closed at 50, B closed at 150 and C still
    // open.
    ASSERT_EQ(ARCCS_OKAY, a.Add("A", 1, 10, 50));
    ASSERT_EQ(ARCCS_OKAY, a.Add("B", 11, 20, 150));
    ASSERT_EQ(ARCCS_OKAY, a.Add("C", 21, 30));
    // A range picks the segments it overlaps: 15 to 25 meets B (11 to 20) and C (21 to 30), but
    // not A (1 to 10). A name is added to the result of the range, so "a" with 15 to 25 gives all
    // three, while a name with zero dates gives just that segment. An empty name counts as no
    // name.
    struct Case {
        // A closed date of 100 admits A (50) and leaves out B (150) and the open C; 0 turns this
        // filter off.
        ArcDateType closed, min, max;
        const char *name;
        Names       expect;
    } cases[] = {
        {0, 15, 25, nullptr, {"B", "C"}},
        {0, 5, 5, nullptr, {"A"}},
        {0, 15, 25, "a", {"A", "B", "C"}},
        {0, 0, 0, "b", {"B"}},
        {0, 0, 0, "", {"A", "B", "C"}},
        {0, 0, 0, nullptr, {"A", "B", "C"}},
        {0, 2, 40, nullptr, {"A", "B", "C"}}, /* a range around a whole segment */
        {0, 31, 40, nullptr, {}},
        {100, 0, 0, nullptr, {"A"}},
        /* the closed-date filter holds with a range as well */
        {100, 5, 25, nullptr, {"A"}},
    };
    // A null name is printed as "-", since streaming a null character pointer is undefined.
    for (const Case &c : cases)
        EXPECT_EQ(c.expect, a.List(c.closed, c.min, c.max, c.name))
            << c.closed << " " << c.min << " " << c.max << " " << (c.name ? c.name : "-");

    /* the group without a list */
    ArcSegment seg;
    EXPECT_EQ(ARCCS_NOT_EXIST,
              ArcDB_SegmentQuery(a.s(), 77, 0, 0, 0, nullptr, ARCDB_SEGQ_NEW, &seg));
    // With no listing open, the next call answers as it does at the end of a list.
    EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_SegmentQueryNext(a.s(), &seg));
    /* a record with a missing key */
    ASSERT_EQ(0, ArcPROF_WritePrivateProfileString("B", "MASK", nullptr, a.SegFile().c_str()));
    // A stands before B in the list and is intact, yet its name is not returned: one unreadable
    // record fails the query before the first row is given.
    EXPECT_EQ(Names({"rc=6"}), a.List(0, 0, 0, nullptr));
}

TEST(LocalSegments, CurrentSegmentIsTheOpenOneBehindClosedOnes)
{
    SegArchive a;
    ArcSegment seg;
    EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_SegmentGetCurrent(a.s(), 5000, &seg));
    ASSERT_EQ(ARCCS_OKAY, a.Add("OLD1", 1, 10, 11));
    // A closed segment is not current, even when it is the only one.
    EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_SegmentGetCurrent(a.s(), 5000, &seg));
    ASSERT_EQ(ARCCS_OKAY, a.Add("OLD2", 11, 20, 21));
    ASSERT_EQ(ARCCS_OKAY, a.Add("CUR", 21, 30));
    ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentGetCurrent(a.s(), 5000, &seg));
    EXPECT_STREQ("CUR", seg.table_name);
    EXPECT_EQ(Names({"CUR"}), a.List(0, 0, 0, nullptr, ARCDB_SEGQ_OPEN));
}

TEST(LocalSegments, LoadReservesTheRoomLeftAndStoresTheCount)
{
    ArcSegment    seg;
    // The odd start value reveals a call that leaves avail unwritten.
    unsigned long avail = 99;
    {
        SegArchive a;
        ASSERT_EQ(ARCCS_OKAY, a.Add("CLOSED", 1, 10, 11, 0, 10));
        ASSERT_EQ(ARCCS_OKAY, a.Add("CUR", 11, 20, 0, 800, 1000));
        // CLOSED comes first in the list and has room for 10 rows, but is passed over. CUR has
        // 1000 - 800 = 200 rows left, so 200 of the 500 asked for are granted and counted at once,
        // before a row is loaded.
        ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentLoad(a.s(), 5000, 500, &avail, &seg));
        EXPECT_EQ(200u, avail);
        EXPECT_STREQ("CUR", seg.table_name);
        EXPECT_EQ(1000u, seg.ins_rows);
        EXPECT_EQ("1000", a.Value(a.SegFile(), "CUR", "INS_ROWS"));
        // MOD_ROWS follows the whole row count, not the 200 rows of this call.
        EXPECT_EQ("1000", a.Value(a.SegFile(), "CUR", "MOD_ROWS"));
        /* full: nothing more */
        ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentLoad(a.s(), 5000, 500, &avail, &seg));
        // A full segment gives ARCCS_OKAY with a grant of zero, so a caller must test avail as
        // well as the code.
        EXPECT_EQ(0u, avail);
        EXPECT_EQ("1000", a.Value(a.SegFile(), "CUR", "INS_ROWS"));
    }
    /* max_rows 0 has no limit, so a load always finds room */
    {
        SegArchive b;
        ASSERT_EQ(ARCCS_OKAY, b.Add("FREE", 1, 10, 0, 7, 0));
        ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentLoad(b.s(), 5000, 500, &avail, &seg));
        EXPECT_EQ(500u, avail);
        EXPECT_EQ("507", b.Value(b.SegFile(), "FREE", "INS_ROWS"));
    }
    /* no open segment */
    SegArchive c;
    EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_SegmentLoad(c.s(), 5000, 1, &avail, &seg));
    // avail still held 500 from the load above, so it is reset even when no segment is found.
    EXPECT_EQ(0u, avail);
}

TEST(LocalSegments, UpdateWritesWhatChanged)
{
    SegArchive a;
    ASSERT_EQ(ARCCS_OKAY, a.Add("S", 100, 200));
    ArcSegment seg;
    ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentGetCurrent(a.s(), 5000, &seg));
    // The stored range 100 to 200 may widen but is not narrowed: a start of 150 is ignored, a stop
    // of 250 is taken.
    seg.start_date = 150; /* later: kept */
    seg.stop_date = 250;  /* later: written */
    seg.mask = 3;
    seg.last_update = 999;
    ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentUpdate(a.s(), &seg, 5, 0, 2));
    EXPECT_EQ("100", a.Value(a.SegFile(), "S", "START_DATE"));
    EXPECT_EQ("250", a.Value(a.SegFile(), "S", "STOP_DATE"));
    EXPECT_EQ("3", a.Value(a.SegFile(), "S", "MASK"));
    EXPECT_EQ("5", a.Value(a.SegFile(), "S", "INS_ROWS"));
    EXPECT_EQ("0", a.Value(a.SegFile(), "S", "UPD_ROWS"));
    EXPECT_EQ("2", a.Value(a.SegFile(), "S", "DEL_ROWS"));
    // The three counts of the call together: 5 + 0 + 2 = 7.
    EXPECT_EQ("7", a.Value(a.SegFile(), "S", "MOD_ROWS"));
    EXPECT_EQ("999", a.Value(a.SegFile(), "S", "LAST_UPDATE"));

    /* nothing changed: LAST_UPDATE is not written */
    ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentGetCurrent(a.s(), 5000, &seg));
    // The copy was just read again, so with zero counts only last_update differs, and that alone
    // does not count as a change.
    seg.last_update = 1234;
    ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentUpdate(a.s(), &seg, 0, 0, 0));
    EXPECT_EQ("999", a.Value(a.SegFile(), "S", "LAST_UPDATE"));
    strcpy(seg.table_name, "NONE");
    EXPECT_EQ(ARCCS_FAILED, ArcDB_SegmentUpdate(a.s(), &seg, 1, 0, 0));
}

TEST(LocalSegments, MinMaxReadsTheStoredRangeOfANumericField)
{
    SegArchive a;
    ASSERT_EQ(ARCCS_OKAY, a.Add("S", 1, 2));
    a.WriteTable("ag", "[5000]\nFLDS_NUM=2\nAGID_NAME=AAA\n");
    // The section number ties a name to its key in the segment's section: LDATE is field 1, so its
    // range is stored under "1".
    a.WriteTable("agfld", "[5000|0]\nNAME=TXT\n[5000|1]\nNAME=LDATE\n");
    ArcPROF_WritePrivateProfileString("S", "0", "83,10,'a','z'", a.SegFile().c_str());
    ArcPROF_WritePrivateProfileString("S", "1", "\"78,2,8300,8400\"", a.SegFile().c_str());
    ArcSegment seg;
    memset(&seg, 0, sizeof seg);
    seg.agid = 5000;
    strcpy(seg.table_name, "S");
    ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentMinMax(a.s(), &seg, const_cast<char *>("LDATE")));
    // The field's minimum and maximum come back in the date members of the caller's segment, which
    // were zero before.
    EXPECT_EQ(8300, seg.start_date);
    EXPECT_EQ(8400, seg.stop_date);
    EXPECT_EQ(ARCCS_FAILED, ArcDB_SegmentMinMax(a.s(), &seg, const_cast<char *>("TXT")));
    // Field names are matched with case, unlike segment names.
    EXPECT_EQ(ARCCS_FAILED, ArcDB_SegmentMinMax(a.s(), &seg, const_cast<char *>("ldate")));
    EXPECT_EQ(ARCCS_OKAY, ArcDB_SegmentMinMax(a.s(), &seg, nullptr));

    ArcSegment other;
    // A local archive answers these three calls with a failure, even for a segment that exists.
    EXPECT_EQ(ARCCS_FAILED, ArcDB_SegmentDelete(a.s(), &seg, 0, nullptr));
    EXPECT_EQ(ARCCS_FAILED, ArcDB_SegmentImpExp(a.s(), &a.ag, &other, nullptr, 0));
    EXPECT_EQ(ARCCS_FAILED, ArcDB_SegmentMaint(a.s(), &a.ag, &other, 0));
}

} // namespace

namespace
{

/* A child that reserves rows of the current segment and holds an object,
 * then dies by SIGKILL before loading anything; reaped here. */
void ReserveAndDie(SegArchive &a, unsigned long rows, const char *object)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ArcSegment    seg;
        unsigned long avail = 0;
        // The child needs its full grant and the hold. Exit code 1 means the setup failed, 2 that
        // the signal did not end it; the parent accepts neither.
        if (ArcDB_SegmentLoad(a.s(), 5000, rows, &avail, &seg) != ARCCS_OKAY || avail != rows ||
            ArcDBP_ObjectHold(5000, object) != ARCCS_OKAY)
            _exit(1);
        // SIGKILL cannot be caught, so no clean-up runs and the reservation and hold stay behind
        // on disk.
        raise(SIGKILL);
        _exit(2);
    }
    int status = 0;
    // Until it is waited for, a dead child keeps its process id, and a liveness check by id could
    // take it for running.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

} // namespace

TEST(LocalSegments, AKilledLoadsReservationAndObjectGoWhileALiveLoadsStay)
{
    SegArchive a;
    ASSERT_EQ(ARCCS_OKAY, a.Add("CUR", 1, 10, 0, 0, 1000));
    ArcSegment    seg;
    unsigned long avail = 0;
    /* this process: a load still running, its rows reserved and its
     * object held */
    ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentLoad(a.s(), 5000, 5, &avail, &seg));
    ASSERT_EQ(5u, avail);
    ASSERT_EQ(ARCCS_OKAY, ArcDBP_ObjectHold(5000, "1FAA"));
    ReserveAndDie(a, 7, "2FAA");
    ASSERT_EQ(ARCCS_OKAY, ArcDB_Init(a.s())); /* the next step sees the child's writes */
    // 5 rows of this process and 7 of the child: the death alone gives nothing back.
    EXPECT_EQ("12", a.Value(a.SegFile(), "CUR", "INS_ROWS"));

    /* The clean-up of the next load: the dead owner's 7 rows come back,
     * the live one's 5 stay reserved beside the 3 now taken. */
    ASSERT_EQ(ARCCS_OKAY, ArcDB_SegmentLoad(a.s(), 5000, 3, &avail, &seg));
    EXPECT_EQ(3u, avail);
    // 12 - 7 + 3 = 8.
    EXPECT_EQ("8", a.Value(a.SegFile(), "CUR", "INS_ROWS"));
    std::vector<ArcDBResv> held = ArcDBP_ResvParse(a.Value(a.SegFile(), "CUR", "RESERVED"));
    // Two loads of one owner stay two items; the order is not relied on below.
    ASSERT_EQ(2u, held.size());
    for (const ArcDBResv &v : held) {
        EXPECT_EQ(ArcDBP_ResvOwner(), v.owner);
        EXPECT_TRUE(v.rows == 5 || v.rows == 3) << v.rows;
    }
    unsigned long back = 99;
    ASSERT_EQ(ARCCS_OKAY, ArcDBP_SegmentReap(5000, &back));
    EXPECT_EQ(0u, back); /* nothing more to give back */

    /* Objects: the dead child's is nobody's and no row names it; the live
     * one is held. */
    ArcApplGroup ag = a.ag;
    ag.flds_num = 0;
    std::vector<std::string> orphans;
    ASSERT_EQ(ARCCS_OKAY, ArcDBP_ObjectOrphans(&ag, {}, false, orphans));
    // 1FAA is no orphan although no row names it either, because its holder is alive.
    EXPECT_EQ(std::vector<std::string>{"2FAA"}, orphans);
    EXPECT_TRUE(ArcDBP_ObjectHeld(5000, "1FAA"));
    EXPECT_FALSE(ArcDBP_ObjectHeld(5000, "2FAA"));
    // Forget drops the dead child's marker and Settle ends this process's own hold; after both,
    // the group has no marker left.
    ArcDBP_ObjectForget(5000, "2FAA");
    ArcDBP_ObjectSettle(5000, "1FAA");
    EXPECT_TRUE(ArcDBP_ObjectMarkers(5000).empty());
    EXPECT_FALSE(ArcDBP_ObjectHeld(5000, "1FAA"));
}

TEST(LocalSegments, ReservationTextDropsMalformedItems)
{
    // Items are separated by blanks and read owner:rows. "bad" has no colon, ":3" no owner, "7.1:"
    // no count and "9.0:-1" a negative one, so two of the six remain, in their order.
    std::vector<ArcDBResv> v = ArcDBP_ResvParse("12.34:5 bad :3 7.1: 9.0:-1 44.2:10");
    ASSERT_EQ(2u, v.size());
    EXPECT_EQ("12.34", v[0].owner);
    EXPECT_EQ(5u, v[0].rows);
    EXPECT_EQ("44.2:10", ArcDBP_ResvFormat({v[1]}));
    // An owner text that is not in the expected form counts as dead.
    EXPECT_FALSE(ArcDBP_ResvAlive("junk"));
    EXPECT_TRUE(ArcDBP_ResvAlive(ArcDBP_ResvOwner()));
}
