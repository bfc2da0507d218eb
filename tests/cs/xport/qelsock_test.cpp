/*
 * The built-in TCP/IP module on 127.0.0.1 with ephemeral ports: connect,
 * transfer both ways, orderly shutdown, socket options, cancel, the port
 * rule, client naming and the log files.
 */
#include "cs/xport/qelsock.h"

#include "testdir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

/* The service lookup of the tests: "kestrova" is found with port 0, so a
 * listener takes an ephemeral port. /etc/services is never consulted. */
int EphemeralService(const char *, const char *, uint16_t *net_port)
{
    *net_port = 0;
    return 1;
}

uint16_t g_service_port = 0; /* network order; 0: no entry */
int      ScriptedService(const char *name, const char *proto, uint16_t *net_port)
{
    if (strcmp(name, "kestrova") != 0 || strcmp(proto, "tcp") != 0 || g_service_port == 0)
        return 0;
    *net_port = g_service_port;
    return 1;
}

/* Keeps the module's files inside a test directory. */
class SockEnv : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        setenv("QEL_TMP", dir.path().c_str(), 1);
        unsetenv("QELSOCK");
        ArcCOMP_SetServiceLookup(EphemeralService);
    }
    void TearDown() override { ArcCOMP_SetServiceLookup(nullptr); }

    /* A listening endpoint on 127.0.0.1; answers its port (host order). */
    uint16_t Listen(void **srvr)
    {
        ArcConnectInfo si;
        memset(&si, 0, sizeof si);
        si.type = ARC_CONNECT_TYPE_LOCAL;
        si.u.local.net.type = ARC_CONNECT_TYPE_TCPIP;
        si.u.local.net.u.tcpip.in_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(ArcCOM_ServerInit(srvr, &si), ARCCS_OKAY);
        return ArcCOMP_ListenPort(*srvr);
    }

    static ArcConnectInfo ClientInfo(uint16_t port, const char *host = "127.0.0.1")
    {
        ArcConnectInfo ci;
        memset(&ci, 0, sizeof ci);
        ci.type = ARC_CONNECT_TYPE_TCPIP;
        ci.u.net.u.tcpip.port = port;
        snprintf(ci.u.net.hostname, sizeof ci.u.net.hostname, "%s", host);
        return ci;
    }

    static int Socket(void *com)
    {
        int fd = -1;
        EXPECT_EQ(ArcCOM_Info(&com, &fd, nullptr, 1), ARCCS_OKAY);
        return fd;
    }

    TestDir dir;
};

std::string Pattern(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + seed) & 0xFF);
    return s;
}

