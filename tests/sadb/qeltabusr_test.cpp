/* Users, groups and memberships of the local catalogue. */
#include "inc/qelarcdb.h"
#include "os/qelos.h"
#include "sadb/qeltab.h"

#include "sadbfix.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace
{

ArcUser MakeUser(const char *login, ArcId uid, const char *passwd = "abJnggxhB/yWI")
{
    ArcUser u = {};
    snprintf(u.userid, sizeof u.userid, "%s", login);
    snprintf(u.passwd, sizeof u.passwd, "%s", passwd);
    u.uid = uid;
    u.admin = 8;
    u.pid = 0;
    return u;
}

ArcGroup MakeGroup(ArcId gid, const char *name)
{
    ArcGroup g = {};
    g.gid = gid;
    g.id = 1;
    snprintf(g.name, sizeof g.name, "%s", name);
    return g;
}

/* The ids a user query hands out, in order, or the failure code. */
std::vector<std::string> Users(ArcServer *s, const char *uids, const char *gids,
                               ArcDBUserQueryType type = ARCDB_USRQ_NORMAL, ArcCS *end = nullptr)
{
    std::vector<std::string> out;
    ArcUser                  u = {};
    ArcCS rc = ArcDB_UserQuery(s, const_cast<char *>(uids), const_cast<char *>(gids), type, &u);
    while (rc == ARCCS_OKAY) {
        out.push_back(u.userid);
        u = ArcUser{};
        rc = ArcDB_UserQueryNext(s, &u);
    }
    if (end != nullptr)
        *end = rc;
    return out;
}

std::vector<ArcId> Groups(ArcServer *s, const char *gids, const char *uids, ArcId uid,
                          ArcCS *end = nullptr)
{
    std::vector<ArcId> out;
    ArcGroup           g = {};
    ArcCS rc = ArcDB_GroupQuery(s, const_cast<char *>(gids), const_cast<char *>(uids), uid, &g);
    while (rc == ARCCS_OKAY) {
        out.push_back(g.gid);
        g = ArcGroup{};
        rc = ArcDB_GroupQueryNext(s, &g);
    }
    if (end != nullptr)
        *end = rc;
    return out;
}

TEST(LocalUsers, RoundTripAndTheTablesLaidDown)
{
    LocalArchive a;
    a.Open();
    ArcUser u = MakeUser("jdoe", 12);
    snprintf(u.desc, sizeof u.desc, "Jane Doe");
    snprintf(u.email, sizeof u.email, "jd@example.org");
    u.time_out = 300;
    ASSERT_EQ(ArcDB_UserAdd(a.s(), &u), ARCCS_OKAY);
    ArcGroup g = MakeGroup(80001, "Admins");
    snprintf(g.desc, sizeof g.desc, "The admins");
    ASSERT_EQ(ArcDB_GroupAdd(a.s(), &g), ARCCS_OKAY);
    ASSERT_EQ(ArcDB_UserAddToGroup(a.s(), &u, &g), ARCCS_OKAY);

    EXPECT_EQ(a.Plain("user"), "[USERS]\nUSERS=\"jdoe\"\n\n"
                               "[jdoe]\nDESCRIPTION=Jane Doe\nUID=12\nPASSWD=\"abJnggxhB/yWI\"\n"
                               "ADMIN=8\nPID=0\nLAST_UPDATE=-1\nTIMEOUT=300\nACCT_INFO=\nNAME=\n"
                               "COMPANY=\nTITLE=\nADDR1=\nADDR2=\nADDR3=\nADDR4=\nDEPT=\n"
                               "BUILDING=\nROOM=\nPHONE=\nFAX=\nCOVERPAGE=\n"
                               "EMAIL=jd@example.org\nUPD_UID=\nUPD_DATE=0\n\n"
                               "[80001|USERS]\nUSERS=\"jdoe\"\n\n");
    EXPECT_EQ(a.Plain("group"), "[GROUPS]\nGROUPS=\"80001\"\n\n"
                                "[80001]\nDESCRIPTION=The admins\nNAME=\"Admins\"\nUID=1\n"
                                "UPD_UID=\nUPD_DATE=0\n\n"
                                "[12|GROUPS]\nGROUPS=\"80001\"\n\n");
    EXPECT_NE(a.ReadTable("user").find("\r\n"), std::string::npos);

    /* Read back: every field, and the unset password change as -1. */
    ArcUser back = {};
    ASSERT_EQ(
        ArcDB_UserQuery(a.s(), const_cast<char *>("'jdoe'"), nullptr, ARCDB_USRQ_NORMAL, &back),
        ARCCS_OKAY);
    EXPECT_STREQ(back.userid, "jdoe");
    EXPECT_EQ(back.uid, 12);
    EXPECT_STREQ(back.passwd, "abJnggxhB/yWI");
    EXPECT_STREQ(back.desc, "Jane Doe");
    EXPECT_STREQ(back.email, "jd@example.org");
    EXPECT_EQ(back.admin, 8);
    EXPECT_EQ(back.last_pw_chng, -1);
    EXPECT_EQ(back.time_out, 300);
    EXPECT_EQ(ArcDB_UserQueryNext(a.s(), &back), ARCCS_NOT_EXIST);
    EXPECT_EQ(ArcDB_UserQueryNext(a.s(), &back), ARCCS_NOT_EXIST);
    EXPECT_EQ(Groups(a.s(), nullptr, nullptr, 12), std::vector<ArcId>{80001});
    ArcGroup gb = {};
    ASSERT_EQ(ArcDB_GroupQuery(a.s(), const_cast<char *>("'Admins'"), nullptr, 0, &gb), ARCCS_OKAY);
    EXPECT_EQ(gb.gid, 80001);
    EXPECT_STREQ(gb.desc, "The admins");
    EXPECT_EQ(gb.id, 1);

    /* Update, then delete everything again. */
    snprintf(u.desc, sizeof u.desc, "J. Doe");
    EXPECT_EQ(ArcDB_UserUpdate(a.s(), &u), ARCCS_OKAY);
    EXPECT_NE(a.Plain("user").find("DESCRIPTION=\"J. Doe\"\n"), std::string::npos);
    snprintf(g.name, sizeof g.name, "Admin team");
    EXPECT_EQ(ArcDB_GroupUpdate(a.s(), &g), ARCCS_OKAY);
    EXPECT_EQ(Groups(a.s(), "'Admin team'", nullptr, 0), std::vector<ArcId>{80001});
    ArcUser ghost = MakeUser("ghost", 99);
    EXPECT_EQ(ArcDB_UserUpdate(a.s(), &ghost), ARCCS_FAILED);
    EXPECT_EQ(ArcDB_UserDelete(a.s(), &u), ARCCS_OKAY);
    EXPECT_EQ(a.Plain("user"), "[USERS]\nUSERS=\n\n[80001|USERS]\nUSERS=\n\n");
    EXPECT_EQ(ArcDB_GroupDelete(a.s(), &g), ARCCS_OKAY);
    EXPECT_EQ(a.Plain("group"), "[GROUPS]\nGROUPS=\n\n");
    EXPECT_EQ(ArcDB_GroupDelete(a.s(), &g), ARCCS_FAILED);
}

TEST(LocalUsers, EdgeCases)
{
    LocalArchive a;
    a.Open();
    /* UIDs 20, 10 and 15 added in that order list by UID. */
    ArcUser u20 = MakeUser("carol", 20), u10 = MakeUser("Bob", 10), u15 = MakeUser("alice", 15);
    for (ArcUser *u : {&u20, &u10, &u15})
        ASSERT_EQ(ArcDB_UserAdd(a.s(), u), ARCCS_OKAY);
    EXPECT_EQ(Users(a.s(), nullptr, nullptr), (std::vector<std::string>{"Bob", "alice", "carol"}));
    std::string before = a.ReadTable("user");
    ArcUser     dup = MakeUser("BOB", 30);
    EXPECT_EQ(ArcDB_UserAdd(a.s(), &dup), ARCCS_EXISTS);
    EXPECT_EQ(a.ReadTable("user"), before);

    /* Members in case-blind order, a user's groups in numeric order. */
    ArcGroup g7 = MakeGroup(7, "Seven"), g3 = MakeGroup(3, "Three"), g9 = MakeGroup(9, "Nine");
    for (ArcGroup *g : {&g7, &g3, &g9})
        ASSERT_EQ(ArcDB_GroupAdd(a.s(), g), ARCCS_OKAY);
    ASSERT_EQ(ArcDB_UserAddToGroup(a.s(), &u10, &g7), ARCCS_OKAY);
    ASSERT_EQ(ArcDB_UserAddToGroup(a.s(), &u15, &g7), ARCCS_OKAY);
    EXPECT_EQ(ArcDB_UserAddToGroup(a.s(), &u15, &g7), ARCCS_EXISTS);
    EXPECT_NE(a.Plain("user").find("[7|USERS]\nUSERS=\"alice,Bob\"\n"), std::string::npos);
    ASSERT_EQ(ArcDB_UserAddToGroup(a.s(), &u20, &g9), ARCCS_OKAY);
    ASSERT_EQ(ArcDB_UserAddToGroup(a.s(), &u20, &g3), ARCCS_OKAY);
    EXPECT_NE(a.Plain("group").find("[20|GROUPS]\nGROUPS=\"3,9\"\n"), std::string::npos);
    EXPECT_EQ(Users(a.s(), nullptr, "7"), (std::vector<std::string>{"alice", "Bob"}));

    /* Removing the last member leaves an empty list; a membership that is
     * not there fails. */
    ASSERT_EQ(ArcDB_UserDeleteFromGroup(a.s(), &u20, &g9), ARCCS_OKAY);
    EXPECT_NE(a.Plain("user").find("[9|USERS]\nUSERS=\n"), std::string::npos);
    EXPECT_EQ(ArcDB_UserDeleteFromGroup(a.s(), &u20, &g9), ARCCS_FAILED);

    /* Selections: a quoted id (case counts), a numeric id, a group name. */
    struct Case {
        const char              *uids;
        std::vector<std::string> ids;
        ArcCS                    end;
    };
    const Case cases[] = {
        {"'alice'", {"alice"}, ARCCS_NOT_EXIST},
        {"'ALICE'", {}, ARCCS_NOT_EXIST},
        {"15", {"alice"}, ARCCS_NOT_EXIST},
        {"16", {}, ARCCS_NOT_EXIST},
    };
    for (const Case &c : cases) {
        ArcCS end = ARCCS_OKAY;
        EXPECT_EQ(Users(a.s(), c.uids, nullptr, ARCDB_USRQ_NORMAL, &end), c.ids) << c.uids;
        EXPECT_EQ(end, c.end) << c.uids;
    }
    ArcCS end = ARCCS_OKAY;
    EXPECT_TRUE(Groups(a.s(), "'seven'", nullptr, 0, &end).empty());
    EXPECT_EQ(end, ARCCS_NOT_EXIST);
    EXPECT_EQ(Groups(a.s(), "'Seven'", nullptr, 0), std::vector<ArcId>{7});
    EXPECT_EQ(Groups(a.s(), nullptr, nullptr, 0), (std::vector<ArcId>{3, 7, 9}));
    EXPECT_EQ(Groups(a.s(), nullptr, "20", 0), std::vector<ArcId>{3});

    /* Deleting a group removes it from its members' lists. */
    ASSERT_EQ(ArcDB_GroupDelete(a.s(), &g7), ARCCS_OKAY);
    EXPECT_EQ(Groups(a.s(), nullptr, nullptr, 10, &end), std::vector<ArcId>{});
    EXPECT_EQ(a.Plain("user").find("[7|USERS]"), std::string::npos);

    /* Login names that cannot be one section and one list entry. */
    for (const char *bad : {"", "a,b", "a\"b", "a|b", "a]b", "users", "[x", "a\nb"}) {
        ArcUser b = MakeUser(bad, 50);
        EXPECT_EQ(ArcDB_UserAdd(a.s(), &b), ARCCS_FAILED) << bad;
    }
}

TEST(LocalUsers, AUserNamedSevenAndGroupSevenKeepApart)
{
    LocalArchive a;
    a.Open();
    ArcUser  seven = MakeUser("7", 7), bob = MakeUser("bob", 8);
    ArcGroup g7 = MakeGroup(7, "Seven");
    ASSERT_EQ(ArcDB_UserAdd(a.s(), &seven), ARCCS_OKAY);
    ASSERT_EQ(ArcDB_UserAdd(a.s(), &bob), ARCCS_OKAY);
    ASSERT_EQ(ArcDB_GroupAdd(a.s(), &g7), ARCCS_OKAY);
    ASSERT_EQ(ArcDB_UserAddToGroup(a.s(), &bob, &g7), ARCCS_OKAY);
    ASSERT_EQ(ArcDB_UserAddToGroup(a.s(), &seven, &g7), ARCCS_OKAY);

    /* User 7's record, group 7's members, user 7's groups, group 7. */
    EXPECT_EQ(Users(a.s(), "'7'", nullptr), std::vector<std::string>{"7"});
    EXPECT_EQ(Users(a.s(), nullptr, "7"), (std::vector<std::string>{"7", "bob"}));
    EXPECT_EQ(Groups(a.s(), nullptr, nullptr, 7), std::vector<ArcId>{7});
    ArcGroup g = {};
    ASSERT_EQ(ArcDB_GroupQuery(a.s(), const_cast<char *>("7"), nullptr, 0, &g), ARCCS_OKAY);
    EXPECT_STREQ(g.name, "Seven");

    /* Deleting the user leaves the group and its other member. */
    ASSERT_EQ(ArcDB_UserDelete(a.s(), &seven), ARCCS_OKAY);
    EXPECT_EQ(Users(a.s(), nullptr, "7"), std::vector<std::string>{"bob"});
    g = ArcGroup{};
    ASSERT_EQ(ArcDB_GroupQuery(a.s(), const_cast<char *>("7"), nullptr, 0, &g), ARCCS_OKAY);
    EXPECT_STREQ(g.name, "Seven");
    ArcUser u = {};
    EXPECT_EQ(ArcDB_UserQuery(a.s(), const_cast<char *>("7"), nullptr, ARCDB_USRQ_LOGIN, &u),
              ARCCS_NOT_EXIST);
}

/* The logon compares the hash of the given password, salted with the stored
 * hash, with the stored hash; an empty stored hash never admits anybody. */
TEST(LocalUsers, LogonReadsTheStoredHash)
{
    LocalArchive a;
    a.Open();
    char    hash[16];
    ArcUser u = MakeUser("jdoe", 12, ArcOS_crypt("secret", "ab", hash));
    ArcUser none = MakeUser("nopass", 13, "");
    ASSERT_EQ(ArcDB_UserAdd(a.s(), &u), ARCCS_OKAY);
    ASSERT_EQ(ArcDB_UserAdd(a.s(), &none), ARCCS_OKAY);
    EXPECT_EQ(a.Plain("user").find("secret"), std::string::npos);

    struct Case {
        const char *login;
        const char *password;
        ArcCS       query;
        bool        admitted;
    };
    const Case cases[] = {
        {"jdoe", "secret", ARCCS_OKAY, true},   {"JDOE", "secret", ARCCS_OKAY, true},
        {"jdoe", "Secret", ARCCS_OKAY, false},  {"jdoe", "", ARCCS_OKAY, false},
        {"nopass", "", ARCCS_NOT_EXIST, false}, {"nobody", "secret", ARCCS_NOT_EXIST, false},
    };
    for (const Case &c : cases) {
        ArcUser found = {};
        ArcCS   rc =
            ArcDB_UserQuery(a.s(), const_cast<char *>(c.login), nullptr, ARCDB_USRQ_LOGIN, &found);
        EXPECT_EQ(rc, c.query) << c.login;
        bool admitted = false;
        if (rc == ARCCS_OKAY) {
            char try_hash[16];
            admitted = strcmp(ArcOS_crypt(c.password, found.passwd, try_hash), found.passwd) == 0;
        }
        EXPECT_EQ(admitted, c.admitted) << c.login << "/" << c.password;
    }
    /* A listing still shows the user without a password. */
    EXPECT_EQ(Users(a.s(), "13", nullptr), std::vector<std::string>{"nopass"});
}

/* Two processes add 200 users each at once: all 400 are there, and a reader
 * never sees a torn table. */
TEST(LocalUsers, TwoProcessesAddingUsers)
{
    constexpr int kEach = 200;
    LocalArchive  a;
    a.Open();
    pid_t kids[2];
    for (int k = 0; k < 2; ++k) {
        kids[k] = fork();
        ASSERT_GE(kids[k], 0);
        if (kids[k] == 0) {
            int bad = a.Start() != ARCCS_OKAY;
            for (int i = 0; i < kEach && !bad; ++i) {
                char login[32];
                snprintf(login, sizeof login, "u%d_%03d", k, i);
                ArcUser u = MakeUser(login, 1000 + k * kEach + i);
                bad = ArcDB_UserAdd(a.s(), &u) != ARCCS_OKAY;
            }
            _exit(bad);
        }
    }
    /* Meanwhile: every complete read lists only users that have a section. */
    int  torn = 0;
    bool running = true;
    while (running) {
        running = false;
        for (pid_t kid : kids)
            if (kid > 0 && waitpid(kid, nullptr, WNOHANG) == 0)
                running = true;
        usleep(2000); /* look now and then, not in a tight loop */
        std::string text = a.ReadTable("user");
        if (text == "<missing>")
            continue;
        ArcDBIni ini;
        ArcDBP_IniParse(ini, text);
        if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0)
            ++torn;
        for (const std::string &id : ArcDBP_Split(ArcDBP_IniGet(ini, "USERS", "USERS")))
            if (ArcDBP_IniGet(ini, id.c_str(), "UID").empty() ||
                ArcDBP_IniGet(ini, id.c_str(), "UPD_DATE").empty())
                ++torn;
    }
    for (pid_t kid : kids) {
        int status = 0;
        waitpid(kid, &status, 0);
    }
    EXPECT_EQ(torn, 0);
    std::vector<std::string> all = Users(a.s(), nullptr, nullptr);
    EXPECT_EQ(all.size(), 2u * kEach);
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 2u * kEach);
    /* Listed by UID. */
    ArcUser prev = {}, u = {};
    ArcCS   rc = ArcDB_UserQuery(a.s(), nullptr, nullptr, ARCDB_USRQ_NORMAL, &prev);
    while (rc == ARCCS_OKAY && (rc = ArcDB_UserQueryNext(a.s(), &u)) == ARCCS_OKAY) {
        EXPECT_LT(prev.uid, u.uid);
        prev = u;
        u = ArcUser{};
    }
}

TEST(LocalUsers, PermissionIdsKeepNothing)
{
    LocalArchive a;
    a.Open();
    ArcUsrGrpId id = {5, 1, 3};
    EXPECT_EQ(ArcDB_UserGroupIdAdd(a.s(), &id), ARCCS_FAILED);
    EXPECT_EQ(ArcDB_UserGroupIdUpdate(a.s(), &id), ARCCS_FAILED);
    EXPECT_EQ(ArcDB_UserGroupIdDelete(a.s(), &id), ARCCS_FAILED);
    EXPECT_EQ(ArcDB_UserGroupIdQuery(a.s(), 5, nullptr, &id), ARCCS_NOT_EXIST);
    EXPECT_EQ(ArcDB_UserGroupIdQueryNext(a.s(), &id), ARCCS_NOT_EXIST);
}

} // namespace
