/*
 * The test host on 127.0.0.1: a logon, a query and a logoff over the
 * network road, on the sample archive.
 */
#include <gtest/gtest.h>

#include "e2e/e2e_sample.h"
#include "srv_fixture.h"

using namespace srvt;

TEST(SrvHost, LogonQueryLogoff)
{
    e2e::Sample sample;
    Host        h(sample.Root(), {"--user-profile", sample.UserProfile()});
    ASSERT_NE(h.port(), 0);
    Session s(NewNet(h.port()));
    ArcUser user;
    ASSERT_EQ(ArcCS_ServerLogin(s.get(), e2e::kAdmin.userid, e2e::kAdmin.passwd, &user),
              ARCCS_OKAY);
    EXPECT_STREQ(user.userid, "ADMIN");
    std::vector<ArcUser> users;
    s->pri_cb = &users;
    EXPECT_EQ(ArcCS_UserQuery(s.get(), nullptr, nullptr, 0, 0, CollectUser), ARCCS_OKAY);
    EXPECT_EQ(users.size(), 3u);
    EXPECT_EQ(ArcCS_ServerLogoff(s.get()), ARCCS_OKAY);
}
