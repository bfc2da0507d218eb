/*
 * The request dispatcher and the logon, folder-list, logoff and password
 * actions over the sample archive (built by the sample-archive builder and
 * reached on the local road), one request at a time as the CGI program
 * runs them: a fresh SESSION per request, the configuration read from a
 * qelwww.ini in a private directory, the cookies of each answer sent back
 * with the next request, the state files in a private cache directory.
 */
#include "com/lg/sess/sess_fixture.h"
#include "engtest.h"
#include "sadb/qelann.h"
#include "www/base/qelckey.h"
#include "www/eng/qelcomm.h"
#include "www/eng/qelwwwreq.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

/* One answer: its headers in order and its body. */
struct Reply {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string                                      body;
    // Stays -1 when QelWWW_InitSession refuses the request, so it can be told apart from the 0 and
    // 1 that the tests expect from QelWWW_ProcessRequest.
    int                                              result = -1;

    // The name is compared with case and the first match wins. An absent header gives an empty
    // string, which then fails the prefix and equality checks of the tests.
    std::string header(const std::string &name) const
    {
        for (auto &h : headers)
            if (h.first == name)
                return h.second;
        return "";
    }
    std::vector<std::string> cookies() const
    {
        std::vector<std::string> out;
        for (auto &h : headers)
            if (h.first == "Set-Cookie")
                out.push_back(h.second);
        return out;
    }
    /* The message number of a no-HTML error record; 0 without one. */
    int messageId() const
    {
        // The offset 4 skips the newline and "ID=", and atoi stops at the next line end:
        // "[ERROR]\nID=2107\nMSG=" gives 2107. Only the first record is read, and a record with
        // ID=0 looks like no error at all, so tests with two records or with ID=0 search the body
        // text instead.
        size_t p = body.find("\nID=");
        return body.rfind("[ERROR]", 0) == 0 && p != std::string::npos ? atoi(body.c_str() + p + 4)
                                                                       : 0;
    }
};

/* The headers of a request that a browser adds. */
struct Browser {
    // Null stands for a header the browser did not send. The pointers are handed to the session as
    // they are, so the strings must live until request() returns.
    const char *fetchSite = nullptr;
    const char *origin = nullptr;
    const char *host = nullptr;
};

std::string ReadAll(const std::string &path)
{
    return TestDir::read(path);
}

// A test calls start() once and then request() as often as it needs. config_ lives through all
// requests of a test while each request has its own SESSION, so a logon carries over only through
// the cookies in jar_ and the files in the cache directory.
class Actions : public ::testing::Test
{
  protected:
    ~Actions() override
    {
        // The destructor also runs when an assertion ended start() early, so each step depends on
        // how far start() got: started_ tells whether client services came up, and section_ is
        // empty until the server section has been named.
        if (started_)
            CsvTerm();
        ArcDate_SetInfo(nullptr);
        // The null key and value stand for the whole section, as in the Windows profile call of
        // the same name. It takes out what start() wrote to the configuration outside the private
        // directory.
        if (!section_.empty())
            ArcPROF_WritePrivateProfileString(section_.c_str(), nullptr, nullptr, cfg_.c_str());
        QelWWW_TermConfig(&config_);
    }

