/*
 * Server sessions: what a host text and a connect letter put into the
 * connection; logons on the local road (a fresh sample archive) and on the
 * network road (the test host on 127.0.0.1); refused logons leave nothing;
 * logoff and disconnect; CsvTerm; new log ids; the user type; many threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "cs/api/qelcsapi.h"
#include "sess_fixture.h"

namespace
{

using sesst::kLocal;
using sesst::kNet;
using sesst::Road;
using sesst::World;

/* ---- the connection of a logon -------------------------------------------------------- */

TEST(SessConnection, HostTextAndConnectLetter)
{
    // No World is needed: CsLogonConnection fills in the record without contacting a host, so
    // made-up names will do. Client services must be running first, though.
    CsvInitInfo info = sesst::InitInfo();
    ASSERT_TRUE(CsvInit(&info));
    struct Case {
        const char *host, *hostname;
        char        connect;
        long        port;
        const char *dir;
        CsvRC       rc;
        CsvMsgID    id;
        const char *insert; /* of a failure */
        // name is the part of the host text before the colon. net_host is the separate hostname,
        // or that same name when no hostname is given: "srv1:1446" with null gives srv1, with "h1"
        // it gives h1.
        const char *name, *net_host;
        // The letter picks the type: L gives 1, T gives 2, S gives 4, and an unknown letter such
        // as X gives 0 without an error. A port in the host text wins over the one passed in: the
        // second row passes 7 and gets 1446.
        int         type, net_port;
    } const cases[] = {
        {"srv1:1446", nullptr, 'T', 0, nullptr, CSV_RC_OKAY, CSV_MSG_NO_MESSAGE, "", "srv1", "srv1",
         2, 1446},
        {"srv1:1446", "h1", 'S', 7, nullptr, CSV_RC_OKAY, CSV_MSG_NO_MESSAGE, "", "srv1", "h1", 4,
         1446},
        {"srv1:14x6", nullptr, 'T', 0, nullptr, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_CANNOT_CONNECT,
         "srv1:14x6", "", "", 0, 0},
        {"srv1:-5", "h1", 'T', 0, nullptr, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_CANNOT_CONNECT,
         "srv1:-5", "", "", 0, 0},
        {"srv1:70000", "h1", 'T', 0, nullptr, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_CANNOT_CONNECT,
         "srv1:70000", "", "", 0, 0},
        /* No digits after the colon: the port given stands. */
        {"srv1:", nullptr, 'T', 1500, nullptr, CSV_RC_OKAY, CSV_MSG_NO_MESSAGE, "", "srv1", "srv1",
         2, 1500},
        {"srv1", "h1", 'T', 1500, nullptr, CSV_RC_OKAY, CSV_MSG_NO_MESSAGE, "", "srv1", "h1", 2,
         1500},
        {"srv1", "h1", 'X', 1500, nullptr, CSV_RC_OKAY, CSV_MSG_NO_MESSAGE, "", "srv1", "", 0, 0},
        {"srv1", "h1", 'L', 0, "/arc/local", CSV_RC_OKAY, CSV_MSG_NO_MESSAGE, "", "srv1", "", 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + c.connect);
        // The record must start out zeroed, because fields that a row does not touch are compared
        // as 0 or as empty text. It comes from calloc, so it is released with free and not delete.
        CommonServerInternalServer *pS = static_cast<CommonServerInternalServer *>(
            calloc(1, sizeof(CommonServerInternalServer)));
        CsvRtn r = CsLogonConnection(pS, c.host, c.hostname, c.connect, c.port, c.dir);
        EXPECT_EQ(r.RC, c.rc);
        EXPECT_EQ(r.Msg.ID, c.id);
        const ArcServer &s = pS->Server;
        if (c.rc != CSV_RC_OKAY) {
            // The message quotes the host text exactly as it was given, colon and bad port
            // included.
            EXPECT_EQ(sesst::Insert0(r), c.insert);
        } else {
            EXPECT_STREQ(s.name, c.name);
            EXPECT_STREQ(s.instance_name, c.name);
            EXPECT_EQ(s.con_info.type, c.type);
            EXPECT_EQ(s.os_clnt.os, ARC_OS_LINUX_INTEL);
            // The same code page that InitInfo passed to CsvInit.
            EXPECT_EQ(s.os_clnt.cp, 819);
            EXPECT_EQ(s.clnt_flags, ARC_CLIENT_ORDINARY);
            // The type decides which part of con_info.u holds data: net for 2 and 4, local for 1.
            // For type 0 neither is read.
            if (c.type == 2 || c.type == 4) {
                EXPECT_STREQ(s.con_info.u.net.hostname, c.net_host);
                EXPECT_EQ(s.con_info.u.net.u.tcpip.port, c.net_port);
            }
            if (c.type == 1) {
                char value[256];
                // A local connection carries its own configuration text in memory, with a section
                // named like the ones World writes to the configuration file. The default is
                // empty, so a missing section or key shows up as a mismatch.
                ArcPROF_BufferGetPrivateProfileString("@SRV@_srv1", "DIRECTORY", "", value,
                                                      sizeof value, s.con_info.u.local.yb_cfg);
                EXPECT_STREQ(value, "/arc/local");
                EXPECT_STREQ(s.con_info.u.local.yb_name, "srv1");
            }
        }
        // Runs for refused rows as well, so CsFreeConnection has to cope with a connection that
        // was filled in only partly or not at all.
        CsFreeConnection(&pS->Server);
        free(pS);
    }
    /* The mode setters with no session reach every later connection. */
    CsvSetServerDisconnectMode(nullptr, 1);
    CsvSetServerCompressionMode(nullptr, 1, 0, 0);
    CsvSetServerSingleNodeLogin(nullptr, 1);
    CommonServerInternalServer *pS =
        static_cast<CommonServerInternalServer *>(calloc(1, sizeof(CommonServerInternalServer)));
    ASSERT_EQ(CsLogonConnection(pS, "srv1:1", nullptr, 'T', 0, nullptr).RC, CSV_RC_OKAY);
    // The whole words are compared, so no other flag may be set. Of the compression switches 1, 0,
    // 0, the two zeros show up as one OFF flag in flags1 and one in flags2.
    EXPECT_EQ(pS->Server.con_info.flags1, ARC_FLAGS1_DISCONNECT | ARC_FLAGS1_COMPRESS_MISC_OFF);
    EXPECT_EQ(pS->Server.con_info.flags2, ARC_FLAGS2_SINGLE_NODE | ARC_FLAGS2_COMPRESS_DOCQ_OFF);
    free(pS);
    CsvTerm();
}

