/*
 * Passwords, user information, cancel and server properties over a fresh
 * sample archive: the saved-session password verifier, password changes on
 * both roads, user information updates, a cancel from another thread, and
 * the support, operating-system and server-kind tables.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "cs/api/qelcsapi.h"
#include "sess_fixture.h"

namespace
{

using sesst::kLocal;
using sesst::kNet;
using sesst::Rec;
using sesst::Road;
using sesst::World;

// Checks the form alone: exactly CSV_PASSWORD_VERIFIER_LEN characters, each a hex digit of either
// case. A true result doesn't say which password the text belongs to; CsvComparePassword decides
// that.
bool IsVerifier(const char *text)
{
    if (strlen(text) != CSV_PASSWORD_VERIFIER_LEN)
        return false;
    // The cast matters where char is signed: isxdigit takes an int, and a negative value other
    // than EOF is undefined behaviour.
    for (const char *p = text; *p != '\0'; ++p)
        if (!isxdigit(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

/* ---- the saved-session verifier ------------------------------------------------------------ */

TEST(SessPassword, VerifierTable)
{
    World      w;
    CsvServer *srv = nullptr;
    ASSERT_EQ(w.Logon(kLocal, e2e::kClerk, &srv).RC, CSV_RC_OKAY);
    // This points into the live session, so a write to sys_mask takes effect for the next call on
    // srv. It must not be used after the logoff.
    ArcSystem *sys = Rec(srv)->Server.system;
    ASSERT_NE(sys, nullptr);
    struct Case {
        const char *stored, *given;
        bool        case_sensitive;
        bool        equal;
    } const cases[] = {
        {"Ledger24", "Ledger24", true, true},
        {"Ledger24", "Ledger25", true, false},
        {"Ledger24", "", true, false},
        {"Ledger24X1", "Ledger24X2", true, false}, /* differ after the 8th character */
        {"Ledger24X1", "Ledger24", true, false},
        {"Ledger24", "ledger24", true, false},
        {"Ledger24", "ledger24", false, true},
        {"", "", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " / " + c.given);
        // Bit 0x2 makes passwords case-sensitive. It is set before CsvSetPassword, so the verifier
        // is made and compared under the same rule: "ledger24" fails against "Ledger24" with 0x2
        // and matches with 0x0.
        sys->sys_mask = c.case_sensitive ? 0x2 : 0x0;
        ASSERT_EQ(CsvSetPassword(srv, c.stored), 0);
        const char *kept = Rec(srv)->User.passwd;
        EXPECT_TRUE(IsVerifier(kept)) << kept;
        // strstr finds an empty text at the start of any string, so the row with an empty password
        // would fail here though nothing leaked.
        if (*c.stored != '\0') {
            EXPECT_EQ(strstr(kept, c.stored), nullptr);
        }
        // CsvComparePassword returns 0 for a match, as strcmp does, hence the comparison with 0
        // before the row's bool is checked.
        EXPECT_EQ(CsvComparePassword(srv, c.given) == 0, c.equal);
    }

    /* Two verifiers of one password differ (their salts); each still
     * compares equal; one changed byte does not. */
    sys->sys_mask = 0x2;
    ASSERT_EQ(CsvSetPassword(srv, "Ledger24"), 0);
    // Copied into a string because the next CsvSetPassword writes over the same buffer.
    std::string first = Rec(srv)->User.passwd;
    ASSERT_EQ(CsvSetPassword(srv, "Ledger24"), 0);
    std::string second = Rec(srv)->User.passwd;
    EXPECT_NE(first, second);
    EXPECT_EQ(CsvComparePassword(srv, "Ledger24"), 0);
    // Tries the first and last digits and the two on either side of offset 32. A '0' becomes '1'
    // and any other digit becomes '0', so the text keeps its length and stays all hex: it is
    // refused for its value, not its form. Each round starts again from the unchanged first
    // verifier, so exactly one digit is wrong.
    for (size_t at : {size_t{0}, size_t{31}, size_t{32}, first.size() - 1}) {
        std::string changed = first;
        changed[at] = changed[at] == '0' ? '1' : '0';
        strcpy(Rec(srv)->User.passwd, changed.c_str());
        EXPECT_NE(CsvComparePassword(srv, "Ledger24"), 0) << at;
    }
    /* Without a verifier nothing compares equal. */
    Rec(srv)->User.passwd[0] = '\0';
    // Unlike the table's empty row, where a verifier was made from the empty password and matched
    // it, here there is no verifier at all. An empty field must not pass for an empty password.
    EXPECT_NE(CsvComparePassword(srv, ""), 0);
    strcpy(Rec(srv)->User.passwd, "abQ7xY0123456"); /* a hash of the old form */
    // This text holds letters such as Q and Y that are not hex digits, so it lacks the form
    // IsVerifier asks for, and the compare must end in a plain mismatch.
    EXPECT_NE(CsvComparePassword(srv, "Ledger24"), 0);
    CsvLogoff(srv, 0);
    // srv still holds the old address, but its session is gone. The call must report failure with
    // a value other than 0.
    EXPECT_NE(CsvSetPassword(srv, "Ledger24"), 0);
}

