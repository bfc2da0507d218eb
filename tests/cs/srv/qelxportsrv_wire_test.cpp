/*
 * The server half on the wire, through the test host: version negotiation,
 * the rule that nothing but version and logon runs before a logon, the
 * serving session's own rights whatever the request's server part claims,
 * file get confined to the archive, acknowledgement windows and data
 * pieces, the cancel of a stream, and hostile clients (oversized lengths
 * and counts, truncated and random envelopes, idle connections) that end
 * only their own connection.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "e2e/e2e_sample.h"
#include "srv_raw.h"

using namespace srvt;

namespace
{

/* The sample archive served by the host (its users ADMIN, CLERK and
 * NCLERK; NCLERK has no administrator rights). */
std::vector<std::string> Args(const e2e::Sample &s, std::vector<std::string> extra)
{
    extra.insert(extra.begin(), {"--user-profile", s.UserProfile()});
    return extra;
}

struct Served {
    e2e::Sample sample;
    Host        host;
    explicit Served(const std::vector<std::string> &extra = {})
        : sample(), host(sample.Root(), Args(sample, extra))
    {
    }
};

/* A client of the API logs on and reads the users: the host still serves. */
bool StillServes(uint16_t port)
{
    Session s(NewNet(port));
    if (ArcCS_ServerLogin(s.get(), e2e::kAdmin.userid, e2e::kAdmin.passwd, nullptr) != ARCCS_OKAY)
        return false;
    std::vector<ArcUser> users;
    s->pri_cb = &users;
    ArcCS rc = ArcCS_UserQuery(s.get(), nullptr, nullptr, 0, 0, CollectUser);
    return rc == ARCCS_OKAY && users.size() == 3;
}

} // namespace

TEST(Wire, VersionRequests)
{
    Served sv;
    Served capped({"--max-level", "2114"});
    const struct {
        Served *at;
        int32_t offered;
        int     rc;
    } cases[] = {
        {&sv, 7100, ARCCS_OKAY},    {&sv, 22014, ARCCS_OKAY},       {&sv, 210, ARCCS_OKAY},
        {&sv, 2300, ARCCS_VERSION}, {&capped, 2208, ARCCS_VERSION}, {&capped, 2114, ARCCS_OKAY},
        {&capped, 210, ARCCS_OKAY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offered);
        Raw             raw(c.at->host.port());
        ArcXPortRequest r = raw.Req(XPORT_VERSION);
        r.arc_srvr = nullptr;
        r.parms.version.version = c.offered;
        Raw::Answer a = raw.Ask(r);
        EXPECT_EQ(a.rc, c.rc);
        /* A refused level ends the connection, so the next is offered anew. */
        if (c.rc == ARCCS_VERSION) {
            EXPECT_TRUE(raw.PeerClosed(15000));
        }
    }
    /* The API's negotiation settles on the cap. */
    Session s(NewNet(capped.host.port()));
    ASSERT_EQ(ArcCS_ServerLogin(s.get(), e2e::kAdmin.userid, e2e::kAdmin.passwd, nullptr),
              ARCCS_OKAY);
    EXPECT_NE(ArcCS_Flags1Get(s.get()) & ARC_FLAGS1_LEVEL_2114, 0u);
    EXPECT_EQ(ArcCS_Flags1Get(s.get()) & ARC_FLAGS1_LEVEL_2208, 0u);
}

TEST(Wire, NothingButVersionAndLogonBeforeALogon)
{
    Served sv;
    for (int func : {XPORT_USER_QUERY, XPORT_SYSTEM_GET_INFO, XPORT_FILE_GET, XPORT_ACK,
                     XPORT_PRINTER_QUERY}) {
        SCOPED_TRACE(func);
        Raw             raw(sv.host.port());
        ArcXPortRequest r = raw.Req(func);
        char            file[] = "qel.ini";
        if (func == XPORT_FILE_GET)
            r.parms.string_length.str = file;
        Raw::Answer a = raw.Ask(r);
        EXPECT_EQ(a.rc, ARCCS_PERMISSIONS);
        EXPECT_NE(a.flags & XPORT_RESP_FLAG_DISCONNECT, 0u);
        EXPECT_TRUE(raw.PeerClosed(15000));
    }
    /* Logoff and the support query run; nothing is logged off. */
    Raw             raw(sv.host.port());
    ArcXPortRequest sup = raw.Req(XPORT_SERVER_SUPPORT);
    EXPECT_EQ(raw.Ask(sup).rc, ARCCS_OKAY);
    ArcXPortRequest off = raw.Req(XPORT_SERVER_LOGOFF);
    EXPECT_EQ(raw.Ask(off).rc, ARCCS_OKAY);
    EXPECT_TRUE(StillServes(sv.host.port()));
}

