#include "sec/qelsec.h"
#include "sec/qelsecos.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace
{

TEST(Security, InitRefusesAndLeavesNoHandle)
{
    ArcSecurityHandle h = reinterpret_cast<ArcSecurityHandle>(&h);
    EXPECT_EQ(ArcSECURITY_Init(&h), 1);
    EXPECT_EQ(h, nullptr);
    ArcSECURITY_Term(h); /* null is allowed */
}

TEST(Security, ServerRefusesEveryToken)
{
    /* A token that looks right for this platform: platform code and text set. */
    char good[ARCSECURITY_TOKEN_SIZE] = {};
    good[ARCSECURITY_TOKEN_PLATFORM] = static_cast<char>(ArcOS_OperatingSystemType());
    strcpy(good + ARCSECURITY_TOKEN_TEXT, "user");
    struct Case {
        const char *inbuf;
        size_t      size;
    } cases[] = {{good, sizeof good}, {good, 255}, {nullptr, 256}, {good, 0}};
    for (const Case &c : cases) {
        char  *out = good;
        size_t out_size = 99;
        int    done = 0;
        EXPECT_EQ(ArcSECURITY_Server(nullptr, c.inbuf, c.size, &out, &out_size, &done), 1);
        EXPECT_EQ(done, 1);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(out_size, 0u);
    }
}

TEST(Security, ClientSteps)
{
    char  *out = nullptr;
    size_t out_size = 7;
    int    done = 0;
    EXPECT_EQ(ArcSECURITY_Client(nullptr, nullptr, 0, &out, &out_size, &done), 1);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(out_size, 0u);

    auto *h = static_cast<ArcSecurityHandle>(calloc(1, sizeof(_ArcSecurityOSHandlePri)));
    ASSERT_NE(h, nullptr);
    done = 0;
    EXPECT_EQ(ArcSECURITY_Client(h, nullptr, 0, &out, &out_size, &done), 0);
    EXPECT_EQ(out, h->buf);
    EXPECT_EQ(out_size, 256u);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(h->done, 1);

    EXPECT_EQ(ArcSECURITY_Client(h, nullptr, 0, &out, &out_size, &done), 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(out_size, 0u);
    ArcSECURITY_Term(h);
}

} // namespace
