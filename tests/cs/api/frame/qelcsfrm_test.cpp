/* The call frame on its own: the frame's source is built into this program
 * with recording fakes of the three local subsystems, so the order of their
 * starts and stops, the mask and the nesting can be watched call by call. */
#include "cs/api/qelcsfrm.h"
#include "cs/api/qelcsp.h"
#include "date/qeldate.h"
#include "inc/qelarcdb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

/* ---- recording fakes of what the frame calls ----------------------------------------- */

namespace
{
// Holds the fakes' notes in call order. Tests compare the whole vector, so an extra, absent or
// swapped call fails them. It has no lock: two threads may reach the fakes only while the frame
// keeps local calls apart.
std::vector<std::string> g_log;
ArcCS                    g_db_start_rc = ARCCS_OKAY;
ArcCS                    g_sm_start_rc = ARCCS_OKAY;
std::atomic<int>         g_in_db_start{0};
// Milliseconds that the database start sleeps. A value above 0 stretches a starting call, so that
// a second thread has time to collide with it.
std::atomic<int>         g_sleep_in_db_start_ms{0};
// The process mask found inside the database start, which shows what mask the frame has in force
// while the subsystems start.
mode_t                   g_mask_seen = 0;

void note(const std::string &s)
{
    g_log.push_back(s);
}
} // namespace

extern "C" {
ArcCS ArcDB_Startup(ArcServer *)
{
    ++g_in_db_start;
    // POSIX can report the mask only by replacing it, so it is set to 0 and put back at once.
    mode_t m = umask(0);
    umask(m);
    g_mask_seen = m;
    if (g_sleep_in_db_start_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(g_sleep_in_db_start_ms));
    note("db.start");
    --g_in_db_start;
    return g_db_start_rc;
}
ArcCS ArcDB_Shutdown(ArcServer *)
{
    note("db.stop");
    return ARCCS_OKAY;
}
ArcCS ArcDB_Init(ArcServer *)
{
    note("db.init");
    return ARCCS_OKAY;
}
// Hands the given result back unchanged, so a result seen by a test comes from the frame or from a
// start.
ArcCS ArcDB_Term(ArcServer *, ArcCS rc)
{
    note("db.term");
    return rc;
}
// The note tells a cancel being raised (1) from one being cleared (0); the tests check both and
// their order.
void ArcDB_Cancel(ArcServer *, int set)
{
    note(set ? "db.cancel1" : "db.cancel0");
}
ArcCS ArcDB_GetCodePage(ArcServer *, unsigned long *cp)
{
    *cp = 0;
    return ARCCS_OKAY;
}
// The note is made even when the start is set to fail. A failed start therefore still shows
// "sm.start" in the log, and only the lack of "sm.stop" tells it from a good one.
ArcCS ArcCSSM_Startup(ArcServer *)
{
    note("sm.start");
    return g_sm_start_rc;
}
ArcCS ArcCSSM_Shutdown(ArcServer *)
{
    note("sm.stop");
    return ARCCS_OKAY;
}
void ArcCSSM_Cancel(ArcServer *, int set)
{
    note(set ? "sm.cancel1" : "sm.cancel0");
}
ArcCS ArcMsg_Init(ArcServer *, int)
{
    note("msg.start");
    return ARCCS_OKAY;
}
ArcCS ArcMsg_Term(void)
{
    note("msg.stop");
    return ARCCS_OKAY;
}
}
void ArcCSP_RegisterUpcalls(void) {}

