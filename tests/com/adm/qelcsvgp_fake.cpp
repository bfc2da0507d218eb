/*
 * qelcsvgp_fake.cpp - group administration through a fake of the group,
 * user and application-group queries (defined here, ahead of the real ones
 * on the link line; the folder query is the fake of tests/com/fakecs): what
 * each call sends, that a list read once is not asked for again, the
 * gid_string refused before a request, and the callbacks' filters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "com/bed/bedinit.h"
#include "com/fakecs/fakecs.h"
#include "cs/api/qelcsag.h"
#include "cs/api/qelcsusr.h"
#include "cs/rec/qelcsfree.h"

namespace
{

struct GroupScript {
    std::vector<std::string>
                          log; /* "GroupQuery <grp>", "UserQuery <grp>", "ApplGroupQuery <ids>" */
    std::vector<ArcGroup> groups;
    std::vector<std::string> members;
    /* Application groups answered: name, entry id, restriction (null: none). */
    struct Entry {
        const char *name;
        ArcId       id;
        const char *restrict_text;
    };
    std::vector<Entry> appl_groups;
};
GroupScript g_gp;

std::string Text(const char *t)
{
    return t != nullptr ? t : "-";
}

} // namespace

extern "C" {

ArcCS ArcCS_GroupQuery(ArcServer *srvr, const char *, const char *grp, ArcAgid, ArcFid,
                       ArcGroupQueryFunc func)
{
    g_gp.log.push_back("GroupQuery " + Text(grp));
    for (const ArcGroup &g : g_gp.groups) {
        auto *rec = static_cast<ArcGroup *>(malloc(sizeof(ArcGroup)));
        *rec = g;
        if (func(srvr->pri_cb, rec) != 0)
            ArcCS_GroupFree(rec);
    }
    return ARCCS_OKAY;
}

ArcCS ArcCS_UserQuery(ArcServer *srvr, const char *, const char *grp, ArcAgid, ArcFid,
                      ArcUserQueryFunc func)
{
    g_gp.log.push_back("UserQuery " + Text(grp));
    ArcId uid = 10;
    for (const std::string &name : g_gp.members) {
        auto *rec = static_cast<ArcUser *>(calloc(1, sizeof(ArcUser)));
        rec->uid = uid++;
        snprintf(rec->userid, sizeof rec->userid, "%s", name.c_str());
        snprintf(rec->passwd, sizeof rec->passwd, "hash");
        if (func(srvr->pri_cb, rec) != 0)
            ArcCS_UserFree(rec);
    }
    return ARCCS_OKAY;
}

ArcCS ArcCS_ApplGroupQuery(ArcServer *srvr, int, char *ids, char *, ArcFid,
                           ArcApplGroupQueryFunc func)
{
    g_gp.log.push_back("ApplGroupQuery " + Text(ids));
    for (const GroupScript::Entry &e : g_gp.appl_groups) {
        auto *rec = static_cast<ArcApplGroup *>(calloc(1, sizeof(ArcApplGroup)));
        snprintf(rec->name, sizeof rec->name, "%s", e.name);
        rec->id_info.id = e.id;
        rec->id_info.id_perms = 0x11;
        rec->id_info.doc_perms = 0x3;
        rec->id_info.annot_perms = 0x7;
        rec->id_info.q_restrict = e.restrict_text != nullptr ? strdup(e.restrict_text) : nullptr;
        if (func(srvr->pri_cb, rec) != 0)
            ArcCS_ApplGroupFree(rec);
    }
    return ARCCS_OKAY;
}

} // extern "C"

namespace
{

class GroupFake : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CsvInitInfo info = bedt::InitInfo();
        ASSERT_NE(CsvInit(&info), 0);
        fakecs::Reset();
        g_gp = GroupScript{};
        for (ArcId gid : {80001, 80002, 80003}) {
            ArcGroup g{};
            g.gid = gid;
            snprintf(g.name, sizeof g.name, "G%d", gid);
            snprintf(g.desc, sizeof g.desc, "group %d", gid);
            g_gp.groups.push_back(g);
        }
    }
    void TearDown() override
    {
        fakecs::Reset();
        CsvTerm();
    }
    /* Requests of every kind made so far. */
    size_t Requests() const { return g_gp.log.size() + fakecs::requests().size(); }
};

TEST_F(GroupFake, ASecondRetrievalSendsNothingAndNamesFitTheirArray)
{
    fakecs::Session s;
    ASSERT_EQ(CsvRetrieveGroups(s.srv).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvRetrieveGroups(s.srv).RC, CSV_RC_OKAY);
    EXPECT_EQ(g_gp.log, std::vector<std::string>{"GroupQuery -"});
    EXPECT_EQ(CsvGetNumGroups(s.srv), 3);

    /* An array of two for a list of three: two filled, nothing past them. */
    CsvGroupName names[3] = {};
    EXPECT_EQ(CsvGetAllGroupNames(s.srv, names, 2), 2);
    EXPECT_STREQ(names[0].pName, "G80001");
    EXPECT_STREQ(names[1].pDesc, "group 80002");
    EXPECT_EQ(names[2].pName, nullptr);
    EXPECT_EQ(g_gp.log.size(), 1u);

    /* After the list is destroyed it is read again. */
    CsvDestroyGroupsList(s.srv);
    EXPECT_EQ(CsvGetFirstGroup(s.srv), nullptr);
    ASSERT_EQ(CsvRetrieveGroups(s.srv).RC, CSV_RC_OKAY);
    EXPECT_EQ(g_gp.log.size(), 2u);

    /* One group by a name with a quote: the quote is doubled. */
    ASSERT_EQ(CsvRetrieveOneGroup(s.srv, "O'NEIL").RC, CSV_RC_OKAY);
    EXPECT_EQ(g_gp.log.back(), "GroupQuery 'O''NEIL'");
    CsvDestroyGroupsList(s.srv);
}

