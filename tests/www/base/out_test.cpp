/* The HTTP response, written into a pipe and read back as a client would. */
#include "wwwtest.h"

#include "testdir.h"
#include "www/base/qelckey.h"
#include "www/base/qelout.h"
#include "www/base/qelparse.h"

#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace
{

// The parsed answer. The headers keep their order and the case of their names, since the tests
// check both; well_formed turns true only once the empty line after the headers was found.
struct Response {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string                                      body;
    bool                                             well_formed = false;

    std::string get(const std::string &name) const
    {
        for (const auto &h : headers)
            if (h.first == name)
                return h.second;
        return "<none>";
    }
};

/* Writes the response through a pipe and parses it: "name: value" lines,
 * an empty line, the body. */
Response Written(OutputDriver &out)
{
    // The whole response is written before anything is read, so it must fit into the pipe's
    // buffer, 64 KB by default on Linux; a longer one would block the writer forever. The longest
    // body in these tests is a little over 40,000 bytes.
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    FILE *w = fdopen(fds[1], "w");
    out.setOutputStream(w);
    out.outputToStdOut();
    // Closing flushes the stream and ends the pipe's only writing side; without that the read loop
    // would wait for more.
    fclose(w);
    std::string all;
    char        buf[4096];
    ssize_t     n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        all.append(buf, static_cast<size_t>(n));
    close(fds[0]);

    Response r;
    size_t   at = 0;
    for (;;) {
        size_t nl = all.find('\n', at);
        // A header line without an end, or below without a colon and a blank, leaves well_formed
        // false and what was parsed so far in place.
        if (nl == std::string::npos)
            return r;
        std::string line = all.substr(at, nl - at);
        at = nl + 1;
        if (line.empty())
            break;
        // The first ": " divides, so a value may contain another one.
        size_t colon = line.find(": ");
        if (colon == std::string::npos)
            return r;
        r.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    }
    r.body = all.substr(at);
    r.well_formed = true;
    return r;
}

TEST(OutputDriver, HeadersAndContentTypes)
{
    struct Step {
        const char *name; /* header, or "type" for setContentType */
        const char *value;
    };
    // Each case runs its steps in order on a new driver and compares the complete header list, so
    // an extra, missing or moved header fails it.
    struct Case {
        const char              *title;
        // Page 819 is announced as UTF-8, and 1252 under its own name. Once image/gif was set, a
        // later text/html carries no charset.
        unsigned long            out_cp;
        std::vector<Step>        steps;
        // Content-length comes last unless a step has set it; then it keeps that place, but its
        // value is the real length, so 99 becomes 0.
        std::vector<std::string> want; /* "name: value" in order, Content-length included */
    } cases[] = {
        {"text/html, page 819 becomes UTF-8",
         819,
         {{"type", "text/html"}},
         {"Content-type: text/html; charset=UTF-8", "Content-length: 0"}},
        {"page 1252",
         1252,
         {{"type", "text/plain"}},
         {"Content-type: text/plain; charset=cp-1252", "Content-length: 0"}},
        {"no charset once a non-text type was set",
         1208,
         {{"type", "image/gif"}, {"type", "text/html"}},
         {"Content-type: text/html", "Content-length: 0"}},
        {"octet-stream",
         1208,
         {{"type", "application/octet-stream"}},
         {"Content-type: application/octet-stream", "Content-length: 0"}},
        {"replace keeps place, other case appends, cookies append",
         1208,
         {{"Content-type", "a"},
          {"X-One", "1"},
          {"Set-Cookie", "c=1"},
          {"set-cookie", "c=2"},
          {"Content-type", "b"},
          {"content-type", "c"}},
         {"Content-type: b", "X-One: 1", "Set-Cookie: c=1", "set-cookie: c=2", "content-type: c",
          "Content-length: 0"}},
        {"a handler's Content-length keeps its place",
         1208,
         {{"Content-length", "99"}, {"X-After", "1"}},
         {"Content-length: 0", "X-After: 1"}},
        {"a value with a line end is refused",
         1208,
         {{"X-Bad", "a\r\nSet-Cookie: evil=1"}, {"X-Ok", "1"}},
         {"X-Ok: 1", "Content-length: 0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        WwwEnv       env;
        OutputDriver out(env.config.get(), env.session.get());
        out.setOutputCP(c.out_cp);
        for (const Step &s : c.steps) {
            if (std::string(s.name) == "type")
                out.setContentType(s.value);
            else
                out.addHTTPHeader(s.name, "%s", s.value);
        }
        Response r = Written(out);
        ASSERT_TRUE(r.well_formed);
        std::vector<std::string> got;
        for (const auto &h : r.headers)
            got.push_back(h.first + ": " + h.second);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(r.body, "");
    }
}

TEST(OutputDriver, HeaderSlotsAreBounded)
{
    WwwEnv       env;
    OutputDriver out(env.config.get(), env.session.get());
    // The names H0, H1 and so on all differ, so each call takes a new slot until the last one is
    // used.
    for (int i = 0; i < QELOUT_MAX_HEADERS; ++i)
        EXPECT_TRUE(out.addHTTPHeader(("H" + std::to_string(i)).c_str(), "%d", i));
    EXPECT_FALSE(out.addHTTPHeader("H-extra", "x"));
    // Works although the slots are full, because a known name is replaced in its own slot.
    EXPECT_TRUE(out.addHTTPHeader("H3", "replaced"));
    EXPECT_EQ(out.getNumHttpHeaders(), static_cast<unsigned>(QELOUT_MAX_HEADERS));
    const char *n = "untouched", *v = "untouched";
    // The highest index is one less than the maximum, so this call must leave both pointers as
    // they were.
    out.getHttpHeader(QELOUT_MAX_HEADERS, &n, &v);
    EXPECT_STREQ(n, "untouched");
    out.getHttpHeader(3, &n, &v);
    EXPECT_STREQ(v, "replaced");
    // One character more than a value may have: the header is refused, not cut, even though H0
    // already has its slot.
    std::string big(QELOUT_MAX_HEADER_VALUE + 1, 'x');
    EXPECT_FALSE(out.addHTTPHeader("H0", "%s", big.c_str()));
}

TEST(OutputDriver, DataOnlyPdf)
{
    WwwEnv       env;
    OutputDriver out(env.config.get(), env.session.get());
    out.setContentType("application/pdf");
    // The length is given because the data has a zero byte inside; the 20 bytes also take in the
    // literal's closing zero.
    std::string pdf("%PDF-1.4\n\0\x01\xFF binary", 20);
    out.addData(pdf.data(), pdf.size());
    Response r = Written(out);
    EXPECT_EQ(r.get("Content-type"), "application/pdf");
    // The length counts bytes, zero bytes included, so nothing on the way may treat the data as a
    // C string.
    EXPECT_EQ(r.get("Content-length"), std::to_string(pdf.size()));
    EXPECT_EQ(r.body, pdf);
}

TEST(OutputDriver, PageIsHeaderConvertedBodyFooterWithoutData)
{
    WwwEnv       env;
    OutputDriver out(env.config.get(), env.session.get());
    out.setInputCP(819);
    out.setContentType("text/html");
    // The same byte E4 goes into the header and into an item: the header keeps it as it is, while
    // the item is converted from page 819 to C3 A4.
    out.addHTMLHeader("<html>%s", "\xE4");
    out.addItem("<p>%s</p>", "\xE4");
    std::string long_text(40000, 'x'); /* longer than any formatting buffer */
    out.addItem("%s", long_text.c_str());
    out.addHTMLFooter("</html>");
    // On an HTML page the raw data does not reach the body; want has no "DATA" in it.
    out.addData("DATA", 4);
    Response    r = Written(out);
    std::string want = "<html>\xE4<p>\xC3\xA4</p>" + long_text + "</html>";
    EXPECT_EQ(r.body, want);
    // The length is taken after the conversion: 7 + 9 + 40,000 + 7 = 40,023 bytes, with two for
    // the converted character.
    EXPECT_EQ(r.get("Content-length"), std::to_string(want.size()));
}

TEST(OutputDriver, OctetStreamConvertsFormatDataAtOnce)
{
    WwwEnv       env;
    OutputDriver out(env.config.get(), env.session.get());
    out.setContentType("application/octet-stream");
    out.addFormatData("NAME=%s", "\xE4");
    char  *body = nullptr;
    size_t len = 0;
    out.getData(&body, &len);
    // The text is converted and gets a line feed as it is added: getData already shows both,
    // though no response was written.
    EXPECT_EQ(std::string(body, len), "NAME=\xC3\xA4\n");
    free(body);
}

TEST(OutputDriver, ClearCookies)
{
    WwwEnv       env;
    OutputDriver out(env.config.get(), env.session.get());
    out.clearCookies();
    Response r = Written(out);
    // Three emptied cookies and the Content-length.
    ASSERT_EQ(r.headers.size(), 4u);
    EXPECT_EQ(r.headers[0].second, "UXAQS=; HttpOnly; SameSite=Lax");
    EXPECT_EQ(r.headers[1].second, "UXALOGID=; HttpOnly; SameSite=Lax");
    EXPECT_EQ(r.headers[2].second, "UXATO=; HttpOnly; SameSite=Lax");
}

/* The Set-Cookie value of name, without its attributes. */
std::string CookieOf(const Response &r, const std::string &name)
{
    // The comparison includes the '=', so a name that is only the beginning of another cookie's
    // name does not match.
    for (const auto &h : r.headers) {
        if (h.first != "Set-Cookie" || h.second.compare(0, name.size() + 1, name + "=") != 0)
            continue;
        std::string v = h.second;
        // Cuts at the first ';' and keeps "name=value", the form in which a browser sends a cookie
        // back.
        return v.substr(0, v.find(';'));
    }
    return "<none>";
}

TEST(OutputDriver, CookiesRoundTripThroughTheParser)
{
    // Each value holds something that a query string or a cookie gives a meaning of its own, such
    // as '+', '%', '&', ';' or '=', and would come back changed if a step escaped it too little or
    // twice.
    const char *values[] = {"a+b", "a%41", "a&b", "\xE4;x", "pl=in", "x y,z"};
    for (int encrypt = 0; encrypt < 2; ++encrypt) {
        for (const char *v : values) {
            SCOPED_TRACE(std::string(v) + (encrypt ? " encrypted" : ""));
            TestDir keydir;
            WwwEnv  env;
            // Sealing the password needs a key in this directory, also in the runs without
            // encryption, so each run gets a new directory.
            snprintf(env.config->szCgiDir, sizeof env.config->szCgiDir, "%s/",
                     keydir.path().c_str());
            SESSION &s = *env.session;
            s.bSendPWCookie = 1;
            s.bSendLogidCookie = 1;
            s.bEncryptCookies = encrypt;
            // Makes the driver add "Secure" to the cookies, which the check on each Set-Cookie
            // header relies on.
            s.bHttps = 1;
            s.lLogID = 77;
            s.iPort = 1445;
            s.cConnectType = 'L';
            // The prefix "srv" and the path "/arc/" tell the fields apart, so a mix-up with the
            // user or the password would show.
            snprintf(s.szServer, sizeof s.szServer, "srv%s", v);
            snprintf(s.szUser, sizeof s.szUser, "%s", v);
            snprintf(s.szPassword, sizeof s.szPassword, "%s", v);
            snprintf(s.szLocalDir, sizeof s.szLocalDir, "/arc/%s", v);
            OutputDriver out(env.config.get(), env.session.get());
            EXPECT_TRUE(out.setCookies());
            Response r = Written(out);
            for (const auto &h : r.headers) {
                if (h.first == "Set-Cookie") {
                    EXPECT_NE(h.second.find("; HttpOnly; SameSite=Lax; Secure"), std::string::npos);
                }
            }
            /* The browser sends the cookies back in one header. */
            std::string header = CookieOf(r, "UXALOGID") + "; " + CookieOf(r, "UXAQS");
            // Holds in both rounds: without encryption the value is still escaped, and each of the
            // values has at least one character that changes.
            EXPECT_EQ(header.find(v), std::string::npos) << "clear text in " << header;
            Owned qs, logid;
            Util_GetCookie(header.c_str(), "UXAQS", &qs.p);
            Util_GetCookie(header.c_str(), "UXALOGID", &logid.p);
            EXPECT_EQ(logid.str(), "77");
            ASSERT_NE(qs.p, nullptr);
            // The cookie's content has the form of a query string, so the request parser reads it
            // back.
            Parse p(env.config.get(), env.session.get(), qs.p);
            Owned server, user, port, cp, local, password;
            // Server and user are read with the encrypt flag of the round, which must be the one
            // they were written with; port, page and local directory are read without it in both
            // rounds.
            server.p = p.getItemN("_s", "_server", encrypt);
            user.p = p.getItemN("_u", "_user", encrypt);
            port.p = p.getItem("_pt");
            cp.p = p.getItem("_cp");
            local.p = p.getItem("_local");
            EXPECT_EQ(server.str(), std::string("srv") + v);
            EXPECT_EQ(user.str(), v);
            EXPECT_EQ(port.str(), "1445");
            EXPECT_EQ(cp.str(), "819");
            EXPECT_EQ(local.str(), std::string("/arc/") + v);
            /* The password travels only sealed and opens again. */
            password.p = p.getSealedItemN("_p", "_password", encrypt, "UXAQS");
            EXPECT_EQ(password.str(), v);
        }
    }
}

TEST(CookieSeal, ChangedCutOrForeignValuesDoNotOpen)
{
    TestDir dir;
    WwwEnv  env;
    snprintf(env.config->szCgiDir, sizeof env.config->szCgiDir, "%s/", dir.path().c_str());
    Owned sealed, other, opened;
    sealed.p = QelWWW_SealCookieValue(env.config.get(), "UXAQS", "secret");
    ASSERT_NE(sealed.p, nullptr);
    EXPECT_EQ(sealed.str().find("secret"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(dir.file("qel.key").c_str(), &st), 0);
    // The first seal created the key file, and only its owner may read or write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    /* Two seals of one value differ (fresh nonce), both open. */
    other.p = QelWWW_SealCookieValue(env.config.get(), "UXAQS", "secret");
    EXPECT_NE(sealed.str(), other.str());
    opened.p = QelWWW_OpenCookieValue(env.config.get(), "UXAQS", other.p);
    EXPECT_EQ(opened.str(), "secret");

    std::string flipped = sealed.str();
    // The new digit is chosen to differ from the old one whatever stood there.
    flipped[10] = flipped[10] == '0' ? '1' : '0';
    std::string cut = sealed.str().substr(0, sealed.str().size() - 2);
    // Besides changed, cut, lengthened and unsealed values, an untouched one is refused under
    // UXALOGID: a seal holds only for the cookie it was made for.
    struct Case {
        const char *cookie;
        std::string value;
    } refused[] = {{"UXAQS", flipped}, {"UXAQS", cut},  {"UXALOGID", sealed.str()},
                   {"UXAQS", ""},      {"UXAQS", "zz"}, {"UXAQS", sealed.str() + "0"},
                   {"UXAQS", "secret"}};
    for (const Case &c : refused) {
        char *p = QelWWW_OpenCookieValue(env.config.get(), c.cookie, c.value.c_str());
        EXPECT_EQ(p, nullptr) << c.value;
        // p is null when the check holds; the call only matters when a value was opened against
        // expectation.
        free(p);
    }
    /* No configuration directory and no key file: nothing seals. */
    WwwEnv bare;
    EXPECT_EQ(QelWWW_SealCookieValue(bare.config.get(), "UXAQS", "secret"), nullptr);
}

TEST(OutputDriver, CookieValueWithLineEndIsRefused)
{
    // Either line end character alone is enough for a refusal, not just the pair.
    for (const char *bad : {"u\r\nSet-Cookie: x=1", "u\n", "u\r"}) {
        WwwEnv env;
        env.session->bSendPWCookie = 1;
        snprintf(env.session->szServer, sizeof env.session->szServer, "h");
        snprintf(env.session->szUser, sizeof env.session->szUser, "%s", bad);
        OutputDriver out(env.config.get(), env.session.get());
        EXPECT_FALSE(out.setCookies());
        Response r = Written(out);
        // The cookie is dropped as a whole rather than sent with a shortened user name, and
        // setCookies reports it by answering false.
        EXPECT_EQ(CookieOf(r, "UXAQS"), "<none>");
        EXPECT_EQ(r.headers.size(), 1u); /* Content-length alone */
    }
}

} // namespace