TEST_F(SockEnv, ConnectTransferAndOrderlyShutdown)
{
    void    *srvr = nullptr;
    uint16_t port = Listen(&srvr);
    ASSERT_NE(port, 0);

    const std::string up = Pattern(1 << 20, 1); /* bigger than any socket buffer */
    const std::string down = Pattern(70000, 2);
    std::string       got_up;
    std::string       clnt_id;
    size_t            after_close = 99;
    std::thread       server([&] {
        char id[ARCCOM_CLNT_ID_SIZE] = "x";
        if (ArcCOM_ServerConnect(srvr, id) != ARCCS_OKAY)
            return;
        clnt_id = id;
        got_up.assign(up.size(), '\0');
        got_up.resize(ArcCOM_Recv(srvr, &got_up[0], up.size()));
        ArcCOM_Send(srvr, down.data(), down.size());
        /* The client's disconnect shuts its sending side first. */
        char b;
        after_close = ArcCOM_Recv(srvr, &b, 1);
        ArcCOM_ServerDisconnect(srvr, 1);
    });

    ArcConnectInfo ci = ClientInfo(port);
    void          *com = nullptr;
    ASSERT_EQ(ArcCOM_ClientConnect(&com, &ci, nullptr), ARCCS_OKAY);
    ASSERT_NE(com, nullptr);
    EXPECT_EQ(ci.u.net.init, 1);
    EXPECT_EQ(ci.u.net.u.tcpip.in_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(ci.u.net.u.tcpip.net_port, htons(port));

    EXPECT_EQ(ArcCOM_Send(com, up.data(), up.size()), up.size());
    std::string got_down(down.size(), '\0');
    EXPECT_EQ(ArcCOM_Recv(com, &got_down[0], down.size()), down.size());
    EXPECT_TRUE(got_down == down);
    /* Waits for the server's close after shutting down its own side. */
    EXPECT_EQ(ArcCOM_ClientDisconnect(com), ARCCS_OKAY);
    server.join();

    EXPECT_TRUE(got_up == up);
    EXPECT_EQ(after_close, 0u);
    EXPECT_TRUE(clnt_id.size() > 10 && clnt_id.compare(clnt_id.size() - 10, 10, " 127.0.0.1") == 0)
        << clnt_id;
    EXPECT_EQ(ArcCOM_ServerTerm(srvr), ARCCS_OKAY);
}

TEST_F(SockEnv, OptionsFromTheEnvironment)
{
    struct Row {
        const char *sndbuf, *rcvbuf, *nodelay, *no_linger, *linger_val, *no_block;
        int         want_nodelay, want_onoff, want_linger, want_nonblock;
        int         options_effect; /* ArcCOM_Options(com, 1) then (com, 0) changes no-delay */
    };
    const Row rows[] = {
        {"65536", "131072", "1", "1", "7", "1", 1, 1, 7, 1, 0},
        {nullptr, nullptr, nullptr, "1", "-3", nullptr, 0, 0, 3, 0, 1},
        {nullptr, nullptr, "0", "0", nullptr, "0", 0, 0, 0, 0, 0},
        /* linger off; the magnitude of the lowest int does not fit an int */
        {nullptr, nullptr, nullptr, "1", "-2147483648", nullptr, 0, 0, 0, 0, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.linger_val != nullptr ? r.linger_val : "-");
        auto set = [](const char *name, const char *v) {
            if (v != nullptr)
                setenv(name, v, 1);
            else
                unsetenv(name);
        };
        set("QELSOCK_SNDBUF_SIZE", r.sndbuf);
        set("QELSOCK_RCVBUF_SIZE", r.rcvbuf);
        set("QELSOCK_TCP_NODELAY", r.nodelay);
        set("QELSOCK_NO_LINGER", r.no_linger);
        set("QELSOCK_LINGER_VAL", r.linger_val);
        set("QELSOCK_NO_BLOCK_CLNT", r.no_block);
        set("QELSOCK_NO_LINGER_SRVR", "1");
        set("QELSOCK_LINGER_VAL_SRVR", "4");
        set("QELSOCK_RECV_CLNT_SHUTDOWN", "0");

        void          *srvr = nullptr;
        uint16_t       port = Listen(&srvr);
        std::thread    server([&] { ArcCOM_ServerConnect(srvr, nullptr); });
        ArcConnectInfo ci = ClientInfo(port);
        void          *com = nullptr;
        ASSERT_EQ(ArcCOM_ClientConnect(&com, &ci, nullptr), ARCCS_OKAY);
        server.join();
        int fd = Socket(com);

        int       v = 0;
        socklen_t len = sizeof v;
        if (r.sndbuf != nullptr) {
            ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &v, &len), 0);
            EXPECT_GE(v, atoi(r.sndbuf)); /* the kernel doubles what was asked */
            ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &v, &len), 0);
            EXPECT_GE(v, atoi(r.rcvbuf));
        }
        ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, &len), 0);
        EXPECT_EQ(v != 0, r.want_nodelay != 0);
        ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &v, &len), 0);
        EXPECT_NE(v, 0);
        struct linger lg;
        socklen_t     lgl = sizeof lg;
        ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, &lgl), 0);
        EXPECT_EQ(lg.l_onoff != 0, r.want_onoff != 0);
        if (r.want_onoff) {
            EXPECT_EQ(lg.l_linger, r.want_linger);
        }
        EXPECT_EQ((fcntl(fd, F_GETFL) & O_NONBLOCK) != 0, r.want_nonblock != 0);

        /* The no-delay switch of a served document query, unless fixed. */
        EXPECT_EQ(ArcCOM_Options(com, 1), ARCCS_OKAY);
        ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, &len), 0);
        EXPECT_EQ(v != 0, r.options_effect ? true : r.want_nodelay != 0);
        EXPECT_EQ(ArcCOM_Options(com, 0), ARCCS_OKAY);
        ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, &len), 0);
        EXPECT_EQ(v != 0, r.options_effect ? false : r.want_nodelay != 0);

        /* The accepted socket lingers by the server's variables. */
        int sfd = -1;
        ASSERT_EQ(ArcCOM_Info(&srvr, &sfd, nullptr, 1), ARCCS_OKAY);
        ASSERT_EQ(getsockopt(sfd, SOL_SOCKET, SO_LINGER, &lg, &lgl), 0);
        EXPECT_EQ(lg.l_onoff, 1);
        EXPECT_EQ(lg.l_linger, 4);

        ArcCOM_ClientDisconnect(com);
        ArcCOM_ServerDisconnect(srvr, -1);
        ArcCOM_ServerTerm(srvr);
    }
}

