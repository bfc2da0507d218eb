/*
 * qelcsl.cpp - load locks (cs/base/qelcsl.h).
 */
#include "cs/base/qelcsl.h"

#include "cs/priv/qelpriv.h"
#include "os/qelos.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The slot count ties three places together: the array, the loop that makes the lock files, and
// the split of numbers. Groups get 0 to 4 from a remainder by 5, which leaves 5 for the System
// Log, so changing one means changing all.
constexpr int kSlots = 6;
constexpr int kSystemLogSlot = 5;

struct LockSlot {
    int         fd = -1;
    std::mutex *lock = nullptr; /* held by the owner */
    std::mutex  cnt_lock;       /* guards cnt and owner */
    int         cnt = 0;
    int64_t     owner = 0;
};

LockSlot             qelcsl_slots[kSlots];
// Zero means that no System Log id has been learned yet. It is atomic because ArcCSL_LockSlot
// reads and sets it without holding a mutex.
std::atomic<ArcAgid> qelcsl_syslog_agid{0};
std::mutex           qelcsl_setup; /* init and term */

/* The file lock of the whole file: a blocking write lock (lock 1) or an
 * unlock (lock 0), repeated while interrupted. */
ArcCS qelcsl_ProcessLock(int fd, int lock)
{
    if (fd < 0)
        return ARCCS_FAILED;
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = static_cast<short>(lock ? F_WRLCK : F_UNLCK);
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    // Length 0 from offset 0 reaches to the end of the file however long it is, so the lock works
    // on these empty files.
    fl.l_len = 0;
    fl.l_pid = ArcOS_GetProcessID();
    while (fcntl(fd, F_SETLKW, &fl) != 0)
        if (errno != EINTR)
            return ARCCS_FAILED;
    return ARCCS_OKAY;
}

// The caller holds qelcsl_setup. Slots that were never filled (fd -1, null lock) pass through
// harmlessly, so this also cleans up a half-finished ArcCSL_LockInit. *rc is only ever set to
// failed, never reset.
void qelcsl_TermLocked(ArcCS *rc)
{
    qelcsl_syslog_agid = 0;
    for (LockSlot &s : qelcsl_slots) {
        if (s.fd >= 0 && close(s.fd) != 0)
            *rc = ARCCS_FAILED;
        s.fd = -1;
        delete s.lock;
        s.lock = nullptr;
        s.cnt = 0;
        s.owner = 0;
    }
}

/* QEL_LOAD_LOCK: unset or empty is on; otherwise its decimal value. */
bool qelcsl_Enabled()
{
    const char *v = ArcOS_GetEnv("QEL_LOAD_LOCK");
    if (v == nullptr || *v == '\0')
        return true;
    return atoi(v) != 0;
}

} // namespace

// With id 5010 known as the System Log, 5012 gives slot 2, -7 gives slot 2 as well, and 5010 gives
// slot 5 even when system_log is 0. The first id learned stays until the slots are torn down.
int ArcCSL_LockSlot(ArcAgid agid, int system_log)
{
    ArcAgid known = qelcsl_syslog_agid.load();
    if (system_log != 0 || agid == 0 || agid == known) {
        if (system_log != 0 && agid != 0 && known == 0) {
            ArcAgid expected = 0;
            qelcsl_syslog_agid.compare_exchange_strong(expected, agid);
        }
        return kSystemLogSlot;
    }
    /* The remainder by magnitude: a negative id never leaves slots 0 to 4. */
    long long a = agid;
    if (a < 0)
        a = -a;
    return static_cast<int>(a % 5);
}

ArcCS ArcCSL_LockInit(void)
{
    std::lock_guard<std::mutex> g(qelcsl_setup);
    ArcCS                       rc = ARCCS_OKAY;
    qelcsl_TermLocked(&rc);
    rc = ARCCS_OKAY;
    if (!qelcsl_Enabled())
        return ARCCS_OKAY;

    char tmp[1024];
    if (ArcPRIV_TmpDir(tmp, sizeof tmp) == nullptr)
        return ARCCS_FAILED;
    char dir[1100];
    if (snprintf(dir, sizeof dir, "%sqellXXXXXX", tmp) >= static_cast<int>(sizeof dir) ||
        mkdtemp(dir) == nullptr)
        return ARCCS_FAILED;
    for (int n = 0; n < kSlots && rc == ARCCS_OKAY; ++n) {
        char path[1200];
        snprintf(path, sizeof path, "%s/qell%d.lck", dir, n);
        int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            rc = ARCCS_FAILED;
            break;
        }
        // Each name goes as soon as its file is open, so the rmdir after the loop finds an empty
        // directory, also after a failed open.
        unlink(path);
        LockSlot &s = qelcsl_slots[n];
        s.fd = fd;
        s.lock = new std::mutex;
        s.cnt = 0;
        s.owner = 0;
    }
    rmdir(dir);
    if (rc != ARCCS_OKAY) {
        ArcCS ignored = ARCCS_OKAY;
        qelcsl_TermLocked(&ignored);
    }
    return rc;
}

ArcCS ArcCSL_LockTerm(void)
{
    std::lock_guard<std::mutex> g(qelcsl_setup);
    ArcCS                       rc = ARCCS_OKAY;
    qelcsl_TermLocked(&rc);
    return rc;
}

ArcCS ArcCSL_Lock(int lock, ArcAgid agid, int system_log)
{
    LockSlot &s = qelcsl_slots[ArcCSL_LockSlot(agid, system_log)];
    int64_t   me = ArcOS_GetThreadID();
    {
        // Nested calls end in this block: take, take, give, give moves cnt through 1, 2, 1, 0, and
        // only the outer pair reaches the real locks. cnt_lock must be released before the wait
        // below, or the owner could not get in to give the slot back.
        std::lock_guard<std::mutex> g(s.cnt_lock);
        if (lock) {
            if (s.owner == me && s.cnt > 0) {
                ++s.cnt;
                return ARCCS_OKAY;
            }
        } else {
            if (s.owner != me || s.cnt == 0)
                return ARCCS_OKAY; /* not the owner: nothing to give back */
            if (s.cnt >= 2) {
                --s.cnt;
                return ARCCS_OKAY;
            }
            s.cnt = 0;
            s.owner = 0;
        }
    }
    if (s.lock == nullptr)
        return lock ? ARCCS_FAILED : ARCCS_OKAY;
    if (lock) {
        // The mutex comes first because fcntl locks belong to the process: a second thread's
        // request would succeed at once.
        s.lock->lock();
        if (qelcsl_ProcessLock(s.fd, 1) != ARCCS_OKAY) {
            s.lock->unlock();
            return ARCCS_FAILED;
        }
        std::lock_guard<std::mutex> g(s.cnt_lock);
        s.cnt = 1;
        s.owner = me;
        return ARCCS_OKAY;
    }
    // The file lock goes before the mutex. In the other order the next thread could take the file
    // lock and lose it to this unlock.
    ArcCS rc = qelcsl_ProcessLock(s.fd, 0);
    s.lock->unlock();
    return rc;
}