// Bits 0x1, 0x2, 0x8 and 0x10 keep their values, 0x40 and 0x80 each move down one place, and 0x20
// is dropped. Bit 0x4 overrides the rest: whenever it is set the result is just 0x4, as for 0x5
// and 0xff.
TEST(SessConnection, UserTypeFromAdministratorBits)
{
    struct Case {
        ArcUsrAdmin admin;
        uint16_t    type;
    } const cases[] = {{0x0, 0x0},   {0x1, 0x1},   {0x2, 0x2},   {0x8, 0x8},
                       {0x10, 0x10}, {0x40, 0x20}, {0x80, 0x40}, {0x20, 0x0},
                       {0x5, 0x4},   {0xff, 0x4},  {0x4b, 0x2b}, {0xc2, 0x62}};
    // Two rows worked out: 0x4b is 0x40 + 0x8 + 0x2 + 0x1 and gives 0x20 + 0x8 + 0x2 + 0x1 = 0x2b;
    // 0xc2 is 0x80 + 0x40 + 0x2 and gives 0x40 + 0x20 + 0x2 = 0x62.
    for (const Case &c : cases)
        EXPECT_EQ(CsUserType(c.admin), c.type) << std::hex << c.admin;
}

/* ---- logons on both roads ----------------------------------------------------------------- */