namespace
{

// A zeroed session of the local type: no flags, no open calls, no records. Without the records
// there is no inactivity check to stop a start.
struct LocalSession {
    ArcServer s{};
    LocalSession()
    {
        strcpy(s.name, "LOCAL");
        s.con_info.type = ARC_CONNECT_TYPE_LOCAL;
        /* uid and gid 0: no id switch (the tests do not run privileged). */
    }
};

// Sets the log and the set return codes back before each test, since they are globals of the
// program. g_mask_seen is left alone, so it means something only after a database start in the
// same test.
struct Fixture : ::testing::Test {
    void SetUp() override
    {
        g_log.clear();
        g_db_start_rc = ARCCS_OKAY;
        g_sm_start_rc = ARCCS_OKAY;
        g_sleep_in_db_start_ms = 0;
    }
};

using Frame = Fixture;

TEST_F(Frame, NestedLocalCallsStartAndStopOnlyAtTheOutermostCall)
{
    LocalSession l;
    // The caller's mask is 022, so the 077 seen by the fake must come from the frame. The old mask
    // is kept because it belongs to the whole process and would leak into later tests.
    mode_t       before = umask(022);
    ASSERT_EQ(ArcCS_Startup(&l.s), ARCCS_OKAY);
    EXPECT_EQ(g_mask_seen, 077u);
    EXPECT_EQ((std::vector<std::string>{"db.start", "msg.start", "sm.start"}), g_log);
    g_log.clear();

    ASSERT_EQ(ArcCS_Startup(&l.s), ARCCS_OKAY); /* inner: nothing starts */
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(ArcCS_Shutdown(&l.s, ARCCS_OKAY), ARCCS_OKAY); /* inner: nothing stops */
    EXPECT_TRUE(g_log.empty());
    // The count is the nesting depth: 1 and 2 after the two starts, 1 after the inner end and 0
    // after the outer one. Only the steps from 0 to 1 and from 1 to 0 reach the subsystems.
    EXPECT_EQ(l.s.con_info.u.local.cnt, 1u);

    // The result passed to the end comes back as the answer, so a caller can return it directly.
    EXPECT_EQ(ArcCS_Shutdown(&l.s, ARCCS_NOT_EXIST), ARCCS_NOT_EXIST);
    // The pending cancels are cleared before anything stops, and the stops run in the reverse
    // order of the starts.
    EXPECT_EQ(
        (std::vector<std::string>{"sm.cancel0", "db.cancel0", "sm.stop", "msg.stop", "db.stop"}),
        g_log);
    EXPECT_EQ(l.s.con_info.u.local.cnt, 0u);
    EXPECT_EQ(ArcCS_Flags1Get(&l.s) &
                  (ARC_FLAGS1_DB_STARTED | ARC_FLAGS1_SM_STARTED | ARC_FLAGS1_MSGS_STARTED),
              0u);
    // One call does both jobs: it reads the mask that the frame left and restores the one from
    // before the test.
    mode_t after = umask(before);
    EXPECT_EQ(after, 022u); /* the mask the outermost start found */
}

TEST_F(Frame, AFailingStartEndsTheCallAndStopsWhatHadStarted)
{
    LocalSession l;
    g_sm_start_rc = ARCCS_MEMORY;
    EXPECT_EQ(ArcCS_Startup(&l.s), ARCCS_MEMORY);
    // The storage manager failed to start, so it gets neither a cancel reset nor a stop. The
    // database and the messages are undone in reverse order.
    EXPECT_EQ((std::vector<std::string>{"db.start", "msg.start", "sm.start", "db.cancel0",
                                        "msg.stop", "db.stop"}),
              g_log);
    // The failed start took its own count back. The caller owes no ArcCS_Shutdown for it; one more
    // would not be balanced by a start.
    EXPECT_EQ(l.s.con_info.u.local.cnt, 0u);
    /* The next call starts afresh. */
    g_sm_start_rc = ARCCS_OKAY;
    g_log.clear();
    ASSERT_EQ(ArcCS_Startup(&l.s), ARCCS_OKAY);
    EXPECT_EQ(g_log.front(), "db.start");
    ArcCS_Shutdown(&l.s, ARCCS_OKAY);
}

TEST_F(Frame, AStartRefusedBeforeTheMaskLeavesTheMaskAlone)
{
    /* A timed-out session fails before the mask is set; its end must not
     * put a mask of an earlier call (or none) in force. */
    LocalSession l;
    // With 0 stored here, an end that restored the mask regardless would leave 0 in force instead
    // of 022, and the check below would see it.
    l.s.con_info.u.local.umask = 0;
    ArcCS_Flags1Set(&l.s, ARC_FLAGS1_TIMED_OUT);
    mode_t before = umask(022);
    EXPECT_EQ(ArcCS_Startup(&l.s), ARCCS_TIMEOUT);
    mode_t after = umask(before);
    EXPECT_EQ(after, 022u);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(l.s.con_info.u.local.cnt, 0u);
}

TEST_F(Frame, HeldSubsystemsOutliveTheCallsUntilReleased)
{
    LocalSession l;
    // This runs a whole call of its own. The log has no "db.stop" at its end because the held bit
    // keeps the database up.
    ASSERT_EQ(ArcCS_InitSubSystem(&l.s, ARCCS_SUBSYSTEM_DB), ARCCS_OKAY);
    /* Only the database started (the others were held off for the call)
     * and it stays started after the call's end. */
    EXPECT_EQ((std::vector<std::string>{"db.start", "db.init", "db.cancel0"}), g_log);
    EXPECT_NE(ArcCS_Flags1Get(&l.s) & ARC_FLAGS1_DB_HELD, 0u);
    EXPECT_EQ(ArcCS_Flags1Get(&l.s) & (ARC_FLAGS1_MSGS_HELD | ARC_FLAGS1_SM_HELD), 0u);

    g_log.clear();
    ASSERT_EQ(ArcCS_Startup(&l.s), ARCCS_OKAY);
    // The database is already started and held, so an ordinary call starts just the other two.
    EXPECT_EQ((std::vector<std::string>{"msg.start", "sm.start"}), g_log);
    ArcCS_Shutdown(&l.s, ARCCS_OKAY);

    g_log.clear();
    ASSERT_EQ(ArcCS_TermSubSystem(&l.s, ARCCS_SUBSYSTEM_DB), ARCCS_OKAY);
    // The release is what stops the database at last. Both bits must go: a started bit left behind
    // would make the next call skip a start that it needs.
    EXPECT_EQ(g_log.back(), "db.stop");
    EXPECT_EQ(ArcCS_Flags1Get(&l.s) & (ARC_FLAGS1_DB_HELD | ARC_FLAGS1_DB_STARTED), 0u);
}

TEST_F(Frame, ReleasingASubsystemInsideACallThatDidNotStartItFails)
{
    LocalSession l;
    ArcCS_Flags1Set(&l.s, ARC_FLAGS1_SM_HELD); /* the storage manager is not to start */
    ASSERT_EQ(ArcCS_Startup(&l.s), ARCCS_OKAY);
    // The held bit was set by hand and nothing was started under it, so there is nothing to
    // release. The refusal must leave the bit as it was.
    EXPECT_EQ(ArcCS_TermSubSystem(&l.s, ARCCS_SUBSYSTEM_SM), ARCCS_FAILED);
    EXPECT_NE(ArcCS_Flags1Get(&l.s) & ARC_FLAGS1_SM_HELD, 0u);
    ArcCS_Shutdown(&l.s, ARCCS_OKAY);
}

TEST_F(Frame, ACancelFromAnotherThreadEndsTheCallAndIsClearedAtTheOutermostEnd)
{
    LocalSession  l;
    // A second server record linked to the session. The cancel has to be passed on to it and also
    // cleared there at the end.
    ArcMigrServer m{};
    m.srvr.con_info.type = ARC_CONNECT_TYPE_TCPIP;
    l.s.migr_srvr = &m;
    ASSERT_EQ(ArcCS_Startup(&l.s), ARCCS_OKAY);
    ASSERT_EQ(ArcCS_Startup(&l.s), ARCCS_OKAY);
    g_log.clear();
    // The join comes before the log is read, so the vector is not read while the other thread
    // still writes to it.
    std::thread([&] { ArcCS_Cancel(&l.s); }).join();
    EXPECT_EQ((std::vector<std::string>{"sm.cancel1", "db.cancel1"}), g_log);
    EXPECT_NE(ArcCS_Flags1Get(&m.srvr) & ARC_FLAGS1_CANCEL, 0u);
    /* The inner end answers the cancel and leaves the bit for the outer. */
    EXPECT_EQ(ArcCS_Shutdown(&l.s, ARCCS_OKAY), ARCCS_CANCEL);
    EXPECT_NE(ArcCS_Flags1Get(&l.s) & ARC_FLAGS1_CANCEL, 0u);
    // The caller passes ARCCS_OKAY, yet the pending cancel replaces it. Only this outermost end
    // clears the bit, in both records.
    EXPECT_EQ(ArcCS_Shutdown(&l.s, ARCCS_OKAY), ARCCS_CANCEL);
    EXPECT_EQ(ArcCS_Flags1Get(&l.s) & ARC_FLAGS1_CANCEL, 0u);
    EXPECT_EQ(ArcCS_Flags1Get(&m.srvr) & ARC_FLAGS1_CANCEL, 0u);
    /* A cancel still pending at a start ends that call at once. */
    ArcCS_Flags1Set(&l.s, ARC_FLAGS1_CANCEL);
    EXPECT_EQ(ArcCS_Startup(&l.s), ARCCS_CANCEL);
}

TEST_F(Frame, LocalCallsOfTwoThreadsNeverInterleave)
{
    LocalSession a, b;
    // Rough timing if nothing kept the calls apart: b starts at 10 ms and is through its 50 ms
    // start at 60 ms, while a sets a_done only at about 100 ms. b would then see false and report
    // the overlap.
    g_sleep_in_db_start_ms = 50;
    std::atomic<bool> a_done{false};
    std::atomic<bool> overlap{false};
    std::thread       ta([&] {
        ArcCS_Startup(&a.s);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Set before the end of a's call. If b can enter only after that end, it is bound to find
        // true.
        a_done = true;
        ArcCS_Shutdown(&a.s, ARCCS_OKAY);
    });
    // Gives a the head start. If b came first, a_done would still be false and the test would fail
    // without any interleaving.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::thread tb([&] {
        ArcCS_Startup(&b.s);
        if (!a_done)
            overlap = true;
        ArcCS_Shutdown(&b.s, ARCCS_OKAY);
    });
    ta.join();
    tb.join();
    EXPECT_FALSE(overlap);
}

