/*
 * qelsock.cpp - the built-in TCP/IP communication module (see qelsock.h).
 */
#include "cs/xport/qelsock.h"

#include "os/qelos.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

/* One connection or listening endpoint. */
struct SockHandle {
    int           startup;   /* the start step succeeded (always, here) */
    int           active;    /* a socket was created */
    // ArcCOM_ClientDisconnect reads this to choose between the orderly shutdown and a plain close.
    int           connected; /* the client connect was attempted and has not failed */
    int           cancelled; /* cancel counter; atomic access only */
    int           debug;     /* debug lines are written */
    char         *file;      /* the debug file's name */
    int           clnt_sock; /* connected or accepted socket, -1 when none */
    int           srvr_sock; /* listening socket, -1 when none */
    ArcMsgHandler msg_hndlr; /* the caller's yield hook */
    // Filled by sock_ErrorFile during the first ArcCOM_Flags. Until then it is empty and severe
    // lines have no file to go to.
    char          file_err[4096];
    /* socket options, from the environment at the first ArcCOM_Flags */
    int recv_clnt;
    int recv_srvr;
    int no_block_clnt;
    int no_block_srvr;
    int linger_clnt;
    int linger_clnt_val;
    int linger_srvr;
    int linger_srvr_val;
    int send_size;
    int shutdown_clnt;
    int shutdown_srvr;
    int sndbuf_size;
    int rcvbuf_size;
    // Below 0 the system's default stays and ArcCOM_Options may change it. At 0 or more the value
    // is fixed and ArcCOM_Options leaves the socket alone.
    int tcp_nodelay;
    int tcp_rfc1323;
    int opts_read; /* the first ArcCOM_Flags has run */
};

/* Step numbers of the log lines, one per step that can fail. */
enum SockStep {
    // The values count up from 1 and appear in the log lines, so STEP_CONNECT is logged as 7 and
    // STEP_BIND as 19. Inserting a step in the middle renumbers those after it.
    STEP_CONNECT_TYPE = 1,
    STEP_SOCKET,
    STEP_GETHOSTBYNAME,
    STEP_GETSERVBYNAME,
    STEP_SNDBUF,
    STEP_RCVBUF,
    STEP_CONNECT,
    STEP_IOCTL,
    STEP_LINGER,
    STEP_KEEPALIVE,
    STEP_NODELAY,
    STEP_GET_SNDBUF,
    STEP_WRITE,
    STEP_READ,
    STEP_SELECT,
    STEP_SHUTDOWN,
    STEP_CLOSE,
    STEP_REUSEADDR,
    STEP_BIND,
    STEP_LISTEN,
    STEP_ACCEPT,
    STEP_GETHOSTNAME
};

constexpr int kIdleShutdownLimit = 10; /* idle seconds a shutdown waits for the peer */
// Poll timeout in milliseconds. An idle second is one such timeout, so kIdleShutdownLimit counts
// expired polls, not clock time.
constexpr int kStepMillis = 1000;      /* one transfer step */
constexpr int kMaxBacklog = 128;

int sock_DefaultLookup(const char *name, const char *proto, uint16_t *net_port)
{
    struct servent  se;
    struct servent *res = nullptr;
    char            buf[4096];
    // An unknown service can come back as return value 0 with a null result, so both are checked.
    if (getservbyname_r(name, proto, &se, buf, sizeof buf, &res) != 0 || res == nullptr)
        return 0;
    *net_port = static_cast<uint16_t>(res->s_port);
    return 1;
}

// Atomic because ArcCOMP_SetServiceLookup may replace it while another thread resolves a port. It
// never holds null, so sock_NetPort calls it without a check.
std::atomic<ArcComServiceLookup> sock_Lookup{sock_DefaultLookup};

// Unset and empty both give def. Text that does not start with a number reads as 0, not as def,
// and anything after the digits is ignored: "12abc" gives 12.
int sock_EnvInt(const char *var, int def)
{
    const char *v = ArcOS_GetEnv(var);
    if (v == nullptr || *v == '\0')
        return def;
    return static_cast<int>(strtol(v, nullptr, 10));
}

/* Appends one line "<time>: Kestrova(<step>) -> <name> rc = <err>". The file
 * is never followed through a link and is made private to its owner. Only a
 * regular file takes lines: the open does not wait for a pipe's reader, and
 * a pipe or device found at the name is left alone. own_only: the file must
 * belong to the process's user (the error file lies in a shared temporary
 * directory, where another user may have made one first to read our lines). */
