/*
 * srv_raw.h - a client that speaks the archive wire by hand, for the tests
 * of the server half's framing and of hostile clients: requests are built
 * as envelopes (or as raw bytes) and sent through the project's own record
 * stream over a socket to 127.0.0.1; responses are read one by one.
 *
 * The server part of every request is part(): a zeroed ArcServer with the
 * level bits of the chosen protocol level, which a test may change (its
 * flag words, client flags, security id) to play a forging client.
 */
#ifndef QEL_TESTS_XPORTSRV_SRV_RAW_H
#define QEL_TESTS_XPORTSRV_SRV_RAW_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fdio.h"
#include "cs/xport/qelxport.h"
#include "cs/xport/qelxportclnt.h"
#include "cs/xport/qelxportreq.h"
#include "srv_fixture.h"

namespace srvt
{

/* The capability bits of a protocol level (flags1, flags2). */
inline void LevelFlags(int32_t level, uint32_t *f1, uint32_t *f2)
{
    static const struct {
        int32_t  level;
        uint32_t f1, f2;
    } levels[] = {
        {7100, 0x50100000u, 0x345u},  {2219, 0x50100000u, 0x145u}, {2210, 0x50100000u, 0x045u},
        {22014, 0x50100000u, 0x005u}, {2209, 0x50100000u, 0x001u}, {2208, 0x50100000u, 0},
        {2207, 0x10100000u, 0},       {2114, 0x00100000u, 0},      {210, 0, 0}};
    *f1 = 0;
    *f2 = 0;
    for (const auto &l : levels)
        if (l.level == level) {
            *f1 = l.f1;
            *f2 = l.f2;
        }
}

class Raw
{
  public:
    explicit Raw(uint16_t port, int32_t level = 7100)
    {
        memset(&part_, 0, sizeof part_);
        LevelFlags(level, &part_.con_info.flags1, &part_.con_info.flags2);
        part_.clnt_flags = ARC_CLIENT_ORDINARY;
        part_.os_clnt.os = ARC_OS_LINUX_INTEL;
        part_.os_clnt.cp = 819;
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(port);
        if (connect(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
            close(fd_);
            fd_ = -1;
        }
        /* No test waits long for an answer that does not come. */
        timeval tv{10, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        x_ = ArcXPORTP_XDRAllocate();
        ArcXPORTP_XDRCreate(x_, Startup(), 819, XPORT_NETWORK_CP);
        xp_ = static_cast<ArcXportXDR *>(x_->resv1);
        xp_->funcs.recv = RecvBytes;
        xp_->funcs.send = SendBytesTo;
        xp_->com_pri = &fd_;
    }
    ~Raw()
    {
        if (part_.sec_id != nullptr)
            free(part_.sec_id->ids);
        free(part_.sec_id);
        ArcXPORTP_XDRDestroy(x_, 819);
        ArcXPORTP_XDRFree(x_);
        if (fd_ >= 0)
            close(fd_);
    }
    Raw(const Raw &) = delete;
    Raw &operator=(const Raw &) = delete;

    bool       ok() const { return fd_ >= 0; }
    ArcServer &part() { return part_; }
    uint32_t   id() const { return xp_->out_id; }

    /* A request of code func with the server part and the usual windows. */
    ArcXPortRequest Req(int func)
    {
        ArcXPortRequest r;
        memset(&r, 0, sizeof r);
        r.arc_srvr = &part_;
        r.func = static_cast<ArcXPortFunc>(func);
        r.resp_buf_size = 0xFFFFFFFFu;
        return r;
    }

    /* One request in a message of its own under the next id. */
    bool Send(ArcXPortRequest &r) { return SendSequence({&r}); }
    /* Requests in one message under the next id. */
    bool SendSequence(const std::vector<ArcXPortRequest *> &rs)
    {
        ArcXPORTP_XDRNewRecord(x_, xp_->out_id + 1);
        x_->x_op = ARCXDR_OP_ENCODE;
        for (ArcXPortRequest *r : rs)
            if (!ArcXPORTP_XDRRequest(x_, r, 0))
                return false;
        return ArcXPORTP_XDREndRecord(x_) != 0;
    }

    /* The next response (freed with Free); first positions to the id of the
     * last message sent. group types the documents of a query's answer. */
    bool Read(ArcXPortResponse &r, bool first = true, ArcApplGroup *group = nullptr)
    {
        memset(&r, 0, sizeof r);
        if (first && !ArcXPORTP_XDRSkipRecord(x_))
            return false;
        r.parms.doc_query.appl_grp = group;
        x_->x_op = ARCXDR_OP_DECODE;
        return ArcXPORTP_XDRResponse(x_, &r, 0) != 0;
    }
    /* A query's documents are released typed by the group they were read
     * with, which stays the caller's. */
    static void Free(ArcXPortResponse &r)
    {
        int32_t f = r.func;
        if (f >= 0 && f <= XPORT_FUNC_MAX && f != XPORT_INSTALL && f != XPORT_INSTALL1)
            ArcXDR_Free(ArcXPORTP_XDRResponse, &r);
        memset(&r, 0, sizeof r);
    }

    /* The answer of a single request: its rc and flags (-1 when none came). */
    struct Answer {
        int      rc = -1;
        uint32_t flags = 0;
        int32_t  func = -1;
    };
    Answer Ask(ArcXPortRequest &r)
    {
        Answer           a;
        ArcXPortResponse resp;
        if (Send(r) && Read(resp)) {
            a.rc = resp.rc;
            a.flags = resp.flags;
            a.func = resp.func;
        }
        Free(resp);
        return a;
    }

    /* Logs on; the rc. */
    int Logon(const char *userid, const char *passwd)
    {
        ArcXPortRequest r = Req(XPORT_SERVER_LOGIN);
        put(r.parms.login.userid, userid);
        put(r.parms.login.passwd, passwd);
        return Ask(r).rc;
    }

    /* The transaction id of the answers awaited next (after bytes sent by
     * hand). */
    void Expect(uint32_t id) { xp_->out_id = id; }

    /* Bytes as they are, outside the record stream. */
    bool SendBytes(const std::string &bytes)
    {
        return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    /* The server closed the connection within ms (nothing more to read). */
    bool PeerClosed(int ms)
    {
        for (;;) {
            pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, ms) <= 0)
                return false;
            char    b[4096];
            ssize_t n = recv(fd_, b, sizeof b, 0);
            if (n <= 0)
                return true;
        }
    }
    void Close()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

  private:
    static size_t RecvBytes(void *com, char *buf, size_t len)
    {
        return TestFdRecvAll(com, buf, len);
    }
    static size_t SendBytesTo(void *com, const char *buf, size_t len)
    {
        return TestFdSendAll(com, buf, len);
    }

    ArcServer    part_;
    int          fd_ = -1;
    ArcXDR      *x_ = nullptr;
    ArcXportXDR *xp_ = nullptr;
};

/* A plain record of the wire: id, length, payload. */
inline std::string PlainRecord(uint32_t id, const std::string &payload)
{
    std::string out(8, '\0');
    ArcXDR_PutUnsignedLong(id, &out[0]);
    ArcXDR_PutUnsignedLong(static_cast<uint32_t>(payload.size() + 8), &out[4]);
    return out + payload;
}

/* Big-endian 32-bit words. */
inline std::string Words(std::initializer_list<uint32_t> ws)
{
    std::string out;
    for (uint32_t w : ws) {
        char b[4];
        ArcXDR_PutUnsignedLong(w, b);
        out.append(b, 4);
    }
    return out;
}

} // namespace srvt

#endif
