/*
 * qeldblck.cpp - the archive lock (sadb/qeldb.h): one writer of the
 * catalogue at a time, across the threads of this process and across
 * processes.
 *
 * The fcntl lock sits on a file of its own, "qeldb.lck" in the table
 * directory, never on a table: the INI engine opens, replaces and closes the
 * tables, and closing any descriptor of a file drops a process's classic
 * fcntl locks on it. One descriptor is held from the outermost lock to the
 * outermost unlock; a recursive mutex makes the nesting count and that
 * descriptor one thread's at a time.
 */
#include "os/qelos.h"
#include "sadb/qeldb.h"

#include <cerrno>
#include <mutex>
#include <string>

#include "profile/qelprof.h"

#include <fcntl.h>
#include <unistd.h>

namespace
{

constexpr const char *kLockFile = "qeldb.lck";

std::recursive_mutex qeldblck_mutex;
int                  qeldblck_depth = 0; /* guarded by qeldblck_mutex */
int                  qeldblck_fd = -1;

/* Waits for the lock of the whole archive lock file. */
int qeldblck_Wait(int fd, short type)
{
    return ArcOS_LockFileWait(fd, type);
}

} // namespace

ArcCS ArcDBP_LockArchive(void)
{
    const char *dir = ArcDBP_Dir(ARCDB_DIR_TABLE);
    if (dir == nullptr)
        return ARCCS_FAILED;
    qeldblck_mutex.lock();
    if (qeldblck_depth > 0) {
        ++qeldblck_depth;
        return ARCCS_OKAY;
    }
    std::string path = std::string(dir) + kLockFile;
    int         fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || qeldblck_Wait(fd, F_WRLCK) != 0) {
        if (fd >= 0)
            close(fd);
        qeldblck_mutex.unlock();
        return ARCCS_FAILED;
    }
    qeldblck_fd = fd;
    qeldblck_depth = 1;
    /* What another process wrote before it let the lock go must be read
     * now: the kept tables are checked again at their next read. */
    ArcPROFP_Changed();
    return ARCCS_OKAY;
}

void ArcDBP_UnlockArchive(void)
{
    if (--qeldblck_depth == 0) {
        (void)qeldblck_Wait(qeldblck_fd, F_UNLCK);
        close(qeldblck_fd);
        qeldblck_fd = -1;
    }
    qeldblck_mutex.unlock();
}
