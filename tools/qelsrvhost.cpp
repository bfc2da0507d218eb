/*
 * qelsrvhost.cpp - a test host of the transport's server half.
 *
 * Serves one local archive over the archive wire: it listens on 127.0.0.1
 * on an ephemeral port (or a given address and port), prints the port it
 * listens on as one line on standard output, and serves each client in a
 * process of its own, since the local server keeps process-wide state and
 * runs one local operation at a time per process. Children are reaped; a
 * child that fails ends only its own client's connection. No deliverable
 * hosts a server: this program is for tests, benchmarks and demos.
 *
 *   qelsrvhost --dir DIRECTORY [--user-profile FILE] [--address ADDR]
 *              [--port PORT] [--max-level LEVEL] [--disconnect]
 *              [--compress-off] [--idle SECONDS] [--max-children N]
 *
 *   --dir           the archive's directory (its catalogue in table/)
 *   --user-profile  the "QEL.INI" that names the directory of the archive's
 *                   notes and named queries (default: the installation's)
 *   --address       the address to listen on (default 127.0.0.1)
 *   --port          the port (default 0: one the system chooses)
 *   --max-level     the newest protocol level accepted (test use: 7100,
 *                   2219, 2210, 22014, 2209, 2208, 2207, 2114 or 210)
 *   --disconnect    every answer tells the client to close the connection
 *   --compress-off  the server compresses neither answers nor data
 *   --idle          a client that sends nothing for this many seconds is
 *                   dropped (default 300)
 *   --max-children  the most clients served at once (default 256); a
 *                   connection past it is closed at once, with a line on
 *                   standard error, and the host goes on serving
 *
 * Logons are kept across connections (a client in disconnect mode, or a
 * storage-node session of the same server, goes on under its logon at
 * level 2219 and newer) in a table shared by the host's processes, under
 * random tokens that the server half hands out; a logoff drops its entry,
 * and the oldest entry makes room when the table is full.
 *
 * The wire carries passwords and tokens only ones-complemented, as the
 * protocol requires: the link must be trusted or tunnelled.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "cs/api/qelcsapi.h"
#include "cs/xport/qelsock.h"
#include "cs/xport/qelxport.h"
#include "cs/srv/qelxportsrv.h"
#include "iconv/qeliconv.h"
#include "sadb/qelann.h"

namespace
{

struct Options {
    std::string dir;
    std::string user_profile;
    std::string address = "127.0.0.1";
    uint16_t    port = 0;
    int32_t     max_level = 0;
    bool        disconnect = false;
    bool        compress_off = false;
    int         idle = 300;
    long        max_children = 256;
};

void srvhost_Usage()
{
    fprintf(stderr, "usage: qelsrvhost --dir DIRECTORY [--user-profile FILE] [--address ADDR]\n"
                    "                  [--port PORT] [--max-level LEVEL] [--disconnect]\n"
                    "                  [--compress-off] [--idle SECONDS] [--max-children N]\n");
}

bool srvhost_Number(const char *text, long lo, long hi, long *out)
{
    char *end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

bool srvhost_Options(int argc, char **argv, Options *o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool        has_value = i + 1 < argc;
        long        v = 0;
        if (a == "--dir" && has_value) {
            o->dir = argv[++i];
        } else if (a == "--user-profile" && has_value) {
            o->user_profile = argv[++i];
        } else if (a == "--address" && has_value) {
            o->address = argv[++i];
        } else if (a == "--port" && has_value && srvhost_Number(argv[i + 1], 0, 65535, &v)) {
            o->port = static_cast<uint16_t>(v);
            ++i;
        } else if (a == "--max-level" && has_value && srvhost_Number(argv[i + 1], 1, 1000000, &v)) {
            o->max_level = static_cast<int32_t>(v);
            ++i;
        } else if (a == "--idle" && has_value && srvhost_Number(argv[i + 1], 1, 86400, &v)) {
            o->idle = static_cast<int>(v);
            ++i;
        } else if (a == "--max-children" && has_value &&
                   srvhost_Number(argv[i + 1], 1, 65536, &v)) {
            o->max_children = v;
            ++i;
        } else if (a == "--disconnect") {
            o->disconnect = true;
        } else if (a == "--compress-off") {
            o->compress_off = true;
        } else {
            return false;
        }
    }
    struct stat st;
    return !o->dir.empty() && stat(o->dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/* ---- the logons kept across connections ------------------------------------------------ */

