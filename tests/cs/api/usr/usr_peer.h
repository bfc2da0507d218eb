/*
 * usr_peer.h - a scripted archive server on 127.0.0.1 for the network road
 * of the logon, user and catalogue operations.
 *
 * One thread accepts connections, each served by a thread of its own (a
 * session and its migration servers may be connected at once); each request
 * is decoded
 * with the project's own envelopes and handed to the test's script, which
 * fills the answers (one for a single request, several for a stream, the
 * last of which ends it). The peer notes every request (code and, for a
 * version request, the level) and counts the connections. A connection
 * ends when the client closes it.
 */
#ifndef QEL_TESTS_CS_USR_PEER_H
#define QEL_TESTS_CS_USR_PEER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "fdio.h"
#include "cs/xport/qelxport.h"
#include "cs/xport/qelxportreq.h"

class UsrPeer
{
  public:
    /* One request as the peer saw it. */
    struct Seen {
        int      func;
        int      version; /* the level of a version request */
        uint32_t flags1;  /* of the request's server part, 0 without one */
        int      conn;    /* which connection (from 1) */
    };
    /* Fills replies (at least one) for the request. */
    using Script = std::function<void(const ArcXPortRequest &, std::vector<ArcXPortResponse> &)>;

    explicit UsrPeer(Script script) : script_(std::move(script))
    {
        lfd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(lfd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        listen(lfd_, 8);
        socklen_t sl = sizeof sa;
        getsockname(lfd_, reinterpret_cast<sockaddr *>(&sa), &sl);
        port_ = ntohs(sa.sin_port);
        th_ = std::thread([this] { Run(); });
    }
    ~UsrPeer()
    {
        shutdown(lfd_, SHUT_RDWR);
        th_.join();
        {
            std::lock_guard<std::mutex> g(m_);
            for (int fd : fds_)
                shutdown(fd, SHUT_RDWR);
        }
        for (std::thread &t : conns_th_)
            t.join();
        close(lfd_);
    }
    UsrPeer(const UsrPeer &) = delete;
    UsrPeer &operator=(const UsrPeer &) = delete;

    uint16_t          port() const { return port_; }
    std::vector<Seen> seen()
    {
        std::lock_guard<std::mutex> g(m_);
        return seen_;
    }
    /* The codes of the requests seen, in order. */
    std::vector<int> funcs()
    {
        std::vector<int> out;
        for (const Seen &s : seen())
            out.push_back(s.func);
        return out;
    }
    /* The levels of the version requests seen, in order. */
    std::vector<int> versions()
    {
        std::vector<int> out;
        for (const Seen &s : seen())
            if (s.func == XPORT_VERSION)
                out.push_back(s.version);
        return out;
    }
    int connections() const { return conns_.load(); }

    static ArcXPortResponse Answer(int func, ArcCS rc = ARCCS_OKAY)
    {
        ArcXPortResponse r;
        memset(&r, 0, sizeof r);
        r.func = static_cast<ArcXPortFunc>(func);
        r.rc = rc;
        return r;
    }

  private:
    static size_t Recv(void *com, char *buf, size_t len) { return TestFdRecvAll(com, buf, len); }
    static size_t Send(void *com, const char *buf, size_t len)
    {
        return TestFdSendAll(com, buf, len);
    }

    void Run()
    {
        for (;;) {
            int fd = accept(lfd_, nullptr, nullptr);
            if (fd < 0)
                return;
            int conn = ++conns_;
            {
                std::lock_guard<std::mutex> g(m_);
                fds_.push_back(fd);
            }
            conns_th_.emplace_back([this, fd, conn] { Serve(fd, conn); });
        }
    }

    void Serve(int fd, int conn)
    {
        ArcXDR *x = ArcXPORTP_XDRAllocate();
        ArcXPORTP_XDRCreate(x, nullptr, 0, 0);
        ArcXportXDR *xp = static_cast<ArcXportXDR *>(x->resv1);
        xp->funcs.recv = Recv;
        xp->funcs.send = Send;
        xp->com_pri = &fd;
        for (;;) {
            ArcXPortRequest r;
            memset(&r, 0, sizeof r);
            xp->out_id += 1;
            if (!ArcXPORTP_XDRSkipRecord(x))
                break;
            x->x_op = ARCXDR_OP_DECODE;
            if (ArcXPORTP_XDRRequest(x, &r, 0) == 0)
                break;
            {
                std::lock_guard<std::mutex> g(m_);
                seen_.push_back({r.func, r.func == XPORT_VERSION ? r.parms.version.version : 0,
                                 r.arc_srvr != nullptr ? r.arc_srvr->con_info.flags1 : 0, conn});
            }
            std::vector<ArcXPortResponse> replies;
            script_(r, replies);
            if (replies.empty())
                replies.push_back(Answer(r.func));
            bool ok = true;
            for (ArcXPortResponse &a : replies) {
                ArcXPORTP_XDRNewRecord(x, xp->out_id);
                x->x_op = ARCXDR_OP_ENCODE;
                ok = ok && ArcXPORTP_XDRResponse(x, &a, 0) && ArcXPORTP_XDREndRecord(x);
            }
            ArcXDR_Free(ArcXPORTP_XDRRequest, &r);
            if (!ok)
                break;
        }
        ArcXPORTP_XDRDestroy(x, 0);
        ArcXPORTP_XDRFree(x);
        std::lock_guard<std::mutex> g(m_);
        fds_.erase(std::find(fds_.begin(), fds_.end(), fd));
        close(fd);
    }

    Script                   script_;
    int                      lfd_ = -1;
    uint16_t                 port_ = 0;
    std::atomic<int>         conns_{0};
    std::mutex               m_;
    std::vector<Seen>        seen_;
    std::vector<int>         fds_;
    std::vector<std::thread> conns_th_;
    std::thread              th_;
};

#endif