void sock_Line(const char *path, int step, const char *name, int err, bool own_only)
{
    // O_APPEND puts each write at the current end of the file, so handles or processes sharing a
    // log do not overwrite each other's lines.
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return;
    struct stat st;
    // The checks use the open descriptor, not the path, so the file examined is the very file that
    // gets the line even if the name is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (own_only && st.st_uid != geteuid())) {
        close(fd);
        return;
    }
    char   when[64] = "";
    time_t now = time(nullptr);
    if (now != static_cast<time_t>(-1) && ctime_r(&now, when) != nullptr) {
        // ctime_r ends its text with a newline, which would split the log line in two.
        char *nl = strchr(when, '\n');
        if (nl != nullptr)
            *nl = '\0';
    } else {
        when[0] = '\0';
    }
    char   line[512];
    int    len = snprintf(line, sizeof line, "%s: %s(%d) -> %s rc = %d\n", when, "Kestrova", step,
                          name, err);
    // snprintf answers the length it wanted, not what it stored. A text of 600 characters gives n
    // = 511, which keeps write from reading past the buffer; the cut line then has no newline.
    size_t n = len < 0                                  ? 0
               : static_cast<size_t>(len) < sizeof line ? static_cast<size_t>(len)
                                                        : sizeof line - 1;
    if (write(fd, line, n) < 0) {
        /* A log line that cannot be written is dropped. */
    }
    close(fd);
}

// Does nothing unless debugging is on, so callers need not test h->debug. The owner of the file is
// not checked here, unlike for the error file.
void sock_Debug(const SockHandle *h, int step, const char *name, int err)
{
    if (h->debug)
        sock_Line(h->file != nullptr ? h->file : "QELSOCK.DBG", step, name, err, false);
}

/* Severe lines go to the error file whether or not debugging is on. */
void sock_Severe(const SockHandle *h, int step, const char *name, int err)
{
    // err arrives by value, so the system calls made for this first line cannot change the number
    // written in the second.
    sock_Line(h->file_err, step, name, err, true);
    sock_Debug(h, step, name, err);
}

SockHandle *sock_New()
{
    SockHandle *h = static_cast<SockHandle *>(calloc(1, sizeof(SockHandle)));
    if (h == nullptr)
        return nullptr;
    h->startup = 1;
    // calloc left both sockets at 0, which is a valid descriptor. Without -1 the cleanup code
    // would close a descriptor that the handle does not own.
    h->clnt_sock = -1;
    h->srvr_sock = -1;
    return h;
}

// Releases memory only. Both sockets must already be closed or handed on, because their numbers
// are lost here.
void sock_Free(SockHandle *h)
{
    if (h == nullptr)
        return;
    free(h->file);
    free(h);
}

// Takes host order and answers network order. h is used only for logging and may be null, as in
// the call from ArcCOMP_NetPort.
uint16_t sock_NetPort(const SockHandle *h, uint16_t port)
{
    if (port != 0)
        return htons(port);
    uint16_t net_port = 0;
    // The lookup already answers in network order, so its result goes back without htons.
    if (sock_Lookup.load()(ARCCOM_SERVICE_NAME, ARCCOM_SERVICE_PROTO, &net_port))
        return net_port;
    if (h != nullptr)
        sock_Debug(h, STEP_GETSERVBYNAME, "getservbyname", errno);
    return htons(ARCCOM_DEFAULT_PORT);
}

// A refused option is logged but not reported to the caller, so connecting or listening carries on
// with the system's setting.
void sock_SetInt(const SockHandle *h, int fd, int level, int opt, int value, int step,
                 const char *name)
{
    if (setsockopt(fd, level, opt, &value, sizeof value) != 0)
        sock_Severe(h, step, name, errno);
}

/* Linger on for val seconds when val is 0 or more; off (time |val|) below.
 * The magnitude of INT_MIN does not fit an int: it is taken as INT_MAX. */
void sock_SetLinger(const SockHandle *h, int fd, int val)
{
    struct linger lg;
    // A val of 0 means on with zero seconds: close then discards unsent data and resets the
    // connection. That is the client default, so the shutdown and wait in sock_EndSocket are what
    // give the last bytes time to leave. A val of -5 gives off with a time of 5.
    lg.l_onoff = val >= 0 ? 1 : 0;
    lg.l_linger = val >= 0 ? val : val == INT_MIN ? INT_MAX : -val;
    if (setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) != 0)
        sock_Severe(h, STEP_LINGER, "setsockopt linger", errno);
}

int sock_SetNonBlocking(int fd)
{
    // The current flags are read first so that adding O_NONBLOCK keeps the others.
    int fl = fcntl(fd, F_GETFL);
    return fl < 0 ? -1 : fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

// Asks the kernel for the size in force, which may differ from the one requested.
// ArcCOM_ClientConnect treats a failure as fatal; the server calls ignore it.
int sock_ReadSendSize(SockHandle *h, int fd)
{
    int       size = 0;
    socklen_t len = sizeof size;
    if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &len) != 0) {
        sock_Severe(h, STEP_GET_SNDBUF, "getsockopt sndbuf", errno);
        return -1;
    }
    h->send_size = size;
    return 0;
}

/*
 * Moves len bytes in one-second steps. Each step notes the cancel counter,
 * waits up to a second for the socket and then moves all that remains in one
 * call. An idle second runs the yield hook until it answers 0, and ends the
 * transfer when idle_limit idle seconds have passed or when a cancel arrived
 * while the counter stood at 1 or less. quiet: a reset connection is not
 * logged (the shutdown wait).
 */