    /* The archive of description (the sample's when empty), the web
     * configuration with FolderDesc, client services started. */
    void start(const std::string &description = "", int folderDesc = 0)
    {
        sesst::ConfigDir();
        engtest_Startup();
        sample_.reset(new e2e::Sample(-1, description));
        // The trailing slash is cut so that both DIRECTORY entries below carry the same plain
        // path.
        root_ = sample_->Root();
        if (!root_.empty() && root_.back() == '/')
            root_.pop_back();
        // The process number keeps test processes that run side by side from sharing a section in
        // the common configuration file: process 4711 uses instance WACT4711 and section
        // "@SRV@_WACT4711".
        instance_ = "WACT" + std::to_string(getpid());
        char cfg[4096];
        QelYb_GetCommandPath(QELYB_QELINI_CFG, cfg, sizeof cfg);
        cfg_ = cfg;
        section_ = "@SRV@_" + instance_;
        ArcPROF_WritePrivateProfileString(section_.c_str(), "PROTOCOL", "1", cfg_.c_str());
        ArcPROF_WritePrivateProfileString(section_.c_str(), "DIRECTORY", root_.c_str(),
                                          cfg_.c_str());
        ArcDBP_SetUserProfile(sample_->UserProfile().c_str());

        // Both directories are named relative to dir_ in the ini below and are made before the
        // configuration is read.
        mkdir(dir_.file("cache").c_str(), 0700);
        mkdir(dir_.file("templates").c_str(), 0700);
        dir_.write("templates/qelwww.html",
                   ReadAll(std::string(QEL_SOURCE_DIR) + "/examples/www/templates/qelwww.html"));
        // The server is described a second time here, with the same protocol and directory as in
        // the common configuration, and ServerAccess names this instance. FolderDesc is the one
        // setting that differs between tests.
        dir_.write(QELWWW_INI_NAME, "[configuration]\nCacheDir=cache\nTemplateDir=templates\n"
                                    "Codepage=819\n[default browser]\nFolderDesc=" +
                                        std::to_string(folderDesc) +
                                        "\n[security]\nServerAccess=" + instance_ + "\n[" +
                                        section_ + "]\nPROTOCOL=1\nDIRECTORY=" + root_ + "\n");
        // This session serves only to read the configuration and start client services. It ends
        // with start(), while config_ stays for the requests.
        SESSION      s{};
        OutputDriver out(&config_, &s);
        s.pOutDrv = &out;
        ASSERT_EQ(
            QelWWW_InitConfig(&config_, &s, nullptr, nullptr, dir_.path().c_str(), QELWWW_INI_NAME),
            0);
        // Stored before the assertion, so that the destructor calls CsvTerm only after a start
        // that worked.
        started_ = CS_Init(&config_, &s, 0);
        ASSERT_TRUE(started_);
    }

    /* One request with the cookies kept so far. */
    Reply request(const std::string &text, const Browser &b = Browser())
    {
        // Nothing from an earlier request may linger in memory, as in a CGI program that starts
        // anew each time. What a request knows of the past must come from its cookies and the
        // cache directory.
        std::unique_ptr<SESSION> s(new SESSION());
        s->pOutDrv = new OutputDriver(&config_, s.get());
        s->process_lock = -1;
        // The browser's headers are in place before QelWWW_InitSession and the action run.
        s->cgi.pszFetchSite = b.fetchSite;
        s->cgi.pszOrigin = b.origin;
        s->cgi.pszHost = b.host;
        // Joins the jar into one Cookie header, in name order because it is a map: "UXALOGID=17;
        // UXAQS=abc". An empty jar is passed as null, like a browser that sends no such header.
        std::string cookie;
        for (auto &c : jar_)
            cookie += (cookie.empty() ? "" : "; ") + c.first + "=" + c.second;
        Reply r;
        // When the session cannot be set up the action is skipped, but the steps below still run,
        // so that any output is collected and the session is released.
        if (QelWWW_InitSession(&config_, s.get(), text.c_str(), "/cgi-bin/qel3wcgi", nullptr,
                               cookie.empty() ? nullptr : cookie.c_str()) == 0)
            r.result = QelWWW_ProcessRequest(&config_, s.get());
        /* What the program's end does: every session still there is ended. */
        if (s->csv.pServer != nullptr)
            CsvLogoff(s->csv.pServer, 0);
        // Headers and body are copied into strings because the output driver is deleted before the
        // reply is returned.
        for (unsigned i = 0; i < s->pOutDrv->getNumHttpHeaders(); ++i) {
            const char *n = nullptr, *v = nullptr;
            s->pOutDrv->getHttpHeader(i, &n, &v);
            r.headers.emplace_back(n, v);
        }
        char  *bytes = nullptr;
        size_t len = 0;
        s->pOutDrv->getData(&bytes, &len);
        // The length is given explicitly, so a body with zero bytes in it is kept whole. The
        // buffer is freed here after the copy.
        r.body.assign(bytes != nullptr ? bytes : "", bytes != nullptr ? len : 0);
        free(bytes);
        // Plays the browser's part: "UXAQS=abc; HttpOnly" is cut at the semicolon and split at the
        // first equals sign into UXAQS and abc. A value may hold further equals signs, as the
        // UXAQS one does. An empty value drops the cookie, which is how a logoff clears the jar.
        for (const std::string &c : r.cookies()) {
            std::string pair = c.substr(0, c.find(';'));
            size_t      eq = pair.find('=');
            std::string name = pair.substr(0, eq), value = pair.substr(eq + 1);
            if (value.empty())
                jar_.erase(name);
            else
                jar_[name] = value;
        }
        // The session is ended while its output driver still exists. The driver goes next, then
        // the conversion handles, which are reached through the session and so must go before it
        // is freed on return.
        QelWWW_TermSession(s.get());
        delete s->pOutDrv;
        QelWWW_FreeIconvHandles(s.get());
        return r;
    }

