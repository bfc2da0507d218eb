/*
 * qel3wcgi as a process: the command line, the CGI environment and the
 * request body (methods, CONTENT_LENGTH, a large body arriving in small
 * pieces, a body shorter than announced), a missing configuration, and one
 * user session over the sample archive (logon, folder list, logoff) with
 * the cookies each answer sets. The program runs with a made-up
 * environment and its qelwww.ini in a private directory.
 */
#include "config/qelyb.h"
#include "e2e/e2e_sample.h"
#include "profile/qelprof.h"
#include "qelbuild.h"
#include "testdir.h"
#include "www/cgi/qel3wcgi.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{

/* What one run of the program gave. */
struct CgiRun {
    // Stays -1 when the pipes cannot be made, and is also the value for a program ended by a
    // signal.
    int         exit = -1;
    std::string out, err;

    /* The response split at its empty line. */
    std::string headers() const { return out.substr(0, out.find("\n\n") + 1); }
    // Everything after the first empty line. Without such a line the body is empty, and so are the
    // headers, because npos + 1 wraps to 0.
    std::string body() const
    {
        size_t at = out.find("\n\n");
        return at == std::string::npos ? "" : out.substr(at + 2);
    }
    std::string header(const std::string &name) const
    {
        // The added line break lets the first header match as well, and a name is found only at
        // the start of a line. A header that is missing and one without a value both give an empty
        // text.
        std::string h = "\n" + headers();
        size_t      at = h.find("\n" + name + ": ");
        if (at == std::string::npos)
            return "";
        // Skips the line break before the name, the name, and the colon with its blank: 1 + size +
        // 2.
        size_t from = at + name.size() + 3;
        return h.substr(from, h.find('\n', from) - from);
    }
    std::vector<std::string> cookies() const
    {
        std::vector<std::string> out_;
        std::string              h = headers();
        // An answer may set several cookies, while header() gives only the first match. The 12 is
        // the length of the searched text.
        for (size_t at = h.find("Set-Cookie: "); at != std::string::npos;
             at = h.find("Set-Cookie: ", at + 1))
            out_.push_back(h.substr(at + 12, h.find('\n', at) - at - 12));
        return out_;
    }
};

/* Runs the program as argv0 (its directory is where it looks for
 * qelwww.ini) with exactly the environment env; the input is written in
 * pieces of `piece` bytes with `pause` between them, then closed. */
CgiRun RunCgi(const std::string &argv0, const std::vector<std::string> &args,
              const std::map<std::string, std::string> &env, const std::string &input = "",
              size_t piece = 0, std::chrono::milliseconds pause = std::chrono::milliseconds(0))
{
    // The program may answer and exit without reading the whole body. A write to the closed pipe
    // then fails with an error that the writer handles, where the signal would end the whole test
    // process.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
        return CgiRun();
    std::vector<std::string> envText;
    for (auto &e : env)
        envText.push_back(e.first + "=" + e.second);
    /* The temporary directories of the child stay in the build tree. */
    const char *tmp = getenv("QEL_TEST_TMP");
    // A TMPDIR given by the test itself takes precedence.
    if (tmp != nullptr && env.count("TMPDIR") == 0)
        envText.push_back(std::string("TMPDIR=") + tmp);
    // The name in argv is not the file that runs: execve below starts QEL3WCGI_T, and the program
    // takes its directory from this name. That gives each test its own qelwww.ini.
    std::vector<char *> argv{const_cast<char *>(argv0.c_str())};
    for (auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    // The pointers are taken only when envText is complete, since adding to it later could move
    // the strings.
    for (auto &e : envText)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child must not keep the write end of its own input, or it would never see the end of
        // that input.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        execve(QEL3WCGI_T, argv.data(), envp.data());
        // Leaves without the exit handlers and buffers copied from the test process. The code 127
        // shows that the program did not start.
        _exit(127);
    }
    // The parent gives up the child's ends, otherwise the output pipes would stay open and the
    // loop below would never reach their end.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Writing has its own thread because a pipe holds only a limited amount. If one thread first
    // wrote a large body and then read, both processes could wait for each other.
    std::thread   writer([&] {
        size_t done = 0;
        // A piece size of 0 means the whole input in one go.
        size_t step = piece == 0 ? input.size() : piece;
        while (done < input.size()) {
            size_t  n = std::min(step, input.size() - done);
            // A write may take less than asked, so the count goes by what was written and the last
            // piece may be shorter.
            ssize_t w = write(in[1], input.data() + done, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            done += static_cast<size_t>(w);
            if (pause.count() > 0)
                std::this_thread::sleep_for(pause);
        }
        // Closing tells the program that no more comes. A request that announces more bytes than
        // it sends depends on this.
        close(in[1]);
    });
    CgiRun        r;
    // Both outputs are watched together, because a child blocked on a full error pipe would never
    // finish its normal output.
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string  *sinks[2] = {&r.out, &r.err};
    int           open_ = 2;
    while (open_ > 0) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, also a hang-up without data: read then returns 0 and the
            // stream is closed.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char    buf[65536];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll passes over negative descriptors, so the other stream can be read to its
                // end.
                fds[i].fd = -1;
                --open_;
            }
        }
    }
    // The thread uses in and input by reference, so it has to finish before this function returns.
    writer.join();
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