class SessRoad : public testing::TestWithParam<Road>
{
};

// Takes each row through a logon while another session stands by, and counts the sessions after
// every step, so that a record left behind by a refusal shows at once.
TEST_P(SessRoad, LogonTable)
{
    World w;
    ASSERT_TRUE(w.inited());
    Road        road = GetParam();
    std::string other = w.sample().dir.path(); /* a directory that is not the archive */
    struct Case {
        const char *what;
        const char *user, *pw;
        // A std::string because the paths are put together at run time; a plain pointer into such
        // a temporary would dangle. The check goes by where a path leads, not by its text:
        // root/table/.. is the archive itself and is accepted, while root/.. is refused.
        std::string dir; /* the local road's directory */
        CsvRC       rc;
        // A wrong password and an unknown user give the same id, so the answer does not tell
        // whether the user exists.
        CsvMsgID    id;
    } const cases[] = {
        {"right password", "CLERK", "Ledger24", w.root(), CSV_RC_OKAY, CSV_MSG_NO_MESSAGE},
        {"user id in lower case", "clerk", "Ledger24", w.root(), CSV_RC_OKAY, CSV_MSG_NO_MESSAGE},
        {"directory through a subfolder", "CLERK", "Ledger24", w.root() + "/table/..", CSV_RC_OKAY,
         CSV_MSG_NO_MESSAGE},
        {"wrong password", "CLERK", "Ledger25", w.root(), CSV_RC_NO_PERMISSION,
         CSV_MSG_INVALID_USER_OR_PASS},
        {"unknown user", "NOBODY", "Ledger24", w.root(), CSV_RC_NO_PERMISSION,
         CSV_MSG_INVALID_USER_OR_PASS},
        {"another directory", "CLERK", "Ledger24", other, CSV_RC_NO_PERMISSION,
         CSV_MSG_NO_PERMISSION},
        {"the directory above", "CLERK", "Ledger24", w.root() + "/..", CSV_RC_NO_PERMISSION,
         CSV_MSG_NO_PERMISSION},
        {"an embedded newline", "CLERK", "Ledger24", w.root() + "\nDIRECTORY=" + other,
         CSV_RC_NO_PERMISSION, CSV_MSG_NO_PERMISSION},
        {"no directory", "CLERK", "Ledger24", "", CSV_RC_NO_PERMISSION, CSV_MSG_NO_PERMISSION},
    };
    /* A standing session: the list holds it alone between the rows. */
    CsvServer *standing = nullptr;
    // Logged on as the administrator, so that looking up CLERK further down can only find the
    // row's own session.
    ASSERT_EQ(w.Logon(road, e2e::kAdmin, &standing).RC, CSV_RC_OKAY);
    for (const Case &c : cases) {
        // Four rows remain on the network road: two good logons, the wrong password and the
        // unknown user.
        if (road == kNet && c.dir != w.root())
            continue; /* the directory is the local road's */
        SCOPED_TRACE(c.what);
        // Starts as a pointer that is neither null nor usable, so a null after a refusal proves
        // that the logon wrote it.
        CsvServer *srv = reinterpret_cast<CsvServer *>(1);
        CsvRtn     r;
        // Calls CsvLogon directly because World::Logon would always pass the right directory.
        if (road == kLocal)
            r = CsvLogon(w.instance().c_str(), w.instance().c_str(), c.user, c.pw, 'L', 0,
                         c.dir.c_str(), &srv);
        else
            r = w.Logon(road, c.user, c.pw, &srv);
        EXPECT_EQ(r.RC, c.rc);
        EXPECT_EQ(r.Msg.ID, c.id);
        if (c.rc == CSV_RC_OKAY) {
            ASSERT_NE(srv, nullptr);
            EXPECT_TRUE(CsvLoggedOn(srv));
            EXPECT_EQ(CsvLoggedOnToLocalServer(srv), road == kLocal ? 1 : 0);
            CsvUserInfo *info = CsvGetUserInfo(srv);
            ASSERT_NE(info, nullptr);
            // Also holds for the row that logs on as "clerk": the session shows the id in upper
            // case.
            EXPECT_STREQ(info->pUserID, "CLERK");
            EXPECT_EQ(info->uid, 2);
            // The standing session and this one.
            EXPECT_EQ(CsSessionCount(), 2);
            EXPECT_EQ(CsvGetServer(road == kLocal ? w.instance().c_str() : "127.0.0.1", "CLERK"),
                      srv);
            CsvLogoff(srv, 0);
        } else {
            /* No handle, and nothing left behind. */
            EXPECT_EQ(srv, nullptr);
        }
        // Reached after a logoff as well as after a refusal; either way only the standing session
        // may remain.
        EXPECT_EQ(CsSessionCount(), 1);
    }
    /* A unified logon cannot be made on this platform: refused, nothing left. */
    CsvServer *unified = reinterpret_cast<CsvServer *>(1);
    CsvRtn     u = road == kLocal
                       ? CsvUnifiedLogon(w.instance().c_str(), w.instance().c_str(), 'L', 0,
                                         w.root().c_str(), &unified)
                       : CsvUnifiedLogon(w.NetHost().c_str(), "127.0.0.1", 'T', 0, nullptr, &unified);
    EXPECT_NE(u.RC, CSV_RC_OKAY);
    EXPECT_EQ(unified, nullptr);
    EXPECT_EQ(CsSessionCount(), 1);
    // The refusals and logoffs of the other sessions must not have touched this one.
    EXPECT_TRUE(CsvLoggedOn(standing));
    CsvLogoff(standing, 0);
    EXPECT_EQ(CsSessionCount(), 0);
}

