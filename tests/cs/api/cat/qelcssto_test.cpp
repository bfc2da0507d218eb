/*
 * Storage sets on hand-built records: the choice of nodes, of the serving
 * session and of the storage log's node description; the node sessions of
 * a set (sharing, ports, borrowed records, sessions handed in) and their
 * free.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cat_fixture.h"
#include "cs/api/qelcssto.h"

namespace
{

using cat::node;

/* ---- the choice of nodes -----------------------------------------------------------------------
 */

TEST(StoNodes, RetrievalAndStoreChoices)
{
    cat::Session lib; /* a network library session: no preferred store server */
    // Plain stack records of which just the connection type is set. They must be taken out of the
    // nodes before a set is freed.
    ArcServer    net_s = {}, loc_s = {};
    net_s.con_info.type = ARC_CONNECT_TYPE_TCPIP;
    loc_s.con_info.type = ARC_CONNECT_TYPE_LOCAL;

    struct Case {
        const char                 *name;
        char                        type;
        std::vector<ArcStorageNode> nodes;
        // A primary or secondary of 0 asks for the default, a positive number for that node, and a
        // secondary of -1 for the one the primary names itself, the fourth argument of node():
        // node 5 with 2 there gives the pair 5 and 2. For a primary with 0x80 a positive secondary
        // is ignored and the default one taken. A store of 1 looks for a node to write to instead.
        int                         pri, sec, store;
        ArcCS                       rc;
        // If the secondary is missing, the primary found before it is still handed out, as with 6
        // and 0. Without a default primary no secondary is given either, even though node 2 would
        // qualify. A store by type L prefers a node with a local session, then a library node
        // (0x07), then the first candidate; 0x04 alone is no candidate.
        int                         want_pri, want_sec; /* nid, 0: none */
    } cases[] = {
        {"defaults", 'F', {node(1, 0x0E), node(2, 0x08), node(3, 0x04)}, 0, 0, 0, ARCCS_OKAY, 1, 2},
        {"asked primary, its own secondary none",
         'F',
         {node(1, 0x0E), node(2, 0x08)},
         1,
         -1,
         0,
         ARCCS_OKAY,
         1,
         0},
        {"asked primary, its own secondary",
         'F',
         {node(2, 0x08), node(5, 0x84, "", 2)},
         5,
         -1,
         0,
         ARCCS_OKAY,
         5,
         2},
        {"own secondary missing", 'F', {node(6, 0x04, "", 9)}, 6, -1, 0, ARCCS_NOT_EXIST, 6, 0},
        {"asked primary missing", 'F', {node(1, 0x0E)}, 7, 0, 0, ARCCS_NOT_EXIST, 0, 0},
        {"no default primary", 'F', {node(1, 0x04), node(2, 0x08)}, 0, 0, 0, ARCCS_OKAY, 0, 0},
        {"positive secondary ignored for 0x80",
         'F',
         {node(2, 0x08), node(5, 0x84)},
         5,
         3,
         0,
         ARCCS_OKAY,
         5,
         2},
        {"0x80 and no default secondary",
         'F',
         {node(5, 0x84), node(7, 0x04)},
         5,
         3,
         0,
         ARCCS_OKAY,
         5,
         0},
        {"asked secondary missing", 'F', {node(1, 0x0E)}, 1, 3, 0, ARCCS_NOT_EXIST, 1, 0},
        {"asked secondary",
         'F',
         {node(1, 0x0E), node(2, 0x08), node(4, 0x08)},
         1,
         4,
         0,
         ARCCS_OKAY,
         1,
         4},
        {"store F: first candidate",
         'F',
         {node(1, 0x04), node(2, 0x12), node(3, 0x06)},
         0,
         0,
         1,
         ARCCS_OKAY,
         2,
         0},
        {"store: unknown type", 'X', {node(1, 0x06)}, 0, 0, 1, ARCCS_FAILED, 0, 0},
        {"store L: local session first",
         'L',
         {node(2, 0x12, "a", 0, &net_s), node(3, 0x06, "b", 0, &loc_s)},
         0,
         0,
         1,
         ARCCS_OKAY,
         3,
         0},
        {"store L: library node",
         'L',
         {node(2, 0x12, "a", 0, &net_s), node(3, 0x07)},
         0,
         0,
         1,
         ARCCS_OKAY,
         3,
         0},
        {"store L: first candidate",
         'L',
         {node(1, 0x04), node(2, 0x12, "a", 0, &net_s)},
         0,
         0,
         1,
         ARCCS_OKAY,
         2,
         0},
        {"store: no candidate", 'F', {node(1, 0x04)}, 0, 0, 1, ARCCS_OKAY, 0, 0},
        {"store: no candidate, primary asked",
         'F',
         {node(1, 0x04)},
         4,
         0,
         1,
         ARCCS_NOT_EXIST,
         0,
         0},
        {"empty set", 'F', {}, 4, 4, 0, ARCCS_OKAY, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ArcStorageSet *set = cat::set(c.type, {});
        // The empty set's array is replaced by one built from the row. The extra element keeps the
        // allocation above zero bytes for the row without nodes.
        free(set->nodes);
        set->node_num = static_cast<ArcIndex>(c.nodes.size());
        set->nodes =
            static_cast<ArcStorageNode *>(calloc(c.nodes.size() + 1, sizeof(ArcStorageNode)));
        std::copy(c.nodes.begin(), c.nodes.end(), set->nodes);
        // Both start at an invalid address, so a result of null must have been written by the
        // call. A pointer left alone would crash in the checks below instead of passing for
        // "none".
        ArcStorageNode *p = reinterpret_cast<ArcStorageNode *>(1), *q = p;
        EXPECT_EQ(ArcCS_StorageSetGetNodes(lib.s, set, c.pri, c.sec, c.store, &p, &q), c.rc);
        EXPECT_EQ(p != nullptr ? p->nid : 0, c.want_pri);
        EXPECT_EQ(q != nullptr ? q->nid : 0, c.want_sec);
        // The sessions are on the stack and not the set's to free.
        for (unsigned i = 0; i < set->node_num; ++i)
            set->nodes[i].srvr = nullptr;
        ArcCS_StorageSetFree(set);
    }
    // A missing set is no error, even when nodes are asked for by number.
    ArcStorageNode *p = nullptr, *q = nullptr;
    EXPECT_EQ(ArcCS_StorageSetGetNodes(lib.s, nullptr, 3, 3, 0, &p, &q), ARCCS_OKAY);
}

TEST(StoNodes, StoreByTypeLTakesThePreferredServerOfALocalSession)
{
    // The configured name matches the host without regard to case, so "HostB" finds "HOSTB". That
    // node wins over the library node 1 and over node 2, which comes before it.
    std::unique_ptr<cat::Session> l = cat::Session::Local("[CFG]\nQEL_LOCAL_SRVR=HostB\n");
    ArcServer                     a = {}, b = {};
    a.con_info.type = ARC_CONNECT_TYPE_TCPIP;
    b.con_info.type = ARC_CONNECT_TYPE_TCPIP;
    ArcStorageSet *set = cat::set(
        'L', {node(1, 0x07), node(2, 0x06, "hosta", 0, &a), node(3, 0x06, "HOSTB", 0, &b)});
    ArcStorageNode *p = nullptr, *q = nullptr;
    EXPECT_EQ(ArcCS_StorageSetGetNodes(l->s, set, 0, 0, 1, &p, &q), ARCCS_OKAY);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->nid, 3);
    // The two sessions are local variables, so the set must not free them.
    for (unsigned i = 0; i < set->node_num; ++i)
        set->nodes[i].srvr = nullptr;
    ArcCS_StorageSetFree(set);
}

