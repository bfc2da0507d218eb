/* The connection's cancel test, its flag words and the compression results. */
#include "inc/qelcs.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{

// Counts hook calls over the whole process and is not reset, so the expected 3 holds only while no
// other test uses the hook.
int g_yields = 0;
int yield_three_times()
{
    return ++g_yields < 3 ? 1 : 0;
}

TEST(ServerRecords, IsCancelledRunsTheYieldHookThenTestsTheBit)
{
    // Zeroed memory gives a server with no hook and no flags, so the first call also covers the
    // null hook.
    ArcServer *s = static_cast<ArcServer *>(calloc(1, sizeof(ArcServer)));
    EXPECT_EQ(0, ArcCS_IsCancelled(s));
    s->msg_hndlr = yield_three_times;
    ArcCS_Flags1Set(s, ARC_FLAGS1_CANCEL);
    EXPECT_NE(0, ArcCS_IsCancelled(s));
    // The hook answers 1, 1, 0. The later call after the clear raises the count to 4 and gets 0 at
    // once.
    EXPECT_EQ(3, g_yields) << "called until it answers 0";
    ArcCS_Flags1Clear(s, ARC_FLAGS1_CANCEL);
    EXPECT_EQ(0, ArcCS_IsCancelled(s));
    free(s);
}

TEST(ServerRecords, FlagChangesFromTwoThreadsAreNotLost)
{
    ArcServer *s = static_cast<ArcServer *>(calloc(1, sizeof(ArcServer)));
    ArcCS_Flags1Set(s, ARC_FLAGS1_LEVEL_2114);
    // Both threads change different bits of the same word. A plain read, change and write could
    // put back an old copy of the other thread's bit, or drop it.
    auto toggle = [s](uint32_t bit) {
        for (int i = 0; i < 200000; ++i) {
            ArcCS_Flags1Set(s, bit);
            ArcCS_Flags1Clear(s, bit);
        }
    };
    std::thread a(toggle, ARC_FLAGS1_CANCEL);
    std::thread b(toggle, ARC_FLAGS1_CANCEL_SENDING);
    a.join();
    b.join();
    // Each thread ends with a clear, so just the bit set before they started may remain.
    EXPECT_EQ(ARC_FLAGS1_LEVEL_2114, ArcCS_Flags1Get(s));
    ArcCS_Flags2Set(s, ARC_FLAGS2_LEVEL_7100 | ARC_FLAGS2_LEVEL_2210);
    ArcCS_Flags2Clear(s, ARC_FLAGS2_LEVEL_2210);
    EXPECT_EQ(ARC_FLAGS2_LEVEL_7100, ArcCS_Flags2Get(s));
    free(s);
}

TEST(ServerRecords, CompressionResultsMapToResultCodes)
{
    struct Case {
        int   comp_rc;
        ArcCS want;
    };
    // Only 5 gives the memory code. The other nonzero values listed become the general failure.
    for (const Case &c : {Case{0, ARCCS_OKAY}, Case{1, ARCCS_FAILED}, Case{3, ARCCS_FAILED},
                          Case{4, ARCCS_FAILED}, Case{5, ARCCS_MEMORY}, Case{8, ARCCS_FAILED},
                          Case{6, ARCCS_FAILED}, Case{7, ARCCS_FAILED}}) {
        EXPECT_EQ(c.want, ArcCS_ConvertCompRC(static_cast<ArcCompRC>(c.comp_rc))) << c.comp_rc;
    }
}

TEST(ServerRecords, WireCodesKeepTheirValues)
{
    EXPECT_EQ(18, ARC_OS_LINUX_INTEL);
    EXPECT_EQ(21, ARC_OS_SUNOS_INTEL);
    EXPECT_EQ(16, ARCCS_VERSION);
    EXPECT_EQ(0x50100000u, ARC_FLAGS1_LEVEL_2114 | ARC_FLAGS1_LEVEL_2207 | ARC_FLAGS1_LEVEL_2208);
    EXPECT_EQ(0x345u, ARC_FLAGS2_LEVEL_2209 | ARC_FLAGS2_LEVEL_22014 | ARC_FLAGS2_LEVEL_2210 |
                          ARC_FLAGS2_LEVEL_2219 | ARC_FLAGS2_LEVEL_7100);
    static_assert(sizeof(ArcField) == 8, "a field value is one 8-byte slot");
}

} // namespace
