/*
 * User administration on the local road: a fresh sample archive, logged on
 * through client services as its administrator (and as a clerk where a
 * refusal is the point).
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "com/csv/csv_fixture.h"
#include "cs/api/qelcsusr.h"

namespace
{

using csvt::Session;

std::vector<std::string> UserNames(CsvServer *srv)
{
    std::vector<std::string> out;
    for (CsvUser *u = CsvGetFirstUser(srv); u != nullptr; u = CsvGetNextUser(u))
        out.push_back(CsvGetUserName(u));
    return out;
}

CsvUser *UserNamed(CsvServer *srv, const char *name)
{
    for (CsvUser *u = CsvGetFirstUser(srv); u != nullptr; u = CsvGetNextUser(u))
        if (std::string(CsvGetUserName(u)) == name)
            return u;
    return nullptr;
}

CsvUserInfo NewUser(const char *id, const char *passwd, int32_t uid, CsvUserType type = 0)
{
    CsvUserInfo info{};
    info.pUserID = const_cast<char *>(id);
    info.pPassword = const_cast<char *>(passwd);
    info.pName = const_cast<char *>("Temporary Clerk");
    info.UserType = type;
    info.uid = uid;
    return info;
}

TEST(Users, ListAddReadUpdateDeleteWithAGapInTheIds)
{
    csvt::World w;
    Session     s(w, csvt::kAdmin);
    ASSERT_EQ(CsvRetrieveUsers(s.srv()).RC, CSV_RC_OKAY);
    EXPECT_EQ(UserNames(s.srv()), (std::vector<std::string>{"ADMIN", "CLERK", "NCLERK"}));
    EXPECT_EQ(CsvGetNumUsers(s.srv()), 3);
    long next = 0;
    ASSERT_EQ(CsvGetFirstAvailUserUID(s.srv(), &next).RC, CSV_RC_OKAY);
    EXPECT_EQ(next, 4);

    /* uid 5 leaves 4 free. */
    CsvUserInfo info = NewUser("TEMP5", "Secret99", 5, 0x8);
    ASSERT_EQ(CsvUserAdd(s.srv(), &info, 0).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetNumUsers(s.srv()), 4);
    CsvUser *u = CsvGetLastUser(s.srv());
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(CsvGetUserName(u), "TEMP5");
    EXPECT_EQ(CsvGetUserUID(u), 5);
    ASSERT_EQ(CsvGetFirstAvailUserUID(s.srv(), &next).RC, CSV_RC_OKAY);
    EXPECT_EQ(next, 4);

    EXPECT_STREQ(CsUserRecord(u)->pArcUser->passwd, "") << "the list keeps no plain password";

    /* Read back from the server, change, read again; the front end's
     * pUserData of the session stays its own. */
    int mine = 0;
    s.srv()->pUserData = &mine;
    ASSERT_EQ(CsvGetLatestUserInfo(s.srv(), u, 0).RC, CSV_RC_OKAY);
    EXPECT_EQ(s.srv()->pUserData, &mine);
    CsvUserInfo *got = CsvRetrieveUserInfo(u);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got->pName, "Temporary Clerk");
    EXPECT_EQ(got->UserType, 0x8);
    EXPECT_EQ(got->pDefaultPrinter, nullptr);
    EXPECT_STREQ(got->pPassword, "") << "no password text comes back without get_passwd";
    EXPECT_STREQ(CsvGetUserUpdateUserid(u), "ADMIN");
    EXPECT_GT(CsvGetUserUpdateDate(u), 0);

    CsvUserInfo change = *got;
    change.pName = const_cast<char *>("Senior Clerk");
    change.pDept = const_cast<char *>("Statements");
    ASSERT_EQ(CsvUserUpdate(s.srv(), u, &change, nullptr, 0).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvGetLatestUserInfo(s.srv(), u, 0).RC, CSV_RC_OKAY);
    got = CsvRetrieveUserInfo(u);
    EXPECT_STREQ(got->pName, "Senior Clerk");
    EXPECT_STREQ(got->pDept, "Statements");

    /* A second session sees the change and the new user once. */
    {
        Session other(w, csvt::kAdmin);
        ASSERT_EQ(CsvRetrieveOneUser(other.srv(), "TEMP5").RC, CSV_RC_OKAY);
        ASSERT_EQ(CsvGetNumUsers(other.srv()), 1);
        EXPECT_STREQ(CsvRetrieveUserInfo(CsvGetFirstUser(other.srv()))->pName, "Senior Clerk");
        CsvDestroyUsersList(other.srv());
        EXPECT_EQ(CsvGetFirstUser(other.srv()), nullptr);
    }

    ASSERT_EQ(CsvUserDelete(s.srv(), u).RC, CSV_RC_OKAY);
    EXPECT_EQ(UserNames(s.srv()), (std::vector<std::string>{"ADMIN", "CLERK", "NCLERK"}));
    ASSERT_EQ(CsvRetrieveOneUser(s.srv(), "TEMP5").RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetNumUsers(s.srv()), 3) << "the deleted user is gone on the server";

    std::vector<CsvUserName> names(static_cast<size_t>(CsvGetNumUsers(s.srv())));
    CsvGetAllUserNames(s.srv(), names.data());
    EXPECT_STREQ(names[1].pName, "CLERK");

    /* The list is read once: with the connection gone, nothing is asked. */
    s.CutConnection();
    EXPECT_EQ(CsvRetrieveUsers(s.srv()).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetNumUsers(s.srv()), 3);
}

