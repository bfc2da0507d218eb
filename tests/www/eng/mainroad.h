/*
 * mainroad.h - the fixture of the main-road tests over the sample archive:
 * one request at a time as the CGI program runs them (a fresh SESSION per
 * request, the configuration read from a qelwww.ini in a private
 * directory, the cookies of each answer sent with the next), and the pages
 * of the sample's reports.
 */
#ifndef TESTS_WWW_ENG_MAINROAD_H
#define TESTS_WWW_ENG_MAINROAD_H

#include "com/lg/sess/sess_fixture.h"
#include "e2e/e2e_sample.h"
#include "engtest.h"
#include "www/base/qelparse.h"
#include "www/eng/qelcomm.h"
#include "www/eng/qelwwwreq.h"
#include "www/eng/qelwwwrt.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

// What is left of one request after its session is gone, copied so that tests can look at it
// freely. The result stays -1 when the session could not be set up and the request was never
// processed.
struct Reply {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string                                      body;
    int                                              result = -1;
    // Returns the first header of exactly that name, so of several Set-Cookie headers only one is
    // seen. A missing header and an empty one both give "".
    std::string                                      header(const std::string &name) const
    {
        for (auto &h : headers)
            if (h.first == name)
                return h.second;
        return "";
    }
    // Counts only when the body starts with the error record, so an ID= line in an ordinary answer
    // is not taken for an error. The 4 skips the line end and "ID=".
    int messageId() const
    {
        size_t p = body.find("\nID=");
        return body.rfind("[ERROR]", 0) == 0 && p != std::string::npos ? atoi(body.c_str() + p + 4)
                                                                       : 0;
    }
    /* The DOC= records' fields, split at '^'. */
    std::vector<std::vector<std::string>> docs() const
    {
        std::vector<std::vector<std::string>> out;
        size_t                                at = 0;
        while ((at = body.find("DOC=[", at)) != std::string::npos) {
            // The closing bracket is looked for together with the line end, so that a ']' inside a
            // value does not end the record early. The 5 below is the length of "DOC=[".
            size_t                   end = body.find("]\n", at);
            std::string              rec = body.substr(at + 5, end - at - 5);
            std::vector<std::string> fields;
            size_t                   from = 0;
            for (;;) {
                size_t sep = rec.find('^', from);
                // Empty fields are kept so that column positions stay right: "a^^b" gives "a", ""
                // and "b". At the last field sep is npos, which as a length means up to the end.
                fields.push_back(rec.substr(from, sep == std::string::npos ? sep : sep - from));
                if (sep == std::string::npos)
                    break;
                from = sep + 1;
            }
            out.push_back(fields);
            at = end;
        }
        return out;
    }
};

