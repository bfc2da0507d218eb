/*
 * The network road of version negotiation, logon, logoff and disconnect,
 * and of a few catalogue calls, against the scripted peer of usr_peer.h.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cs/api/qelcsapi.h"
#include "cs/xport/qelxportclnt.h"
#include "usr_peer.h"

namespace
{

/* A zeroed network session to the peer, with the level bits that the
 * connection settings set in advance. */
struct NetSession {
    // Owned by this object: allocated in the constructor, emptied by Drop and freed in the
    // destructor.
    ArcServer *s;
    explicit NetSession(uint16_t port, uint32_t f1 = ARC_FLAGS1_NEWEST_LEVEL,
                        uint32_t f2 = ARC_FLAGS2_NEWEST_LEVEL)
    {
        // The zero fill matters: Drop reads migr_srvr, sec_id, system and the connection pointer,
        // and must find null in them when the session never logged on.
        s = static_cast<ArcServer *>(calloc(1, sizeof(ArcServer)));
        Fill(s, port, f1, f2);
    }
    // Static, so that it can also set up an ArcServer embedded in an ArcMigrServer. It writes only
    // some of the fields and therefore expects a zeroed target.
    static void Fill(ArcServer *t, uint16_t port, uint32_t f1, uint32_t f2)
    {
        strcpy(t->name, "NETSRV");
        t->con_info.type = ARC_CONNECT_TYPE_TCPIP;
        strcpy(t->con_info.u.net.hostname, "127.0.0.1");
        t->con_info.u.net.u.tcpip.port = port;
        t->con_info.flags1 = f1;
        t->con_info.flags2 = f2;
        t->os_clnt.os = ARC_OS_LINUX_INTEL;
    }
    ~NetSession()
    {
        // Drop releases what hangs off the session but not the ArcServer itself, because it also
        // runs on servers embedded in list nodes. The struct is freed separately.
        Drop(s);
        free(s);
    }
    /* Ends the session's logon and connection and frees what it holds. */
    static void Drop(ArcServer *t)
    {
        // Each node is unlinked before it is dropped and freed, so the list head never points to
        // freed memory. This loop stands before the local check below because a local session can
        // hold migration servers on the network too.
        while (t->migr_srvr != nullptr) {
            ArcMigrServer *m = t->migr_srvr;
            t->migr_srvr = m->next;
            Drop(&m->srvr);
            free(m);
        }
        // The connection test below reads the u.net part of con_info, which has a meaning only for
        // a network session. For a local session just the migration list is released.
        if (t->con_info.type == ARC_CONNECT_TYPE_LOCAL)
            return;
        if (connected(t)) {
            // Set before the request, so that the flag is already in the session when the request
            // is built from it. The result is ignored, since this is clean-up.
            ArcCS_Flags1Set(t, ARC_FLAGS1_DISCONNECT);
            ArcXPORT_ClientRequest(t, XPORT_SERVER_DISCONNECT);
        }
        // ids is an allocation of its own inside sec_id, so it goes first. The check guards the
        // member access; free itself accepts null.
        if (t->sec_id != nullptr)
            free(t->sec_id->ids);
        free(t->sec_id);
        t->sec_id = nullptr;
        // Called without a null check, also for sessions that never logged on, so ArcCS_SystemFree
        // has to accept null.
        ArcCS_SystemFree(t->system);
        t->system = nullptr;
    }
    static bool connected(const ArcServer *t) { return t->con_info.u.net.pri_clnt != nullptr; }
    bool        connected() const { return connected(s); }
};

/* Sets or clears QEL_YBTARVOS_SKIP_VERSION for one test. */
struct SkipEnv {
    // Null removes the variable, while any other pointer sets it, replacing a value already there.
    // The version cases need both states.
    explicit SkipEnv(const char *value)
    {
        if (value != nullptr)
            setenv("QEL_YBTARVOS_SKIP_VERSION", value, 1);
        else
            unsetenv("QEL_YBTARVOS_SKIP_VERSION");
    }
    // The variable is removed, not put back to an earlier value, so it is unset after each case
    // that used this object.
    ~SkipEnv() { unsetenv("QEL_YBTARVOS_SKIP_VERSION"); }
};