    std::string logon(const e2e::Login &l, const std::string &extra = "&_nohtml=1")
    {
        // The values go in without URL encoding, so user names and passwords must be plain query
        // characters. The action letter sits at index 3, which the test of unknown actions relies
        // on. An extra argument replaces "&_nohtml=1", so a caller that wants records as well must
        // repeat it.
        return "_a=l&_s=" + instance_ + "&_u=" + l.userid + "&_p=" + l.passwd + extra;
    }

    /* The kinds of the state files in the cache directory (".srv" ...). */
    std::vector<std::string> stateFiles() const
    {
        std::vector<std::string> out;
        DIR                     *d = opendir(dir_.file("cache").c_str());
        for (dirent *e = d != nullptr ? readdir(d) : nullptr; e != nullptr; e = readdir(d)) {
            std::string n = e->d_name;
            size_t      dot = n.rfind('.');
            // Leaves out the lock file, the directory entries "." and "..", and names without an
            // extension.
            if (dot != std::string::npos && n != "qelwww.lck" && n[0] != '.')
                out.push_back(n.substr(dot));
        }
        if (d != nullptr)
            closedir(d);
        // readdir gives no fixed order, so the list is sorted to be compared with a literal one.
        // Duplicates stay: two saved logons would show ".srv" twice.
        std::sort(out.begin(), out.end());
        return out;
    }

    /* A copy of the sample's description in dir with each (from, to)
     * replaced (the reports and AFP files reached through links); answers
     * its path. */
    static std::string variant(const TestDir                                          &dir,
                               const std::vector<std::pair<std::string, std::string>> &swaps)
    {
        // EXPECT is used because ASSERT returns without a value and would not compile in a
        // function that returns a string.
        for (const char *sub : {"reports", "afp"})
            EXPECT_EQ(symlink((e2e::SampleDir() + sub).c_str(), dir.file(sub).c_str()), 0);
        std::string text = ReadAll(e2e::SampleDir() + "sample.ini");
        for (auto &sw : swaps) {
            // Only the first occurrence is replaced, and later swaps see the text as changed by
            // earlier ones. A pattern must therefore be long enough to hit the intended entry. One
            // that is not found fails the test instead of leaving the sample unchanged unnoticed.
            size_t at = text.find(sw.first);
            EXPECT_NE(at, std::string::npos) << sw.first;
            if (at != std::string::npos)
                text.replace(at, sw.first.size(), sw.second);
        }
        return dir.write("sample.ini", text);
    }