constexpr int kKeptLogons = 1024;

struct KeptLogon {
    int           used;
    unsigned long stamp; /* the table's clock at its last use */
    unsigned char token[XPORT_SRVR_ID_SIZE];
    char          userid[XPORT_USERID_SIZE];
};

/* Shared by the host and its children (one anonymous shared mapping made
 * before the first child); the mutex is robust, so a child that dies
 * holding it does not stop the others. */
struct LogonTable {
    pthread_mutex_t lock;
    unsigned long   clock;
    KeptLogon       entries[kKeptLogons];
};

LogonTable *g_logons = nullptr;

bool srvhost_TableLock()
{
    int rc = pthread_mutex_lock(&g_logons->lock);
    if (rc == EOWNERDEAD)
        rc = pthread_mutex_consistent(&g_logons->lock);
    return rc == 0;
}

bool srvhost_TokenEqual(const unsigned char *a, const unsigned char *b)
{
    unsigned char diff = 0;
    for (size_t i = 0; i < XPORT_SRVR_ID_SIZE; ++i)
        diff = static_cast<unsigned char>(diff | (a[i] ^ b[i]));
    return diff == 0;
}

int srvhost_Keep(void *, const unsigned char *token, size_t len, const char *userid)
{
    if (len != XPORT_SRVR_ID_SIZE || !srvhost_TableLock())
        return 1;
    KeptLogon *slot = &g_logons->entries[0];
    for (KeptLogon &e : g_logons->entries) {
        if (!e.used) {
            slot = &e;
            break;
        }
        if (e.stamp < slot->stamp)
            slot = &e;
    }
    slot->used = 1;
    slot->stamp = ++g_logons->clock;
    memcpy(slot->token, token, len);
    snprintf(slot->userid, sizeof slot->userid, "%s", userid);
    pthread_mutex_unlock(&g_logons->lock);
    return 0;
}

int srvhost_Find(void *, const unsigned char *token, size_t len, char *userid)
{
    if (len != XPORT_SRVR_ID_SIZE || !srvhost_TableLock())
        return 1;
    int rc = 1;
    for (KeptLogon &e : g_logons->entries)
        if (e.used && srvhost_TokenEqual(e.token, token)) {
            e.stamp = ++g_logons->clock;
            memcpy(userid, e.userid, sizeof e.userid);
            rc = 0;
            break;
        }
    pthread_mutex_unlock(&g_logons->lock);
    return rc;
}

void srvhost_Drop(void *, const unsigned char *token, size_t len)
{
    if (len != XPORT_SRVR_ID_SIZE || !srvhost_TableLock())
        return;
    for (KeptLogon &e : g_logons->entries)
        if (e.used && srvhost_TokenEqual(e.token, token))
            memset(&e, 0, sizeof e);
    pthread_mutex_unlock(&g_logons->lock);
}

bool srvhost_MakeTable()
{
    void *m = mmap(nullptr, sizeof(LogonTable), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                   -1, 0);
    if (m == MAP_FAILED)
        return false;
    g_logons = static_cast<LogonTable *>(m);
    memset(g_logons, 0, sizeof *g_logons);
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
    int rc = pthread_mutex_init(&g_logons->lock, &a);
    pthread_mutexattr_destroy(&a);
    return rc == 0;
}

/* ---- one client ----------------------------------------------------------------------- */

/* The child's connection, for the idle watch. */
void *g_com = nullptr;
int   g_idle_limit = 300;

double srvhost_Now()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

/* The yield hook: the socket module calls it once per idle second of a
 * transfer (other callers call it in quick succession). A run of idle
 * seconds longer than the limit ends the connection. */
int srvhost_IdleHook()
{
    static double last = 0;
    static int    idle = 0;
    double        now = srvhost_Now();
    idle = now - last >= 0.9 ? idle + 1 : 0;
    last = now;
    if (idle > g_idle_limit && g_com != nullptr)
        ArcCOM_Cancel(g_com);
    return 0;
}