// In the order of the offers, which is not numeric: 22014 stands between 2210 and 2209. Cases in
// which negotiation runs down to 210 without a skip setting expect exactly this list.
const std::vector<int> kAllLevels = {7100, 2219, 2210, 22014, 2209, 2208, 2207, 2114, 210};

TEST(LgnNet, VersionFallbackOverTheLevels)
{
    struct Case {
        const char      *name;
        const char      *env; /* null: not set */
        // With ARC_CLIENT_PROGRAM_IF the offers are expected to end after 2210, the third level.
        uint32_t         clnt_flags;
        // Each of these shortens the list at its lower end: unified stops after 2207, support
        // after 2208.
        int              unified, support;
        // 0 equals no level in the lists, so with 0 the peer accepts nothing.
        int              accept;    /* the level the server takes; 0 none */
        int              odd_level; /* the level answered with ARCCS_FAILED */
        // The exact sequence of probes. With the variable at "1" the first three levels are left
        // out and the list starts at 22014; with "0" those three are offered and the next jump is
        // straight to 2114 and 210.
        std::vector<int> offered;
        ArcCS            rc;
        // Only the level bits; the two unrelated bits that must survive are added where the flags
        // are compared.
        uint32_t         f1, f2; /* level bits afterwards */
    } cases[] = {
        {"all refused", nullptr, 0, 0, 0, 0, 0, kAllLevels, ARCCS_VERSION, 0, 0},
        {"2209 taken",
         nullptr,
         0,
         0,
         0,
         2209,
         0,
         {7100, 2219, 2210, 22014, 2209},
         ARCCS_OKAY,
         0x50100000u,
         0x001u},
        {"7100 taken", nullptr, 0, 0, 0, 7100, 0, {7100}, ARCCS_OKAY, 0x50100000u, 0x345u},
        {"210 taken", nullptr, 0, 0, 0, 210, 0, kAllLevels, ARCCS_OKAY, 0, 0},
        {"skip set to 1",
         "1",
         0,
         0,
         0,
         0,
         0,
         {22014, 2209, 2208, 2207, 2114, 210},
         ARCCS_VERSION,
         0,
         0},
        {"skip 1, 2207 taken",
         "1",
         0,
         0,
         0,
         2207,
         0,
         {22014, 2209, 2208, 2207},
         ARCCS_OKAY,
         0x10100000u,
         0},
        {"skip set to 0", "0", 0, 0, 0, 0, 0, {7100, 2219, 2210, 2114, 210}, ARCCS_VERSION, 0, 0},
        {"skip set empty", "", 0, 0, 0, 0, 0, {7100, 2219, 2210, 2114, 210}, ARCCS_VERSION, 0, 0},
        {"program interface",
         nullptr,
         ARC_CLIENT_PROGRAM_IF,
         0,
         0,
         0,
         0,
         {7100, 2219, 2210},
         ARCCS_VERSION,
         0,
         0},
        {"support",
         nullptr,
         0,
         0,
         1,
         0,
         0,
         {7100, 2219, 2210, 22014, 2209, 2208},
         ARCCS_VERSION,
         0,
         0},
        {"unified",
         nullptr,
         0,
         1,
         0,
         0,
         0,
         {7100, 2219, 2210, 22014, 2209, 2208, 2207},
         ARCCS_VERSION,
         0,
         0},
        {"another answer ends", nullptr, 0, 0, 0, 0, 2219, {7100, 2219}, ARCCS_FAILED, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Has to exist before ArcCSP_Version is called, and ends with the iteration so that the
        // next case starts from its own setting.
        SkipEnv env(c.env);
        // Declared before the session, so it is destroyed after it: the session's destructor may
        // still send a disconnect to a running peer.
        UsrPeer peer([&](const ArcXPortRequest &r, std::vector<ArcXPortResponse> &out) {
            int   level = r.parms.version.version;
            // In the case "another answer ends", 7100 gets ARCCS_VERSION and 2219 gets
            // ARCCS_FAILED. Only ARCCS_VERSION makes the client go on to a lower level, so the
            // offers stop there and the failure is returned.
            ArcCS rc = level == c.accept      ? ARCCS_OKAY
                       : level == c.odd_level ? ARCCS_FAILED
                                              : ARCCS_VERSION;
            out.push_back(UsrPeer::Answer(r.func, rc));
        });
        /* Bits of other meanings survive the negotiation. */
        NetSession n(peer.port(), ARC_FLAGS1_NEWEST_LEVEL | ARC_FLAGS1_COMPRESS_OFF,
                     ARC_FLAGS2_NEWEST_LEVEL | ARC_FLAGS2_IGNORE_PASSWD_MAX);
        n.s->clnt_flags = c.clnt_flags;
        EXPECT_EQ(ArcCSP_Version(n.s, c.unified, c.support), c.rc);
        EXPECT_EQ(peer.versions(), c.offered);
        // Compared for equality, so leftover level bits fail the test. The session starts with all
        // bits of the newest level; after 210 is taken, for example, only ARC_FLAGS1_COMPRESS_OFF
        // may remain.
        EXPECT_EQ(n.s->con_info.flags1, ARC_FLAGS1_COMPRESS_OFF | c.f1);
        EXPECT_EQ(n.s->con_info.flags2, ARC_FLAGS2_IGNORE_PASSWD_MAX | c.f2);
        /* Every probe went out without capability bits. */
        for (const UsrPeer::Seen &s : peer.seen())
            EXPECT_EQ(s.flags1, 0u);
    }
}

TEST(LgnNet, SupportNegotiatesThenAsks)
{
    UsrPeer    peer([](const ArcXPortRequest &r, std::vector<ArcXPortResponse> &out) {
        ArcXPortResponse a = UsrPeer::Answer(r.func);
        // 7100 is refused and 2219 accepted, which gives the two version requests expected at the
        // end before the support request.
        if (r.func == XPORT_VERSION && r.parms.version.version != 2219)
            a.rc = ARCCS_VERSION;
        if (r.func == XPORT_SERVER_SUPPORT)
            a.parms.user_add.support = 0x28;
        out.push_back(a);
    });
    NetSession n(peer.port());
    EXPECT_EQ(ArcCS_ServerSupport(n.s), ARCCS_OKAY);
    EXPECT_EQ(n.s->support, 0x28u);
    EXPECT_EQ(peer.funcs(), (std::vector<int>{XPORT_VERSION, XPORT_VERSION, XPORT_SERVER_SUPPORT}));
}

/* The server of the logon tests: "right" logs on, "old" logs on with an
 * expired password, anything else is refused. */
struct LogonServer {
    ArcSecId    sec = {};
    char        ids[8] = "= 12";
    ArcSystem   sys = {};
    std::string migr;
    // Declared last on purpose: members are destroyed in reverse order, so the peer goes before
    // sec, ids, sys and migr, which its callback uses.
    UsrPeer     peer;
    LogonServer()
        : peer([this](const ArcXPortRequest &r, std::vector<ArcXPortResponse> &out) {
              Answer(r, out);
          })
    {
        // The peer already exists here, but a test can ask for its port only once the constructor
        // is done, so no logon sees these fields unset.
        sec.uid = 12;
        sec.ids = ids;
        sys.passwd_exp = 30;
        sys.syslog_mask = 0x1;
    }
    void Answer(const ArcXPortRequest &r, std::vector<ArcXPortResponse> &out)
    {
        ArcXPortResponse a = UsrPeer::Answer(r.func);
        if (r.func == XPORT_SERVER_LOGIN) {
            std::string pw = r.parms.login.passwd;
            a.rc = pw == "right" ? ARCCS_OKAY : pw == "old" ? ARCCS_PASSWD_CHNG : ARCCS_PERMISSIONS;
            // An expired password still counts as a logon and carries the full answer. Only the
            // refusal leaves the login data as UsrPeer::Answer made it.
            if (a.rc != ARCCS_PERMISSIONS) {
                ArcXPortRespLogin &l = a.parms.login;
                l.user.uid = 12;
                strcpy(l.user.userid, "JDOE");
                l.user.admin = 0x8;
                strcpy(l.msg_info.userid, "JDOE");
                // Pointers to members of this object, which must therefore outlive the sending of
                // the answer.
                l.sec_id = &sec;
                l.system = &sys;
                l.os_srvr.os = ARC_OS_LINUX_INTEL;
                l.os_srvr.cp = 819;
                l.support = 0x620;
                // Null stands for no migration servers. Otherwise the answer points into the
                // string's own buffer, so migr must not change while a logon is under way.
                l.migr_srvrs = migr.empty() ? nullptr : &migr[0];
            }
        }
        out.push_back(a);
    }
};

TEST(LgnNet, LogonRefusedAcceptedAndExpired)
{
    // Version requests get the plain answer, so the first offered level is accepted and each logon
    // costs one version and one login request. The exact list at the end also leaves no room for a
    // disconnect request.
    LogonServer srv;
    NetSession  n(srv.peer.port());
    struct Case {
        const char *passwd;
        ArcCS       rc;
        bool        on;
    } cases[] = {
        {"wrong", ARCCS_PERMISSIONS, false},
        {"right", ARCCS_OKAY, true},
        {"old", ARCCS_PASSWD_CHNG, true},
    };
    // All cases share one session. The refusal comes first, while sec_id is still null; the
    // expired password then logs on over the session that "right" left open.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.passwd);
        ArcUser user;
        // Cleared for each case, so that a uid of 0 after the refusal shows that nothing was
        // filled in.
        memset(&user, 0, sizeof user);
        EXPECT_EQ(ArcCS_ServerLogin(n.s, "jdoe", c.passwd, &user), c.rc);
        EXPECT_EQ(n.s->sec_id != nullptr, c.on);
        EXPECT_EQ(user.uid, c.on ? 12 : 0);
        EXPECT_EQ(n.s->user.uid, c.on ? 12 : 0);
        EXPECT_EQ(n.connected(), c.on); /* a refused logon closes the connection */
        if (c.on) {
            EXPECT_EQ(n.s->sec_id->uid, 12);
            ASSERT_NE(n.s->system, nullptr);
            EXPECT_EQ(n.s->system->passwd_exp, 30);
            EXPECT_STREQ(n.s->msg_info.userid, "JDOE");
            EXPECT_EQ(n.s->con_info.flags1 & ARC_FLAGS1_NEWEST_LEVEL, ARC_FLAGS1_NEWEST_LEVEL);
        }
    }
    /* Each logon negotiates first. */
    EXPECT_EQ(srv.peer.funcs(),
              (std::vector<int>{XPORT_VERSION, XPORT_SERVER_LOGIN, XPORT_VERSION,
                                XPORT_SERVER_LOGIN, XPORT_VERSION, XPORT_SERVER_LOGIN}));
}