TEST(Wire, AWrongPasswordEndsTheConnection)
{
    Served sv;
    Raw    raw(sv.host.port());
    ASSERT_EQ(raw.Logon("ADMIN", "wrong"), ARCCS_PERMISSIONS);
    EXPECT_TRUE(raw.PeerClosed(15000));
    /* The API sees the same, and its next logon works on a new connection. */
    Session s(NewNet(sv.host.port()));
    EXPECT_EQ(ArcCS_ServerLogin(s.get(), "ADMIN", "wrong", nullptr), ARCCS_PERMISSIONS);
    EXPECT_FALSE(Connected(s.get()));
    EXPECT_EQ(ArcCS_ServerLogin(s.get(), e2e::kAdmin.userid, e2e::kAdmin.passwd, nullptr),
              ARCCS_OKAY);
}

TEST(Wire, AnAcknowledgementAloneIsNoRequest)
{
    Served sv;
    Raw    raw(sv.host.port());
    ASSERT_EQ(raw.Logon(e2e::kNorthClerk.userid, e2e::kNorthClerk.passwd), ARCCS_OKAY);
    ArcXPortRequest ack = raw.Req(XPORT_ACK);
    EXPECT_EQ(raw.Ask(ack).rc, ARCCS_LOGIC_ERROR);
    ArcXPortRequest sys = raw.Req(XPORT_SYSTEM_GET_INFO);
    EXPECT_EQ(raw.Ask(sys).rc, ARCCS_OKAY);
}

TEST(Wire, TheServerPartClaimsNothing)
{
    Served sv;
    Raw    raw(sv.host.port());
    /* A logon that asks the server to skip the password check. */
    ArcServer &p = raw.part();
    p.con_info.flags1 |=
        ARC_FLAGS1_UNIFIED_LOGIN | ARC_FLAGS1_LOGID_REQUEST | ARC_FLAGS1_SECURITY_EXIT;
    p.con_info.flags2 |= ARC_FLAGS2_ALLOW_UNIFIED_DROVI | ARC_FLAGS2_IGNORE_PASSWD_MAX;
    p.os_clnt.os = ARC_OS_QURA_DROVI;
    EXPECT_EQ(raw.Logon("ADMIN", "not-the-password"), ARCCS_PERMISSIONS);

    /* Logged on as a user without rights, the client claims the
     * administrator's security id and asks for password hashes. */
    Raw clerk(sv.host.port());
    ASSERT_EQ(clerk.Logon(e2e::kNorthClerk.userid, e2e::kNorthClerk.passwd), ARCCS_OKAY);
    ArcServer &a = clerk.part();
    a.con_info.flags1 |= ARC_FLAGS1_RETURN_PW_HASH | ARC_FLAGS1_UNIFIED_LOGIN;
    a.sec_id = static_cast<ArcSecId *>(calloc(1, sizeof(ArcSecId)));
    a.sec_id->uid = 1;
    a.sec_id->ids = strdup("= 1");
    a.sec_id->admin = 0xffff;
    put(a.msg_info.userid, "ADMIN");
    ArcUser eve = {};
    put(eve.userid, "EVE");
    ArcXPortRequest add = clerk.Req(XPORT_USER_ADD);
    add.parms.user_add.user = &eve;
    EXPECT_EQ(clerk.Ask(add).rc, ARCCS_PERMISSIONS);

    ArcXPortRequest q = clerk.Req(XPORT_USER_QUERY);
    ASSERT_TRUE(clerk.Send(q));
    int users = 0;
    for (bool first = true;; first = false) {
        ArcXPortResponse r;
        ASSERT_TRUE(clerk.Read(r, first));
        ASSERT_EQ(r.func, XPORT_USER_QUERY);
        ArcUser *u = r.parms.user_add.user;
        if (u == nullptr) {
            Raw::Free(r);
            break;
        }
        ++users;
        EXPECT_STREQ(u->passwd, "") << u->userid;
        Raw::Free(r);
    }
    EXPECT_GE(users, 1);
    /* The user was not added. */
    Session admin(NewNet(sv.host.port()));
    ASSERT_EQ(ArcCS_ServerLogin(admin.get(), e2e::kAdmin.userid, e2e::kAdmin.passwd, nullptr),
              ARCCS_OKAY);
    std::vector<ArcUser> all;
    admin->pri_cb = &all;
    ASSERT_EQ(ArcCS_UserQuery(admin.get(), nullptr, nullptr, 0, 0, CollectUser), ARCCS_OKAY);
    EXPECT_EQ(all.size(), 3u);
}

TEST(Wire, AFileGetStaysInTheArchive)
{
    Served sv;
    Raw    raw(sv.host.port());
    ASSERT_EQ(raw.Logon(e2e::kAdmin.userid, e2e::kAdmin.passwd), ARCCS_OKAY);
    for (const char *name : {"../../etc/passwd", "/etc/passwd", "table/../../x", ".."}) {
        SCOPED_TRACE(name);
        ArcXPortRequest r = raw.Req(XPORT_FILE_GET);
        std::string     n = name;
        r.parms.string_length.str = &n[0];
        ASSERT_TRUE(raw.Send(r));
        ArcXPortResponse resp;
        ASSERT_TRUE(raw.Read(resp));
        /* The final answer at once: no data. */
        EXPECT_NE(resp.rc, ARCCS_OKAY);
        EXPECT_EQ(resp.parms.doc_get.size, 0u);
        Raw::Free(resp);
    }
}