/* The serving session: a local session over the archive, marked as
 * serving a client; its flags are the host's own. */
ArcServer *srvhost_Session(const Options &o, ArcIconvStartupHandle startup)
{
    ArcServer *s = static_cast<ArcServer *>(calloc(1, sizeof(ArcServer)));
    if (s == nullptr)
        return nullptr;
    snprintf(s->name, sizeof s->name, "ARCHIVE");
    s->con_info.type = ARC_CONNECT_TYPE_LOCAL;
    std::string cfg =
        "[@SRV@_ARCHIVE]\nDIRECTORY=" + o.dir + (o.dir.back() == '/' ? "" : "/") + "\n";
    s->con_info.u.local.yb_cfg = strdup(cfg.c_str());
    s->con_info.flags1 = ARC_FLAGS1_IN_SERVER;
    s->con_info.flags2 = ARC_FLAGS2_NO_ID_SWITCH;
    if (o.compress_off) {
        s->con_info.flags1 |= ARC_FLAGS1_COMPRESS_MISC_OFF | ARC_FLAGS1_COMPRESS_OFF;
        s->con_info.flags2 |= ARC_FLAGS2_COMPRESS_DOCQ_OFF;
    }
    s->clnt_flags = ARC_CLIENT_ORDINARY;
    s->os_clnt.os = ARC_OS_LINUX_INTEL;
    s->os_srvr.os = ARC_OS_LINUX_INTEL;
    s->support = ARC_SUPPORT_LOCAL;
    s->iconv_startup_hndl = startup;
    s->msg_hndlr = srvhost_IdleHook;
    unsigned long cp = 819;
    (void)ArcCS_ServerCodePage(s, &cp);
    s->os_srvr.cp = static_cast<ArcIconvCP>(cp);
    return s;
}

void srvhost_FreeSession(ArcServer *s)
{
    if (s->sec_id != nullptr)
        (void)ArcCS_ServerLogoff(s);
    if (s->sec_id != nullptr)
        free(s->sec_id->ids);
    free(s->sec_id);
    ArcCS_SystemFree(s->system);
    ArcCS_GroupListFree(s->grp_list);
    ArcCS_PrinterListFree(s->prt_list);
    free(s->con_info.u.local.yb_cfg);
    free(s);
}

int srvhost_Child(ArcServer *listener, const Options &o, ArcIconvStartupHandle startup)
{
    ArcServer *s = srvhost_Session(o, startup);
    if (s == nullptr)
        return 1;
    ArcCS rc = ArcXPORT_ServerThreadInit(listener, s, 0);
    /* The listener's socket is the parent's; its hold on the client is
     * handed over. */
    (void)ArcXPORT_ServerThreadTerm(listener, 1, 0, 0);
    if (rc != ARCCS_OKAY) {
        srvhost_FreeSession(s);
        return 1;
    }
    const ArcXPortLogonStore store = {nullptr, srvhost_Keep, srvhost_Find, srvhost_Drop};
    ArcXPORT_ServerLogonStore(s, &store);
    ArcXPortPri *pri = ArcXPORT_ServerPri(s);
    g_com = static_cast<ArcXportXDR *>(pri->xdrs->resv1)->com_pri;
    g_idle_limit = o.idle;

    ArcXPortServeOptions so = {o.max_level, o.disconnect ? 1 : 0};
    (void)ArcXPORT_ServerServe(s, &so);

    /* A client that leaves without logging off keeps its logon for a later
     * connection; this process's copy of it ends here. */
    if (s->sec_id != nullptr)
        free(s->sec_id->ids);
    free(s->sec_id);
    s->sec_id = nullptr;
    (void)ArcXPORT_ServerClientDisconnect(s, 1);
    g_com = nullptr;
    (void)ArcXPORT_ServerTerm(s);
    srvhost_FreeSession(s);
    return 0;
}

/* ---- the host ------------------------------------------------------------------------- */

/* Children alive: counted up by the host at each fork, down by the reaper. */
volatile sig_atomic_t g_children = 0;