/* A program directory with its qelwww.ini (none when ini is empty). */
struct CgiDir {
    // Stands before program because members are built in this order and program takes its path
    // from dir.
    TestDir     dir;
    std::string program;

    // No file is created under the name in program; RunCgi only passes it as argv[0].
    explicit CgiDir(const std::string &ini = "[configuration]\nCacheDir=cache\n")
        : program(dir.file("qel3wcgi"))
    {
        // Made even when no ini is written, since the session test adds its own ini later and
        // names this directory there.
        mkdir(dir.file("cache").c_str(), 0700);
        if (!ini.empty())
            dir.write("qelwww.ini", ini);
    }
};

/* The response is whole: headers, an empty line, and a body of the length
 * that Content-length gives. */
void ExpectWhole(const CgiRun &r)
{
    // A failed assertion leaves only this function, and the calling test goes on.
    ASSERT_NE(r.out.find("\n\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.header("Content-length"), std::to_string(r.body().size())) << r.out;
    EXPECT_NE(r.header("Content-type"), "") << r.out;
}

const std::map<std::string, std::string> kCgi = {{"SCRIPT_NAME", "/cgi-bin/qel3wcgi"},
                                                 {"GATEWAY_INTERFACE", "CGI/1.1"}};

std::map<std::string, std::string> With(std::map<std::string, std::string> env)
{
    // insert keeps a value that is already there, so a test can override the common variables.
    for (auto &e : kCgi)
        env.insert(e);
    return env;
}

/* The installation's configuration directory, made when missing. */
void ConfigDir()
{
    char dir[4096];
    QelYb_GetConfigDir(dir, sizeof dir);
    std::string d = dir;
    // Makes the path level by level: for /a/b first /a, then /a/b. The result of mkdir is ignored
    // because it also fails for levels that exist.
    for (size_t at = 1; at <= d.size(); ++at)
        if (at == d.size() || d[at] == '/')
            mkdir(d.substr(0, at).c_str(), 0700);
}

/* A request that reaches the dispatcher without a logon: action 'tail'. */
const char kUnknown[] = "_s=S&_u=U&_p=P&_nohtml=1&_a=tail";

} // namespace

TEST(CgiCommandLine, OptionsTable)
{
    CgiDir d;
    // An option counts only with a non-empty argument after it: -v alone and -e with an empty text
    // both print the usage. The version line goes to the normal output but still ends with exit
    // code 1.
    struct {
        std::vector<std::string> args;
        int                      exit;
        std::string              out;
        bool                     usage;
    } cases[] = {
        {{"-v"}, 1, "", true},
        {{"-v", "x"},
         1,
         std::string("Virelle Version ") + QEL_VERSION + ", AFP Plugin Release 2000.\n",
         false},
        {{"-e", "abc"}, 0, "YWJj\n", false},
        {{"-d", "YWJj"}, 0, "abc\n", false},
        {{"-e", ""}, 1, "", true},
        {{"-d", ""}, 1, "", true},
        {{"-x"}, 1, "", true},
        {{"-e", "abc", "-v", "x"}, 0, "YWJj\n", false}, /* only the first option counts */
    };
    for (auto &c : cases) {
        CgiRun      r = RunCgi(d.program, c.args, {});
        std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(r.exit, c.exit) << what;
        EXPECT_EQ(r.out, c.out) << what;
        // The usage text names the program as it was called, with the path from argv[0].
        EXPECT_EQ(r.err.find("\nUsage: " + d.program + " [-e] [-d] [-v]\n") != std::string::npos,
                  c.usage)
            << what << ": " << r.err;
    }
    /* A text that decodes to a zero byte is no text: an error, not a line. */
    CgiRun zero = RunCgi(d.program, {"-d", "AA"}, {});
    EXPECT_EQ(zero.exit, 1);
    EXPECT_EQ(zero.out, "");
    EXPECT_NE(zero.err, "");
}

TEST(CgiRequest, MethodsTable)
{
    CgiDir      d;
    std::string body = kUnknown;
    // Methods are compared exactly, so post in small letters is refused. POST also needs
    // CONTENT_LENGTH and GET needs QUERY_STRING; without them the request counts as one without
    // arguments.
    struct {
        std::map<std::string, std::string> env;
        bool                               processed; /* else row 505 */
    } cases[] = {
        {With({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(body.size())}}), true},
        {With({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", body}}), true},
        {With({{"REQUEST_METHOD", "post"}, {"CONTENT_LENGTH", std::to_string(body.size())}}),
         false},
        {With({{"REQUEST_METHOD", "HEAD"}, {"QUERY_STRING", body}}), false},
        {With({{"QUERY_STRING", body}}), false},
        {With({{"REQUEST_METHOD", "POST"}}), false},
        {With({{"REQUEST_METHOD", "GET"}}), false},
    };
    for (auto &c : cases) {
        // The body is offered on the input in each case, so a refusal comes from the method or the
        // variables and not from missing input.
        CgiRun      r = RunCgi(d.program, {}, c.env, body);
        std::string what = c.env.count("REQUEST_METHOD") ? c.env.at("REQUEST_METHOD") : "(none)";
        EXPECT_EQ(r.exit, 0) << what;
        ExpectWhole(r);
        if (c.processed) {
            EXPECT_EQ(r.body(), "[ERROR]\nID=2172\nMSG=The function 'tail' was not found\n")
                << what;
        } else {
            EXPECT_NE(r.body().find("No arguments specified"), std::string::npos) << what;
            // A refused method is answered as an ordinary page without a Status header, unlike the
            // bad lengths in the next test.
            EXPECT_EQ(r.header("Status"), "") << what;
        }
        EXPECT_EQ(r.err, "") << what;
    }
}

TEST(CgiRequest, ContentLengthTable)
{
    CgiDir      d;
    std::string body = kUnknown;
    // The smallest length that is refused. The variable has to live as long as the table, which
    // holds only a pointer to its text.
    std::string cap1 = std::to_string(QELCGI_MAX_BODY + 1);
    // A text without a number counts as length 0, so even _nohtml is not read and the answer is
    // HTML with escaped apostrophes. With 32, the exact length of kUnknown, the request is read
    // whole and the answer is plain text. A value over the cap and one too big for 64 bits get the
    // same 413.
    struct {
        const char *length;
        const char *status; /* "": none */
        const char *says;
    } cases[] = {
        /* No number: nothing is read, an empty request is processed. */
        {"abc", "", "The argument &#x27;_function&#x27; was not specified"},
        {"", "", "The argument &#x27;_function&#x27; was not specified"},
        {"-5", "400 Bad Request", "No arguments specified"},
        {"12abc", "400 Bad Request", "No arguments specified"},
        {"18446744073709551615", "413 Content Too Large", "No arguments specified"},
        {"99999999999999999999999", "413 Content Too Large", "No arguments specified"},
        {cap1.c_str(), "413 Content Too Large", "No arguments specified"},
        /* Blanks around the number are no junk. */
        {" 32 ", "", "The function 'tail' was not found"},
    };
    for (auto &c : cases) {
        CgiRun r = RunCgi(d.program, {},
                          With({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", c.length}}), body);
        // An error in the request is reported in the answer; the process itself still ends with 0.
        EXPECT_EQ(r.exit, 0) << c.length;
        ExpectWhole(r);
        EXPECT_EQ(r.header("Status"), c.status) << c.length;
        EXPECT_NE(r.body().find(c.says), std::string::npos) << c.length << ": " << r.body();
    }
}

TEST(CgiRequest, LargeBodyInSmallPiecesAndAShortBody)
{
    CgiDir d;
    /* The action comes last, so only a body read whole names it. */
    std::string body = "pad=" + std::string(200 * 1024, 'a') + "&" + kUnknown;
    // The body of 204,837 bytes arrives in 205 pieces, so a single read cannot get it all and the
    // program has to go on until the announced length is reached.
    CgiRun      r =
        RunCgi(d.program, {},
               With({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(body.size())}}),
               body, 1000, std::chrono::milliseconds(1));
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.body(), "[ERROR]\nID=2172\nMSG=The function 'tail' was not found\n");

    /* Fewer bytes than announced: the bytes that came are the request. */
    std::string part = kUnknown;
    // Only 32 of the 4096 announced bytes come, in five pieces of at most 7, and then the input is
    // closed. The program must take that end as the end of the request and not wait for more.
    CgiRun s = RunCgi(d.program, {}, With({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "4096"}}),
                      part, 7, std::chrono::milliseconds(2));
    EXPECT_EQ(s.body(), "[ERROR]\nID=2172\nMSG=The function 'tail' was not found\n");
}

TEST(CgiRequest, MissingConfigurationStillAnswersWhole)
{
    // The empty text means that no qelwww.ini is written.
    CgiDir d("");
    CgiRun r = RunCgi(d.program, {}, With({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", kUnknown}}));
    EXPECT_EQ(r.exit, 0);
    ExpectWhole(r);
    EXPECT_NE(r.body().find("Unable to initialize environment.  rc=2"), std::string::npos) << r.out;
    EXPECT_EQ(r.header("Content-type"), "text/html; charset=UTF-8");
}

TEST(CgiContentLength, ValuesAgainstTheCap)
{
    // The cap of 1000 is still allowed, 1001 is not. A minus sign is refused even for zero, and so
    // is anything but blanks after the number, while a text with no number at all is a valid 0.
    // The last value is 2 to the power of 64 and must not wrap round to 0.
    struct {
        const char        *text;
        QelCgiLength       how;
        unsigned long long length;
    } cases[] = {
        {"0", QELCGI_LENGTH_OK, 0},       {"100", QELCGI_LENGTH_OK, 100},
        {"+7", QELCGI_LENGTH_OK, 7},      {"\t8 ", QELCGI_LENGTH_OK, 8},
        {"abc", QELCGI_LENGTH_OK, 0},     {"", QELCGI_LENGTH_OK, 0},
        {"1000", QELCGI_LENGTH_OK, 1000}, {"1001", QELCGI_LENGTH_TOO_LARGE, 0},
        {"-0", QELCGI_LENGTH_BAD, 0},     {" -5", QELCGI_LENGTH_BAD, 0},
        {"5x", QELCGI_LENGTH_BAD, 0},     {"5 5", QELCGI_LENGTH_BAD, 0},
        {"0x10", QELCGI_LENGTH_BAD, 0},   {"18446744073709551616", QELCGI_LENGTH_TOO_LARGE, 0},
    };
    for (auto &c : cases) {
        // Preset to a value that no case expects, so the test sees that the length is set to 0 on
        // a refusal too.
        unsigned long long length = 99;
        EXPECT_EQ(QelCGI_ContentLength(c.text, 1000, &length), c.how) << c.text;
        EXPECT_EQ(length, c.length) << c.text;
    }
}

/* One user session over the sample archive, one process per request. */
TEST(CgiRequest, LogonFolderListAndLogoffOverTheSample)
{
    // Comes first because the server entry below is written to a file in this directory.
    ConfigDir();
    e2e::Sample sample;
    std::string root = sample.Root();
    if (!root.empty() && root.back() == '/')
        root.pop_back();
    // The process number keeps test runs at the same time apart, since they share the
    // installation's configuration file.
    std::string instance = "WCGI" + std::to_string(getpid());
    char        cfg[4096];
    QelYb_GetCommandPath(QELYB_QELINI_CFG, cfg, sizeof cfg);
    std::string section = "@SRV@_" + instance;
    ArcPROF_WritePrivateProfileString(section.c_str(), "PROTOCOL", "1", cfg);
    ArcPROF_WritePrivateProfileString(section.c_str(), "DIRECTORY", root.c_str(), cfg);
    // Takes the server entry out again at the end, also when an assertion leaves the test early. A
    // null key removes the whole section.
    struct Unlist {
        std::string section, cfg;
        ~Unlist()
        {
            ArcPROF_WritePrivateProfileString(section.c_str(), nullptr, nullptr, cfg.c_str());
        }
    } unlist{section, cfg};

    CgiDir d("");
    // Written only now because LogDir needs the path of the directory that d has just made. The
    // server is described here as well as in the installation's file, and ServerAccess names it
    // for the web side.
    d.dir.write("qelwww.ini", "[configuration]\nCacheDir=cache\nCodepage=819\n[debug]\nLog=1\n"
                              "LogDir=" +
                                  d.dir.path() + "\n[security]\nServerAccess=" + instance + "\n[" +
                                  section + "]\nPROTOCOL=1\nDIRECTORY=" + root + "\n");
    std::string logon = "_a=l&_s=" + instance + "&_u=CLERK&_p=Ledger24&_nohtml=1";
    // HTTPS is set to on, and the Secure mark on the cookies is expected below.
    CgiRun      r = RunCgi(d.program, {},
                           With({{"REQUEST_METHOD", "POST"},
                                 {"CONTENT_LENGTH", std::to_string(logon.size())},
                                 {"HTTPS", "on"}}),
                           logon);
    EXPECT_EQ(r.exit, 0);
    ExpectWhole(r);
    EXPECT_EQ(r.body(), "[BEGIN]\n"
                        "ACTION=/cgi-bin/qel3wcgi?_a=s\n"
                        "FOLDER=[All Statements^Statements of every customer]\n"
                        "FOLDER=[Retail Statements^Statements of retail customers]\n"
                        "[END]\n");
    std::string cookie;
    // An assertion and not an expectation, because the requests below are of no use without the
    // cookies.
    ASSERT_EQ(r.cookies().size(), 2u) << r.out;
    for (const std::string &c : r.cookies()) {
        EXPECT_NE(c.find("; HttpOnly; SameSite=Lax; Secure"), std::string::npos) << c;
        EXPECT_EQ(c.find("Ledger24"), std::string::npos) << c;
        // Of each cookie only the name and value before the first semicolon go back, joined by a
        // semicolon and a blank as a browser sends them.
        cookie += (cookie.empty() ? "" : "; ") + c.substr(0, c.find(';'));
    }

    // This is a new process and the query names neither server nor user, so it can know the
    // session only from the cookies and from what the logon left on disk.
    CgiRun f = RunCgi(d.program, {},
                      With({{"REQUEST_METHOD", "GET"},
                            {"QUERY_STRING", "_a=getFolders"},
                            {"HTTP_COOKIE", cookie}}));
    EXPECT_NE(f.body().find("FOLDER=[Retail Statements^"), std::string::npos) << f.out;
    CgiRun o = RunCgi(d.program, {},
                      With({{"REQUEST_METHOD", "GET"},
                            {"QUERY_STRING", "_a=f&_nohtml=1"},
                            {"HTTP_COOKIE", cookie}}));
    EXPECT_EQ(o.body(), "[BEGIN]\nUser logged off!\n[END]\n");
    // The same cookies once more: they are refused now, so the logoff ended the session on the
    // server side and did not just ask the browser to forget it.
    CgiRun again = RunCgi(d.program, {},
                          With({{"REQUEST_METHOD", "GET"},
                                {"QUERY_STRING", "_a=f&_nohtml=1"},
                                {"HTTP_COOKIE", cookie}}));
    EXPECT_NE(again.body().find("ID=2088"), std::string::npos) << again.out;

    /* The web log has the request with the password blanked, and never the
     * password itself. */
    std::string log = TestDir::read(d.dir.file("qelwww.log"));
    // The eight blanks match the length of the password. The log calls the text QUERY_STRING
    // although this request came as a POST body.
    EXPECT_NE(log.find("main: QUERY_STRING = '_a=l&_s=" + instance + "&_u=CLERK&_p=        &"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Ledger24"), std::string::npos);
}