size_t sock_Transfer(SockHandle *h, char *rbuf, const char *sbuf, size_t len, int idle_limit,
                     int quiet)
{
    // Callers pass one of rbuf and sbuf and null for the other; a non-null sbuf selects sending. A
    // len of 0 returns 0 without touching the socket.
    const bool sending = sbuf != nullptr;
    const int  fd = h->clnt_sock;
    size_t     done = 0;
    int        idle = 0;
    while (done < len) {
        // Read before the wait, so that the test after an idle second can tell the count at the
        // start of the step from the present one.
        const int     c = __atomic_load_n(&h->cancelled, __ATOMIC_SEQ_CST);
        struct pollfd p;
        p.fd = fd;
        p.events = sending ? POLLOUT : POLLIN;
        p.revents = 0;
        int r = poll(&p, 1, kStepMillis);
        if (r > 0) {
            // poll also reports errors and hang-ups as ready, and this call then yields the actual
            // error or end of stream. MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE
            // rather than raise SIGPIPE, which by default ends the process.
            ssize_t n = sending ? send(fd, sbuf + done, len - done, MSG_NOSIGNAL)
                                : recv(fd, rbuf + done, len - done, 0);
            if (n < 0) {
                // Nothing was moved but the socket is still usable, so the step is repeated and
                // not counted as idle. This is also what lets non-blocking sockets work here.
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                    continue;
                if (!(quiet && errno == ECONNRESET))
                    sock_Debug(h, sending ? STEP_WRITE : STEP_READ, sending ? "write" : "read",
                               errno);
                break;
            }
            if (n == 0)
                break; /* the peer closed */
            // The call may move less than asked. With len 100 and 60 bytes moved, done is 60 and
            // the next step asks for the remaining 40.
            done += static_cast<size_t>(n);
            continue;
        }
        if (r < 0) {
            if (errno == EINTR)
                continue;
            sock_Debug(h, STEP_SELECT, "select", errno);
            if (errno != EAGAIN)
                break;
            continue;
        }
        /* An idle second. */
        if (h->msg_hndlr != nullptr)
            while (h->msg_hndlr() != 0) {
            }
        // Counts idle seconds over the whole transfer; progress does not set it back to 0. Time
        // spent in the yield hook is not counted.
        ++idle;
        // A limit of 0 means none: ArcCOM_Send and ArcCOM_Recv wait until data moves, the
        // connection ends or a cancel arrives.
        if (idle_limit > 0 && idle >= idle_limit)
            break;
        // With c = 0, one cancel during the step makes the counter 1 and the transfer ends. With c
        // = 2 at the start of the step this test does not end it.
        if (c <= 1 && __atomic_load_n(&h->cancelled, __ATOMIC_SEQ_CST) != 0)
            break;
    }
    // A result below len means a closed peer, an error, a cancel or the idle limit; the count
    // alone does not tell which.
    return done;
}

/* Ends a connected socket: shut the sending side, wait for the peer's close,
 * close. */
void sock_EndSocket(SockHandle *h, int shut, int wait_close)
{
    if (h->clnt_sock < 0)
        return;
    // Shutting the sending side delivers end of stream after the queued data. The peer can read
    // everything, see the end and close, which is what the wait below looks for.
    if (shut && shutdown(h->clnt_sock, SHUT_WR) != 0)
        sock_Severe(h, STEP_SHUTDOWN, "shutdown", errno);
    if (wait_close) {
        char b;
        // Asks for a single byte that is not expected. The wait ends when the peer closes, a byte
        // arrives, an error or cancel occurs, or ten idle seconds pass. The yield hook runs during
        // it as in other transfers.
        sock_Transfer(h, &b, nullptr, 1, kIdleShutdownLimit, 1);
    }
    if (close(h->clnt_sock) != 0)
        sock_Severe(h, STEP_CLOSE, "close", errno);
    // Cleared even when close failed, so that a later disconnect or ArcCOM_ServerTerm does not
    // close a number the system may have given to something else.
    h->clnt_sock = -1;
}

/* The peer's name: empty when names are not resolved, else "UNKNOWN CLIENT",
 * or for an Internet peer "<reverse-lookup name> <dotted address>". */
void sock_NameClient(int fd, char *clnt_id)
{
    if (clnt_id == nullptr)
        return;
    if (sock_EnvInt("QELSOCK_RESOLVE_CLIENT_NAME", 1) == 0) {
        clnt_id[0] = '\0';
        return;
    }
    // Written first, so that each early return below leaves a usable name.
    snprintf(clnt_id, ARCCOM_CLNT_ID_SIZE, "UNKNOWN CLIENT");
    struct sockaddr_in peer;
    socklen_t          len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<struct sockaddr *>(&peer), &len) != 0 ||
        peer.sin_family != AF_INET)
        return;
    char host[NI_MAXHOST] = "";
    if (getnameinfo(reinterpret_cast<struct sockaddr *>(&peer), len, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0)
        host[0] = '\0';
    char addr[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &peer.sin_addr, addr, sizeof addr);
    snprintf(clnt_id, ARCCOM_CLNT_ID_SIZE, "%s %s", host, addr);
}