    // Declared first and so destroyed last: the directory outlasts the sample and the other
    // members.
    TestDir                            dir_;
    std::unique_ptr<e2e::Sample>       sample_;
    CONFIG                             config_{};
    bool                               started_ = false;
    std::string                        root_, instance_, cfg_, section_;
    // Cookie values by name, without attributes. Tests clear it to act as a browser that has never
    // logged on, or put back a saved copy to replay old cookies.
    std::map<std::string, std::string> jar_;
};

// The record answer for the clerk, shared by the logon and by a password change that succeeds.
// Each FOLDER entry holds the name and the description, split by a caret.
const char kClerkRecords[] = "[BEGIN]\n"
                             "ACTION=/cgi-bin/qel3wcgi?_a=s\n"
                             "FOLDER=[All Statements^Statements of every customer]\n"
                             "FOLDER=[Retail Statements^Statements of retail customers]\n"
                             "[END]\n";

} // namespace

TEST_F(Actions, LogonAnswersRecordsAndSavesTheServerSession)
{
    start();
    Reply r = request(logon(e2e::kClerk));
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.body, kClerkRecords);
    EXPECT_EQ(r.header("Content-type").rfind("text/plain", 0), 0u);
    /* The logon is kept between requests: server file and folder names, no
     * folder yet. */
    EXPECT_EQ(stateFiles(), (std::vector<std::string>{".fnm", ".srv"}));

    /* Cookies: HttpOnly and SameSite on each; the password only sealed. */
    ASSERT_EQ(r.cookies().size(), 2u);
    for (const std::string &c : r.cookies()) {
        EXPECT_NE(c.find("; HttpOnly; SameSite=Lax"), std::string::npos) << c;
        EXPECT_EQ(c.find(e2e::kClerk.passwd), std::string::npos) << c;
    }
    std::string qs = jar_["UXAQS"];
    size_t      p = qs.find("_p=");
    ASSERT_NE(p, std::string::npos);
    // The UXAQS value is itself a query string, so the sealed password runs from behind "_p=" to
    // the next ampersand: with p at 10 and the ampersand at 40, 27 characters from position 13. If
    // "_p=" comes last, find gives npos and the huge count is cut at the end of the string.
    std::string sealed = qs.substr(p + 3, qs.find('&', p) - p - 3);
    char       *opened = QelWWW_OpenCookieValue(&config_, "UXAQS", sealed.c_str());
    ASSERT_NE(opened, nullptr);
    EXPECT_STREQ(opened, e2e::kClerk.passwd);
    free(opened);
    // An absent cookie reads as an empty string and gives 0, so this also proves that the cookie
    // was set.
    EXPECT_GT(atol(jar_["UXALOGID"].c_str()), 0);
}

TEST_F(Actions, RefusedLogonLeavesNoSessionBehind)
{
    start();
    Reply r = request("_a=l&_s=" + instance_ + "&_u=CLERK&_p=wrong99&_nohtml=1");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.messageId(), 2107) << r.body;
    EXPECT_TRUE(r.cookies().empty());
    EXPECT_TRUE(stateFiles().empty());
}

TEST_F(Actions, HtmlFolderListPlainAndWithDescriptions)
{
    start();
    // Without "_nohtml" the answer is a page, here from the template copied by start(). The
    // template name must come back as a hidden field so that the next step uses it too.
    Reply plain = request(logon(e2e::kClerk, "&_h=qelwww.html"));
    EXPECT_EQ(plain.header("Content-type"), "text/html; charset=UTF-8");
    EXPECT_NE(plain.body.find("<title>Kestrova document archive</title>"), std::string::npos);
    EXPECT_NE(plain.body.find("<form METHOD=\"POST\" action=\"/cgi-bin/qel3wcgi\">\n"
                              "<input type=hidden name=_a value=s>\n"
                              "<input type=hidden name=_h value=\"qelwww.html\">\n"
                              "<h4>Select a folder:</h4>\n"
                              "<select name=_f size=10>\n"
                              "<option selected value=\"All Statements\">All Statements\n"
                              "<option value=\"Retail Statements\">Retail Statements\n"
                              "</select>\n<p>\n<input type=submit value=\"Open\">\n</form>\n"),
              std::string::npos)
        << plain.body;
}

