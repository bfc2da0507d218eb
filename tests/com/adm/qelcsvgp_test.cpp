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

} // namespace