void sock_ErrorFile(SockHandle *h)
{
    const char *dir = nullptr;
    // The first variable that is set and not empty wins; an empty one is passed over.
    for (const char *var : {"QEL_TMP", "TEMP", "TMP"}) {
        const char *v = ArcOS_GetEnv(var);
        if (v != nullptr && *v != '\0') {
            dir = v;
            break;
        }
    }
    if (dir == nullptr)
        dir = "/tmp";
    size_t n = strlen(dir);
    // The slash is added only when missing: "/var/tmp" and "/var/tmp/" both give
    // "/var/tmp/qelsock.err".
    snprintf(h->file_err, sizeof h->file_err, "%s%sqelsock.err", dir,
             n > 0 && dir[n - 1] == '/' ? "" : "/");
}

} // namespace

extern "C" {

int ArcCOM_GetFuncs(ArcComFuncs *funcs)
{
    memset(funcs, 0, sizeof *funcs);
    funcs->clnt_connect = ArcCOM_ClientConnect;
    funcs->clnt_disconnect = ArcCOM_ClientDisconnect;
    funcs->srvr_init = ArcCOM_ServerInit;
    funcs->srvr_term = ArcCOM_ServerTerm;
    funcs->srvr_connect = ArcCOM_ServerConnect;
    funcs->srvr_disconnect = ArcCOM_ServerDisconnect;
    funcs->recv = ArcCOM_Recv;
    funcs->send = ArcCOM_Send;
    funcs->cancel = ArcCOM_Cancel;
    funcs->flags = ArcCOM_Flags;
    funcs->info = ArcCOM_Info;
    funcs->version = ArcCOM_Version;
    funcs->init = ArcCOM_Init;
    funcs->term = ArcCOM_Term;
    funcs->host_info = ArcCOM_HostInfo;
    funcs->options = ArcCOM_Options;
    return 0;
}

ArcCS ArcCOM_Flags(void *com, ArcConnectFlags1 flags1, ArcConnectFlags2, ArcMsgHandler msg_hndlr)
{
    SockHandle *h = static_cast<SockHandle *>(com);
    if (h == nullptr)
        return ARCCS_FAILED;
    // Options are fixed for the life of the handle. Later calls change only the yield hook, so a
    // debug bit first given then has no effect.
    if (!h->opts_read) {
        h->recv_clnt = sock_EnvInt("QELSOCK_RECV_CLNT_SHUTDOWN", 1);
        h->recv_srvr = sock_EnvInt("QELSOCK_RECV_SRVR_SHUTDOWN", 1);
        h->no_block_clnt = sock_EnvInt("QELSOCK_NO_BLOCK_CLNT", 0);
        h->no_block_srvr = sock_EnvInt("QELSOCK_NO_BLOCK_SRVR", 0);
        h->linger_clnt = sock_EnvInt("QELSOCK_NO_LINGER", 1);
        h->linger_clnt_val = sock_EnvInt("QELSOCK_LINGER_VAL", 0);
        h->linger_srvr = sock_EnvInt("QELSOCK_NO_LINGER_SRVR", 0);
        h->linger_srvr_val = sock_EnvInt("QELSOCK_LINGER_VAL_SRVR", 0);
        h->shutdown_clnt = sock_EnvInt("QELSOCK_SHUTDOWN_CLIENT", 1);
        h->shutdown_srvr = sock_EnvInt("QELSOCK_SHUTDOWN_SERVER", 0);
        h->sndbuf_size = sock_EnvInt("QELSOCK_SNDBUF_SIZE", -1);
        h->rcvbuf_size = sock_EnvInt("QELSOCK_RCVBUF_SIZE", -1);
        h->tcp_nodelay = sock_EnvInt("QELSOCK_TCP_NODELAY", -1);
        h->tcp_rfc1323 = sock_EnvInt("QELSOCK_TCP_RFC1323", -1);
        // Must come before any sock_Severe on this handle, which is why each creator of a handle
        // calls ArcCOM_Flags right after sock_New.
        sock_ErrorFile(h);
        const char *dbg = ArcOS_GetEnv("QELSOCK");
        // The variable turns debugging on even when it is empty; only a non-empty value also names
        // the file.
        h->debug = dbg != nullptr || (flags1 & ARC_FLAGS1_COM_DEBUG) != 0;
        if (dbg != nullptr && *dbg != '\0')
            h->file = strdup(dbg); /* null (no memory) falls back to QELSOCK.DBG */
        h->opts_read = 1;
    }
    // Replaced on every call, so passing null removes the hook.
    h->msg_hndlr = msg_hndlr;
    return ARCCS_OKAY;
}

ArcCS ArcCOM_ClientConnect(void **com, ArcConnectInfo *info, ArcMsgHandler msg_hndlr)
{
    *com = nullptr;
    SockHandle *h = sock_New();
    if (h == nullptr)
        return ARCCS_MEMORY;
    ArcCOM_Flags(h, info->flags1, info->flags2, nullptr);
    // The options are already read by now, so this second call only installs the hook.
    ArcCOM_Flags(h, info->flags1, info->flags2, msg_hndlr);

    ArcConnectNetwork &net = info->u.net;
    if (info->type != ARC_CONNECT_TYPE_TCPIP) {
        sock_Severe(h, STEP_CONNECT_TYPE, "connect_type", 0);
        goto fail;
    }
    h->clnt_sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (h->clnt_sock < 0) {
        sock_Severe(h, STEP_SOCKET, "socket", errno);
        goto fail;
    }
    h->active = 1;

    /* The address is resolved once per connection record and reused. */
    if (!net.init) {
        struct in_addr addr;
        // A dotted address is used directly; only other texts go to the resolver.
        if (inet_pton(AF_INET, net.hostname, &addr) != 1) {
            struct addrinfo hints;
            memset(&hints, 0, sizeof hints);
            // Restricting the answer to IPv4 is what makes the cast to sockaddr_in below valid.
            // Only the first address is used.
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            struct addrinfo *res = nullptr;
            int              gai = getaddrinfo(net.hostname, nullptr, &hints, &res);
            if (gai != 0 || res == nullptr) {
                sock_Debug(h, STEP_GETHOSTBYNAME, "gethostbyname", gai);
                if (res != nullptr)
                    freeaddrinfo(res);
                goto fail;
            }
            addr = reinterpret_cast<struct sockaddr_in *>(res->ai_addr)->sin_addr;
            freeaddrinfo(res);
        }
        net.u.tcpip.in_addr = addr.s_addr;
        net.u.tcpip.family = AF_INET;
        net.u.tcpip.net_port = sock_NetPort(h, net.u.tcpip.port);
        // Set last, so a failed lookup leaves the record unresolved and the next attempt tries
        // again. Once set, later changes to the host name or port in the record are not looked at.
        net.init = 1;
    }

    // Buffer sizes are set before connect because TCP agrees on window scaling during the
    // handshake, and a larger receive buffer set afterwards could not be used fully.
    if (h->sndbuf_size >= 0)
        sock_SetInt(h, h->clnt_sock, SOL_SOCKET, SO_SNDBUF, h->sndbuf_size, STEP_SNDBUF,
                    "setsockopt sndbuf");
    if (h->rcvbuf_size >= 0)
        sock_SetInt(h, h->clnt_sock, SOL_SOCKET, SO_RCVBUF, h->rcvbuf_size, STEP_RCVBUF,
                    "setsockopt rcvbuf");

    {
        // These variables have their own block because C++ does not let the earlier jumps to fail
        // skip an initialization that is still in scope at the label.
        struct sockaddr_in sa;
        memset(&sa, 0, sizeof sa);
        sa.sin_family = static_cast<sa_family_t>(net.u.tcpip.family);
        sa.sin_port = net.u.tcpip.net_port;
        sa.sin_addr.s_addr = net.u.tcpip.in_addr;
        h->connected = 1;
        int r = connect(h->clnt_sock, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa);
        if (r != 0 && errno == EINTR) {
            /* The connect goes on in the background: wait for its end. */
            struct pollfd p = {h->clnt_sock, POLLOUT, 0};
            // Calling connect again would not wait for the attempt in progress. The socket becomes
            // writable when the attempt ends, whether it succeeded or failed.
            while ((r = poll(&p, 1, -1)) < 0 && errno == EINTR) {
            }
            int       err = 0;
            socklen_t el = sizeof err;
            // Writable does not mean connected: SO_ERROR holds the outcome. A failure is copied
            // into errno so that the log line below shows the real cause.
            if (r > 0 && getsockopt(h->clnt_sock, SOL_SOCKET, SO_ERROR, &err, &el) == 0)
                r = err == 0 ? 0 : (errno = err, -1);
            else
                r = -1;
        }
        if (r != 0) {
            h->connected = 0;
            sock_Debug(h, STEP_CONNECT, "connect", errno);
            goto fail;
        }
    }

    // Done only after connect, which would otherwise return before the connection is made.
    if (h->no_block_clnt && sock_SetNonBlocking(h->clnt_sock) != 0) {
        sock_Severe(h, STEP_IOCTL, "ioctl", errno);
        goto fail;
    }
    if (h->linger_clnt)
        sock_SetLinger(h, h->clnt_sock, h->linger_clnt_val);
    sock_SetInt(h, h->clnt_sock, SOL_SOCKET, SO_KEEPALIVE, 1, STEP_KEEPALIVE,
                "setsockopt keepalive");
    if (h->tcp_nodelay >= 0)
        sock_SetInt(h, h->clnt_sock, IPPROTO_TCP, TCP_NODELAY, h->tcp_nodelay, STEP_NODELAY,
                    "setsockopt nodelay");
    if (sock_ReadSendSize(h, h->clnt_sock) != 0)
        goto fail;

    *com = h;
    return ARCCS_OKAY;

fail:
    // Handles a handle in any state of setup: it closes the socket if there is one, with the
    // shutdown steps only if the connect succeeded, and frees the handle.
    ArcCOM_ClientDisconnect(h);
    return ARCCS_CONNECT;
}

// Frees the handle in every case, so com must not be used afterwards, and no other thread may
// still be calling ArcCOM_Cancel on it.
ArcCS ArcCOM_ClientDisconnect(void *com)
{
    SockHandle *h = static_cast<SockHandle *>(com);
    if (h == nullptr)
        return ARCCS_OKAY;
    if (h->clnt_sock >= 0) {
        if (h->connected)
            sock_EndSocket(h, h->shutdown_clnt, h->recv_clnt);
        else if (close(h->clnt_sock) != 0)
            sock_Severe(h, STEP_CLOSE, "close", errno);
    }
    sock_Free(h);
    return ARCCS_OKAY;
}

// Returns the number of bytes moved; anything below len means the transfer broke off. A missing
// handle, socket or buffer gives 0.
size_t ArcCOM_Send(void *com, const char *buf, size_t len)
{
    SockHandle *h = static_cast<SockHandle *>(com);
    if (h == nullptr || h->clnt_sock < 0 || buf == nullptr)
        return 0;
    return sock_Transfer(h, nullptr, buf, len, 0, 0);
}

size_t ArcCOM_Recv(void *com, char *buf, size_t len)
{
    SockHandle *h = static_cast<SockHandle *>(com);
    if (h == nullptr || h->clnt_sock < 0 || buf == nullptr)
        return 0;
    return sock_Transfer(h, buf, nullptr, len, 0, 0);
}

ArcCS ArcCOM_Cancel(void *com)
{
    SockHandle *h = static_cast<SockHandle *>(com);
    // The transfer acts on this only after an idle second, so one that keeps moving data runs on
    // to its end. The counter is not set back afterwards.
    if (h != nullptr)
        __atomic_fetch_add(&h->cancelled, 1, __ATOMIC_SEQ_CST);
    return ARCCS_OKAY;
}

ArcCS ArcCOM_ServerInit(void **com, ArcConnectInfo *info)
{
    *com = nullptr;
    int backlog = sock_EnvInt("QELSOCK_SOMAXCONN", kMaxBacklog);
    // Out-of-range values fall back to the maximum: 500 and -5 both give 128, while 0 is passed
    // on.
    if (backlog > kMaxBacklog || backlog < 0)
        backlog = kMaxBacklog;
    SockHandle *h = sock_New();
    if (h == nullptr)
        return ARCCS_MEMORY;
    ArcCOM_Flags(h, info->flags1, info->flags2, nullptr);

    ArcConnectNetworkServer &net = info->u.local.net;
    struct sockaddr_in       sa;
    if (net.type != ARC_CONNECT_TYPE_TCPIP) {
        sock_Severe(h, STEP_CONNECT_TYPE, "connect_type", 0);
        goto fail;
    }
    h->srvr_sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (h->srvr_sock < 0) {
        sock_Severe(h, STEP_SOCKET, "socket", errno);
        goto fail;
    }
    h->active = 1;
    sock_SetInt(h, h->srvr_sock, SOL_SOCKET, SO_KEEPALIVE, 1, STEP_KEEPALIVE,
                "setsockopt keepalive");
    // Must precede bind. It lets a restarted server take its port again while connections of the
    // previous run are still in TIME_WAIT.
    sock_SetInt(h, h->srvr_sock, SOL_SOCKET, SO_REUSEADDR, 1, STEP_REUSEADDR,
                "setsockopt reuseaddr");
    // Accepted sockets take their buffer sizes from the listening one, so these are set here,
    // before listen, and not again in ArcCOM_ServerConnect.
    if (h->sndbuf_size >= 0)
        sock_SetInt(h, h->srvr_sock, SOL_SOCKET, SO_SNDBUF, h->sndbuf_size, STEP_SNDBUF,
                    "setsockopt sndbuf");
    if (h->rcvbuf_size >= 0)
        sock_SetInt(h, h->srvr_sock, SOL_SOCKET, SO_RCVBUF, h->rcvbuf_size, STEP_RCVBUF,
                    "setsockopt rcvbuf");
    if (h->tcp_nodelay >= 0)
        sock_SetInt(h, h->srvr_sock, IPPROTO_TCP, TCP_NODELAY, h->tcp_nodelay, STEP_NODELAY,
                    "setsockopt nodelay");
    sock_ReadSendSize(h, h->srvr_sock);

    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = sock_NetPort(h, net.u.tcpip.port);
    sa.sin_addr.s_addr = net.u.tcpip.in_addr != 0 ? net.u.tcpip.in_addr : htonl(INADDR_ANY);
    if (bind(h->srvr_sock, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) != 0) {
        sock_Severe(h, STEP_BIND, "bind", errno);
        goto fail;
    }
    if (listen(h->srvr_sock, backlog) != 0) {
        sock_Severe(h, STEP_LISTEN, "listen", errno);
        goto fail;
    }
    // A client can vanish between poll and accept. With this option accept then answers EAGAIN and
    // ArcCOM_ServerConnect goes back to waiting instead of blocking.
    if (h->no_block_srvr && sock_SetNonBlocking(h->srvr_sock) != 0) {
        sock_Severe(h, STEP_IOCTL, "ioctl", errno);
        goto fail;
    }
    *com = h;
    return ARCCS_OKAY;

fail:
    ArcCOM_ServerTerm(h);
    return ARCCS_CONNECT;
}

ArcCS ArcCOM_ServerTerm(void *com)
{
    SockHandle *h = static_cast<SockHandle *>(com);
    if (h == nullptr)
        return ARCCS_OKAY;
    // A client still attached is closed without the shutdown steps; call ArcCOM_ServerDisconnect
    // first for an orderly end.
    if (h->clnt_sock >= 0)
        close(h->clnt_sock);
    if (h->srvr_sock >= 0 && close(h->srvr_sock) != 0)
        sock_Severe(h, STEP_CLOSE, "close", errno);
    sock_Free(h);
    return ARCCS_OKAY;
}

ArcCS ArcCOM_ServerConnect(void *com, char *clnt_id)
{
    SockHandle *h = static_cast<SockHandle *>(com);
    if (h == nullptr || h->srvr_sock < 0)
        return ARCCS_CONNECT;
    int fd = -1;
    for (;;) {
        // Waits without a time limit, and neither the cancel counter nor the yield hook is
        // consulted here.
        struct pollfd p = {h->srvr_sock, POLLIN, 0};
        int           r = poll(&p, 1, -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            sock_Severe(h, STEP_SELECT, "select", errno);
            /* A socket that is gone never becomes readable. */
            if (errno == EBADF || errno == EINVAL)
                return ARCCS_CONNECT;
            continue;
        }
        fd = accept4(h->srvr_sock, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            break;
        // Saved before logging, whose own system calls may change errno.
        int err = errno;
        sock_Severe(h, STEP_ACCEPT, "accept", err);
        // These errors concern an interrupted call or a single lost client, so the wait resumes.
        // Others, such as running out of descriptors, end the call.
        if (err != EINTR && err != EAGAIN && err != EWOULDBLOCK && err != EPROTO &&
            err != ECONNABORTED)
            return ARCCS_CONNECT;
    }
    // The handle holds one client at a time. An earlier one must have been ended or forgotten
    // before, as its descriptor is overwritten here.
    h->clnt_sock = fd;
    if (h->linger_srvr)
        sock_SetLinger(h, fd, h->linger_srvr_val);
    sock_ReadSendSize(h, fd);
    sock_NameClient(fd, clnt_id);
    return ARCCS_OKAY;
}

ArcCS ArcCOM_ServerDisconnect(void *com, int clnt)
{
    SockHandle *h = static_cast<SockHandle *>(com);
    if (h == nullptr)
        return ARCCS_OKAY;
    if (clnt == 0) {
        if (h->srvr_sock >= 0 && close(h->srvr_sock) != 0)
            sock_Severe(h, STEP_CLOSE, "close", errno);
        h->srvr_sock = -1;
    } else if (clnt > 0) {
        sock_EndSocket(h, h->shutdown_srvr, h->recv_srvr);
    } else if (clnt == -2) {
        // The descriptor stays open, and whoever else holds its number must close it. This suits a
        // socket obtained through ArcCOM_Info and served elsewhere.
        h->clnt_sock = -1;
    } else {
        sock_EndSocket(h, 0, 0);
    }
    return ARCCS_OKAY;
}

ArcCS ArcCOM_Info(void **com, int *fd, char *clnt_id, int get_info)
{
    if (com == nullptr || fd == nullptr)
        return ARCCS_FAILED;
    if (get_info) {
        // The number is only copied out. The handle still refers to the socket and will close it
        // unless told to forget it.
        SockHandle *h = static_cast<SockHandle *>(*com);
        if (h == nullptr)
            return ARCCS_FAILED;
        *fd = h->clnt_sock;
        sock_NameClient(h->clnt_sock, clnt_id);
        return ARCCS_OKAY;
    }
    SockHandle *h = sock_New();
    if (h == nullptr)
        return ARCCS_MEMORY;
    ArcCOM_Flags(h, 0, 0, nullptr);
    // The new handle takes over the descriptor: ending the client through it closes the caller's
    // *fd.
    h->clnt_sock = *fd;
    h->active = 1;
    // Makes ArcCOM_ClientDisconnect use the orderly shutdown for this socket as well.
    h->connected = 1;
    sock_NameClient(h->clnt_sock, clnt_id);
    *com = h;
    return ARCCS_OKAY;
}

int ArcCOM_Version(void)
{
    return ARCCOM_VERSION;
}

// There is no module state to set up, so this only answers the version, as does ArcCOM_Term.
int ArcCOM_Init(void)
{
    return ARCCOM_VERSION;
}

int ArcCOM_Term(void)
{
    return ARCCOM_VERSION;
}

ArcCS ArcCOM_HostInfo(ArcConnectInfo *info, char *name, char *name_addr)
{
    if (info == nullptr || info->u.local.net.type != ARC_CONNECT_TYPE_TCPIP) {
        if (name != nullptr)
            snprintf(name, ARCCOM_HOST_NAME_SIZE, "UNKNOWN COMMUNICATION");
        return ARCCS_FAILED;
    }
    // A temporary handle that opens no socket; it exists so the debug lines have their settings.
    SockHandle *h = sock_New();
    if (h == nullptr) {
        if (name != nullptr)
            name[0] = '\0';
        return ARCCS_MEMORY;
    }
    ArcCOM_Flags(h, info->flags1, info->flags2, nullptr);

    char  host[ARCCOM_HOST_NAME_SIZE] = "";
    char  addr[ARCCOM_ADDR_SIZE] = "";
    ArcCS rc = ARCCS_FAILED;
    if (gethostname(host, sizeof host - 1) != 0) {
        sock_Debug(h, STEP_GETHOSTNAME, "gethostname", errno);
    } else {
        // gethostname need not terminate a name that it had to cut.
        host[sizeof host - 1] = '\0';
        struct addrinfo hints;
        memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_INET;
        hints.ai_flags = AI_CANONNAME;
        struct addrinfo *res = nullptr;
        int              gai = getaddrinfo(host, nullptr, &hints, &res);
        if (gai == 0 && res != nullptr) {
            if (res->ai_canonname != nullptr)
                snprintf(host, sizeof host, "%s", res->ai_canonname);
            inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in *>(res->ai_addr)->sin_addr,
                      addr, sizeof addr);
            rc = ARCCS_OKAY;
        } else {
            sock_Debug(h, STEP_GETHOSTBYNAME, "gethostbyname", gai);
        }
        if (res != nullptr)
            freeaddrinfo(res);
    }
    if (rc != ARCCS_OKAY) {
        snprintf(host, sizeof host, "localhost");
        snprintf(addr, sizeof addr, "127.0.0.1");
    }
    if (name != nullptr)
        snprintf(name, ARCCOM_HOST_NAME_SIZE, "%s", host);
    if (name_addr != nullptr)
        snprintf(name_addr, ARCCOM_ADDR_SIZE, "%s", addr);
    snprintf(info->u.local.clnt_id, sizeof info->u.local.clnt_id, "%s %s", host, addr);
    sock_Free(h);
    return rc;
}

ArcCS ArcCOM_Options(void *com, int set)
{
    SockHandle *h = static_cast<SockHandle *>(com);
    // A value fixed by the environment takes precedence, and the request is then answered as a
    // success without being applied.
    if (h == nullptr || h->clnt_sock < 0 || h->tcp_nodelay >= 0)
        return ARCCS_OKAY;
    int value = set ? 1 : 0;
    if (setsockopt(h->clnt_sock, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0) {
        sock_Severe(h, STEP_NODELAY, "setsockopt nodelay", errno);
        return ARCCS_FAILED;
    }
    return ARCCS_OKAY;
}

void ArcCOMP_SetServiceLookup(ArcComServiceLookup lookup)
{
    sock_Lookup.store(lookup != nullptr ? lookup : sock_DefaultLookup);
}

uint16_t ArcCOMP_NetPort(uint16_t port)
{
    return sock_NetPort(nullptr, port);
}

uint16_t ArcCOMP_ListenPort(void *com)
{
    SockHandle *h = static_cast<SockHandle *>(com);
    if (h == nullptr || h->srvr_sock < 0)
        return 0;
    // Asks the kernel for the port actually bound, whichever branch of the port rule chose it.
    struct sockaddr_in sa;
    socklen_t          len = sizeof sa;
    if (getsockname(h->srvr_sock, reinterpret_cast<struct sockaddr *>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

void ArcCOMP_BytesToHex(const unsigned char *bytes, size_t len, char *text)
{
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < len; ++i) {
        // The high half comes first: 0x1F becomes "1F".
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0xF];
    }
    text[2 * len] = '\0';
}

void ArcCOMP_HexToBytes(const char *text, unsigned char *bytes, size_t len)
{
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    /* A short text reads as bad pairs to the end; nothing past its end is read. */
    bool ended = false;
    for (size_t i = 0; i < len; ++i) {
        int hi = -1, lo = -1;
        // "1FA" with len 3 gives 0x1F, 0xFF, 0xFF: the second pair lacks its low digit and sets
        // ended, so the third is not read at all.
        if (!ended && text[2 * i] != '\0') {
            hi = digit(text[2 * i]);
            if (text[2 * i + 1] != '\0')
                lo = digit(text[2 * i + 1]);
            else
                ended = true;
        } else {
            ended = true;
        }
        // The text "FF" also gives 0xFF, so the result alone does not tell a bad pair from a real
        // one.
        bytes[i] = hi < 0 || lo < 0 ? 0xFF : static_cast<unsigned char>(hi << 4 | lo);
    }
}

} // extern "C"
