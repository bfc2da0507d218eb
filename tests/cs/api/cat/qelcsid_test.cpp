/*
 * Names, file get and the string length: what a name handed to the storage
 * manager may be, the confinement of file get to the archive's own
 * directory, and the local road of the small calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

#include "cat_fixture.h"
#include "cs/api/qelcsid.h"
#include "cs/api/qelcssto.h"

namespace
{

// Takes any data and keeps none, as these tests look at return codes.
int sink(void *, char *, size_t)
{
    return 1;
}

TEST(IdNames, OnePathPieceOnly)
{
    // The two sides of the length limit: 255 characters pass and 256 do not.
    const std::string longest(255, 'a'), too_long(256, 'a');
    struct Case {
        const char *name;
        // Decides about null and the empty string alike. Dots are refused when they are the whole
        // name, as in "." and "..", but not inside one: "a..b" passes.
        int         empty_ok;
        int         ok;
    } cases[] = {
        {"12FAA1", 0, 1},        {"doc.1", 0, 1},          {"", 0, 0},    {"", 1, 1},
        {nullptr, 0, 0},         {nullptr, 1, 1},          {".", 0, 0},   {"..", 0, 0},
        {"../x", 0, 0},          {"/etc/passwd", 0, 0},    {"a/b", 0, 0}, {"a..b", 0, 1},
        {longest.c_str(), 0, 1}, {too_long.c_str(), 0, 0},
    };
    for (const Case &c : cases) {
        // A null pointer must not reach std::string, and the long names are cut to keep the trace
        // readable.
        SCOPED_TRACE(c.name != nullptr ? std::string(c.name).substr(0, 20) : "null");
        EXPECT_EQ(ArcCSP_NameIsPiece(c.name, c.empty_ok), c.ok);
    }
}

TEST(IdFileGet, RefusedBeforeLogonOutsideTheDirectoryAndThroughALink)
{
    std::unique_ptr<cat::Session> l = cat::Session::Local();
    const std::string             outside = l->dir->write("secret", "not the archive's");
    // The name "out" is a single path piece and lies in the archive directory, so a check of the
    // name alone would let it through. The link has to be followed to see that it leads outside.
    ASSERT_EQ(symlink(outside.c_str(), (l->root + "out").c_str()), 0);
    l->dir->write("arch/inside", "the archive's");
    // The counterpart: a link whose target stays in the directory is accepted, so it is the target
    // that counts and not the fact of being a link.
    ASSERT_EQ(symlink((l->root + "inside").c_str(), (l->root + "in").c_str()), 0);

    // This file exists, so the refusal before the logon cannot come from a missing file.
    char name[] = "inside";
    EXPECT_EQ(ArcCS_FileGet(l->s, name, sink), ARCCS_PERMISSIONS); /* no logon */
    l->Logon(5, "= 5");
    // The first four fail as names, for a slash or for being "..". The last is a good name and
    // fails because of where its link leads.
    for (const char *bad : {"../x", "/etc/passwd", "table/system.tbl", "..", "out"}) {
        SCOPED_TRACE(bad);
        // The call takes a writable name, so the literal is copied first.
        std::string b = bad;
        EXPECT_EQ(ArcCS_FileGet(l->s, &b[0], sink), ARCCS_PERMISSIONS);
    }
    // A good name without a file behind it gets its own code, which keeps "not there" apart from
    // "not allowed".
    std::string missing = "nofile";
    EXPECT_EQ(ArcCS_FileGet(l->s, &missing[0], sink), ARCCS_NOT_EXIST);

    /* What stays inside the directory passes the check. */
    char dir[4096];
    ASSERT_EQ(ArcCSP_ArchiveDir(l->s, dir, sizeof dir), 1);
    // The root is joined to file names above without a separator, so the directory text ends in
    // one too.
    EXPECT_EQ(std::string(dir), l->root);
    EXPECT_EQ(ArcCSP_FileInDir(dir, "inside"), ARCCS_OKAY);
    EXPECT_EQ(ArcCSP_FileInDir(dir, "in"), ARCCS_OKAY);
    EXPECT_EQ(ArcCSP_FileInDir(dir, "out"), ARCCS_PERMISSIONS);
}

TEST(IdFileGet, ANetworkSessionIsCheckedBeforeAnyRequest)
{
    /* No server listens on the port: a refused call never tries to reach it. */
    std::unique_ptr<cat::Session> n = cat::Session::Net(1);
    char                          name[] = "qel.ini";
    EXPECT_EQ(ArcCS_FileGet(n->s, name, sink), ARCCS_PERMISSIONS);
    n->Logon(5, "= 5");
    std::string bad = "../qel.ini";
    EXPECT_EQ(ArcCS_FileGet(n->s, &bad[0], sink), ARCCS_PERMISSIONS);
    // No client was made, neither for the call without a logon nor for the bad name after it.
    EXPECT_EQ(n->s->con_info.u.net.pri_clnt, nullptr);
}

TEST(IdSmall, StringLengthOnALocalConnectionIsTheByteLength)
{
    std::unique_ptr<cat::Session> l = cat::Session::Local();
    l->Logon(5, "= 5");
    char   text[] = "caf\xc3\xa9";
    size_t len = 0;
    EXPECT_EQ(ArcCS_StringLength(l->s, text, &len), ARCCS_OKAY);
    // Three letters and the two bytes of \xc3\xa9.
    EXPECT_EQ(len, 5u);
}