/* ---- password changes on both roads -------------------------------------------------------- */

class SessPasswordRoad : public testing::TestWithParam<Road>
{
};

// Runs the refusals first and the one real change last, then logs on again to see what the server
// kept. The order matters: the last row replaces CLERK's password on the server, and the rows
// before it need Ledger24 to be still valid there.
TEST_P(SessPasswordRoad, ChangePasswordTable)
{
    World      w;
    Road       road = GetParam();
    CsvServer *srv = nullptr;
    ASSERT_EQ(w.Logon(road, e2e::kClerk, &srv).RC, CSV_RC_OKAY);
    struct Case {
        const char *what, *old_pw, *new1, *new2;
        CsvRC       rc;
        CsvMsgID    id;
    } const cases[] = {
        {"new passwords differ", "Ledger24", "Ledger99", "Ledger98", CSV_RC_MISC_ERROR,
         CSV_MSG_NEW_PASSWORD_MISMATCH},
        {"differ in case only", "Ledger24", "Ledger99", "LEDGER99", CSV_RC_MISC_ERROR,
         CSV_MSG_NEW_PASSWORD_MISMATCH},
        {"wrong old password", "Ledger25", "Ledger99", "Ledger99", CSV_RC_NO_PERMISSION,
         CSV_MSG_INCORRECT_OLD_PASSWORD},
        {"too short", "Ledger24", "xyz", "xyz", CSV_RC_NO_PERMISSION, CSV_MSG_PASSWORD_TOO_SHORT},
        {"changed", "Ledger24", "Ledger99", "Ledger99", CSV_RC_OKAY, CSV_MSG_NO_MESSAGE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Gives each row a new verifier to start from; the copy on the next line is what a refused
        // change has to leave behind.
        ASSERT_EQ(CsvSetPassword(srv, "Ledger24"), 0);
        std::string verifier = Rec(srv)->User.passwd;
        CsvRtn      r = CsvChangePassword(srv, c.old_pw, c.new1, c.new2);
        EXPECT_EQ(r.RC, c.rc);
        EXPECT_EQ(r.Msg.ID, c.id);
        // This refusal carries a number as its first insert. The pointer is asserted first,
        // because the cast below would otherwise read through null, and the type is checked to
        // show that reading a short is right.
        if (c.id == CSV_MSG_PASSWORD_TOO_SHORT) {
            ASSERT_NE(r.Msg.pMsgData[0].pData, nullptr);
            EXPECT_EQ(r.Msg.pMsgData[0].Type, CSV_SHORT);
            EXPECT_EQ(*static_cast<short *>(r.Msg.pMsgData[0].pData), 6);
        }
        /* No password text stays in the session: the verifier comes back
         * after a refusal and goes after a change. */
        const char *kept = Rec(srv)->User.passwd;
        EXPECT_EQ(strstr(kept, c.old_pw), nullptr);
        EXPECT_EQ(strstr(kept, c.new1), nullptr);
        // The texts are compared in full on purpose. A verifier made anew from the same password
        // would have another salt and differ, so equality shows that the very same one was kept.
        // After the successful row the field must be empty.
        EXPECT_EQ(std::string(kept), c.rc == CSV_RC_OKAY ? std::string() : verifier);
    }
    // The session ends here so that the two logons below test the password held by the server, not
    // anything left in this session.
    CsvLogoff(srv, 0);
    /* The new password logs on, the old one no longer does. */
    EXPECT_EQ(w.Logon(road, "CLERK", "Ledger24", &srv).Msg.ID, CSV_MSG_INVALID_USER_OR_PASS);
    ASSERT_EQ(w.Logon(road, "CLERK", "Ledger99", &srv).RC, CSV_RC_OKAY);
    CsvLogoff(srv, 0);
}

// Follows an update through three places: the session's own user information, a refused second
// update that must leave it alone, and a new logon that reads back what the server stored.
TEST_P(SessPasswordRoad, ChangeUserInfo)
{
    World      w;
    Road       road = GetParam();
    CsvServer *srv = nullptr;
    ASSERT_EQ(w.Logon(road, e2e::kClerk, &srv).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvSetPassword(srv, "Ledger24"), 0);
    CsvUserInfo change;
    // Every field not set below stays a null pointer, so the request carries a name and a room
    // only.
    memset(&change, 0, sizeof change);
    // The struct takes plain char pointers, so literals need the cast. Writing through these
    // pointers would be undefined behaviour.
    change.pName = const_cast<char *>("Senior Clerk");
    change.pRoom = const_cast<char *>("B 12");
    CsvRtn r = CsvChangeUserInfo(srv, &change);
    ASSERT_EQ(r.RC, CSV_RC_OKAY);
    EXPECT_STREQ(CsvGetUserInfo(srv)->pName, "Senior Clerk");
    EXPECT_EQ(CsvComparePassword(srv, "Ledger24"), 0); /* the verifier stays */

    /* A text longer than its field changes nothing. */
    std::string long_name(61, 'x');
    // The string has to outlive the call, as the struct holds just a pointer into it. The valid
    // room from the first update is still set, so the refusal covers the request as a whole.
    change.pName = &long_name[0];
    r = CsvChangeUserInfo(srv, &change);
    EXPECT_EQ(r.RC, CSV_RC_MISC_ERROR);
    EXPECT_EQ(r.Msg.ID, CSV_MSG_TOO_MANY_VALUE_CHARS);
    EXPECT_STREQ(CsvGetUserInfo(srv)->pName, "Senior Clerk");
    CsvLogoff(srv, 0);

    /* The server kept it. */
    ASSERT_EQ(w.Logon(road, e2e::kClerk, &srv).RC, CSV_RC_OKAY);
    EXPECT_STREQ(CsvGetUserInfo(srv)->pName, "Senior Clerk");
    EXPECT_STREQ(CsvGetUserInfo(srv)->pRoom, "B 12");
    // Left uninitialised: the call below has to fill it in. With no hit given, the answer is that
    // of the session's own user.
    CsvUserInfo hit_info;
    CsvRetrieveUserInfoForHit(srv, nullptr, &hit_info);
    EXPECT_STREQ(hit_info.pName, "Senior Clerk");
    CsvLogoff(srv, 0);
}

// Each TEST_P above runs once per road, and the generator makes the test names end in /local or
// /net.
INSTANTIATE_TEST_SUITE_P(Roads, SessPasswordRoad, testing::Values(kLocal, kNet),
                         [](const testing::TestParamInfo<Road> &i) {
                             // googletest needs these names to be unique and made of letters,
                             // digits and underscores, so a new road needs a RoadName that fits.
                             return std::string(sesst::RoadName(i.param));
                         });

/* ---- cancel ---------------------------------------------------------------------------------- */

TEST(SessCancel, ASecondThreadStopsALocalSearch)
{
    World      w;
    CsvServer *srv = nullptr;
    ASSERT_EQ(w.Logon(kLocal, e2e::kClerk, &srv).RC, CSV_RC_OKAY);
    CommonServerInternalServer *pS = Rec(srv);

    /* Nothing runs: a cancel changes nothing. */
    CsvCancelOperation(srv);
    // Only the cancel bit is looked at, because flags1 holds other connection flags that may well
    // be set.
    EXPECT_EQ(ArcCS_Flags1Get(&pS->Server) & ARC_FLAGS1_CANCEL, 0u);
    EXPECT_FALSE(pS->HitlistSortCancelled);
    EXPECT_FALSE(pS->ExitOperationCancelled);

    /* The retail group of the first folder that has it. */
    std::vector<std::pair<ArcFid, std::string>> folders;
    // The first pass gathers the ids and names. The callbacks capture nothing and get their state
    // through pri_cb, which With points at the vector for the length of the query and then puts
    // back.
    ASSERT_EQ(
        sesst::With(
            srv, &folders,
            [](ArcServer *s) {
                return ArcCS_FolderQuery(
                    s, nullptr, nullptr, nullptr, 0, nullptr, [](void *pri, ArcFolder *f) {
                        static_cast<std::vector<std::pair<ArcFid, std::string>> *>(pri)->push_back(
                            {f->fid, f->name});
                        return 1;
                    });
            }),
        ARCCS_OKAY);
    ArcFolder *folder = nullptr;
    for (auto &f : folders) {
        if (f.second == "Retail Statements") {
            // FolderGetInfo hands over a folder that the test must release with ArcCS_FolderFree.
            ASSERT_EQ(ArcCS_FolderGetInfo(&pS->Server, f.first, nullptr, nullptr, &folder),
                      ARCCS_OKAY);
        }
    }
    ASSERT_NE(folder, nullptr);

    /* The search runs as an operation of the session; at its first hit
     * another thread cancels it. */
    struct Run {
        // Everything the hit callback needs, passed as one pointer through pri_cb. The application
        // group points into folder, so the folder has to stay allocated until the search is over.
        CsvServer    *srv;
        ArcApplGroup *ag;
        int           hits;
    } run = {srv, &folder->appl_grps[0], 0};
    char sql[] = "STMT_DATE > 0";
    // The search must sit between Begin and End: as shown above, a cancel has no effect while no
    // operation runs.
    CsOperationBegin(pS);
    ArcCS rc = sesst::With(srv, &run, [&](ArcServer *s) {
        return ArcCS_DocQuery(s, run.ag, sql, nullptr, nullptr, nullptr, 0, 'N', 0,
                              [](void *pri, ArcDoc *) {
                                  Run *r = static_cast<Run *>(pri);
                                  // The post-increment makes the test true for the first hit only,
                                  // so there is one cancel, while hits goes on counting whatever
                                  // still arrives.
                                  if (r->hits++ == 0) {
                                      // The join makes sure the cancel is complete before the
                                      // callback returns. The searching thread waits here
                                      // meanwhile, so CsvCancelOperation must not itself wait for
                                      // the search to end, or both would hang.
                                      std::thread t([r] { CsvCancelOperation(r->srv); });
                                      t.join();
                                  }
                                  // The callback asks for more hits even after the cancel, so the
                                  // early end comes from the cancel and not from this value.
                                  return 1;
                              });
    });
    CsOperationEnd(pS);
    CsvRtn r = CsConvertReturnCode(pS, rc, ACTIVITY_SEARCH_OPERATION);
    EXPECT_EQ(r.RC, CSV_RC_CANCEL);
    // A range is checked, not an exact number, because some hits may still be delivered between
    // the cancel and the moment the search notices it.
    EXPECT_GE(run.hits, 1);
    EXPECT_LT(run.hits, 288); /* the sample holds 288 retail statements */

    /* The next operation starts without the old cancel. */
    CsOperationBegin(pS);
    int n = 0;
    EXPECT_EQ(sesst::FolderCount(&pS->Server, &n), ARCCS_OKAY);
    CsOperationEnd(pS);

    /* A hit-list sort in progress is cancelled by its flag. */
    CsFlagSet(&pS->HitlistSortInProgress, 1);
    CsvCancelOperation(srv);
    EXPECT_TRUE(CsFlagGet(&pS->HitlistSortCancelled));
    CsFlagSet(&pS->HitlistSortInProgress, 0);
    ArcCS_FolderFree(folder);
    CsvLogoff(srv, 0);
}

/* ---- server properties --------------------------------------------------------------------------
 */

TEST(SessProperties, SupportOsAndServerKindTables)
{
    World      w;
    CsvServer *srv = nullptr;
    ASSERT_EQ(w.Logon(kLocal, e2e::kClerk, &srv).RC, CSV_RC_OKAY);
    ArcServer *s = &Rec(srv)->Server;
    /* A local server reports 0x620: group and image notes, no 64-bit fields. */
    EXPECT_EQ(s->support, ARC_SUPPORT_LOCAL);
    // 0x620 is 0x400 + 0x200 + 0x20. Bit 0x400 counts the other way round: when it is set, big
    // integers are not supported. Bit 0x20 set means that group annotations are.
    EXPECT_FALSE(CsvServerSupport(srv, CSV_SERVER_SUPPORT_BIGINT));
    EXPECT_TRUE(CsvServerDocSupport(srv, nullptr, CSV_SERVER_DOC_SUPPORT_GROUP_ANNOTATIONS));

    struct Row {
        bool     doc; /* the hit and document form */
        int      type;
        uint32_t bit;
        // The answer expected while the bit is set. The rows with false have inverted bits, where
        // a set bit takes the feature away.
        bool     when_set;
    } const rows[] = {
        {false, CSV_SERVER_SUPPORT_DATABASE_VYN, 0x40, true},
        {false, CSV_SERVER_SUPPORT_DATABASE_MSSQL, 0x80, true},
        {false, CSV_SERVER_SUPPORT_DATABASE_ORACLE, 0x100, true},
        {false, CSV_SERVER_SUPPORT_BIGINT, 0x400, false},
        {true, CSV_SERVER_DOC_SUPPORT_PRIVATE_NOTES, 0x1, false},
        {true, CSV_SERVER_DOC_SUPPORT_EXTERNAL_NOTES, 0x2, false},
        {true, CSV_SERVER_DOC_SUPPORT_PRINT_HITLIST, 0x4, false},
        {true, CSV_SERVER_DOC_SUPPORT_SRVR_PRT_SEL, 0x8, true},
        {true, CSV_SERVER_DOC_SUPPORT_GROUP_ANNOTATIONS, 0x20, true},
        {true, CSV_SERVER_DOC_SUPPORT_IMAGE_ANNOTATIONS, 0x200, true},
    };
    // For document rows both the hit and the document form are asked, and they must agree. A null
    // hit or document leaves the session's own support bits to decide.
    auto ask = [&](const Row &r) -> bool {
        if (!r.doc)
            return CsvServerSupport(srv, r.type);
        bool hit = CsvServerHitSupport(srv, nullptr, r.type);
        bool doc = CsvServerDocSupport(srv, nullptr, r.type);
        EXPECT_EQ(hit, doc);
        return doc;
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.doc) + " " + std::to_string(r.type));
        // First this bit stands alone, then the other ten of the eleven bits are set without it:
        // for 0x400 that is 0x3ff. A function that read a neighbouring bit would fail one of the
        // two.
        s->support = r.bit;
        EXPECT_EQ(ask(r), r.when_set);
        s->support = 0x7ff & ~r.bit;
        EXPECT_EQ(ask(r), !r.when_set);
    }
    s->support = 0x7ff;
    // Types 4, 6 and -1 must get false even with all eleven bits set.
    EXPECT_FALSE(CsvServerSupport(srv, 4));
    EXPECT_FALSE(CsvServerDocSupport(srv, nullptr, 6));
    EXPECT_FALSE(CsvServerHitSupport(srv, nullptr, -1));

    struct Os {
        int32_t arc;
        CsvOS   csv;
    } const os[] = {{0, CSV_OS_UNKNOWN},      {1, CSV_OS_ULVO},           {2, CSV_OS_WINDOWS},
                    {3, CSV_OS_UNKNOWN},      {4, CSV_OS_NIMBO},          {6, CSV_OS_QURA_DROVI},
                    {7, CSV_OS_HPUX},         {8, CSV_OS_WIN32},          {13, CSV_OS_VELOS},
                    {14, CSV_OS_MACINTOSH},   {15, CSV_OS_SUNOS_SPARC},   {21, CSV_OS_SUNOS_INTEL},
                    {18, CSV_OS_LINUX_INTEL}, {20, CSV_OS_LINUX_STARVOS}, {19, CSV_OS_TARVOS},
                    {22, CSV_OS_UNKNOWN},     {-1, CSV_OS_UNKNOWN}};
    // Besides the known systems, the table tries a gap (3), a number past the highest mapped one
    // (22) and a negative one. All of them must give CSV_OS_UNKNOWN.
    for (const Os &o : os) {
        s->os_srvr.os = o.arc;
        EXPECT_EQ(CsvGetServerOS(srv), o.csv) << o.arc;
    }

    struct Kind {
        uint32_t flags1;
        bool     v2;
    } const kinds[] = {{0, false},
                       {ARC_FLAGS1_LEVEL_2114, true},
                       {ARC_FLAGS1_LEVEL_2114 | ARC_FLAGS1_LEVEL_2207, false},
                       {ARC_FLAGS1_LEVEL_2207, false}};
    uint32_t saved = ArcCS_Flags1Get(s);
    // The answer is true only for level 2114 without level 2207. Both bits are cleared first, so
    // that no row inherits a level from the row before.
    for (const Kind &k : kinds) {
        ArcCS_Flags1Clear(s, ARC_FLAGS1_LEVEL_2114 | ARC_FLAGS1_LEVEL_2207);
        ArcCS_Flags1Set(s, k.flags1);
        EXPECT_EQ(CsvIsTarvosV2(srv) != 0, k.v2) << std::hex << k.flags1;
    }
    // Written straight to the field so that all the bits come back as they were, not just the two
    // level bits.
    s->con_info.flags1 = saved;
    /* No migration server stands behind a hit or document here. */
    EXPECT_FALSE(CsvHitIsFromYbTarvosV2Server(nullptr));
    EXPECT_FALSE(CsvDocIsFromYbTarvosV2Server(nullptr));

    s->system->sys_mask = 0x1;
    EXPECT_TRUE(CsvGetUseridCaseSensitivity(srv));
    // 0x2 is the password bit from VerifierTable. Set alone, it must not make user ids
    // case-sensitive.
    s->system->sys_mask = 0x2;
    EXPECT_FALSE(CsvGetUseridCaseSensitivity(srv));
    // The call returns the address of the session's own connection, not a copy, so the pointer is
    // good only until the logoff.
    EXPECT_EQ(CsvGetSpecialServerInfo(srv), s);

    /* Time-outs: none set; a session without time-out never times out. */
    EXPECT_FALSE(CsvServerHasTimedout(srv));
    CsvSetServerLastUsed(srv, 12345);
    EXPECT_EQ(CsvGetServerLastUsed(srv), 12345);
    // Having no time-out is kept as a last-used time of INT64_MAX, which replaces the 12345 set
    // above.
    CsvSetServerNoTimeOut(srv);
    EXPECT_EQ(CsvGetServerLastUsed(srv), INT64_MAX);
    EXPECT_FALSE(CsvServerHasTimedout(srv));
    CsvLogoff(srv, 0);
    // The support bits were last set to 0x7ff, for which this type answers true on a live session.
    // False here can only come from the handle being refused.
    EXPECT_FALSE(CsvServerSupport(srv, CSV_SERVER_SUPPORT_DATABASE_VYN));
}

} // namespace