/* ---- the inactivity check ------------------------------------------------------------- */

struct TimeoutCase {
    // Names the row in a failure message by way of SCOPED_TRACE.
    const char *what;
    uint32_t    flags1;
    bool        with_records;
    ArcDateType usr_time_out;
    ArcDateType sys_time_out;
    ArcDateType last_used; /* seconds before now; the special values below */
    ArcCS       rc;
    bool        stamped; /* last_used becomes now */
};

constexpr ArcDateType kNever = 0x7FFFFFFFFFFFFFFFLL; /* taken as it is */
// The test subtracts the value from the current time, so -100 gives a stamp 100 s ahead.
constexpr ArcDateType kFuture = -100;                /* 100 s after now */
constexpr ArcDateType kNegative = -1000000000000LL;  /* a negative stamp */

// A nonzero user time-out replaces the system's in both directions: 61 s idle fails against 60
// although 600 would allow it, and 700 s passes against 1000 although 600 would not. In the cancel
// row the stamp is still renewed, as the idle time itself was within the limit.
const TimeoutCase kTimeouts[] = {
    {"within the system's time-out", 0, true, 0, 600, 30, ARCCS_OKAY, true},
    {"past the system's time-out", 0, true, 0, 600, 601, ARCCS_TIMEOUT, false},
    {"the user's own time-out replaces the system's", 0, true, 60, 600, 61, ARCCS_TIMEOUT, false},
    {"a user time-out longer than the system's", 0, true, 1000, 600, 700, ARCCS_OKAY, true},
    {"a negative user time-out never times out", 0, true, -1, 600, 100000, ARCCS_OKAY, false},
    {"no time-outs at all: no check", 0, true, 0, 0, 100000, ARCCS_OKAY, false},
    {"no records: no check", 0, false, 0, 600, 100000, ARCCS_OKAY, false},
    {"the largest stamp passes once", 0, true, 0, 600, kNever, ARCCS_OKAY, true},
    {"a stamp after now", 0, true, 0, 600, kFuture, ARCCS_TIMEOUT, false},
    {"a negative stamp", 0, true, 0, 600, kNegative, ARCCS_TIMEOUT, false},
    {"timed out before", ARC_FLAGS1_TIMED_OUT, true, 0, 600, 1, ARCCS_TIMEOUT, false},
    {"served inside a server: no check", ARC_FLAGS1_IN_SERVER | ARC_FLAGS1_TIMED_OUT, true, 0, 600,
     100000, ARCCS_OKAY, false},
    {"a pending cancel", ARC_FLAGS1_CANCEL, true, 0, 600, 1, ARCCS_CANCEL, true},
};

