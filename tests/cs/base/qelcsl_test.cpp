/* Load locks: the slot of each group, nesting on one thread, a give-back
 * by another thread, locking switched off, and two processes contending on
 * one slot through the shared lock files. */
#include "cs/base/qelcsl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

struct LoadLocks : ::testing::Test {
    void SetUp() override
    {
        unsetenv("QEL_LOAD_LOCK");
        ASSERT_EQ(ArcCSL_LockInit(), ARCCS_OKAY);
    }
    void TearDown() override { ArcCSL_LockTerm(); }
};

TEST_F(LoadLocks, SlotOfEachGroup)
{
    struct {
        ArcAgid agid;
        int     system_log;
        int     slot;
    } const rows[] = {
        {7, 0, 2},   {12, 0, 2}, {5, 0, 0},  {10, 0, 0},
        {0, 0, 5},   {-7, 0, 2}, {-5, 0, 0}, {-2147483647 - 1, 0, 3},
        {901, 1, 5}, /* names the System Log group ... */
        {901, 0, 5}, /* ... which later requests find without the flag */
        {902, 0, 2},
    };
    for (const auto &r : rows)
        EXPECT_EQ(ArcCSL_LockSlot(r.agid, r.system_log), r.slot) << r.agid;
}

TEST_F(LoadLocks, TheOwnerNestsAndAnotherThreadsGiveBackChangesNothing)
{
    ASSERT_EQ(ArcCSL_Lock(1, 7, 0), ARCCS_OKAY);
    ASSERT_EQ(ArcCSL_Lock(1, 12, 0), ARCCS_OKAY); /* same slot, same thread: nests */
    std::atomic<bool> got{false};
    std::thread       other([&] {
        EXPECT_EQ(ArcCSL_Lock(0, 7, 0), ARCCS_OKAY); /* not the owner: no effect */
        ArcCSL_Lock(1, 17, 0);                       /* waits for the owner */
        got = true;
        ArcCSL_Lock(0, 17, 0);
    });
    EXPECT_EQ(ArcCSL_Lock(0, 7, 0), ARCCS_OKAY);
    usleep(50000);
    EXPECT_FALSE(got); /* still held once */
    EXPECT_EQ(ArcCSL_Lock(0, 7, 0), ARCCS_OKAY);
    other.join();
    EXPECT_TRUE(got);
}

TEST(LoadLocksOff, ZeroSwitchesLockingOffAndEmptyKeepsItOn)
{
    setenv("QEL_LOAD_LOCK", "0", 1);
    ASSERT_EQ(ArcCSL_LockInit(), ARCCS_OKAY);
    EXPECT_EQ(ArcCSL_Lock(1, 3, 0), ARCCS_FAILED);
    EXPECT_EQ(ArcCSL_Lock(0, 3, 0), ARCCS_OKAY);
    setenv("QEL_LOAD_LOCK", "", 1);
    ASSERT_EQ(ArcCSL_LockInit(), ARCCS_OKAY);
    EXPECT_EQ(ArcCSL_Lock(1, 3, 0), ARCCS_OKAY);
    EXPECT_EQ(ArcCSL_Lock(0, 3, 0), ARCCS_OKAY);
    EXPECT_EQ(ArcCSL_LockTerm(), ARCCS_OKAY);
    EXPECT_EQ(ArcCSL_Lock(1, 3, 0), ARCCS_FAILED); /* torn down: off again */
    unsetenv("QEL_LOAD_LOCK");
}

TEST_F(LoadLocks, ASecondProcessWaitsForTheFirst)
{
    int go[2], got[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(got), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char c;
        if (read(go[0], &c, 1) != 1)
            _exit(2);
        if (ArcCSL_Lock(1, 12, 0) != ARCCS_OKAY) /* slot 2, like group 7 */
            _exit(3);
        if (write(got[1], "g", 1) != 1)
            _exit(4);
        ArcCSL_Lock(0, 12, 0);
        _exit(0);
    }
    ASSERT_EQ(ArcCSL_Lock(1, 7, 0), ARCCS_OKAY);
    ASSERT_EQ(write(go[1], "x", 1), 1);
    struct pollfd p = {got[0], POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 300), 0); /* the child waits */
    ASSERT_EQ(ArcCSL_Lock(0, 7, 0), ARCCS_OKAY);
    char c = 0;
    EXPECT_EQ(read(got[0], &c, 1), 1);
    EXPECT_EQ(c, 'g');
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {go[0], go[1], got[0], got[1]})
        close(fd);
}

} // namespace