TEST_F(Actions, SingleFolderUserGetsOneEntry)
{
    start();
    Reply records = request(logon(e2e::kNorthClerk));
    EXPECT_EQ(records.body, "[BEGIN]\nACTION=/cgi-bin/qel3wcgi?_a=s\n"
                            "FOLDER=[Retail Statements^Statements of retail customers]\n[END]\n");
    /* HTML: the folder is opened for its search form. */
    jar_.clear();
    // The jar was emptied so that this is a logon of its own, not one that brings along the
    // cookies of the first. The empty extra argument asks for HTML. With one folder there is
    // nothing to choose, so the form already carries the folder and leads on to action d instead
    // of s.
    Reply page = request(logon(e2e::kNorthClerk, ""));
    EXPECT_EQ(page.result, 0);
    EXPECT_NE(page.body.find("<center><h3>Retail Statements</h3></center>\n"
                             "<form METHOD=\"POST\" action=\"/cgi-bin/qel3wcgi\">\n"
                             "<input type=hidden name=_f value=\"Retail Statements\">\n"
                             "<input type=hidden name=_a value=d>\n"),
              std::string::npos)
        << page.body;
    EXPECT_NE(page.body.find("<input type=text name=\"Branch\" value=\"\" maxlength=5>"),
              std::string::npos)
        << page.body;
}

TEST_F(Actions, SearchFormOfASavedLogon)
{
    start();
    ASSERT_EQ(request(logon(e2e::kClerk)).result, 0);
    // The plus sign is decoded to a space, and the answer's ACTION line writes that space as
    // "%20".
    Reply r = request("_a=s&_f=All+Statements&_nohtml=1");
    // Compares the fixed head only, up to the first row. "NUMROWS=5" does not end it early,
    // because there an S stands between ROW and the equals sign.
    EXPECT_EQ(r.body.substr(0, r.body.find("ROW=")),
              "[BEGIN]\nACTION=/cgi-bin/qel3wcgi?_a=d&_f=All%20Statements\nNUMROWS=5\n"
              "DISPLAY_ORDER=[Statement Date^Customer Number^Customer Name^Branch^Closing "
              "Balance]\n")
        << r.body;
    EXPECT_NE(r.body.find("ROW=[Branch^[["), std::string::npos) << r.body;
    /* No folder named: row 506 naming "_folder". */
    Reply none = request("_a=searchcrit&_nohtml=1");
    // Message numbers are the row number plus 1665: row 506 is 2171, row 423 is 2088, row 507 is
    // 2172 and row 511 is 2176.
    EXPECT_EQ(none.messageId(), 2171);
    EXPECT_NE(none.body.find("'_folder'"), std::string::npos) << none.body;
}

TEST_F(Actions, LogonNoFoldersAnswersAnEmptyBlock)
{
    start();
    // This action answers in record form without being asked by "_nohtml". It saves the same kinds
    // of state files as a full logon, though its answer lists no folders.
    Reply r = request("_a=logonNoFolders&_s=" + instance_ + "&_u=CLERK&_p=Ledger24");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.body, "[BEGIN]\n[END]\n");
    EXPECT_EQ(stateFiles(), (std::vector<std::string>{".fnm", ".srv"}));
}

TEST_F(Actions, GetFoldersRestoresTheSavedSession)
{
    start();
    request(logon(e2e::kClerk));
    std::string logid = jar_["UXALOGID"];
    /* Records without "_nohtml", from the saved session: no new logon, so
     * no new cookies. */
    Reply r = request("_a=getFolders");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.body, "[BEGIN]\n"
                      "FOLDER=[All Statements^Statements of every customer]\n"
                      "FOLDER=[Retail Statements^Statements of retail customers]\n[END]\n");
    EXPECT_TRUE(r.cookies().empty());
    // The jar would have taken over a new number had the server been logged on to again.
    EXPECT_EQ(jar_["UXALOGID"], logid);
    /* A name pattern asks the server again and lists what it matches. */
    Reply c = request("_a=getFolders&_criteria=Retail%25");
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.body, "[BEGIN]\n"
                      "FOLDER=[Retail Statements^Statements of retail customers]\n[END]\n");
}