// Escapes bytes, not characters: a blank becomes %20 and '%' becomes %25. The unsigned type
// matters, since isalnum must not get a negative value and c >> 4 has to stay within 0 to 15.
std::string Url(const std::string &text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string       out;
    for (unsigned char c : text) {
        if (isalnum(c) || c == '.' || c == '_' || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

/* The statement dates of a customer in the sample's reports, and the
 * pages of the reports (one statement a page). */
struct Reports {
    std::vector<std::string> pages;
    Reports()
    {
        for (const char *kind : {"retail", "business"})
            for (int m = 1; m <= 12; ++m) {
                char name[64];
                snprintf(name, sizeof name, "reports/%s-2024-%02d.txt", kind, m);
                std::string text = e2e::ReadFile(e2e::SampleDir() + name);
                size_t      from = 0;
                while (from < text.size()) {
                    // A page starts with "1 " at the beginning of a line. The line end before it
                    // stays with the earlier page, hence next + 1: "1 A\n B\n1 C\n" is split after
                    // 7 bytes into "1 A\n B\n" and "1 C\n". As end is always beyond from, the loop
                    // moves on.
                    size_t next = text.find("\n1 ", from);
                    size_t end = next == std::string::npos ? text.size() : next + 1;
                    pages.push_back(text.substr(from, end - from));
                    from = end;
                }
            }
    }
    // The blank after the customer number keeps a shorter number from matching a longer one. The
    // dates are sorted as text, like the result of column(), so the two can be compared directly.
    std::vector<std::string> dates(const std::string &cust) const
    {
        std::vector<std::string> out;
        for (const std::string &p : pages)
            if (p.find("CUSTOMER NO: " + cust + " ") != std::string::npos) {
                size_t d = p.find("STATEMENT DATE: ");
                out.push_back(p.substr(d + 16, 10));
            }
        std::sort(out.begin(), out.end());
        return out;
    }
    size_t count(const std::string &what, const char *kind) const
    {
        size_t n = 0;
        for (const std::string &p : pages)
            if (p.find(what) != std::string::npos && p.find(kind) != std::string::npos)
                ++n;
        return n;
    }
    // Accepts a page that lacks its last byte, normally the line end: a page of 100 bytes matches
    // with 100 or 99 bytes, but not with 98.
    bool hasPage(const std::string &bytes) const
    {
        for (const std::string &p : pages)
            if (p == bytes ||
                (bytes.size() + 1 == p.size() && p.compare(0, bytes.size(), bytes) == 0))
                return true;
        return false;
    }
};

// The sample archive is made once for the suite, while directory, configuration and cookies are
// new for each test. A test calls start() first, because request() works on config_ and logon()
// needs the instance name set there.
class MainRoad : public ::testing::Test
{
  protected:
    ~MainRoad() override
    {
        if (started_)
            CsvTerm();
        ArcDate_SetInfo(nullptr);
        // The section was written to a configuration file whose path does not come from dir_, so
        // it is taken out here. An empty name means that start() did not get as far as writing it.
        if (!section_.empty())
            ArcPROF_WritePrivateProfileString(section_.c_str(), nullptr, nullptr, cfg_.c_str());
        QelWWW_TermConfig(&config_);
    }

    static void SetUpTestSuite() { sample_ = new e2e::Sample(); }
    static void TearDownTestSuite()
    {
        delete sample_;
        sample_ = nullptr;
    }

    // The text in more goes into [configuration] and must end with a line end, because the next
    // section header follows directly. The same holds for security_, which has to be set before
    // this call. The browser text gets its line end here.
    void start(const std::string &browser = "", const std::string &more = "")
    {
        sesst::ConfigDir();
        engtest_Startup();
        root_ = sample_->Root();
        if (!root_.empty() && root_.back() == '/')
            root_.pop_back();
        // The process id keeps test programs that run at the same time from using each other's
        // server section.
        instance_ = "WMR" + std::to_string(getpid());
        char cfg[4096];
        QelYb_GetCommandPath(QELYB_QELINI_CFG, cfg, sizeof cfg);
        cfg_ = cfg;
        section_ = "@SRV@_" + instance_;
        ArcPROF_WritePrivateProfileString(section_.c_str(), "PROTOCOL", "1", cfg_.c_str());
        ArcPROF_WritePrivateProfileString(section_.c_str(), "DIRECTORY", root_.c_str(),
                                          cfg_.c_str());
        ArcDBP_SetUserProfile(sample_->UserProfile().c_str());
        mkdir(dir_.file("cache").c_str(), 0700);
        mkdir(dir_.file("tmp").c_str(), 0700);
        dir_.write(
            QELWWW_INI_NAME,
            "[configuration]\nCacheDir=cache\nTempDir=tmp\nCodepage=819\nImageDir=/img/\n" + more +
                "[default browser]\nLineViewing=ascii\n" + browser +
                "\n[no html]\nBegin=[\nEnd=]\nSeparator=^\n[security]\nServerAccess=" + instance_ +
                "\n" + security_ + "[" + section_ + "]\nPROTOCOL=1\nDIRECTORY=" + root_ + "\n");
        // This session and its driver serve only to read the configuration and end with this
        // function; requests bring their own.
        SESSION      s{};
        OutputDriver out(&config_, &s);
        s.pOutDrv = &out;
        ASSERT_EQ(
            QelWWW_InitConfig(&config_, &s, nullptr, nullptr, dir_.path().c_str(), QELWWW_INI_NAME),
            0);
        // Stored before the check, so that the destructor calls CsvTerm only after a successful
        // start.
        started_ = CS_Init(&config_, &s, 0);
        ASSERT_TRUE(started_);
    }

    Reply request(const std::string &text)
    {
        std::unique_ptr<SESSION> s(new SESSION());
        s->pOutDrv = new OutputDriver(&config_, s.get());
        s->process_lock = -1;
        std::string cookie;
        // Joins the stored cookies as a browser sends them, for example "a=1; b=2". With an empty
        // jar a null pointer is passed instead of an empty text.
        for (auto &c : jar_)
            cookie += (cookie.empty() ? "" : "; ") + c.first + "=" + c.second;
        Reply r;
        if (QelWWW_InitSession(&config_, s.get(), text.c_str(), "/cgi-bin/qel3wcgi", nullptr,
                               cookie.empty() ? nullptr : cookie.c_str()) == 0)
            r.result = QelWWW_ProcessRequest(&config_, s.get());
        // The connection ends with the request, so a later one can build only on the cookies.
        // Headers and body are still there afterwards, as the output driver holds them.
        if (s->csv.pServer != nullptr)
            CsvLogoff(s->csv.pServer, 0);
        for (unsigned i = 0; i < s->pOutDrv->getNumHttpHeaders(); ++i) {
            const char *n = nullptr, *v = nullptr;
            s->pOutDrv->getHttpHeader(i, &n, &v);
            r.headers.emplace_back(n, v);
            if (std::string(n) == "Set-Cookie") {
                // Only the pair before the first ';' is kept, attributes are dropped: "x=1;
                // path=/" stores 1 under x. An empty value removes the cookie.
                std::string c = v, pair = c.substr(0, c.find(';'));
                size_t      eq = pair.find('=');
                std::string name = pair.substr(0, eq), value = pair.substr(eq + 1);
                if (value.empty())
                    jar_.erase(name);
                else
                    jar_[name] = value;
            }
        }
        char  *bytes = nullptr;
        size_t len = 0;
        s->pOutDrv->getData(&bytes, &len);
        r.body.assign(bytes != nullptr ? bytes : "", bytes != nullptr ? len : 0);
        free(bytes);
        // The driver is deleted only after the session has been ended, in the same order as in
        // Request.
        QelWWW_TermSession(s.get());
        delete s->pOutDrv;
        QelWWW_FreeIconvHandles(s.get());
        return r;
    }

    // User id and password go into the request as they are, so they must need no escaping. A
    // failed ASSERT leaves only this helper, and the calling test goes on.
    void logon(const e2e::Login &l)
    {
        Reply r = request("_a=l&_nohtml=1&_s=" + instance_ + "&_u=" + l.userid + "&_p=" + l.passwd);
        ASSERT_EQ(r.body.rfind("[BEGIN]", 0), 0u) << r.body;
    }

    // The folder name is escaped here, but criteria must already be. The date format arrives as
    // %Y-%m-%d once its %25 are decoded.
    Reply search(const std::string &folder, const std::string &criteria, bool nohtml = true)
    {
        return request("_a=d&_dfmt=%25Y-%25m-%25d&_f=" + Url(folder) + "&" + criteria +
                       (nohtml ? "&_nohtml=1" : ""));
    }

    std::vector<std::string> column(const Reply &r, size_t k)
    {
        std::vector<std::string> out;
        // A record with too few fields adds an empty text, so the result has as many entries as
        // the answer has records.
        for (auto &d : r.docs())
            out.push_back(d.size() > k ? d[k] : "");
        std::sort(out.begin(), out.end());
        return out;
    }

    // Names come in directory order, each followed by ';'. An empty result means no match or a
    // directory that could not be opened.
    std::string cacheFiles(const char *suffix) const
    {
        std::string out;
        DIR        *d = opendir(dir_.file("cache").c_str());
        for (dirent *e = d != nullptr ? readdir(d) : nullptr; e != nullptr; e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > strlen(suffix) &&
                n.compare(n.size() - strlen(suffix), strlen(suffix), suffix) == 0)
                out += n + ";";
        }
        if (d != nullptr)
            closedir(d);
        return out;
    }

    static inline e2e::Sample *sample_ = nullptr;
    // Field names already escaped for use in criteria. The first includes its '=', the second does
    // not, so that an operator suffix can follow it.
    static inline const char   kCust[] = "Customer%20Number=";
    static inline const char   kDate[] = "Statement%20Date";
    /* Every retail statement: customer numbers like "R%". */
    static inline const char kAllRetail[] = "Customer%20NumberOP=256&Customer%20Number=R%25";
    Reports                  reports_;
    TestDir                  dir_;
    CONFIG                   config_{};
    bool                     started_ = false;
    std::string              root_, instance_, cfg_, section_, security_;
    std::map<std::string, std::string> jar_;
};

} // namespace

#endif