std::atomic<int> g_yields{0};
int              CountingYield()
{
    ++g_yields;
    return 0;
}

TEST_F(SockEnv, CancelFromAnotherThreadEndsAStalledReceive)
{
    void       *srvr = nullptr;
    uint16_t    port = Listen(&srvr);
    std::thread server([&] { ArcCOM_ServerConnect(srvr, nullptr); });
    setenv("QELSOCK_RECV_CLNT_SHUTDOWN", "0", 1);
    ArcConnectInfo ci = ClientInfo(port);
    void          *com = nullptr;
    ASSERT_EQ(ArcCOM_ClientConnect(&com, &ci, CountingYield), ARCCS_OKAY);
    server.join();

    /* The server sends nothing: only the cancel ends the receive. */
    std::atomic<bool> started{false};
    std::thread       canceller([&] {
        while (!started)
            std::this_thread::yield();
        ArcCOM_Cancel(com);
    });
    char              buf[16];
    started = true;
    EXPECT_EQ(ArcCOM_Recv(com, buf, sizeof buf), 0u);
    canceller.join();
    EXPECT_GE(g_yields.load(), 1);
    EXPECT_EQ(ArcCOM_Cancel(nullptr), ARCCS_OKAY); /* a null handle is ignored */

    /* With the counter at 2 when a second starts, idle seconds do not end
     * the transfer: the data sent after one arrives. */
    ArcCOM_Cancel(com);
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ArcCOM_Send(srvr, "late", 4);
    });
    EXPECT_EQ(ArcCOM_Recv(com, buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "late");
    late.join();

    ArcCOM_ClientDisconnect(com);
    ArcCOM_ServerTerm(srvr);
}

TEST_F(SockEnv, PortRuleAndAddressCache)
{
    ArcCOMP_SetServiceLookup(ScriptedService);
    struct Row {
        uint16_t configured, service, expect;
    };
    const Row rows[] = {{1500, 2000, 1500}, {0, 2000, 2000}, {0, 0, ARCCOM_DEFAULT_PORT}};
    for (const Row &r : rows) {
        g_service_port = htons(r.service);
        EXPECT_EQ(ArcCOMP_NetPort(r.configured), htons(r.expect)) << r.configured;
    }

    /* A connection without a configured port reaches the service's port. */
    ArcCOMP_SetServiceLookup(EphemeralService);
    void    *srvr = nullptr;
    uint16_t port = Listen(&srvr);
    ArcCOMP_SetServiceLookup(ScriptedService);
    g_service_port = htons(port);
    setenv("QELSOCK_RECV_CLNT_SHUTDOWN", "0", 1);
    for (int round = 0; round < 2; ++round) {
        std::thread    server([&] { ArcCOM_ServerConnect(srvr, nullptr); });
        ArcConnectInfo ci = ClientInfo(0, "localhost");
        if (round == 1) {
            /* A resolved record is reused as it stands. */
            ci.u.net.init = 1;
            ci.u.net.u.tcpip.in_addr = htonl(INADDR_LOOPBACK);
            ci.u.net.u.tcpip.family = AF_INET;
            ci.u.net.u.tcpip.net_port = htons(port);
            snprintf(ci.u.net.hostname, sizeof ci.u.net.hostname, "no-such-host.invalid");
            g_service_port = 0;
        }
        void *com = nullptr;
        EXPECT_EQ(ArcCOM_ClientConnect(&com, &ci, nullptr), ARCCS_OKAY);
        server.join();
        EXPECT_EQ(ci.u.net.u.tcpip.net_port, htons(port));
        ArcCOM_ClientDisconnect(com);
        ArcCOM_ServerDisconnect(srvr, -1);
    }
    ArcCOM_ServerTerm(srvr);

    /* A name that does not resolve fails and is tried again next time. */
    ArcConnectInfo ci = ClientInfo(1500, "no-such-host.invalid");
    void          *com = reinterpret_cast<void *>(1);
    EXPECT_EQ(ArcCOM_ClientConnect(&com, &ci, nullptr), ARCCS_CONNECT);
    EXPECT_EQ(com, nullptr);
    EXPECT_EQ(ci.u.net.init, 0);
}