// The administrator resets CLERK's password, and CLERK then logs on with it. The session is made
// in full, but the return code says that a new password is due.
TEST_P(SessRoad, ExpiredPasswordLogsOnWithAChangeDue)
{
    World      w;
    Road       road = GetParam();
    CsvServer *admin = nullptr;
    ASSERT_EQ(w.Logon(road, e2e::kAdmin, &admin).RC, CSV_RC_OKAY);
    /* An administrator's password change must be followed by the user's own. */
    ArcUser clerk;
    memset(&clerk, 0, sizeof clerk);
    std::vector<ArcUser> users;
    // With points pri_cb at the vector, where CollectUser puts the users found. The id is passed
    // with its own single quotes.
    ASSERT_EQ(sesst::With(admin, &users,
                          [](ArcServer *s) {
                              return ArcCS_UserQuery(s, "'CLERK'", nullptr, 0, 0,
                                                     srvt::CollectUser);
                          }),
              ARCCS_OKAY);
    ASSERT_EQ(users.size(), 1u);
    // The update starts from the record as the server returned it, so the other fields go back
    // with the values they had and only the password is new.
    clerk = users[0];
    ArcPasswdRC prc = ARC_PASSWD_OKAY;
    ASSERT_EQ(ArcCS_UserUpdate(&sesst::Rec(admin)->Server, &clerk, "Reset123", &prc), ARCCS_OKAY);
    // Ends the administrator's session so that the count below sees CLERK's alone.
    CsvLogoff(admin, 0);

    CsvServer *srv = nullptr;
    CsvRtn     r = w.Logon(road, "CLERK", "Reset123", &srv);
    // This code is not OKAY, yet it is no refusal: srv is a valid handle. A caller that took each
    // code but OKAY for a failure would never log this session off.
    EXPECT_EQ(r.RC, CSV_RC_PASSWORD_CHANGE);
    EXPECT_EQ(r.Msg.ID, CSV_MSG_NO_MESSAGE);
    ASSERT_NE(srv, nullptr);
    EXPECT_TRUE(CsvLoggedOn(srv));
    EXPECT_EQ(CsSessionCount(), 1);
    CsvLogoff(srv, 0);
    EXPECT_EQ(CsSessionCount(), 0);
}

