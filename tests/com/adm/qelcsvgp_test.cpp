/*
 * Group administration on the local road: a fresh sample archive, logged
 * on through client services as its administrator, and as a clerk where a
 * refusal is the point.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/csv/csv_fixture.h"

namespace
{

using csvt::Session;

CsvGroup *GroupNamed(CsvServer *srv, const char *name)
{
    for (CsvGroup *g = CsvGetFirstGroup(srv); g != nullptr; g = CsvGetNextGroup(g))
        if (std::string(CsvGetGroupName(g)) == name)
            return g;
    return nullptr;
}

CsvUser *UserNamed(CsvServer *srv, const char *name)
{
    for (CsvUser *u = CsvGetFirstUser(srv); u != nullptr; u = CsvGetNextUser(u))
        if (std::string(CsvGetUserName(u)) == name)
            return u;
    return nullptr;
}

std::vector<std::string> Members(CsvGroup *g)
{
    std::vector<std::string> out;
    for (CsvGroupUser *m = CsvGetFirstGroupUser(g); m != nullptr; m = CsvGetNextGroupUser(m))
        out.push_back(m->Name);
    return out;
}

CsvGroupInfo NewGroup(const char *name, long gid)
{
    CsvGroupInfo info{};
    info.pGroupID = const_cast<char *>(name);
    info.pDesc = const_cast<char *>("Temporary group");
    info.gid = gid;
    return info;
}

TEST(Groups, AddUpdateDeleteAsAdministratorAndAQuotedNameIsFound)
{
    csvt::World w;
    Session     s(w, csvt::kAdmin);
    ASSERT_EQ(CsvRetrieveGroups(s.srv()).RC, CSV_RC_OKAY);
    long before = CsvGetNumGroups(s.srv());
    long gid = 0;
    ASSERT_EQ(CsvGetFirstAvailGroupGID(s.srv(), &gid).RC, CSV_RC_OKAY);
    EXPECT_GT(gid, 80000);

    CsvGroupInfo info = NewGroup("O'BRIEN TEAM", gid);
    CsvRtn       rc = CsvGroupAdd(s.srv(), &info);
    ASSERT_EQ(rc.RC, CSV_RC_OKAY) << rc.Msg.ID;
    EXPECT_EQ(CsvGetNumGroups(s.srv()), before + 1);
    /* A second retrieval asks nothing and changes nothing. */
    ASSERT_EQ(CsvRetrieveGroups(s.srv()).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetNumGroups(s.srv()), before + 1);

    /* The quote is doubled in the selection: the group is found. */
    CsvDestroyGroupsList(s.srv());
    EXPECT_EQ(CsvGetNumGroups(s.srv()), 0);
    ASSERT_EQ(CsvRetrieveOneGroup(s.srv(), "O'BRIEN TEAM").RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvGetNumGroups(s.srv()), 1);
    CsvGroup *g = CsvGetFirstGroup(s.srv());
    EXPECT_STREQ(CsvGetGroupName(g), "O'BRIEN TEAM");
    EXPECT_EQ(CsvGetGroupGID(g), gid);
    CsvGroupInfo *read = nullptr;
    CsvRetrieveGroupInfo(g, &read);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->pDesc, "Temporary group");

    CsvGroupInfo changed = NewGroup("O'BRIEN TEAM", gid);
    changed.pDesc = const_cast<char *>("Changed");
    ASSERT_EQ(CsvGroupUpdate(s.srv(), g, &changed, 0).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvGetLatestGroupInfo(s.srv(), g).RC, CSV_RC_OKAY);
    CsvRetrieveGroupInfo(g, &read);
    EXPECT_STREQ(read->pDesc, "Changed");

    /* An ordinary user is refused each change. */
    {
        Session      c(w, csvt::kClerk);
        CsvGroupInfo other = NewGroup("CLERK TEAM", gid + 1);
        EXPECT_EQ(CsvGroupAdd(c.srv(), &other).RC, CSV_RC_NO_PERMISSION);
        ASSERT_EQ(CsvRetrieveOneGroup(c.srv(), "O'BRIEN TEAM").RC, CSV_RC_OKAY);
        CsvGroup *mine = GroupNamed(c.srv(), "O'BRIEN TEAM");
        if (mine != nullptr) {
            EXPECT_EQ(CsvGroupUpdate(c.srv(), mine, &info, 0).RC, CSV_RC_NO_PERMISSION);
            EXPECT_EQ(CsvGroupDelete(c.srv(), mine).RC, CSV_RC_NO_PERMISSION);
            EXPECT_NE(GroupNamed(c.srv(), "O'BRIEN TEAM"), nullptr);
        }
    }

    ASSERT_EQ(CsvGroupDelete(s.srv(), g).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetNumGroups(s.srv()), 0);
    CsvDestroyGroupsList(s.srv());
    ASSERT_EQ(CsvRetrieveGroups(s.srv()).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetNumGroups(s.srv()), before);
    EXPECT_EQ(GroupNamed(s.srv(), "O'BRIEN TEAM"), nullptr);

    /* Names into an array smaller than the list. */
    CsvGroupName names[1];
    EXPECT_EQ(CsvGetAllGroupNames(s.srv(), names, 1), before > 0 ? 1 : 0);
}

