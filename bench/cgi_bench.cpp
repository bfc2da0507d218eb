/*
 * CGI requests per second under lighttpd at 8 concurrent clients: a logon
 * through qel3wcgi against the sample archive, beside the hello-world CGI
 * program (tests/cgi/qelcgihello) under the same server in the same run, a
 * search and a retrieval of a logged-on user (each client its own session,
 * its cookies sent back), and
 * their ratio (hello-world rate / logon rate: how many times dearer a
 * logon is than the server's cost of running a CGI program at all). The
 * logon is also measured at one client, to show how far logons of several
 * processes overlap.
 *
 * The site (a freshly built sample archive named in the installation's
 * instance configuration, qel3wcgi with its qelwww.ini, the static pages) is
 * made and served by tests/cgi/qelsite.py, which starts lighttpd on
 * 127.0.0.1 (its first lines are "PORT <n>" and "SERVER <instance>") and
 * stops it and removes the site when told to end. Each client is a thread
 * with its own connections (HTTP/1.0, one request per connection, as short
 * requests of different browsers); every answer is checked (status 200 and
 * the page a logon gives). Files go below $QEL_BENCH_TMP (default /tmp).
 * Not run by the tests.
 */
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace
{

const int kClients = 8;
const int kPerClient = 40; /* requests per client and case */

struct Site {
    pid_t       pid = -1;
    int         out = -1;
    int         port = 0;
    std::string instance, dir;
    bool        ok = false;

    Site()
    {
        const char *base = getenv("QEL_BENCH_TMP");
        std::string tmpl =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qelcgi.XXXXXX";
        if (mkdtemp(&tmpl[0]) == nullptr)
            return;
        dir = tmpl;
        chmod(dir.c_str(), 0755); /* the server's user passes through it */
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> args = {QEL_PYTHON,    QEL_SITE_PY, "serve",    "lighttpd",
                                         dir + "/site", "--cgi",     QEL_WWWCGI, "--hello",
                                         QEL_CGI_HELLO, "--mkarch",  QEL_MKARCH, "--inst",
                                         QEL_CGI_INST};
        std::vector<char *>      argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        out = fds[0];
        if (rc != 0) {
            pid = -1;
            return;
        }
        /* The first two lines; the script prints them once lighttpd answers. */
        std::string text;
        char        c;
        int         lines = 0;
        while (lines < 2 && read(out, &c, 1) == 1) {
            text += c;
            if (c == '\n')
                ++lines;
        }
        char name[256] = "";
        ok = sscanf(text.c_str(), "PORT %d\nSERVER %255s", &port, name) == 2;
        instance = name;
        if (!ok)
            fprintf(stderr, "bench_cgi: the site did not start: %s\n", text.c_str());
    }
    ~Site()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        if (out >= 0)
            close(out);
        if (!dir.empty())
            rmdir(dir.c_str()); /* the script removed the site below it */
    }
};

Site &TheSite()
{
    static Site s;
    return s;
}

/* One request on a connection of its own; the whole answer into *resp. */
bool Exchange(int port, const std::string &req, std::string *resp)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    for (size_t at = 0; ok && at < req.size();) {
        ssize_t n = send(fd, req.data() + at, req.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        at += ok ? static_cast<size_t>(n) : 0;
    }
    resp->clear();
    char buf[8192];
    while (ok) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        resp->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return ok && resp->compare(0, 12, "HTTP/1.0 200") == 0;
}

struct Rate {
    std::atomic<long>   requests{0};
    std::atomic<double> longest{0};
};
/* hello-world and logon at kClients clients; logon at one client, which shows
 * how far logons of different processes run side by side; a search and a
 * retrieval of a logged-on user at kClients clients. */
Rate g_hello, g_logon, g_logon1, g_search, g_retrieve;

enum Case { kHello, kLogon, kSearch, kRetrieve };