TEST(Wire, OversizedLengthsAndCountsEndOnlyTheirConnection)
{
    Served            sv;
    const std::string no_part = Words({1}); /* no server part */
    const struct {
        const char *name;
        std::string payload;
    } cases[] = {
        /* A user query whose user text claims almost 2 GiB. */
        {"string", no_part + Words({XPORT_USER_QUERY, 0, 0, 0, 0x7FFFFFF0u})},
        /* A data block of a storage upload beyond the block cap. */
        {"data", no_part + Words({XPORT_SM_STORE, 0, 0, 0, 0, 0x7FFFFFFFu})},
        /* A request code the wire does not have. */
        {"code", no_part + Words({500, 0, 0, 0})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Raw raw(sv.host.port());
        ASSERT_TRUE(raw.SendBytes(PlainRecord(1, c.payload)));
        raw.Expect(1);
        ArcXPortResponse r;
        ASSERT_TRUE(raw.Read(r));
        EXPECT_EQ(r.rc, ARCCS_FAILED);
        Raw::Free(r);
        EXPECT_TRUE(raw.PeerClosed(15000));
    }
    /* A record longer than any record may be. */
    Raw big(sv.host.port());
    ASSERT_TRUE(big.SendBytes(Words({1, 100000})));
    EXPECT_TRUE(big.PeerClosed(15000));
    EXPECT_TRUE(sv.host.alive());
    EXPECT_TRUE(StillServes(sv.host.port()));
}

TEST(Wire, TruncatedAndRandomEnvelopes)
{
    Served sv;
    /* Half of a logon request, then the client goes. */
    {
        Raw         probe(sv.host.port());
        std::string payload = Words({0, XPORT_SERVER_LOGIN, 0, 0, 0, 5}) + "ADMIN";
        ASSERT_TRUE(probe.SendBytes(PlainRecord(1, payload).substr(0, 20)));
        probe.Close();
    }
    /* A folder map that claims the largest array and sends two elements:
     * the array grows only with what arrives. */
    {
        Raw probe(sv.host.port());
        ASSERT_TRUE(probe.SendBytes(PlainRecord(
            1, Words({1, XPORT_FOLDER_APPLGROUP_ADD, 0, 0, 0, 1, 2, 3, 0xFFFF, 1, 1, 2, 2}))));
        probe.Close();
    }
    std::mt19937 rng(26);
    for (int i = 0; i < 40; ++i) {
        Raw         raw(sv.host.port());
        std::string junk(8 + rng() % 300, '\0');
        for (char &c : junk)
            c = static_cast<char>(rng());
        if (i % 2 == 0) {
            /* A plausible header over random content. */
            junk = PlainRecord(1, junk.substr(8));
        }
        raw.SendBytes(junk);
        raw.Close();
    }
    EXPECT_TRUE(sv.host.alive());
    EXPECT_TRUE(StillServes(sv.host.port()));
}

TEST(Wire, RecordsOfOtherTransactionsAreDropped)
{
    Served sv;
    Raw    raw(sv.host.port());
    /* A stale record before the first request: the server waits for id 1. */
    ASSERT_TRUE(raw.SendBytes(PlainRecord(7, Words({1, 2, 3}))));
    EXPECT_EQ(raw.Logon(e2e::kAdmin.userid, e2e::kAdmin.passwd), ARCCS_OKAY);
}

TEST(Wire, ARecordStreamWithoutWindowComesInOneRun)
{
    Served sv;
    Raw    raw(sv.host.port());
    ASSERT_EQ(raw.Logon(e2e::kAdmin.userid, e2e::kAdmin.passwd), ARCCS_OKAY);
    ArcXPortRequest q = raw.Req(XPORT_USER_QUERY);
    ASSERT_TRUE(raw.Send(q));
    std::vector<std::string> ids;
    for (bool first = true;; first = false) {
        ArcXPortResponse r;
        ASSERT_TRUE(raw.Read(r, first));
        ASSERT_EQ(r.rc, ARCCS_OKAY);
        if (r.parms.user_add.user == nullptr) {
            Raw::Free(r);
            break;
        }
        ids.push_back(r.parms.user_add.user->userid);
        Raw::Free(r);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"ADMIN", "CLERK", "NCLERK"}));
}

TEST(Wire, AnIdleClientIsDropped)
{
    Served sv({"--idle", "2"});
    Raw    raw(sv.host.port());
    EXPECT_TRUE(raw.PeerClosed(20000));
    EXPECT_TRUE(StillServes(sv.host.port()));
}