TEST_F(GroupFake, AGidStringThatIsNoDecimalIdIsRefusedBeforeARequest)
{
    fakecs::Session s;
    ASSERT_EQ(CsvRetrieveGroups(s.srv).RC, CSV_RC_OKAY);
    CsvGroup   *g = CsvGetFirstGroup(s.srv);
    size_t      before = Requests();
    const char *bad[] = {nullptr,      "",        "8000'1", "80001 ",  " 80001",     "80001 OR 1",
                         "IN (80001)", "= 80001", "-80001", "0x138A1", "12345678901"};
    for (const char *text : bad) {
        SCOPED_TRACE(Text(text));
        for (auto query : {CsvGroupUserQuery, CsvGroupApplGroupQuery, CsvGroupFolderQuery}) {
            CsvRtn r = query(s.srv, g, text);
            EXPECT_EQ(r.RC, CSV_RC_MISC_ERROR);
            EXPECT_EQ(r.Msg.ID, CSV_MSG_VALUE_NOT_SPECIFIED);
        }
    }
    EXPECT_EQ(Requests(), before);

    /* Ten digits are a decimal id; the text goes as it is, once per list. */
    g_gp.members = {"ALICE", "BOB"};
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(CsvGroupUserQuery(s.srv, g, "0000080001").RC, CSV_RC_OKAY);
        EXPECT_EQ(CsvGroupApplGroupQuery(s.srv, g, "0000080001").RC, CSV_RC_OKAY);
        EXPECT_EQ(CsvGroupFolderQuery(s.srv, g, "0000080001").RC, CSV_RC_OKAY);
    }
    EXPECT_EQ(g_gp.log, (std::vector<std::string>{"GroupQuery -", "UserQuery 0000080001",
                                                  "ApplGroupQuery 0000080001"}));
    ASSERT_EQ(fakecs::requests().size(), 1u);
    EXPECT_EQ(fakecs::requests()[0].op, "FolderQuery");
    /* Even a read list refuses a bad text. */
    EXPECT_EQ(CsvGroupUserQuery(s.srv, g, "1 OR 1").RC, CSV_RC_MISC_ERROR);

    /* Members keep no password. */
    CsvGroupUser *m = CsvGetFirstGroupUser(g);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->Name, "ALICE");
    auto *rec = static_cast<CommonServerInternalGroupUser *>(m->Reserved);
    EXPECT_STREQ(rec->pArcUser->passwd, "");
    EXPECT_STREQ(CsvGetNextGroupUser(m)->Name, "BOB");
    /* A group removed from the session frees its lists (ASan sees a leak). */
    CsvDestroyGroupsList(s.srv);
}

TEST_F(GroupFake, ApplicationGroupsWithoutAnEntryOfTheirOwnAreSkipped)
{
    fakecs::Session s;
    ASSERT_EQ(CsvRetrieveGroups(s.srv).RC, CSV_RC_OKAY);
    CsvGroup *g = CsvGetLastGroup(s.srv);
    g_gp.appl_groups = {{"OWN", 0, nullptr},
                        {"MINE", 80003, "BRANCH = 'EAST'"},
                        {"NONE", -1, nullptr},
                        {"PLAIN", 80003, nullptr}};
    ASSERT_EQ(CsvGroupApplGroupQuery(s.srv, g, "80003").RC, CSV_RC_OKAY);
    CsvGroupApplGroup *a = CsvGetFirstGroupApplGroup(g);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->Name, "MINE");
    EXPECT_EQ(a->IdPerms, 0x11u);
    EXPECT_EQ(a->DocPerms, 0x3);
    EXPECT_EQ(a->AnnPerms, 0x7);
    EXPECT_STREQ(a->Q_Restrict, "BRANCH = 'EAST'");
    CsvGroupApplGroup *b = CsvGetNextGroupApplGroup(a);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->Name, "PLAIN");
    EXPECT_EQ(b->Q_Restrict, nullptr);
    EXPECT_EQ(CsvGetNextGroupApplGroup(b), nullptr);
    EXPECT_EQ(CsvGetLastGroupApplGroup(g), b);

    /* The free call empties the list and lets the next query ask. */
    CsvGroupApplGroupFree(g);
    EXPECT_EQ(CsvGetFirstGroupApplGroup(g), nullptr);
    ASSERT_EQ(CsvGroupApplGroupQuery(s.srv, g, "80003").RC, CSV_RC_OKAY);
    EXPECT_EQ(g_gp.log.size(), 3u);
    CsvDestroyGroupsList(s.srv);
}

} // namespace