/* ---- the serving session -------------------------------------------------------------------- */

TEST(StoServer, MaskAndSessionTable)
{
    cat::Session srvr, pri_s, sec_s;
    cat::put(pri_s.s->name, "PRI");
    cat::put(sec_s.s->name, "SEC");
    enum Who { NONE, P, S }; /* a node's session */
    struct Case {
        // The mask goes in with what is wanted and comes back as what the chosen session can do.
        // 0x06 with two sessions gives the primary's and 0x02, leaving 0x04 for another call; with
        // one shared session it stays 0x06.
        unsigned mask;
        bool     has_pri, has_sec;
        Who      pri_srvr, sec_srvr;
        Who      served; /* NONE: srvr */
        // Bits without a node are dropped: 0x03 with no primary leaves 0x01, and 0x04 with no
        // secondary leaves 0. In 0x05 the secondary is the library's, so the primary's session
        // keeps 0x01.
        unsigned out;
    } cases[] = {
        {0x06, true, true, P, S, P, 0x02},
        {0x06, true, true, P, P, P, 0x06},
        {0x07, true, true, NONE, NONE, NONE, 0x07},
        {0x05, true, true, P, NONE, P, 0x01},
        {0x01, false, false, NONE, NONE, NONE, 0x01},
        {0x03, false, true, NONE, S, NONE, 0x01},
        {0x04, false, true, NONE, S, S, 0x04},
        {0x04, false, true, NONE, NONE, NONE, 0x04},
        {0x04, false, false, NONE, NONE, NONE, 0x00},
        {0x00, true, true, P, S, NONE, 0x00},
        {0x13, true, false, NONE, NONE, NONE, 0x13},
        {0x10, true, false, P, NONE, P, 0x10},
    };
    auto of = [&](Who w) -> ArcServer * { return w == P ? pri_s.s : w == S ? sec_s.s : nullptr; };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        ArcStorageNode pri = node(1, 0x0C, "p", 0, of(c.pri_srvr));
        ArcStorageNode sec = node(2, 0x08, "s", 0, of(c.sec_srvr));
        ArcSMMask      m = static_cast<ArcSMMask>(c.mask);
        ArcServer     *got =
            ArcCSP_GetServer(srvr.s, c.has_pri ? &pri : nullptr, c.has_sec ? &sec : nullptr, &m);
        EXPECT_EQ(got, c.served == NONE ? srvr.s : of(c.served));
        EXPECT_EQ(m, c.out);
        // cur_srvr is set just when a node's session serves. The same srvr goes through all rows,
        // so a row served by srvr itself also has to clear what an earlier row left there.
        EXPECT_EQ(srvr.s->cur_srvr, c.served == NONE ? nullptr : got);
        // The name is recorded at the choice, before there is any failure, and for srvr itself as
        // well.
        EXPECT_STREQ(srvr.s->failed_srvr_name, got->name);
    }
}