TEST(LgnNet, DisconnectKeepsTheLogonLogoffEndsItEvenTimedOut)
{
    LogonServer srv;
    NetSession  n(srv.peer.port());
    ASSERT_EQ(ArcCS_ServerLogin(n.s, "jdoe", "right", nullptr), ARCCS_OKAY);
    ASSERT_TRUE(n.connected());

    EXPECT_EQ(ArcCS_ServerDisconnect(n.s), ARCCS_OKAY);
    EXPECT_FALSE(n.connected());
    EXPECT_NE(n.s->sec_id, nullptr);
    EXPECT_NE(n.s->system, nullptr);
    EXPECT_EQ(n.s->con_info.flags1 & ARC_FLAGS1_DISCONNECT, 0u);
    /* Without a connection there is nothing to send. */
    size_t before = srv.peer.seen().size();
    EXPECT_EQ(ArcCS_ServerDisconnect(n.s), ARCCS_OKAY);
    EXPECT_EQ(srv.peer.seen().size(), before);

    /* A timed-out session answers every call with the time-out, but can
     * still log off. */
    ArcCS_Flags1Set(n.s, ARC_FLAGS1_TIMED_OUT);
    EXPECT_EQ(ArcCS_ServerSupport(n.s), ARCCS_TIMEOUT);
    // The connection was closed above, yet the logoff must reach the peer, so the call has to
    // connect again for it.
    EXPECT_EQ(ArcCS_ServerLogoff(n.s), ARCCS_OKAY);
    std::vector<UsrPeer::Seen> seen = srv.peer.seen();
    // back() on an empty vector is undefined, so the test stops here if nothing was recorded.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().func, XPORT_SERVER_LOGOFF);
    EXPECT_EQ(seen.back().flags1 & ARC_FLAGS1_DISCONNECT, ARC_FLAGS1_DISCONNECT);
    EXPECT_EQ(n.s->sec_id, nullptr);
    EXPECT_EQ(n.s->system, nullptr);
    EXPECT_FALSE(n.connected());
    // Both bits must be gone, or the next use of the session would start out as timed out or
    // disconnecting.
    EXPECT_EQ(n.s->con_info.flags1 & (ARC_FLAGS1_DISCONNECT | ARC_FLAGS1_TIMED_OUT), 0u);
}