TEST(Users, RefusedTextsAndPasswordsSendNothingOrNameTheRule)
{
    csvt::World w;
    Session     s(w, csvt::kAdmin);
    ASSERT_EQ(CsvRetrieveUsers(s.srv()).RC, CSV_RC_OKAY);
    std::string long_name(61, 'x');
    struct Case {
        const char *what;
        CsvUserInfo info;
        CsvRC       rc;
        CsvMsgID    msg;
    } cases[] = {
        {"no user id", NewUser(nullptr, "Secret99", 6), CSV_RC_MISC_ERROR,
         CSV_MSG_VALUE_NOT_SPECIFIED},
        {"name too long", NewUser("TEMP6", "Secret99", 6), CSV_RC_MISC_ERROR,
         CSV_MSG_TOO_MANY_VALUE_CHARS},
        {"password too short", NewUser("TEMP6", "abc", 6), CSV_RC_NO_PERMISSION,
         CSV_MSG_PASSWORD_TOO_SHORT},
    };
    cases[1].info.pName = &long_name[0];
    for (Case &c : cases) {
        CsvRtn r = CsvUserAdd(s.srv(), &c.info, 0);
        EXPECT_EQ(r.RC, c.rc) << c.what;
        EXPECT_EQ(r.Msg.ID, c.msg) << c.what;
        if (c.msg == CSV_MSG_PASSWORD_TOO_SHORT) {
            ASSERT_EQ(r.Msg.pMsgData[0].Type, CSV_SHORT);
            EXPECT_EQ(*static_cast<uint16_t *>(r.Msg.pMsgData[0].pData), 6);
        }
        EXPECT_EQ(CsvGetNumUsers(s.srv()), 3) << c.what;
    }
}

TEST(Users, UserTypeAndAdministratorBits)
{
    csvt::World w;
    Session     s(w, csvt::kAdmin);
    struct Case {
        CsvUserType type;
        ArcUsrAdmin admin;    /* sent */
        CsvUserType readback; /* read from the server */
    } cases[] = {
        {0x1, 0x1, 0x1},
        {0x2, 0x2, 0x2},
        {0x8, 0x8, 0x8},
        {0x10, 0x10, 0x10},
        {0x20, 0x40, 0x20},
        {0x40, 0x80, 0x40},
        {0x1 | 0x40, 0x81, 0x41},
        /* A system administrator reads back as that alone. */
        {0x4 | 0x8, 0xC, 0x4},
    };
    int32_t uid = 10;
    for (const Case &c : cases) {
        std::string id = "TYPE" + std::to_string(uid);
        CsvUserInfo info = NewUser(id.c_str(), "Secret99", uid, c.type);
        ASSERT_EQ(CsvUserAdd(s.srv(), &info, 0).RC, CSV_RC_OKAY) << id;
        CsvUser                  *u = CsvGetLastUser(s.srv());
        CommonServerInternalUser *rec = CsUserRecord(u);
        EXPECT_EQ(rec->pArcUser->admin, c.admin) << id;
        ASSERT_EQ(CsvGetLatestUserInfo(s.srv(), u, 0).RC, CSV_RC_OKAY);
        EXPECT_EQ(CsvRetrieveUserInfo(u)->UserType, c.readback) << id;
        uid++;
    }
}