TEST(StoServer, ANodeSessionWorksForTheCaller)
{
    cat::Session srvr, node_s;
    srvr.Logon(5, "= 5");
    int cb = 0;
    srvr.s->pri_cb = &cb;
    srvr.s->con_info.flags2 = ARC_FLAGS2_SINGLE_NODE;
    // Filled to the last byte without a terminator, so the check below compares 64 bytes and does
    // not treat the id as a string.
    memset(srvr.s->srvr_id, 'I', sizeof srvr.s->srvr_id);
    cat::put(node_s.s->name, "OBJ");
    node_s.s->con_info.flags2 = ARC_FLAGS2_LIB_TO_NODE | ARC_FLAGS2_LEVEL_2209;
    // A cancel left over on the node's session, which must not carry over into the work it now
    // does for the caller.
    ArcCS_Flags1Set(node_s.s, ARC_FLAGS1_CANCEL);
    ArcStorageNode pri = node(1, 0x0C, "obj", 0, node_s.s);
    ArcSMMask      m = ARC_SM_PRIMARY;
    EXPECT_EQ(ArcCSP_GetServer(srvr.s, &pri, nullptr, &m), node_s.s);
    // The security record is lent by pointer, not copied, so it has to be taken back at the end or
    // two sessions would claim it.
    EXPECT_EQ(node_s.s->sec_id, srvr.s->sec_id);
    EXPECT_EQ(node_s.s->pri_cb, &cb);
    EXPECT_EQ(node_s.s->con_info.flags1 & ARC_FLAGS1_CANCEL, 0u);
    // The second flag word is a mix: SINGLE_NODE comes from the caller, LEVEL_2209 stays as the
    // node's own, and LIB_TO_NODE, which the caller does not have, is cleared.
    EXPECT_EQ(node_s.s->con_info.flags2, ARC_FLAGS2_SINGLE_NODE | ARC_FLAGS2_LEVEL_2209);
    EXPECT_EQ(std::string(node_s.s->srvr_id, 64), std::string(64, 'I'));
    EXPECT_EQ(srvr.s->cur_srvr, node_s.s);
    EXPECT_STREQ(srvr.s->failed_srvr_name, "OBJ");
    node_s.s->sec_id = nullptr; /* srvr's */
}