std::string Post(const std::string &body, const std::string &cookie)
{
    return "POST /cgi-bin/qel3wcgi HTTP/1.0\r\nHost: 127.0.0.1\r\n"
           "User-Agent: Mozilla/5.0 (X11; Linux x86_64) bench\r\n" +
           (cookie.empty() ? std::string() : "Cookie: " + cookie + "\r\n") +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

/* The cookies an answer sets, as a Cookie header value. */
std::string Cookies(const std::string &resp)
{
    std::string out;
    size_t      at = 0;
    while ((at = resp.find("\nSet-Cookie: ", at)) != std::string::npos) {
        at += 13;
        std::string pair = resp.substr(at, resp.find_first_of(";\r\n", at) - at);
        if (pair.find('=') + 1 < pair.size())
            out += (out.empty() ? "" : "; ") + pair;
    }
    return out;
}

const char kSearchBody[] = "_a=d&_f=All+Statements&_nohtml=1&Customer+Number=R10003";

void BM_Cgi(benchmark::State &state, Case which)
{
    Site &s = TheSite();
    if (!s.ok) {
        state.SkipWithError("the site did not start");
        return;
    }
    std::string req, marker, resp;
    std::string logon = "_a=l&_s=" + s.instance + "&_u=CLERK&_p=Ledger24";
    if (which == kHello) {
        req = "GET /cgi-bin/qelcgihello HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        marker = "Hello from CGI";
    } else if (which == kLogon) {
        req = Post(logon, "");
        marker = "name=_f";
    } else {
        /* This client's own session: its cookies go with every request. */
        if (!Exchange(s.port, Post(logon, ""), &resp)) {
            state.SkipWithError("the logon failed");
            return;
        }
        std::string cookie = Cookies(resp);
        req = Post(kSearchBody, cookie);
        marker = "DOC=[";
        if (which == kRetrieve) {
            size_t      doc = Exchange(s.port, req, &resp) ? resp.find("DOC=[") : std::string::npos;
            size_t      end = doc == std::string::npos ? doc : resp.find("]\n", doc);
            std::string rec = end == std::string::npos ? "" : resp.substr(doc, end - doc);
            /* The id is the sixth field. */
            size_t from = 0;
            for (int k = 0; k < 5 && from != std::string::npos; ++k)
                from = rec.find('^', from == 0 ? 0 : from + 1);
            if (from == std::string::npos || rec.empty()) {
                state.SkipWithError("the search found nothing");
                return;
            }
            std::string id = rec.substr(from + 1, rec.find('^', from + 1) - from - 1);
            req = Post("_a=r&_f=All+Statements&_d=" + id, cookie);
            marker = "CUSTOMER NO: R10003";
        }
    }
    Rate &rate = which == kHello    ? g_hello
                 : which == kLogon  ? (state.threads() == 1 ? g_logon1 : g_logon)
                 : which == kSearch ? g_search
                                    : g_retrieve;
    long  n = 0;
    auto  t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!Exchange(s.port, req, &resp) || resp.find(marker) == std::string::npos) {
            state.SkipWithError(("unexpected answer: " + resp.substr(0, 400)).c_str());
            break;
        }
        ++n;
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rate.requests += n;
    double prev = rate.longest.load();
    while (secs > prev && !rate.longest.compare_exchange_weak(prev, secs)) {
    }
    state.counters["requests_per_s"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_Cgi, hello_world, kHello)
    ->Threads(kClients)
    ->Iterations(kPerClient)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cgi, logon, kLogon)
    ->Threads(kClients)
    ->Iterations(kPerClient)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cgi, logon, kLogon)
    ->Threads(1)
    ->Iterations(kPerClient)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cgi, search, kSearch)
    ->Threads(kClients)
    ->Iterations(kPerClient)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cgi, retrieve, kRetrieve)
    ->Threads(kClients)
    ->Iterations(kPerClient)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

double PerSecond(const Rate &r)
{
    return r.longest > 0 ? static_cast<double>(r.requests) / r.longest : 0;
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    TheSite(); /* built and started before anything is timed */
    benchmark::RunSpecifiedBenchmarks();
    double hello = PerSecond(g_hello), logon = PerSecond(g_logon), logon1 = PerSecond(g_logon1);
    double search = PerSecond(g_search), retrieve = PerSecond(g_retrieve);
    printf("\nlighttpd, %d requests per client                  requests/s\n", kPerClient);
    printf("  hello-world CGI, %d clients                      %9.1f\n", kClients, hello);
    printf("  qel3wcgi logon (sample archive), %d clients      %9.1f\n", kClients, logon);
    printf("  qel3wcgi logon (sample archive), 1 client       %9.1f\n", logon1);
    printf("  qel3wcgi search (12 hits), %d clients            %9.1f\n", kClients, search);
    printf("  qel3wcgi retrieve (line data as text), %d clients%9.1f\n", kClients, retrieve);
    if (logon > 0)
        printf("  ratio hello-world / logon, %d clients            %9.2f\n", kClients,
               hello / logon);
    if (search > 0)
        printf("  ratio hello-world / search, %d clients           %9.2f\n", kClients,
               hello / search);
    if (retrieve > 0)
        printf("  ratio hello-world / retrieve, %d clients         %9.2f\n", kClients,
               hello / retrieve);
    return 0;
}
