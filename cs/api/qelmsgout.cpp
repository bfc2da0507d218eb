/*
 * qelmsgout.cpp - the system log's outputs outside the archive: the console
 * line and the installation's log exit program (cs/api/qelmsg.h), and the
 * parameter builders of the midrange platform.
 */
#include "cs/api/qelmsg.h"

#include "config/qelyb.h"
#include "os/qelos.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

std::mutex  qelmsgout_console_lock;
std::string qelmsgout_console = "/dev/console";

} // namespace

void ArcMSGP_SetConsolePath(const char *path)
{
    std::lock_guard<std::mutex> guard(qelmsgout_console_lock);
    qelmsgout_console = path != nullptr ? path : "/dev/console";
}

void ArcMSGP_Console(const char *instance, const char *time_str, const char *logid_str,
                     const char *userid, const char *account, const char *sev,
                     const char *msgnum_str, const char *msg_str)
{
    std::lock_guard<std::mutex> guard(qelmsgout_console_lock);
    FILE                       *f = fopen(qelmsgout_console.c_str(), "a");
    if (f == nullptr)
        return;
    fprintf(f, "qelsockd (%s): %s %s %s %s %s %s %s\n", instance, time_str, logid_str, userid,
            account, sev, msgnum_str, msg_str);
    fclose(f);
}

ArcCS ArcMSGP_QelLog(const char *instance, const char *time_str, const char *logid_str,
                     const char *userid, const char *account, const char *sev,
                     const char *msgnum_str, const char *msg_str, const char *log_file, int *pid)
{
    if (pid != nullptr)
        *pid = 0;
    char path[4096] = "";
    QelYb_GetCommandPath(QELYB_QELLOG, path, static_cast<int>(sizeof path));
    bool        with_file = log_file != nullptr && *log_file != '\0';
    const char *args[] = {path,    instance, time_str,   logid_str, userid,
                          account, sev,      msgnum_str, msg_str,   with_file ? log_file : "",
                          nullptr};
    /* Everything the child needs is ready before the fork: between fork and
     * exec it makes only async-signal-safe calls. */
    char *const *argv = const_cast<char *const *>(args);
    bool         root = ArcOS_GetUserID() == 0;

    arcos_pid_t child = ArcOS_Fork();
    if (child < 0)
        return ARCCS_FAILED;
    if (child == 0) {
        /* The program runs with the process's full ids, which the call
         * frame may have switched to the connection's (only a process whose
         * real user is root can take them back), and a private mask. */
        if (root && (seteuid(0) != 0 || setegid(0) != 0))
            _exit(ARCCS_FAILED);
        umask(077);
        int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
            if (null_fd > 2)
                close(null_fd);
        }
        execv(path, argv);
        _exit(ARCCS_FAILED);
    }
    if (pid != nullptr)
        *pid = child;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (with_file)
        (void)ArcOS_unlink(log_file);
    return ARCCS_OKAY;
}

int osvelos_add_parm(const char *str, char *buffer, size_t size, int offset)
{
    size_t n = str != nullptr ? strlen(str) : 0;
    if (buffer == nullptr || offset < 0 || n > 0xFFFF || static_cast<size_t>(offset) + 2 + n > size)
        return -1;
    unsigned char *p = reinterpret_cast<unsigned char *>(buffer) + offset;
    p[0] = static_cast<unsigned char>(n >> 8);
    p[1] = static_cast<unsigned char>(n & 0xFF);
    if (n > 0)
        memcpy(p + 2, str, n);
    return offset + 2 + static_cast<int>(n);
}

void osvelos_set_parm(char *str, int size, const char *value, char **spw_argv)
{
    if (str == nullptr || size <= 0)
        return;
    memset(str, ' ', static_cast<size_t>(size - 1));
    str[size - 1] = '\0';
    if (value != nullptr) {
        size_t n = strnlen(value, static_cast<size_t>(size - 1));
        memcpy(str, value, n);
    }
    if (spw_argv != nullptr)
        *spw_argv = str;
}