TEST(StoServer, NodeLogTable)
{
    cat::Session srvr;
    cat::put(srvr.s->name, "LIBSRV");
    struct Case {
        // Picks the name: 0x01 the cache, 0x10 the external cache, 0x02 the primary and 0x04 the
        // secondary. With no bit set the name is unknown, yet the primary's number and host are
        // still filled in.
        int         mask;
        int         pri_status; /* -1: no primary */
        bool        has_sec;
        // Matters where the library itself is meant, that is without a node or with a library node
        // such as 0x05: the session's name then replaces "-LOCAL-". Other nodes give their host
        // name.
        bool        name_session;
        const char *name;
        int         nid;
        const char *srvr_name;
    } cases[] = {
        {0x01, -1, false, false, "-CACHE-", 0, "-LOCAL-"},
        {0x01, -1, false, true, "-CACHE-", 0, "LIBSRV"},
        {0x10, 0x04, false, false, "-EXTERNAL CACHE-", 1, "phost"},
        {0x01, 0x05, false, true, "-CACHE-", 1, "LIBSRV"},
        {0x02, 0x04, false, false, "NODE1", 1, "phost"},
        {0x02, 0x05, false, false, "NODE1", 1, "-LOCAL-"},
        {0x04, 0x04, true, false, "NODE2", 2, "shost"},
        {0x00, 0x04, false, false, "-UNKNOWN-", 1, "phost"},
        {0x00, -1, false, false, "-UNKNOWN-", 0, "-LOCAL-"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mask) + " " + c.name);
        // Overwrites the whole flag word, so one row's flag does not stay on for the next.
        srvr.s->con_info.flags1 = c.name_session ? 0x10u : 0u;
        ArcStorageNode pri = node(1, static_cast<ArcNodeStatus>(c.pri_status), "phost");
        ArcStorageNode sec = node(2, 0x08, "shost");
        // Left uninitialised on purpose of the check: the call has to fill the name, the number
        // and the server name in all rows.
        ArcStorageLog  slog;
        ArcCSP_NodeLog(srvr.s, c.pri_status >= 0 ? &pri : nullptr, c.has_sec ? &sec : nullptr,
                       c.mask, &slog);
        EXPECT_STREQ(slog.name, c.name);
        EXPECT_EQ(slog.nid, c.nid);
        EXPECT_STREQ(slog.srvr_name, c.srvr_name);
    }
}

/* ---- node sessions -------------------------------------------------------------------------- */

struct Lookup {
    ArcServer               *given = nullptr;
    std::vector<std::string> hosts;
    std::vector<int>         use_desc;
    void                    *pri_seen = nullptr;
    bool                     make_local = false;
};

// Called for a node that needs a new session, with the port already cut from the host name. A
// session returned here is used but stays its owner's; on null the API makes one itself from ci,
// which the lookup may have changed.
ArcServer *lookup(void *pri_cb, char *hostname, ArcConnectInfo *ci, int use_desc)
{
    Lookup *l = static_cast<Lookup *>(pri_cb);
    l->pri_seen = pri_cb;
    l->hosts.push_back(hostname);
    l->use_desc.push_back(use_desc);
    // Answered before ci is touched, as a session handed in brings its own connection settings.
    if (std::string(hostname) == "given")
        return l->given;
    if (l->make_local) {
        /* As the connection settings describe a local node: it owns its
         * configuration text. */
        ci->type = ARC_CONNECT_TYPE_LOCAL;
        ci->u.local.yb_cfg = strdup("[CFG]\n");
        ci->u.local.yb_name = strdup("NODEINST");
    }
    return nullptr;
}

