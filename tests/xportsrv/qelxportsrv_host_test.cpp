/*
 * The test host on 127.0.0.1: logon, queries and logoff over the network
 * road.
 */
#include <gtest/gtest.h>

#include "srv_fixture.h"

using namespace srvt;

// Takes one session through logon, user query and logoff against a live host, and expects the
// lower-case login to come back in upper case.
TEST(SrvHost, LogonQueryLogoff)
{
    Archive a;
    a.Standard();
    Host h(a.root());
    ASSERT_NE(h.port(), 0);
    Session s(NewNet(h.port()));
    ArcUser user;
    ASSERT_EQ(ArcCS_ServerLogin(s.get(), "admin", "secret", &user), ARCCS_OKAY);
    EXPECT_STREQ(user.userid, "ADMIN");
    std::vector<ArcUser> users;
    // Must be set before the query, whose callback collects into this vector.
    s->pri_cb = &users;
    EXPECT_EQ(ArcCS_UserQuery(s.get(), nullptr, nullptr, 0, 0, CollectUser), ARCCS_OKAY);
    EXPECT_EQ(users.size(), 3u);
    EXPECT_EQ(ArcCS_ServerLogoff(s.get()), ARCCS_OKAY);
}