std::vector<std::string> Lines(const std::string &path)
{
    std::vector<std::string> out;
    std::ifstream            in(path);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

TEST_F(SockEnv, ErrorAndDebugFiles)
{
    const std::string dbg = dir.file("debug.txt");
    const std::string err = dir.file("qelsock.err");
    setenv("QELSOCK", dbg.c_str(), 1);

    /* An unsupported connection type: a severe line in both files. */
    ArcConnectInfo ci = ClientInfo(1500);
    ci.type = ARC_CONNECT_TYPE_NETWORK;
    void *com = nullptr;
    EXPECT_EQ(ArcCOM_ClientConnect(&com, &ci, nullptr), ARCCS_CONNECT);

    /* A refused connect: a debug line only. */
    int         probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    socklen_t sl = sizeof sa;
    getsockname(probe, reinterpret_cast<sockaddr *>(&sa), &sl);
    close(probe); /* nothing listens there now */
    ci = ClientInfo(ntohs(sa.sin_port));
    EXPECT_EQ(ArcCOM_ClientConnect(&com, &ci, nullptr), ARCCS_CONNECT);

    const std::regex line(R"(.+: Kestrova\(\d+\) -> (\S+) rc = (\d+))");
    std::smatch      m;
    auto             e = Lines(err);
    ASSERT_EQ(e.size(), 1u);
    ASSERT_TRUE(std::regex_match(e[0], m, line)) << e[0];
    EXPECT_EQ(m[1], "connect_type");
    auto d = Lines(dbg);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0], e[0]);
    ASSERT_TRUE(std::regex_match(d[1], m, line)) << d[1];
    EXPECT_EQ(m[1], "connect");
    EXPECT_EQ(m[2], std::to_string(ECONNREFUSED));
    for (const std::string &p : {err, dbg}) {
        struct stat st;
        ASSERT_EQ(stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
    }

    /* The error file is never followed through a link. */
    ASSERT_EQ(unlink(err.c_str()), 0);
    std::string target = dir.write("target", "keep");
    ASSERT_EQ(symlink(target.c_str(), err.c_str()), 0);
    ci = ClientInfo(1500);
    ci.type = ARC_CONNECT_TYPE_NETWORK;
    EXPECT_EQ(ArcCOM_ClientConnect(&com, &ci, nullptr), ARCCS_CONNECT);
    EXPECT_EQ(TestDir::read(target), "keep");

    /* Nor is it anything but a regular file: a pipe planted at its name
     * would take the lines, or stall the process in the open while no
     * reader is there. (A reader is kept here, so that the open returns.) */
    ASSERT_EQ(unlink(err.c_str()), 0);
    ASSERT_EQ(mkfifo(err.c_str(), 0600), 0);
    int reader = open(err.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(ArcCOM_ClientConnect(&com, &ci, nullptr), ARCCS_CONNECT);
    char got[64];
    EXPECT_LE(read(reader, got, sizeof got), 0);
    close(reader);

    /* Nor is it a file of another user, who could have made it first in the
     * shared directory to collect our lines (only root can give a file away
     * to try this). */
    ASSERT_EQ(unlink(err.c_str()), 0);
    dir.write("qelsock.err", "theirs\n");
    if (geteuid() == 0 && chown(err.c_str(), 65534, 65534) == 0) {
        EXPECT_EQ(ArcCOM_ClientConnect(&com, &ci, nullptr), ARCCS_CONNECT);
        EXPECT_EQ(TestDir::read(err), "theirs\n");
    }
}

TEST_F(SockEnv, ClientNamesAndWrappedSockets)
{
    /* A wrapped descriptor that is no Internet socket. */
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    void *com = nullptr;
    char  id[ARCCOM_CLNT_ID_SIZE] = "";
    ASSERT_EQ(ArcCOM_Info(&com, &sv[0], id, 0), ARCCS_OKAY);
    EXPECT_STREQ(id, "UNKNOWN CLIENT");
    EXPECT_EQ(ArcCOM_Send(com, "ping", 4), 4u);
    char buf[4];
    ASSERT_EQ(read(sv[1], buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "ping");
    ArcCOM_ServerDisconnect(com, -1);
    ArcCOM_ServerTerm(com);
    close(sv[1]);

    /* Naming switched off. */
    setenv("QELSOCK_RESOLVE_CLIENT_NAME", "0", 1);
    setenv("QELSOCK_RECV_CLNT_SHUTDOWN", "0", 1);
    void          *srvr = nullptr;
    uint16_t       port = Listen(&srvr);
    std::string    name = "x";
    std::thread    server([&] {
        char n[ARCCOM_CLNT_ID_SIZE] = "x";
        ArcCOM_ServerConnect(srvr, n);
        name = n;
    });
    ArcConnectInfo ci = ClientInfo(port);
    ASSERT_EQ(ArcCOM_ClientConnect(&com, &ci, nullptr), ARCCS_OKAY);
    server.join();
    EXPECT_EQ(name, "");
    ArcCOM_ClientDisconnect(com);
    ArcCOM_ServerTerm(srvr);
}

TEST_F(SockEnv, HostInformation)
{
    ArcConnectInfo si;
    memset(&si, 0, sizeof si);
    si.type = ARC_CONNECT_TYPE_LOCAL;
    si.u.local.net.type = ARC_CONNECT_TYPE_TCPIP;
    char  name[ARCCOM_HOST_NAME_SIZE];
    char  addr[ARCCOM_ADDR_SIZE];
    ArcCS rc = ArcCOM_HostInfo(&si, name, addr);
    EXPECT_TRUE(rc == ARCCS_OKAY || (rc == ARCCS_FAILED && strcmp(addr, "127.0.0.1") == 0));
    EXPECT_NE(name[0], '\0');
    EXPECT_EQ(std::string(si.u.local.clnt_id), std::string(name) + " " + addr);

    si.u.local.net.type = ARC_CONNECT_TYPE_NETWORK;
    EXPECT_EQ(ArcCOM_HostInfo(&si, name, addr), ARCCS_FAILED);
    EXPECT_STREQ(name, "UNKNOWN COMMUNICATION");
}

TEST(SockHex, AddressTexts)
{
    const unsigned char bytes[] = {0x00, 0x1A, 0xFF, 0x7B, 0x01, 0x02, 0x03, 0x04, 0x05, 0xC0};
    char                text[21];
    ArcCOMP_BytesToHex(bytes, sizeof bytes, text);
    EXPECT_STREQ(text, "001AFF7B0102030405C0");
    unsigned char back[10];
    ArcCOMP_HexToBytes(text, back, sizeof back);
    EXPECT_EQ(memcmp(back, bytes, sizeof bytes), 0);
    ArcCOMP_HexToBytes("1g2", back, 3); /* a bad digit, then a short text */
    EXPECT_EQ(back[0], 0xFF);
    EXPECT_EQ(back[1], 0xFF);
    EXPECT_EQ(back[2], 0xFF);
}

} // namespace