TEST(StoSessions, OnePerHostShareByCaseCutPortBorrowAndFreeOnce)
{
    cat::Session w, given;
    w.Logon(7, "= 7");
    w.s->system = static_cast<ArcSystem *>(calloc(1, sizeof(ArcSystem)));
    w.s->con_info.type = ARC_CONNECT_TYPE_TCPIP;
    w.s->con_info.u.net.u.tcpip.port = 1500;
    w.s->con_info.flags1 = ARC_FLAGS1_NEWEST_LEVEL | ARC_FLAGS1_COMPRESS_MISC_OFF;
    // One flag to be passed on to the node sessions and one that must not be: the expected flags2
    // below is NEWEST_LEVEL alone.
    w.s->con_info.flags2 = ARC_FLAGS2_NEWEST_LEVEL | ARC_FLAGS2_FOLDER_APPLGRP_EXIT;
    Lookup look;
    look.given = given.s;
    w.s->pri_cb = &look;

    // The rows cover a shared host in two spellings, the same host without a port, a library node,
    // a session handed in, a node with a description, and a port out of range.
    ArcStorageSet *set = cat::set('F', {
                                           node(1, 0x0C, "objsrv:1445"),
                                           node(2, 0x08, "OBJSRV:1445"),
                                           node(3, 0x04, "objsrv"),
                                           node(4, 0x01, "library"),
                                           node(5, 0x84, "given"),
                                           node(6, 0x84, "h6"),
                                           node(7, 0x04, "other:99999"),
                                       });
    // Index 5 is node 6. Its status 0x84 makes the description count, and it becomes the session's
    // instance name.
    cat::put(set->nodes[5].desc, "INST6");
    ASSERT_EQ(ArcCSP_StorageSetSessions(w.s, set, lookup), ARCCS_OKAY);
    ArcStorageNode *n = set->nodes;

    EXPECT_EQ(n[0].srvr, n[1].srvr);
    ASSERT_NE(n[0].srvr, nullptr);
    EXPECT_STREQ(n[0].hostname, "objsrv");
    EXPECT_STREQ(n[1].hostname, "OBJSRV");
    ArcServer *s0 = n[0].srvr;
    // The shared session bears the spelling of the node that was met first, while both nodes keep
    // their own.
    EXPECT_STREQ(s0->name, "objsrv");
    EXPECT_STREQ(s0->con_info.u.net.hostname, "objsrv");
    EXPECT_EQ(s0->con_info.type, ARC_CONNECT_TYPE_TCPIP);
    EXPECT_EQ(s0->con_info.u.net.u.tcpip.port, 1445);
    EXPECT_EQ(s0->con_info.flags1, 0x201u | ARC_FLAGS1_NEWEST_LEVEL);
    EXPECT_EQ(s0->con_info.flags2, ARC_FLAGS2_NEWEST_LEVEL);
    // The new session points back to the working session and borrows its security and system
    // records, so freeing the set must leave those two alone.
    EXPECT_EQ(s0->lib_srvr, w.s);
    EXPECT_EQ(s0->sec_id, w.s->sec_id);
    EXPECT_EQ(s0->system, w.s->system);

    ASSERT_NE(n[2].srvr, nullptr);
    EXPECT_NE(n[2].srvr, s0); /* another port */
    // Without a port in the host name the working session's 1500 applies. As 1445 and 1500 differ,
    // the same host gets a second session.
    EXPECT_EQ(n[2].srvr->con_info.u.net.u.tcpip.port, 1500);
    EXPECT_EQ(n[3].srvr, nullptr);
    EXPECT_EQ(n[4].srvr, given.s);
    // The mark by which the free of the set can tell a session that is not its own.
    EXPECT_NE(given.s->con_info.flags1 & ARC_FLAGS1_NODE_NOT_OWNED, 0u);
    ASSERT_NE(n[5].srvr, nullptr);
    EXPECT_STREQ(n[5].srvr->instance_name, "INST6");
    EXPECT_STREQ(n[5].srvr->name, "h6");
    ASSERT_NE(n[6].srvr, nullptr);
    EXPECT_STREQ(n[6].hostname, "other");
    // 99999 is above 65535 and cannot be a port: it is cut from the name all the same, and the
    // working session's 1500 is used.
    EXPECT_EQ(n[6].srvr->con_info.u.net.u.tcpip.port, 1500);
    EXPECT_EQ(look.pri_seen, &look);
    // Five lookups for seven nodes: the second node shares the first one's session and the library
    // node needs none. "objsrv" is asked for twice because of its two ports.
    EXPECT_EQ(look.hosts, (std::vector<std::string>{"objsrv", "objsrv", "given", "h6", "other"}));
    // The description is to be used for the two nodes with 0x84, "given" and "h6", and not for the
    // others.
    EXPECT_EQ(look.use_desc, (std::vector<int>{0, 0, 1, 1, 0}));

    /* Each owned session once; the one handed in and the borrowed records
     * stay (ASan sees a double or missing free). */
    ArcCS_StorageSetFree(set);
    // Reading the session and the security record after the free shows that both are still there.
    EXPECT_EQ(given.s->con_info.flags1 & ARC_FLAGS1_NODE_NOT_OWNED, ARC_FLAGS1_NODE_NOT_OWNED);
    EXPECT_EQ(w.s->sec_id->uid, 7);
    // The test made this record itself, so it frees it here and clears the pointer, leaving
    // nothing stale in the session.
    ArcCS_SystemFree(w.s->system);
    w.s->system = nullptr;
}