TEST(Users, UnknownPrinterIdReadsAsStarsAndStarsKeepIt)
{
    csvt::World w;
    Session     s(w, csvt::kAdmin);
    CsvUserInfo info = NewUser("PRTUSER", "Secret99", 7);
    /* A name the server does not list gives no printer. */
    info.pDefaultPrinter = const_cast<char *>("No Such Printer");
    ASSERT_EQ(CsvUserAdd(s.srv(), &info, 0).RC, CSV_RC_OKAY);
    CsvUser *u = CsvGetLastUser(s.srv());
    EXPECT_EQ(CsUserRecord(u)->pArcUser->pid, 0);

    /* A printer id that the session does not list. */
    CsUserRecord(u)->pArcUser->pid = 42;
    CsvUserInfo *got = CsvRetrieveUserInfo(u);
    ASSERT_NE(got->pDefaultPrinter, nullptr);
    EXPECT_STREQ(got->pDefaultPrinter, "**********");
    CsvUserInfo back = *got;
    ASSERT_EQ(CsvUserUpdate(s.srv(), u, &back, nullptr, 0).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvGetLatestUserInfo(s.srv(), u, 0).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsUserRecord(u)->pArcUser->pid, 42) << "the stars kept the printer on the server";
}

TEST(Users, ExpiredComparesTheEarliestDateWithTheLastChange)
{
    csvt::World w;
    Session     s(w, csvt::kAdmin);
    ASSERT_EQ(CsvRetrieveOneUser(s.srv(), "CLERK").RC, CSV_RC_OKAY);
    CsvUser    *u = CsvGetFirstUser(s.srv());
    ArcDateType changed = 0, hi = 0;
    ASSERT_EQ(ArcDate_StringToDate("2024-06-01", "%Y-%m-%d", 'Z', &changed, &hi), 0);
    CsUserRecord(u)->pArcUser->last_pw_chng = changed;
    struct Case {
        const char *date;
        CsvBool     expired;
    } cases[] = {
        {"2024-05-31", 0}, {"2024-06-01", 1},
        {"2024-06-02", 1}, {"2024", 0}, /* earliest value: 1 January */
        {"no date", 0},                 /* not read: nothing compared */
        {"", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CsvUserExpired(u, c.date, "%Y-%m-%d"), c.expired) << c.date;
}

TEST(Users, PermissionIdsGrowByAHundredAndAppend)
{
    csvt::World w;
    Session     s(w, csvt::kAdmin);
    CsvUserInfo info = NewUser("IDUSER", "Secret99", 8);
    ASSERT_EQ(CsvUserAdd(s.srv(), &info, 0).RC, CSV_RC_OKAY);
    CsvUser                  *u = CsvGetLastUser(s.srv());
    CommonServerInternalUser *rec = CsUserRecord(u);
    /* The local database keeps no permission ids: the query reads none. */
    ASSERT_EQ(CsvRetrieveIdsUser(s.srv(), u).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetNumIdsUser(u), 0);

    /* 101 entries as a server hands them to the query's callback. */
    s.pS->pCallbackUser = rec;
    for (int i = 0; i < 101; i++) {
        ArcUsrGrpId e = {8, 1000 + i, static_cast<ArcUsrGrpIdPerms>(i == 100 ? 3 : 1)};
        EXPECT_EQ(qelcsv::UserIdQueryCallback(s.pS, &e), 1);
        if (i == 99) {
            EXPECT_EQ(rec->Num_Alloc, 100);
        }
    }
    EXPECT_EQ(CsvGetNumIdsUser(u), 101);
    EXPECT_EQ(rec->Num_Alloc, 200);
    EXPECT_EQ(CsvGetIdUser(u, 0).owner_id, 1000);
    EXPECT_EQ(CsvGetIdUser(u, 100).owner_id, 1100);
    EXPECT_EQ(CsvGetIdUser(u, 100).perms, 3u);
    EXPECT_EQ(CsvGetIdUser(u, 101).id, 0) << "outside the entries: zeroed";
    EXPECT_EQ(CsvGetIdUser(u, -1).id, 0);
    /* A later query appends to what is held. */
    ASSERT_EQ(CsvRetrieveIdsUser(s.srv(), u).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetNumIdsUser(u), 101);

    /* A growth whose size cannot be had keeps the entries and says so. */
    CsvUsrGrpId *pIds = rec->pIds;
    int32_t      num = rec->NumIds, alloc = rec->Num_Alloc;
    rec->NumIds = rec->Num_Alloc = INT32_MAX - 10;
    ArcUsrGrpId extra = {8, 5, 1};
    EXPECT_EQ(qelcsv::UserIdQueryCallback(s.pS, &extra), 1);
    EXPECT_EQ(rec->NumIds, INT32_MAX - 10);
    EXPECT_EQ(rec->pIds, pIds);
    rec->NumIds = num;
    rec->Num_Alloc = alloc;
    CsvIdsUserFree(u);
    EXPECT_EQ(CsvGetNumIdsUser(u), 0);
}

TEST(Users, PermissionIdChangesAreUserActivities)
{
    csvt::World w;
    {
        Session s(w, csvt::kAdmin);
        ASSERT_EQ(CsvRetrieveUsers(s.srv()).RC, CSV_RC_OKAY);
        CsvUser *clerk = UserNamed(s.srv(), "CLERK");
        CsvUser *north = UserNamed(s.srv(), "NCLERK");
        /* The local database keeps no permission ids: each change fails,
         * and fails as a user failure (21), not a printer one. */
        CsvRtn results[] = {CsvIdUserAdd(s.srv(), north, clerk, nullptr, 1),
                            CsvIdUserUpdate(s.srv(), north, clerk, nullptr, 3),
                            CsvIdUserDelete(s.srv(), north, clerk, nullptr)};
        for (const CsvRtn &r : results) {
            EXPECT_EQ(r.RC, CSV_RC_MISC_ERROR);
            EXPECT_EQ(r.Msg.ID, CSV_MSG_SERVER_FAILED_USER);
        }
        /* An owner group handle that names no listed group is refused
         * before anything is sent. */
        void *raw[2] = {nullptr, nullptr}; /* a group handle: pUserData, Reserved */
        EXPECT_EQ(
            CsvIdUserAdd(s.srv(), north, nullptr, reinterpret_cast<CsvGroup *>(raw), 1).Msg.ID,
            CSV_MSG_VALUE_NOT_SPECIFIED);
    }
    /* The clerk may not change permission ids. */
    Session clerk(w, csvt::kClerk);
    ASSERT_EQ(CsvRetrieveOneUser(clerk.srv(), "CLERK").RC, CSV_RC_OKAY);
    CsvUser *self = CsvGetFirstUser(clerk.srv());
    ASSERT_NE(self, nullptr);
    CsvRtn r = CsvIdUserAdd(clerk.srv(), self, self, nullptr, 3);
    EXPECT_EQ(r.RC, CSV_RC_NO_PERMISSION);
    EXPECT_EQ(r.Msg.ID, CSV_MSG_NO_PERMISSION);
}

TEST(Users, GroupsApplicationGroupsAndFoldersOfAUser)
{
    csvt::World w;
    Session     s(w, csvt::kAdmin);
    ASSERT_EQ(CsvRetrieveUsers(s.srv()).RC, CSV_RC_OKAY);
    CsvUser *north = UserNamed(s.srv(), "NCLERK");
    ASSERT_EQ(CsvUserGroupQuery(s.srv(), north, "3").RC, CSV_RC_OKAY);
    CsvUserGroup *g = CsvGetFirstUserGroup(north);
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->Name, "NORTHBR");
    EXPECT_EQ(CsvGetNextUserGroup(g), nullptr);

    /* The local server answers an administrator's query with the groups'
     * and folders' own entries (id 0), which are nobody's: no entry is
     * listed for the user. */
    ASSERT_EQ(CsvUserApplGroupQuery(s.srv(), north, "IN (3, 80002)").RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetFirstUserApplGroup(north), nullptr);
    EXPECT_EQ(CsvGetLastUserApplGroup(north), nullptr);
    ASSERT_EQ(CsvUserFolderQuery(s.srv(), north, "IN (3, 80002)").RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetFirstUserFolder(north), nullptr);

    /* Each list is read once: with the connection gone nothing is asked. */
    s.CutConnection();
    EXPECT_EQ(CsvUserGroupQuery(s.srv(), north, "3").RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvUserApplGroupQuery(s.srv(), north, "IN (3, 80002)").RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvUserFolderQuery(s.srv(), north, "IN (3, 80002)").RC, CSV_RC_OKAY);
    EXPECT_STREQ(CsvGetFirstUserGroup(north)->Name, "NORTHBR");
    /* Until its free call. */
    CsvUserGroupFree(north);
    EXPECT_EQ(CsvGetFirstUserGroup(north), nullptr);
    CsvUserApplGroupFree(north);
    CsvUserFolderFree(north);
    EXPECT_EQ(CsvGetFirstUserFolder(north), nullptr);
}

} // namespace