// A log id can be had without a password and without a session of one's own. On the local road it
// is granted, on the network road refused, and neither may leave a session behind.
TEST_P(SessRoad, NewLogIdLeavesNoSession)
{
    World  w;
    Road   road = GetParam();
    long   id = 0;
    CsvRtn r;
    if (road == kLocal)
        r = CsvGetNewLogId(w.instance().c_str(), w.instance().c_str(), "CLERK", 'L', 0,
                           w.root().c_str(), &id);
    else
        r = CsvGetNewLogId(w.NetHost().c_str(), "127.0.0.1", "CLERK", 'T', 0, nullptr, &id);
    // Checked before the roads part, so it covers the granted and the refused request alike.
    EXPECT_EQ(CsSessionCount(), 0);
    if (road == kNet) {
        /* The server half takes no logon without a password check from the
         * wire: the request is refused, and still nothing remains. */
        EXPECT_EQ(r.RC, CSV_RC_NO_PERMISSION);
        EXPECT_EQ(r.Msg.ID, CSV_MSG_NO_PERMISSION);
        return;
    }
    EXPECT_EQ(r.RC, CSV_RC_OKAY);
    // id began as 0, so another value shows that the call filled it in.
    EXPECT_NE(id, 0);
    /* The log id goes with a session made later. */
    CsvServer *srv = nullptr;
    ASSERT_EQ(w.Logon(road, e2e::kClerk, &srv).RC, CSV_RC_OKAY);
    CsvSetLogId(srv, id);
    EXPECT_EQ(CsvGetLogId(srv), id);
    CsvLogoff(srv, 0);
}

// Logs off and then goes on using the old handle. Each call has to answer in its own way of
// failing: false, an error code, null, or no effect at all.
TEST_P(SessRoad, CallsOnASessionThatIsGone)
{
    World      w;
    CsvServer *srv = nullptr;
    ASSERT_EQ(w.Logon(GetParam(), e2e::kClerk, &srv).RC, CSV_RC_OKAY);
    CsvLogoff(srv, 0);
    /* The stale handle is refused without being read (ASan would see it). */
    EXPECT_FALSE(CsvLoggedOn(srv));
    CsvRtn r = CsvChangePassword(srv, "Ledger24", "Ledger99", "Ledger99");
    EXPECT_EQ(r.RC, CSV_RC_MISC_ERROR);
    // A session that was logged off is reported with the time-out message, even though the old
    // password given here is right.
    EXPECT_EQ(r.Msg.ID, CSV_MSG_SERVER_TIMEOUT);
    EXPECT_EQ(CsvGetUserInfo(srv), nullptr);
    CsvLogoff(srv, 0); /* a second logoff is ignored */
}

// Each run builds its own World, so the local and the network run share no archive and no change
// made to it.
INSTANTIATE_TEST_SUITE_P(Roads, SessRoad, testing::Values(kLocal, kNet),
                         [](const testing::TestParamInfo<Road> &i) {
                             return std::string(sesst::RoadName(i.param));
                         });

/* ---- logoff and disconnect on the network road ------------------------------------------- */