TEST_F(Actions, LogoffEndsTheSessionAndASecondOneTimesOut)
{
    start();
    request(logon(e2e::kClerk));
    // Copied before the logoff, because request() drops the cookies that the logoff empties.
    std::map<std::string, std::string> before = jar_;
    Reply                              off = request("_a=f");
    EXPECT_EQ(off.result, 1);
    EXPECT_NE(off.body.find("User logged off!\n"), std::string::npos) << off.body;
    EXPECT_TRUE(stateFiles().empty());
    std::vector<std::string> cleared = off.cookies();
    // The logoff clears three cookies although the logon set only two.
    ASSERT_EQ(cleared.size(), 3u);
    // "=; HttpOnly" can match only where the value is empty.
    for (const std::string &c : cleared)
        EXPECT_NE(c.find("=; HttpOnly"), std::string::npos) << c;

    /* The old cookies again: nothing saved is left, row 423 without the
     * version line and nothing else. */
    jar_ = before;
    Reply again = request("_a=logoff");
    EXPECT_EQ(again.result, 1);
    EXPECT_NE(again.body.find("The server connection has timed out."), std::string::npos);
    EXPECT_EQ(again.body.find("Virelle Version"), std::string::npos);
    Reply records = request("_a=logoff&_nohtml=1");
    EXPECT_EQ(records.messageId(), 2088);
}

TEST_F(Actions, LogoffParameterEndsTheSessionAfterTheAction)
{
    start();
    request(logon(e2e::kClerk));
    // The folder list must still be answered: the action runs on the saved session first, and the
    // logoff follows.
    Reply r = request("_a=getFolders&_logoff=1");
    EXPECT_NE(r.body.find("FOLDER=[All Statements^"), std::string::npos) << r.body;
    EXPECT_TRUE(stateFiles().empty());
    /* With nothing saved, "_logoff" reports the time-out after the action's
     * own answer. */
    Reply late = request("_a=x&_logoff=1&_nohtml=1");
    // Both error records stand in one body. messageId() would report only the first, so each
    // number is looked for in the text.
    EXPECT_NE(late.body.find("ID=2172"), std::string::npos);
    EXPECT_NE(late.body.find("ID=2088"), std::string::npos);
}

TEST_F(Actions, ChangePasswordRefusalsAndSuccess)
{
    start();
    request(logon(e2e::kClerk));
    // The request says "_np" for the new password, but the message names the long form of the
    // parameter.
    Reply missing = request("_a=c&_nohtml=1");
    EXPECT_EQ(missing.messageId(), 2171);
    EXPECT_NE(missing.body.find("'_new_password'"), std::string::npos);

    /* Too short for the archive's minimum of 6: refused, the logon stays. */
    Reply shortpw = request("_a=c&_np=abc&_nohtml=1");
    EXPECT_EQ(shortpw.result, 1);
    EXPECT_EQ(shortpw.messageId(), 2108) << shortpw.body;
    EXPECT_NE(shortpw.body.find("at least 6 characters"), std::string::npos);
    // The saved logon must still work after the refusal, without new credentials.
    EXPECT_EQ(request("_a=getFolders").result, 0);

    Reply changed = request("_a=c&_np=NewLedg9&_nohtml=1");
    // The result is 1 even though the change succeeds, just as for the refusal above. Only the
    // body tells the two apart.
    EXPECT_EQ(changed.result, 1);
    EXPECT_EQ(changed.body, kClerkRecords);
    /* The new password travels back sealed, and counts from now on. */
    std::string qs = jar_["UXAQS"];
    size_t      p = qs.find("_p=");
    std::string sealed = qs.substr(p + 3, qs.find('&', p) - p - 3);
    char       *opened = QelWWW_OpenCookieValue(&config_, "UXAQS", sealed.c_str());
    ASSERT_NE(opened, nullptr);
    EXPECT_STREQ(opened, "NewLedg9");
    free(opened);
    jar_.clear();
    // The old password now gets the same message as a wrong one in the refused logon test. The jar
    // is emptied before each of these logons, so that only the credentials in the request count.
    EXPECT_EQ(request(logon(e2e::kClerk)).messageId(), 2107);
    jar_.clear();
    EXPECT_EQ(request(logon({"CLERK", "NewLedg9"})).result, 0);
}