TEST(LgnNet, LogoffRunsOnTheMigrationServersFirst)
{
    LogonServer srv;
    NetSession  n(srv.peer.port());
    ASSERT_EQ(ArcCS_ServerLogin(n.s, "jdoe", "right", nullptr), ARCCS_OKAY);
    ArcMigrServer *m = static_cast<ArcMigrServer *>(calloc(1, sizeof(ArcMigrServer)));
    // Both sessions talk to the same peer; only the connection number tells their requests apart.
    NetSession::Fill(&m->srvr, srv.peer.port(), ARC_FLAGS1_NEWEST_LEVEL, ARC_FLAGS2_NEWEST_LEVEL);
    // Linked in before the logon, so that a failing ASSERT, which leaves the test at once, still
    // has the node freed by the destructor of n.
    n.s->migr_srvr = m;
    ASSERT_EQ(ArcCS_ServerLogin(&m->srvr, "jdoe", "right", nullptr), ARCCS_OKAY);
    // The latest request is the migration server's login, so this is the number of its connection.
    int migr_conn = srv.peer.seen().back().conn;

    EXPECT_EQ(ArcCS_ServerLogoff(n.s), ARCCS_OKAY);
    std::vector<UsrPeer::Seen> seen = srv.peer.seen();
    // Without this check, size() - 2 would wrap around for a shorter list.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[seen.size() - 2].func, XPORT_SERVER_LOGOFF);
    EXPECT_EQ(seen[seen.size() - 2].conn, migr_conn);
    EXPECT_EQ(seen.back().func, XPORT_SERVER_LOGOFF);
    EXPECT_NE(seen.back().conn, migr_conn);
    EXPECT_EQ(m->srvr.sec_id, nullptr);
    EXPECT_EQ(n.s->sec_id, nullptr);
    EXPECT_EQ(n.s->migr_srvr, m); /* the nodes stay in the list */
}