TEST(Groups, MembersAreAddedListedAndRemovedAsTheServerSays)
{
    csvt::World w;
    Session     s(w, csvt::kAdmin);
    ASSERT_EQ(CsvRetrieveUsers(s.srv()).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvRetrieveGroups(s.srv()).RC, CSV_RC_OKAY);
    CsvGroup *clerks = GroupNamed(s.srv(), "CLERKS");
    CsvUser  *north = UserNamed(s.srv(), "NCLERK");
    CsvUser  *admin = UserNamed(s.srv(), "ADMIN");
    ASSERT_NE(clerks, nullptr);
    ASSERT_NE(north, nullptr);
    ASSERT_NE(admin, nullptr);

    ASSERT_EQ(CsvGroupUserQuery(s.srv(), clerks, "80001").RC, CSV_RC_OKAY);
    EXPECT_EQ(Members(clerks), std::vector<std::string>{"CLERK"});
    EXPECT_EQ(CsvGetFirstGroupUser(clerks)->pCsvUser, nullptr);

    /* An add appends to the listed members; the server keeps it. */
    ASSERT_EQ(CsvGroupUserAdd(s.srv(), clerks, north).RC, CSV_RC_OKAY);
    EXPECT_EQ(Members(clerks), (std::vector<std::string>{"CLERK", "NCLERK"}));
    CsvGroupUserFree(clerks);
    EXPECT_EQ(CsvGetFirstGroupUser(clerks), nullptr);
    ASSERT_EQ(CsvGroupUserQuery(s.srv(), clerks, "80001").RC, CSV_RC_OKAY);
    EXPECT_EQ(Members(clerks), (std::vector<std::string>{"CLERK", "NCLERK"}));

    /* A delete removes the member of that user id, here and there. */
    ASSERT_EQ(CsvGroupUserDelete(s.srv(), clerks, north).RC, CSV_RC_OKAY);
    EXPECT_EQ(Members(clerks), std::vector<std::string>{"CLERK"});
    /* A member the server holds but the list does not: the list stays. */
    CsvGroupUserFree(clerks);
    ASSERT_EQ(CsvGroupUserAdd(s.srv(), clerks, admin).RC, CSV_RC_OKAY);
    EXPECT_EQ(Members(clerks), std::vector<std::string>{"ADMIN"});
    CsvGroupUserFree(clerks);
    ASSERT_EQ(CsvGroupUserQuery(s.srv(), clerks, "80001").RC, CSV_RC_OKAY);
    CsvGroupUserFree(clerks);
    ASSERT_EQ(CsvGroupUserDelete(s.srv(), clerks, admin).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetFirstGroupUser(clerks), nullptr);
    ASSERT_EQ(CsvGroupUserQuery(s.srv(), clerks, "80001").RC, CSV_RC_OKAY);
    EXPECT_EQ(Members(clerks), std::vector<std::string>{"CLERK"});

    /* A second delete of a user who is no member is the server's refusal,
     * and the listed members stay. */
    EXPECT_NE(CsvGroupUserDelete(s.srv(), clerks, north).RC, CSV_RC_OKAY);
    EXPECT_EQ(Members(clerks), std::vector<std::string>{"CLERK"});

    /* An ordinary user may not change the membership. */
    {
        Session c(w, csvt::kClerk);
        ASSERT_EQ(CsvRetrieveUsers(c.srv()).RC, CSV_RC_OKAY);
        ASSERT_EQ(CsvRetrieveOneGroup(c.srv(), "CLERKS").RC, CSV_RC_OKAY);
        CsvGroup *mine = GroupNamed(c.srv(), "CLERKS");
        CsvUser  *me = UserNamed(c.srv(), "CLERK");
        ASSERT_NE(mine, nullptr);
        ASSERT_NE(me, nullptr);
        EXPECT_EQ(CsvGroupUserDelete(c.srv(), mine, me).RC, CSV_RC_NO_PERMISSION);
        EXPECT_EQ(CsvGroupUserAdd(c.srv(), mine, me).RC, CSV_RC_NO_PERMISSION);
        EXPECT_EQ(CsvGetFirstGroupUser(mine), nullptr);
    }
    ASSERT_EQ(CsvGroupUserQuery(s.srv(), clerks, "80001").RC, CSV_RC_OKAY);
    EXPECT_EQ(Members(clerks), std::vector<std::string>{"CLERK"});
}