TEST(FrameTimeout, Table)
{
    for (const TimeoutCase &c : kTimeouts) {
        SCOPED_TRACE(c.what);
        ArcServer s{};
        s.con_info.type = ARC_CONNECT_TYPE_TCPIP;
        ArcSecId  sec{};
        ArcSystem sys{};
        sys.time_out = c.sys_time_out;
        sec.usr_time_out = c.usr_time_out;
        // Read before the call under test, so a renewed stamp is this value or later; hence the
        // check for "at least" and not for equality.
        ArcDateType now = ArcDate_GetCurrent('Z');
        if (c.last_used == kNever || c.last_used == kNegative)
            sec.last_used = c.last_used;
        else
            sec.last_used = now - c.last_used;
        ArcDateType stored = sec.last_used;
        // Otherwise both pointers stay null. The local record is compared all the same and must be
        // unchanged.
        if (c.with_records) {
            s.sec_id = &sec;
            s.system = &sys;
        }
        ArcCS_Flags1Set(&s, c.flags1);
        EXPECT_EQ(ArcCS_ServerTimeout(&s), c.rc);
        if (c.stamped) {
            EXPECT_GE(sec.last_used, now);
        } else {
            EXPECT_EQ(sec.last_used, stored);
        }
        // The bit makes the time-out last: the "timed out before" row is refused after just 1 s
        // idle.
        if (c.rc == ARCCS_TIMEOUT) {
            EXPECT_NE(ArcCS_Flags1Get(&s) & ARC_FLAGS1_TIMED_OUT, 0u);
        }
    }
}

TEST(FrameTimeout, EveryCallEndStampsTheSession)
{
    ArcServer s{};
    s.con_info.type = ARC_CONNECT_TYPE_TCPIP;
    ArcSecId sec{};
    s.sec_id = &sec;
    strcpy(s.name, "HOSTA");
    ASSERT_EQ(ArcCS_Startup(&s), ARCCS_OKAY);
    EXPECT_STREQ(s.failed_srvr_name, "HOSTA");
    EXPECT_EQ(ArcCS_Shutdown(&s, ARCCS_OKAY), ARCCS_OKAY);
    // The stamp began at 0. The 5 s of slack allow for the clock moving on between the call's end
    // and this line.
    EXPECT_GE(sec.last_used, ArcDate_GetCurrent('Z') - 5);
}

TEST(FrameCodePage, ANetworkServerHasNone)
{
    ArcServer s{};
    s.con_info.type = ARC_CONNECT_TYPE_TCPIP;
    // Any value other than 0 will do: it shows that a failing query leaves the caller's variable
    // untouched.
    unsigned long cp = 37;
    EXPECT_EQ(ArcCS_ServerCodePage(&s, &cp), ARCCS_FAILED);
    EXPECT_EQ(cp, 37u);
}

} // namespace