TEST(LgnNet, AServerCannotNameTheHostOfAMigrationServer)
{
    /* The second server is where the logon answer tries to send the user. */
    UsrPeer     other([](const ArcXPortRequest &r, std::vector<ArcXPortResponse> &out) {
        out.push_back(UsrPeer::Answer(r.func));
    });
    LogonServer srv;
    // A name, a host, a number and a port, separated by blanks. The port is that of the second
    // peer, so following the text would show up as a connection there.
    srv.migr = "127.0.0.1 127.0.0.1 2 " + std::to_string(other.port());
    NetSession n(srv.peer.port());
    n.s->clnt_flags = ARC_CLIENT_ORDINARY;
    EXPECT_EQ(ArcCS_ServerLogin(n.s, "jdoe", "right", nullptr), ARCCS_OKAY);
    /* Only the name was taken; its connection comes from the local settings
     * of "127.0.0.1" (no section: the default port there). */
    EXPECT_EQ(other.connections(), 0);
    for (ArcMigrServer *m = n.s->migr_srvr; m != nullptr; m = m->next)
        EXPECT_NE(m->srvr.con_info.u.net.u.tcpip.port, other.port());
    // Whether anything answers on the default port depends on the machine, so both outcomes are
    // covered: a listed server must have another port, and an empty list must come with the
    // failure message.
    if (n.s->migr_srvr == nullptr) {
        EXPECT_NE(strstr(n.s->srvr_msg, "Unable to logon to >127.0.0.1<"), nullptr);
    }
}