TEST(IdRouting, AnUnsafeObjectNameNeverReachesTheStorageManager)
{
    cat::Session s;
    // With a logon in place, the refusals below come from the name and not from a missing user.
    s.Logon(5, "= 5");
    ArcApplGroup ag = {};
    ArcSMMask    mask = ARC_SM_CACHE;
    std::string  bad = "../../etc/passwd";
    EXPECT_EQ(ArcCSP_SMRetrieve(s.s, &ag, nullptr, nullptr, &mask, &bad[0], 0, 0, sink),
              ARCCS_PERMISSIONS);
    EXPECT_EQ(ArcCS_SMRetrieve(s.s, &ag, nullptr, ARC_SM_CACHE, 0, 0, &bad[0], 0, 0, sink),
              ARCCS_PERMISSIONS);
    // An unload takes the object name from the load record instead of an argument, so the same
    // check has to cover that source as well.
    ArcLoad load = {};
    cat::put(load.name, "a/b");
    EXPECT_EQ(ArcCSP_SMUnLoad(s.s, &ag, nullptr, &load), ARCCS_PERMISSIONS);
}

/* (group's cache migration, mask, the nodes' sessions) -> the workers a
 * store and an unload run: their sessions, masks and nodes. */
TEST(IdRouting, StoreAndUnloadPlans)
{
    // base stands for the library's session, the other two for those of the primary and the
    // secondary node. The plans are compared by session pointer.
    cat::Session base, p_s, s_s;
    enum Who { NONE, BASE, P, S };
    auto of = [&](Who w) -> ArcServer * {
        return w == P ? p_s.s : w == S ? s_s.s : w == BASE ? base.s : nullptr;
    };
    struct Store {
        const char                           *name;
        // A value of 0 turns cache migration on and -1 turns it off. With it on, a mask that
        // includes the cache bit loses the primary bit in the plan.
        int32_t                               cache_mgrt;
        int                                   mask;
        Who                                   pri, sec; /* NONE: no session */
        // The mask bits are 0x1 cache, 0x2 primary and 0x4 secondary. For 0x7 with cache migration
        // and two servers the plan is 0x1 on P and then 0x4 on S; the 0x2 appears in no step. A
        // node without a session has its part done by base.
        std::vector<std::pair<Who, unsigned>> steps;
    } stores[] = {
        {"cache migration takes the cache alone", 0, 0x3, P, P, {{P, 0x1}}},
        {"no cache migration", -1, 0x3, P, P, {{P, 0x3}}},
        {"secondary on another server: a second store", -1, 0x6, P, S, {{P, 0x2}, {S, 0x4}}},
        {"secondary on the same server: one store", -1, 0x6, P, P, {{P, 0x6}}},
        {"cache first, then the other server's secondary", 0, 0x7, P, S, {{P, 0x1}, {S, 0x4}}},
        {"the secondary alone", -1, 0x4, P, S, {{S, 0x4}}},
        {"a secondary the library serves", -1, 0x6, P, NONE, {{P, 0x2}, {BASE, 0x4}}},
    };
    for (const Store &c : stores) {
        SCOPED_TRACE(c.name);
        ArcApplGroup   ag = {};
        ArcStorageNode pri = cat::node(1, 0x0C, "p", 0, of(c.pri));
        ArcStorageNode sec = cat::node(2, 0x08, "s", 0, of(c.sec));
        ag.sm_cache_mgrt = c.cache_mgrt;
        // The caller supplies the array; a store needs room for two steps, and the unload below
        // for three.
        ArcCSPSMStep steps[2];
        int          n = ArcCSP_SMStorePlan(base.s, &ag, &pri, &sec, c.mask, steps);
        // Asserted so that the loop does not read past the expected steps or into steps the plan
        // did not fill.
        ASSERT_EQ(static_cast<size_t>(n), c.steps.size());
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(steps[i].srvr, of(c.steps[i].first)) << i;
            EXPECT_EQ(steps[i].mask, c.steps[i].second) << i;
        }
    }
    EXPECT_EQ(base.s->cur_srvr, nullptr); /* planning hands nothing over */

    struct Unload {
        const char                           *name;
        // For -1 the primary is passed as null, so the cast value in the node built from it is not
        // looked at. With bit 0x80 set, as in 0x84, the plan is empty even though a secondary is
        // present.
        int                                   pri_status; /* -1: no primary */
        bool                                  has_sec;
        std::vector<std::pair<Who, unsigned>> steps;
        // The cache step has no node, which is written here as 0, while its session is still the
        // primary's if there is a primary.
        std::vector<int>                      nodes; /* nid, 0: the cache */
    } unloads[] = {
        {"a primary of status 0x80 keeps everything", 0x84, true, {}, {}},
        {"cache, primary, secondary", 0x0C, true, {{P, 0x1}, {P, 0x2}, {S, 0x4}}, {0, 1, 2}},
        {"cache and primary", 0x0C, false, {{P, 0x1}, {P, 0x2}}, {0, 1}},
        {"no nodes: the library's cache", -1, false, {{BASE, 0x1}}, {0}},
    };
    for (const Unload &c : unloads) {
        SCOPED_TRACE(c.name);
        ArcStorageNode pri = cat::node(1, static_cast<ArcNodeStatus>(c.pri_status), "p", 0, p_s.s);
        ArcStorageNode sec = cat::node(2, 0x08, "s", 0, s_s.s);
        ArcCSPSMStep   steps[3];
        int            n = ArcCSP_SMUnLoadPlan(base.s, c.pri_status >= 0 ? &pri : nullptr,
                                    c.has_sec ? &sec : nullptr, steps);
        ASSERT_EQ(static_cast<size_t>(n), c.steps.size());
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(steps[i].srvr, of(c.steps[i].first)) << i;
            EXPECT_EQ(steps[i].mask, c.steps[i].second) << i;
            EXPECT_EQ(steps[i].snode != nullptr ? steps[i].snode->nid : 0, c.nodes[i]) << i;
        }
    }
}

} // namespace
