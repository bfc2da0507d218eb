/*
 * srv_fixture.h - the pieces of the server-half tests: the test host
 * (tools/qelsrvhost) serving an archive directory on 127.0.0.1 in a process
 * of its own, and network sessions to it.
 *
 * Host: spawned without a shell; its first line of output is the port.
 * Ending the host ends its children (they die with their parent).
 *
 * Sessions: NewNet() is a zeroed network session to the host's port with
 * the level bits set in advance and the client code page 819 converted to
 * the wire's UCS-2.
 */
#ifndef QEL_TESTS_XPORTSRV_SRV_FIXTURE_H
#define QEL_TESTS_XPORTSRV_SRV_FIXTURE_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cs/api/qelcsapi.h"
#include "cs/xport/qelxportclnt.h"
#include "iconv/qeliconv.h"

extern char **environ;

namespace srvt
{

template <size_t N>
void put(char (&dst)[N], const char *src)
{
    strncpy(dst, src, N - 1);
    dst[N - 1] = '\0';
}

inline ArcIconvStartupHandle Startup()
{
    static ArcIconvStartupHandle h = [] {
        ArcIconvStartupHandle s = nullptr;
        ArcICONV_Startup(&s, nullptr);
        return s;
    }();
    return h;
}

/* A network session to the host's port. */
inline ArcServer *NewNet(uint16_t port, uint32_t f1 = ARC_FLAGS1_NEWEST_LEVEL,
                         uint32_t f2 = ARC_FLAGS2_NEWEST_LEVEL)
{
    ArcServer *s = static_cast<ArcServer *>(calloc(1, sizeof(ArcServer)));
    put(s->name, "NETSRV");
    s->con_info.type = ARC_CONNECT_TYPE_TCPIP;
    put(s->con_info.u.net.hostname, "127.0.0.1");
    s->con_info.u.net.u.tcpip.port = port;
    s->con_info.flags1 = f1;
    s->con_info.flags2 = f2;
    s->clnt_flags = ARC_CLIENT_ORDINARY;
    s->os_clnt.os = ARC_OS_LINUX_INTEL;
    s->os_clnt.cp = 819;
    s->iconv_startup_hndl = Startup();
    return s;
}

inline bool Connected(const ArcServer *s)
{
    return s->con_info.type != ARC_CONNECT_TYPE_LOCAL && s->con_info.u.net.pri_clnt != nullptr;
}

/* Ends what a session holds and frees it. */
inline void FreeSession(ArcServer *s)
{
    if (s == nullptr)
        return;
    if (Connected(s)) {
        ArcCS_Flags1Set(s, ARC_FLAGS1_DISCONNECT);
        ArcXPORT_ClientRequest(s, XPORT_SERVER_DISCONNECT);
    }
    if (s->sec_id != nullptr)
        free(s->sec_id->ids);
    free(s->sec_id);
    ArcCS_SystemFree(s->system);
    ArcCS_GroupListFree(s->grp_list);
    ArcCS_PrinterListFree(s->prt_list);
    if (s->con_info.type == ARC_CONNECT_TYPE_LOCAL)
        free(s->con_info.u.local.yb_cfg);
    free(s);
}

struct SessionFree {
    void operator()(ArcServer *s) const { FreeSession(s); }
};
using Session = std::unique_ptr<ArcServer, SessionFree>;

/* ---- the host ------------------------------------------------------------------------- */

class Host
{
  public:
    explicit Host(const std::string &dir, const std::vector<std::string> &extra = {})
    {
        std::vector<std::string> args = {QEL_SRVHOST, "--dir", dir};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        if (posix_spawn(&pid_, QEL_SRVHOST, &fa, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        std::string line;
        for (;;) {
            struct pollfd p = {fds[0], POLLIN, 0};
            if (poll(&p, 1, 20000) <= 0)
                break;
            char    c;
            ssize_t n = read(fds[0], &c, 1);
            if (n <= 0 || c == '\n')
                break;
            line += c;
        }
        close(fds[0]);
        port_ = static_cast<uint16_t>(atoi(line.c_str()));
    }
    ~Host() { Stop(); }
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    uint16_t port() const { return port_; }
    pid_t    pid() const { return pid_; }
    /* The host process still runs. */
    bool alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    void Stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

  private:
    pid_t    pid_ = -1;
    uint16_t port_ = 0;
};

/* ---- results compared across the roads --------------------------------------------------- */

inline int CollectUser(void *pri_cb, ArcUser *u)
{
    static_cast<std::vector<ArcUser> *>(pri_cb)->push_back(*u);
    return 1;
}

inline int CollectGroup(void *pri_cb, ArcGroup *g)
{
    static_cast<std::vector<ArcGroup> *>(pri_cb)->push_back(*g);
    return 1;
}

} // namespace srvt

#endif