TEST(LgnNet, MigrationServersOfTheLocalConfiguration)
{
    LogonServer srv;
    /* A local primary's own text: A alone (its connection settings: the
     * default port of 127.0.0.1, where nothing answers), B described. */
    ArcServer *p = static_cast<ArcServer *>(calloc(1, sizeof(ArcServer)));
    p->con_info.type = ARC_CONNECT_TYPE_LOCAL;
    p->clnt_flags = ARC_CLIENT_ORDINARY;
    // Put there to show that the failure text replaces an earlier message: the comparison below is
    // on the whole string.
    strcpy(p->srvr_msg, "message of the day");
    // A comma separates the entries. The first is a bare name, the second gives name, host, number
    // and port, here the port of the logon peer.
    std::string text = "127.0.0.1,B 127.0.0.1 2 " + std::to_string(srv.peer.port());
    // One failing entry does not fail the call; it is reported through srvr_msg only.
    EXPECT_EQ(ArcCSP_ParseMigrServers(p, "jdoe", "right", text.c_str()), ARCCS_OKAY);
    ASSERT_NE(p->migr_srvr, nullptr);
    // A single node: the server that could not be reached is not kept in the list.
    EXPECT_EQ(p->migr_srvr->next, nullptr);
    ArcServer *b = &p->migr_srvr->srvr;
    EXPECT_STREQ(b->name, "B");
    EXPECT_EQ(b->con_info.u.net.u.tcpip.port, srv.peer.port());
    ASSERT_NE(b->sec_id, nullptr);
    EXPECT_EQ(b->sec_id->uid, 12);
    EXPECT_STREQ(p->srvr_msg, "Login succeeded, however additional server logons failed.  "
                              "Unable to logon to >127.0.0.1<");
    EXPECT_EQ(srv.peer.funcs(), (std::vector<int>{XPORT_VERSION, XPORT_SERVER_LOGIN}));
    NetSession::Drop(p);
    free(p);
}

TEST(LgnNet, UnifiedLogonIsNotAvailableHere)
{
    LogonServer srv;
    NetSession  n(srv.peer.port());
    ArcUser     user;
    memset(&user, 0, sizeof user);
    /* No handshake on this platform (or no name for the process's user). */
    ArcCS rc = ArcCS_ServerUnifiedLogin(n.s, &user);
    EXPECT_TRUE(rc == ARCCS_FAILED || rc == ARCCS_PERMISSIONS) << rc;
    // The refusal comes before any traffic, even before a version request.
    EXPECT_TRUE(srv.peer.seen().empty());
    EXPECT_EQ(n.s->con_info.flags1 & ARC_FLAGS1_UNIFIED_LOGIN, 0u);
}

/* ---- a few catalogue calls over the wire ---------------------------------------------------- */

struct Got {
    void              *pri = nullptr;
    std::vector<ArcId> ids;
    // Owned by the test once the callback has stored it, and released with ArcCS_UserFree.
    ArcUser           *kept = nullptr;
};

