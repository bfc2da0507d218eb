/*
 * qelcsvfapx_fake.cpp - the export of a folder permission entry through the
 * fake of the client/server API: the id sent is the target's, the folder
 * record the entry's, and ids at the group boundary.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "com/bed/bedinit.h"
#include "com/fakecs/fakecs.h"

namespace
{

/* A user record in test memory, not linked into any list. */
struct MemUser {
    ArcUser                  au{};
    CommonServerInternalUser u{};
    explicit MemUser(ArcId uid)
    {
        au.uid = uid;
        u.pArcUser = &au;
        u.aCsvUser.Reserved = &u;
    }
    CsvUser *h() { return &u.aCsvUser; }
};

class FakePermsExport : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CsvInitInfo info = bedt::InitInfo();
        ASSERT_NE(CsvInit(&info), 0);
        fakecs::Reset();
    }
    void TearDown() override
    {
        fakecs::Reset();
        CsvTerm();
    }
    int Adds()
    {
        int n = 0;
        for (const auto &r : fakecs::requests())
            n += r.op == "FolderIdAdd";
        return n;
    }
};

TEST_F(FakePermsExport, TheTargetsIdAndTheFolderNameAreSent)
{
    fakecs::FolderDef def(51, "Perms");
    def.Field("x", 'S');
    def.Group("G", 3);
    ArcFolder *f = def.Build();
    fakecs::script().list.push_back(f);
    fakecs::script().infos.push_back(f);
    fakecs::script().id_entries = {{2, 0x03, 40}, {80000, 0x01, 1}, {80001, 0x01, -1}};
    fakecs::Session s;
    CsvFolder      *cf = nullptr;
    ASSERT_EQ(CsvOpenFolder(s.srv, "Perms", &cf).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvFolderPermsQuery(s.srv, cf).RC, CSV_RC_OKAY);
    CsvFolderPerms *user = CsvGetFirstFolderPerms(cf);
    CsvFolderPerms *edge = CsvGetNextFolderPerms(user);
    CsvFolderPerms *group = CsvGetNextFolderPerms(edge);
    ASSERT_NE(group, nullptr);

    MemUser target(17);
    user->pCsvUser = target.h();
    ASSERT_EQ(CsvFolderPermsExport(s.srv, cf, user).RC, CSV_RC_OKAY);
    const fakecs::Request &r = fakecs::requests().back();
    EXPECT_EQ(r.op, "FolderIdAdd");
    EXPECT_EQ(r.id2, 17);
    EXPECT_EQ(r.folder.fid, 51);
    EXPECT_STREQ(r.folder.name, "Perms");
    EXPECT_EQ(r.folder.flds, nullptr); /* no definition of its own */
    EXPECT_EQ(r.folder.id_info.id, 17);
    EXPECT_EQ(r.folder.id_info.id_perms, 0x03);
    EXPECT_EQ(r.folder.id_info.hits, 40);
    EXPECT_EQ(user->Id, 2); /* the entry keeps its own id */

    /* 80000 is no group id: a user's, and without a user nothing is sent;
     * 80001 is a group's, and without its group nothing is sent. */
    int before = Adds();
    EXPECT_EQ(CsvFolderPermsExport(s.srv, cf, edge).RC, CSV_RC_MISC_ERROR);
    edge->pCsvUser = target.h();
    EXPECT_EQ(CsvFolderPermsExport(s.srv, cf, edge).RC, CSV_RC_OKAY);
    EXPECT_EQ(fakecs::requests().back().id2, 17);
    group->pCsvUser = target.h();
    EXPECT_EQ(CsvFolderPermsExport(s.srv, cf, group).RC, CSV_RC_MISC_ERROR);
    EXPECT_EQ(Adds(), before + 1);
}

} // namespace