TEST(Groups, TheApplicationGroupsAndFoldersOfAGroupWithItsEntries)
{
    /* The local server checks the caller's own ids: a member of NORTHBR
     * sees that group's entries. */
    csvt::World w;
    Session     s(w, csvt::kNorthClerk);
    ASSERT_EQ(CsvRetrieveOneGroup(s.srv(), "NORTHBR").RC, CSV_RC_OKAY);
    CsvGroup *north = GroupNamed(s.srv(), "NORTHBR");
    ASSERT_NE(north, nullptr);

    ASSERT_EQ(CsvGroupApplGroupQuery(s.srv(), north, "80002").RC, CSV_RC_OKAY);
    CsvGroupApplGroup *a = CsvGetFirstGroupApplGroup(north);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->Name, "Retail Statements");
    EXPECT_EQ(a->DocPerms, 0x1);
    EXPECT_EQ(a->AnnPerms, 0x3);
    ASSERT_NE(a->Q_Restrict, nullptr);
    EXPECT_STREQ(a->Q_Restrict, "BRANCH = 'NORTH'");
    /* BUSINESS holds no entry of the group: not listed. */
    EXPECT_EQ(CsvGetNextGroupApplGroup(a), nullptr);
    EXPECT_EQ(CsvGetLastGroupApplGroup(north), a);

    ASSERT_EQ(CsvGroupFolderQuery(s.srv(), north, "80002").RC, CSV_RC_OKAY);
    CsvGroupFolder *f = CsvGetFirstGroupFolder(north);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->Name, "Retail Statements");
    EXPECT_EQ(f->Hits, 200);
    EXPECT_EQ(CsvGetNextGroupFolder(f), nullptr);
    EXPECT_EQ(CsvGetLastGroupFolder(north), f);

    /* Read once until the free call. */
    CsvGroupApplGroupFree(north);
    EXPECT_EQ(CsvGetFirstGroupApplGroup(north), nullptr);
    ASSERT_EQ(CsvGroupApplGroupQuery(s.srv(), north, "80002").RC, CSV_RC_OKAY);
    EXPECT_NE(CsvGetFirstGroupApplGroup(north), nullptr);
    CsvGroupFolderFree(north);
    EXPECT_EQ(CsvGetFirstGroupFolder(north), nullptr);
}

} // namespace