TEST(LgnNet, QueriesReachTheCallerWithItsOwnData)
{
    ArcUser u1 = {}, u2 = {};
    u1.uid = 3;
    u2.uid = 4;
    UsrPeer    peer([&](const ArcXPortRequest &r, std::vector<ArcXPortResponse> &out) {
        if (r.func == XPORT_USER_QUERY) {
            // One request is answered with several responses; the one with a null user ends the
            // list. It must not reach the callback, which reads u->uid unchecked.
            for (ArcUser *u : {&u1, &u2, static_cast<ArcUser *>(nullptr)}) {
                ArcXPortResponse a = UsrPeer::Answer(r.func);
                a.parms.user_add.user = u;
                out.push_back(a);
            }
        } else if (r.func == XPORT_PRINTER_ID_QUERY) {
            // Here -1 ends the list. 0 is sent as an ordinary id to show that it is not taken for
            // the end.
            for (int32_t id : {0, 80001, -1}) {
                ArcXPortResponse a = UsrPeer::Answer(r.func);
                a.parms.user_add.id = id;
                out.push_back(a);
            }
        } else if (r.func == XPORT_USER_GROUP_GET_ID) {
            ArcXPortResponse a = UsrPeer::Answer(r.func);
            // User and group ids share one request type; get_user_id in the request decides
            // between 17 and 80017.
            a.parms.user_add.id = r.parms.user_group_id_add.get_user_id ? 17 : 80017;
            out.push_back(a);
        }
    });
    NetSession n(peer.port());
    Got        got;
    // The callbacks receive this pointer as pri. It is compared again after the query, which must
    // leave it as the caller set it.
    n.s->pri_cb = &got;
    EXPECT_EQ(ArcCS_UserQuery(n.s, "'JDOE'", nullptr, 0, 0,
                              [](void *pri, ArcUser *u) {
                                  Got *g = static_cast<Got *>(pri);
                                  g->ids.push_back(u->uid);
                                  // For the second user kept is already set, so the callback
                                  // returns 1 and does not hold on to the pointer.
                                  if (g->kept != nullptr)
                                      return 1;
                                  g->kept = u; /* the first is kept */
                                  return 0;
                              }),
              ARCCS_OKAY);
    EXPECT_EQ(got.ids, (std::vector<ArcId>{3, 4}));
    ASSERT_NE(got.kept, nullptr);
    // Read after the query has returned, so the kept user must still be alive then.
    EXPECT_EQ(got.kept->uid, 3);
    ArcCS_UserFree(got.kept);
    EXPECT_EQ(n.s->pri_cb, &got);

    got.ids.clear();
    ArcPrinter prt = {};
    EXPECT_EQ(
        ArcCS_PrinterIdQuery(
            n.s, &prt, [](void *pri, ArcId id) { static_cast<Got *>(pri)->ids.push_back(id); }),
        ARCCS_OKAY);
    EXPECT_EQ(got.ids, (std::vector<ArcId>{0, 80001}));

    ArcId id = 0;
    EXPECT_EQ(ArcCS_UserGetId(n.s, &id), ARCCS_OKAY);
    EXPECT_EQ(id, 17);
    EXPECT_EQ(ArcCS_GroupGetId(n.s, &id), ARCCS_OKAY);
    EXPECT_EQ(id, 80017);
}

TEST(LgnNet, ASystemUpdateReachesTheSessionAtOnce)
{
    // The peer's callback reads this variable at each request, so assigning it between calls
    // changes the answers from then on.
    ArcCS      answer = ARCCS_OKAY;
    UsrPeer    peer([&](const ArcXPortRequest &r, std::vector<ArcXPortResponse> &out) {
        ArcXPortResponse a = UsrPeer::Answer(r.func, answer);
        if (r.func == XPORT_SYSTEM_UPDATE)
            strcpy(a.parms.user_add.upd_userid, "ADMIN");
        out.push_back(a);
    });
    NetSession n(peer.port());
    // Allocated on the heap because Drop passes it to ArcCS_SystemFree; sys below is only the
    // input and stays on the stack.
    n.s->system = static_cast<ArcSystem *>(calloc(1, sizeof(ArcSystem)));
    n.s->system->syslog_mask = 0x1;
    ArcSystem sys = {};
    sys.syslog_mask = 0x1f;
    sys.time_out = 600;

    answer = ARCCS_PERMISSIONS;
    EXPECT_EQ(ArcCS_SystemUpdate(n.s, &sys), ARCCS_PERMISSIONS);
    // A refused update leaves the session's copy alone: the mask is still 0x1 and not the
    // requested 0x1f.
    EXPECT_EQ(n.s->system->syslog_mask, 0x1u);
    answer = ARCCS_OKAY;
    EXPECT_EQ(ArcCS_SystemUpdate(n.s, &sys), ARCCS_OKAY);
    EXPECT_EQ(n.s->system->syslog_mask, 0x1fu);
    EXPECT_EQ(n.s->system->time_out, 600);
    // This name is not in sys; it can only have come from the server's answer.
    EXPECT_STREQ(n.s->system->upd_userid, "ADMIN");
}

} // namespace