TEST(SessLogoff, DisconnectKeepsTheLogonAndLogoffEndsIt)
{
    World w;
    // Set after World has started client services and before the logons, because the mode is taken
    // up when a connection is made.
    CsvSetServerDisconnectMode(nullptr, 1);
    CsvServer *keep = nullptr, *end = nullptr;
    ASSERT_EQ(w.Logon(kNet, e2e::kClerk, &keep).RC, CSV_RC_OKAY);
    ASSERT_EQ(w.Logon(kNet, e2e::kClerk, &end).RC, CSV_RC_OKAY);
    // Copied while the sessions still exist; after the logoff their records may no longer be read.
    // The copies have their own security id and no live connection, so the server has to judge
    // them by the logon they carry.
    ArcServer *keep_copy = sesst::CopyConnection(keep);
    ArcServer *end_copy = sesst::CopyConnection(end);

    // A second argument of 1 disconnects, 0 logs off fully. Both end the client's session, so the
    // count drops to 0; the difference lies in what the server still accepts.
    CsvLogoff(keep, 1);
    CsvLogoff(end, 0);
    EXPECT_EQ(CsSessionCount(), 0);

    /* A restored copy of the disconnected session goes on under its logon;
     * the copy of the one logged off is refused. */
    int n = 0;
    EXPECT_EQ(sesst::FolderCount(keep_copy, &n), ARCCS_OKAY);
    // The clerk may open two folders of the sample.
    EXPECT_EQ(n, 2);
    EXPECT_NE(sesst::FolderCount(end_copy, &n), ARCCS_OKAY);
    srvt::FreeSession(keep_copy);
    srvt::FreeSession(end_copy);
}

TEST(SessLogoff, TermLogsEverySessionOffFully)
{
    World w;
    // Disconnecting is switched on here so that CsvTerm is shown to end the logons in spite of it.
    CsvSetServerDisconnectMode(nullptr, 1);
    CsvServer *a = nullptr, *b = nullptr;
    ASSERT_EQ(w.Logon(kNet, e2e::kClerk, &a).RC, CSV_RC_OKAY);
    ASSERT_EQ(w.Logon(kNet, e2e::kAdmin, &b).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsSessionCount(), 2);
    ArcServer *ca = sesst::CopyConnection(a);
    ArcServer *cb = sesst::CopyConnection(b);
    int        n = 0;
    // Shows that a copy works before CsvTerm, so that the refusal afterwards can be put down to
    // the logoff and not to a bad copy.
    ASSERT_EQ(sesst::FolderCount(ca, &n), ARCCS_OKAY);

    // The test host belongs to World and is still running, so the copies below are turned away by
    // a live server, not by a lost connection.
    CsvTerm();
    EXPECT_NE(sesst::FolderCount(ca, &n), ARCCS_OKAY);
    EXPECT_NE(sesst::FolderCount(cb, &n), ARCCS_OKAY);
    srvt::FreeSession(ca);
    srvt::FreeSession(cb);
    /* The world's own CsvTerm finds nothing left. */
}

/* ---- many threads -----------------------------------------------------------------------------
 */

TEST(SessThreads, SixteenThreadsLogOnAndOff)
{
    World                    w;
    // Counted in an atomic because all the threads add to it; the check itself waits until they
    // are done.
    std::atomic<int>         ok{0};
    const int                kRounds = 3;
    std::vector<std::thread> threads;
    // t is captured by value, since the loop changes it while the threads run. w and ok are
    // captured by reference and outlive the threads, which are joined below.
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&w, &ok, t] {
            for (int i = 0; i < kRounds; ++i) {
                CsvServer *srv = nullptr;
                // The local road only reads from World, so the threads can share it. The network
                // road would start the host on first use in Port(), which takes no lock. Odd
                // threads log on as one clerk and even ones as the other, so each user has several
                // sessions at once.
                CsvRtn     r = w.Logon(kLocal, t % 2 ? e2e::kClerk : e2e::kNorthClerk, &srv);
                if (r.RC == CSV_RC_OKAY && srv != nullptr && CsvLoggedOn(srv))
                    ++ok;
                // Rounds 0 and 2 log off fully and round 1 disconnects, so the two ways out run
                // side by side.
                CsvLogoff(srv, i % 2);
            }
        });
    for (std::thread &t : threads)
        t.join();
    // 16 threads with 3 rounds each make 48 good logons.
    EXPECT_EQ(ok.load(), 16 * kRounds);
    EXPECT_EQ(CsSessionCount(), 0);
}

} // namespace