TEST(StoSessions, ALocalNodeTakesTheWorkingSessionsIdsAndOwnsItsTexts)
{
    std::unique_ptr<cat::Session> w = cat::Session::Local();
    w->s->con_info.u.local.net.type = ARC_CONNECT_TYPE_TCPIP;
    // The local session's network part. It plays no role while the lookup makes local nodes and
    // becomes the default port in the second half of the test.
    w->s->con_info.u.local.net.u.tcpip.port = 1600;
    w->s->con_info.u.local.uid = 1234;
    w->s->con_info.u.local.gid = 99;
    cat::put(w->s->con_info.u.local.clnt_id, "CLIENT");
    w->s->con_info.u.local.cnt = 3;
    Lookup look;
    look.make_local = true;
    w->s->pri_cb = &look;
    ArcStorageSet *set = cat::set('F', {node(1, 0x0C, "n1"), node(2, 0x08, "n2:1700")});
    ASSERT_EQ(ArcCSP_StorageSetSessions(w->s, set, lookup), ARCCS_OKAY);
    for (unsigned i = 0; i < 2; ++i) {
        ArcServer *s = set->nodes[i].srvr;
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->con_info.type, ARC_CONNECT_TYPE_LOCAL);
        EXPECT_STREQ(s->con_info.u.local.clnt_id, "CLIENT");
        EXPECT_EQ(s->con_info.u.local.uid, 1234u);
        EXPECT_EQ(s->con_info.u.local.gid, 99u);
        // The ids are taken over but the count is not: the working session has 3, and a new
        // session starts at 0.
        EXPECT_EQ(s->con_info.u.local.cnt, 0u);
    }
    ArcCS_StorageSetFree(set); /* the texts the lookup made go with their sessions */

    /* Without a lookup the node follows the local session's network part. */
    set = cat::set('F', {node(1, 0x0C, "n1"), node(2, 0x08, "n2:1700")});
    // No lookup is given, so the node is no longer local: "n1" takes the port 1600 of the network
    // part, while "n2:1700" brings its own.
    ASSERT_EQ(ArcCSP_StorageSetSessions(w->s, set, nullptr), ARCCS_OKAY);
    EXPECT_EQ(set->nodes[0].srvr->con_info.type, ARC_CONNECT_TYPE_TCPIP);
    EXPECT_EQ(set->nodes[0].srvr->con_info.u.net.u.tcpip.port, 1600);
    EXPECT_EQ(set->nodes[1].srvr->con_info.u.net.u.tcpip.port, 1700);
    ArcCS_StorageSetFree(set);
}

TEST(StoSessions, ASetOfLibraryNodesHasNoSessionsAndTheLibraryServes)
{
    cat::Session w;
    w.s->con_info.type = ARC_CONNECT_TYPE_TCPIP;
    // Both states have bit 0x01 set, which makes them library nodes despite their host names.
    ArcStorageSet *set = cat::set('F', {node(1, 0x0D, "a"), node(2, 0x09, "b")});
    ASSERT_EQ(ArcCSP_StorageSetSessions(w.s, set, nullptr), ARCCS_OKAY);
    EXPECT_EQ(set->nodes[0].srvr, nullptr);
    EXPECT_EQ(set->nodes[1].srvr, nullptr);
    ArcStorageNode *p = nullptr, *q = nullptr;
    ASSERT_EQ(ArcCS_StorageSetGetNodes(w.s, set, 0, 0, 0, &p, &q), ARCCS_OKAY);
    ArcSMMask m = 0x07;
    // A stale value, set so that the call can be seen to clear it when the library's own session
    // serves.
    w.s->cur_srvr = w.s;
    EXPECT_EQ(ArcCSP_GetServer(w.s, p, q, &m), w.s);
    EXPECT_EQ(w.s->cur_srvr, nullptr);
    // One session does all the work, so no bit is split off.
    EXPECT_EQ(m, 0x07);
    ArcCS_StorageSetFree(set);
}

TEST(StoSecrets, LogonsAreClearedUnlessTheCallerAdministers)
{
    // The bits 0x4 and 0x10 keep the logon, while 0x8 and no bit at all lose it.
    for (ArcUsrAdmin admin : {0x0, 0x8, 0x4, 0x10}) {
        SCOPED_TRACE(admin);
        cat::Session s;
        s.Logon(3, "= 3", admin);
        ArcStorageSet *set = cat::set('F', {node(1, 0x0C, "a")});
        cat::put(set->nodes[0].logon, "OBJUSER");
        cat::put(set->nodes[0].passwd, "s3cret");
        // Works in place on the set, so a caller that needs the values has to use them before this
        // call.
        ArcCSP_StorageSetHideSecrets(s.s, set);
        bool kept = (admin & 0x14) != 0;
        EXPECT_STREQ(set->nodes[0].logon, kept ? "OBJUSER" : "");
        EXPECT_STREQ(set->nodes[0].passwd, kept ? "s3cret" : "");
        ArcCS_StorageSetFree(set);
    }
}

} // namespace