void srvhost_Reap(int)
{
    int saved = errno;
    while (waitpid(-1, nullptr, WNOHANG) > 0)
        if (g_children > 0)
            g_children = g_children - 1;
    errno = saved;
}

/* A port of 0 asks the system for a free one: the service lookup of the
 * port rule answers it, so the module binds what it is given. */
int srvhost_AnyPort(const char *, const char *, uint16_t *net_port)
{
    *net_port = 0;
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!srvhost_Options(argc, argv, &o)) {
        srvhost_Usage();
        return 2;
    }
    struct in_addr addr;
    if (inet_pton(AF_INET, o.address.c_str(), &addr) != 1) {
        fprintf(stderr, "qelsrvhost: not an address: %s\n", o.address.c_str());
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    /* A connection the server ends is shut for sending first, so that the
     * client sees its end at once (unless set otherwise). */
    setenv("QELSOCK_SHUTDOWN_SERVER", "1", 0);
    /* Every answer is a message of its own, often a small one after a large
     * one: they go out at once rather than wait for the client's delayed
     * acknowledgement of the last. */
    setenv("QELSOCK_TCP_NODELAY", "1", 0);
    if (!o.user_profile.empty())
        ArcDBP_SetUserProfile(o.user_profile.c_str());
    if (!srvhost_MakeTable()) {
        fprintf(stderr, "qelsrvhost: no shared memory for the logon table\n");
        return 1;
    }
    ArcIconvStartupHandle startup = nullptr;
    if (ArcICONV_Startup(&startup, nullptr) != ARCICONV_OKAY) {
        fprintf(stderr, "qelsrvhost: the code-page layer does not start\n");
        return 1;
    }

    ArcServer *listener = static_cast<ArcServer *>(calloc(1, sizeof(ArcServer)));
    if (listener == nullptr)
        return 1;
    listener->con_info.type = ARC_CONNECT_TYPE_LOCAL;
    listener->con_info.u.local.net.type = ARC_CONNECT_TYPE_TCPIP;
    listener->con_info.u.local.net.u.tcpip.port = o.port;
    listener->con_info.u.local.net.u.tcpip.in_addr = addr.s_addr;
    if (o.port == 0)
        ArcCOMP_SetServiceLookup(srvhost_AnyPort);
    ArcCS rc = ArcXPORT_ServerInit(listener, 0, 0);
    ArcCOMP_SetServiceLookup(nullptr);
    if (rc != ARCCS_OKAY) {
        fprintf(stderr, "qelsrvhost: cannot listen on %s port %u (rc=%d)\n", o.address.c_str(),
                o.port, static_cast<int>(rc));
        return 1;
    }
    void *lcom = static_cast<ArcXportXDR *>(ArcXPORT_ServerPri(listener)->xdrs->resv1)->com_pri;
    printf("%u\n", static_cast<unsigned>(ArcCOMP_ListenPort(lcom)));
    fflush(stdout);

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = srvhost_Reap;
    sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &sa, nullptr);
    pid_t host = getpid();

    for (;;) {
        if (ArcXPORT_ServerClientConnect(listener) != ARCCS_OKAY) {
            sleep(1);
            continue;
        }
        /* Past the cap the client is told nothing: its connection closes. */
        if (g_children >= o.max_children) {
            fprintf(stderr, "qelsrvhost: %ld clients served already: a connection is closed\n",
                    o.max_children);
            (void)ArcXPORT_ServerClientDisconnect(listener, 0);
            continue;
        }
        sigset_t block, old;
        sigemptyset(&block);
        sigaddset(&block, SIGCHLD);
        sigprocmask(SIG_BLOCK, &block, &old);
        pid_t pid = fork();
        if (pid > 0)
            g_children = g_children + 1;
        if (pid == 0) {
            sigprocmask(SIG_SETMASK, &old, nullptr);
            /* The child: its own signals, and it goes with the host. */
            signal(SIGCHLD, SIG_DFL);
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != host)
                _exit(0);
            _exit(srvhost_Child(listener, o, startup));
        }
        sigprocmask(SIG_SETMASK, &old, nullptr);
        /* The parent's copy of the client's socket closes; a failed fork
         * drops the client. */
        (void)ArcXPORT_ServerClientDisconnect(listener, 0);
    }
}