TEST_F(Actions, UnknownActionsAnswerRow507)
{
    start();
    // "LOGON" shows that an action name in capitals is not taken for the logon.
    for (const char *name : {"x", "LOGON"}) {
        jar_.clear();
        // Index 3 holds the "l" of "_a=l", so the text becomes "_a=x&_s=..." or "_a=LOGON&_s=...".
        // The credentials are valid, yet neither cookies nor state files may result, since no
        // known action asked for a logon.
        Reply r = request(logon(e2e::kClerk, "&_nohtml=1&_f=All+Statements").replace(3, 1, name));
        EXPECT_EQ(r.result, 1) << name;
        EXPECT_EQ(r.messageId(), 2172) << name;
        EXPECT_NE(r.body.find(std::string("'") + name + "'"), std::string::npos) << r.body;
        EXPECT_TRUE(r.cookies().empty()) << name;
        EXPECT_TRUE(stateFiles().empty()) << name;
    }
}

TEST_F(Actions, CrossSitePasswordChangeIsRefused)
{
    start();
    request(logon(e2e::kClerk));
    // The first case is refused on the fetch-site header alone. The next two have no such header
    // and are judged by Origin against Host: another host, and the "null" that browsers send for
    // an opaque origin. In the last case all three agree.
    struct {
        Browser b;
        bool    refused;
    } cases[] = {
        {{"cross-site", nullptr, nullptr}, true},
        {{nullptr, "http://evil.example", "127.0.0.1:8080"}, true},
        {{nullptr, "null", "127.0.0.1:8080"}, true},
        {{"same-origin", "http://127.0.0.1:8080", "127.0.0.1:8080"}, false},
    };
    for (auto &c : cases) {
        // The new password equals the current one, so the change that goes through leaves the
        // saved logon and the account usable for the request after the loop.
        Reply r = request("_a=c&_np=Ledger24&_nohtml=1", c.b);
        if (c.refused) {
            // The refusal carries ID=0, which messageId() cannot tell from no error, so the text
            // itself is matched.
            EXPECT_NE(r.body.find("[ERROR]\nID=0\nMSG=The request was refused"), std::string::npos)
                << r.body;
        } else {
            EXPECT_EQ(r.body, kClerkRecords);
        }
    }
    /* A reading action from another site goes on. */
    EXPECT_EQ(request("_a=getFolders", {"cross-site", nullptr, nullptr}).result, 0);
}

TEST_F(Actions, HostileFolderTextsAreEscapedInThePage)
{
    /* The sample with a folder name and description that would be markup. */
    TestDir desc;
    // The first pattern spans name and description together, so that it hits this folder and no
    // other entry. The second empties the description of the other folder. The final 1 turns on
    // the list with descriptions.
    start(variant(desc, {{"NAME=Retail Statements\nDESCRIPTION=Statements of retail customers",
                          "NAME=Retail \"><script>x</script>\nDESCRIPTION=<b>R</b> & 'q'"},
                         {"DESCRIPTION=Statements of every customer\n", "DESCRIPTION=\n"}}),
          1);

    // The three values decode to "><x, %d"< and native">. Each would break out of its attribute if
    // it were written to the page unescaped.
    Reply r = request(logon(e2e::kClerk, "&_frm=%22%3E%3Cx&_dfmt=%25d%22%3C&_afp=native%22%3E"));
    EXPECT_EQ(r.result, 0);
    /* The names padded to the longest (27 characters) plus two. */
    auto pad = [](int n) {
        std::string p;
        while (n-- > 0)
            p += "&nbsp;";
        return p;
    };
    // Padding counts the characters of the raw name, not of its escaped form: 27 plus 2 is 29, so
    // "All Statements" with 14 gets 15 blanks and the long name gets 2. The empty description
    // appears as two escaped quotes.
    std::string golden =
        "<form METHOD=\"POST\" action=\"/cgi-bin/qel3wcgi\" target=\"&quot;&gt;&lt;x\">\n"
        "<input type=hidden name=_a value=s>\n"
        "<input type=hidden name=_dfmt value=\"%d&quot;&lt;\">\n"
        "<input type=hidden name=_afp value=\"native&quot;&gt;\">\n"
        "<h4>Select a folder:</h4>\n"
        "<tt><select name=_f size=\"10\" style=\"font-family:monospace;\">\n"
        "<option selected value=\"All Statements\">All Statements" +
        pad(15) +
        "-&quot;&quot;\n"
        "<option value=\"Retail &quot;&gt;&lt;script&gt;x&lt;/script&gt;\">Retail "
        "&quot;&gt;&lt;script&gt;x&lt;/script&gt;" +
        pad(2) +
        "-&lt;b&gt;R&lt;/b&gt; &amp; &#x27;q&#x27;\n"
        "</select></tt>\n<p>\n<input type=submit value=\"Open\">\n</form>\n";
    EXPECT_NE(r.body.find(golden), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("<script>"), std::string::npos);
    /* The password change answers the plain list, escaped alike. */
    Reply c = request("_a=c&_np=Ledger24");
    EXPECT_NE(c.body.find("<select name=_f size=10>\n"
                          "<option selected value=\"All Statements\">All Statements\n"
                          "<option value=\"Retail &quot;&gt;&lt;script&gt;x&lt;/script&gt;\">"
                          "Retail &quot;&gt;&lt;script&gt;x&lt;/script&gt;\n</select>\n"),
              std::string::npos)
        << c.body;
    /* The record form carries the texts as they are; an empty description
     * is written as two quotes. */
    jar_.clear();
    Reply rec = request(logon(e2e::kClerk));
    EXPECT_NE(rec.body.find("FOLDER=[All Statements^\"\"]\n"
                            "FOLDER=[Retail \"><script>x</script>^<b>R</b> & 'q']\n"),
              std::string::npos)
        << rec.body;
}

TEST_F(Actions, UserWithoutFoldersGetsRow511)
{
    /* NCLERK loses the one folder the sample gives the branch. */
    TestDir desc;
    // Takes the NORTHBR entry off the list and keeps the one for CLERKS, so the user still exists
    // and the password is still right.
    start(variant(desc, {{"ENTRIES=CLERKS=0x1,-1;NORTHBR=0x1,200", "ENTRIES=CLERKS=0x1,-1"}}));
    Reply r = request(logon(e2e::kNorthClerk));
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.messageId(), 2176) << r.body;
    // The logon itself was correct, but without a folder to offer it is not kept.
    EXPECT_TRUE(stateFiles().empty());
    /* Logged on without folders, the folder list says the same. */
    Reply n = request("_a=logonNoFolders&_s=" + instance_ + "&_u=NCLERK&_p=North24");
    EXPECT_EQ(n.body, "[BEGIN]\n[END]\n");
    // Here a saved logon exists, since logonNoFolders accepted the same user. The message
    // therefore comes from the folder list and not from the logon.
    Reply g = request("_a=getFolders&_nohtml=1");
    EXPECT_EQ(g.messageId(), 2176) << g.body;
}
