/* Request set-up: request text, cookies, user agent and ini into SESSION. */
#include "engtest.h"

#include "www/base/qelbas64.h"
#include "www/base/qelckey.h"
#include "www/base/qelparse.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Runs hand-written requests through QelWWW_InitSession and compares the resulting SESSION fields,
// or the error message, with what each request should give. Sess builds a configuration from a
// row's own ini lines followed by the shared ini text, fills the marks in query and cookie, and
// starts the request. The large table covers precedence between request, cookie, ini and browser
// section, and a loop gives each row a fresh Sess so that no state passes between rows. The
// remaining tests cover switches, user agent parsing, the code page of requests that share one
// CONFIG, and the log. The configuration must be read before a query is expanded, because sealing
// and encoding use it.
const char kIni[] = "[configuration]\nCodepage=819\n"
                    "[default browser]\nMaxHits=50\n"
                    "[@SRV@_A]\nHOST=a.example\nPORT=1445\n"
                    "[@SRV@_LOC]\nPROTOCOL=1\nDIRECTORY=/arch/one,/arch/two\n";

// Has no MSIE and starts with Mozilla/5.0, so it is parsed as type 2, version 5, level "0",
// platform 16, and looks for sections named "Netscape".
const char kChromium[] = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                         "Chrome/120.0.0.0 Safari/537.36";
const char kFirefox[] = "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0";
// The MSIE number counts here, not Mozilla/4.0: version 5, level "5". With Windows NT as platform
// 4, it can match sections such as "IE 5.5/WinNT", "IE 5" and "IE".
const char kIE55[] = "Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)";

/* One request against a configuration made from extra lines, then kIni. */
struct Sess : Request {
    // Also holds the log file of the password test.
    TestDir dir;
    // Result of configure(). ASSERT macros cannot be used in a constructor, so it is kept for the
    // test to check.
    int     cfg_rc;

    // The extra lines are complete ini text: each needs its own section header and a closing
    // newline, because kIni is appended directly.
    explicit Sess(const std::string &extra = "")
    {
        /* Of two sections of one name the first counts: extra comes first. */
        cfg_rc = configure(dir, extra + kIni);
        // Set before the request is parsed. Tests that watch _nohtml or _extnohtml put it back to
        // 0 first.
        session->bNoHTML = 1;
    }

    /* "@PW@" is the password "cookiepw" sealed for the "UXAQS" cookie;
     * "@B64:text@" is text Base64-encoded and URL-escaped. */
    std::string expand(std::string t) const
    {
        // Passwords are filled in before the Base64 marks, because the two may be nested.
        // "@B64:@PW@@" first becomes "@B64:", the sealed text and "@", and is then encoded as a
        // whole. In the other order the first '@' of "@PW@" would be taken as the end of an empty
        // Base64 text.
        size_t p;
        while ((p = t.find("@PW@")) != std::string::npos) {
            // Sealed with this Sess's own configuration and under the cookie's name, so it has to
            // be made at run time and cannot be a constant in the table. A null result is replaced
            // by nothing, which still removes the mark and lets the loop end.
            char *sealed = QelWWW_SealCookieValue(config.get(), "UXAQS", "cookiepw");
            t.replace(p, 4, sealed != nullptr ? sealed : "");
            free(sealed);
        }
        while ((p = t.find("@B64:")) != std::string::npos) {
            // The text ends at the next '@', so it can contain none itself, and the closing '@'
            // must be there. In "@B64:A@" p is 0 and e is 6: the text is the 1 character from
            // position 5, and 7 characters are replaced.
            size_t      e = t.find('@', p + 5);
            std::string v = t.substr(p + 5, e - p - 5);
            char       *enc = config->pBase64->encode(v.c_str());
            // Escaping turns a byte into at most three characters (%XX), and one more is needed
            // for the terminator: 4 encoded characters get 13 bytes.
            std::string out(strlen(enc) * 3 + 1, '\0');
            URLize(config.get(), session.get(), enc, &out[0], 1);
            free(enc);
            // c_str() stops at the terminator, so the unused rest of the buffer stays out of the
            // query.
            t.replace(p, e - p + 1, out.c_str());
        }
        return t;
    }

    // Returns the result of QelWWW_InitSession: 0 for an accepted request, 1 for a refused one. An
    // empty cookie argument means that no cookie is sent at all, and is passed as null.
    int run(const std::string &query, const std::string &cookie = "", const char *ua = nullptr,
            const char *script = "/cgi-bin/qel3wcgi")
    {
        // The expanded strings die when run() returns, while the tests read the session
        // afterwards. Session fields must therefore not point into them.
        std::string q = expand(query);
        std::string c = expand(cookie);
        return QelWWW_InitSession(config.get(), session.get(), q.c_str(), script, ua,
                                  cookie.empty() ? nullptr : c.c_str());
    }
};

// One request and its expected outcome. With msg 0 the request must be accepted and check is
// called, so such a row needs a check. With any other msg the request must fail with that message
// number and the body must contain says, so such a row needs a text there and leaves check empty.
struct Case {
    const char                                          *name;
    std::string                                          extra; /* more ini lines */
    std::string                                          query;
    std::string                                          cookie;
    const char                                          *ua;
    int                                                  msg; /* 0: accepted */
    const char                                          *says;
    std::function<void(const SESSION &, const CONFIG &)> check;
};

// A complete logon to server A. Rows append further parameters, each with its own leading '&'.
// Where a row repeats a name, as with "_a", the first one counts.
const char kLogon[] = "_a=s&_s=A&_u=bob&_p=pw";

TEST(Session, RequestsAndWhatTheyGive)
{
    // Lengths that must be refused for user, folder and server. The longest accepted lengths are
    // not tested here.
    std::string u129(129, 'u');
    std::string f321(321, 'f');
    std::string s255(255, 's');
    const Case  cases[] = {
        {"request server beats the cookie", "", kLogon,
         "UXAQS=_s=B&_pt=99&_cp=1208&_u=eve&_p=@PW@&_local=/arch/one", nullptr, 0, nullptr,
         [](const SESSION &s, const CONFIG &) {
             // Server A is looked up in section "@SRV@_A", which supplies host and port. Because
             // the request names a server, the cookie is dropped as a whole: its port 99, code
             // page 1208, user, password and directory must not show up in any field below.
             EXPECT_STREQ(s.szServer, "a.example");
             EXPECT_EQ(s.iPort, 1445);
             EXPECT_STREQ(s.szUser, "bob");
             EXPECT_STREQ(s.szPassword, "pw");
             EXPECT_STREQ(s.szLocalDir, "");
             EXPECT_EQ(s.cConnectType, 'T');
             // 0 means that the request named no code page. QelWWW_Codepage then answers with the
             // configured one.
             EXPECT_EQ(s.iCodepage, 0);
             EXPECT_EQ(s.pUxaCookieQueryList, nullptr);
             // The password came with the request, so the cookie has to be sent; the next row,
             // where it came from the cookie, expects 0.
             EXPECT_EQ(s.bSendPWCookie, 1);
             EXPECT_EQ(s.bSendLogidCookie, 1);
             // Without a UXALOGID cookie the log id is -1 and a new cookie is due.
             EXPECT_EQ(s.lLogID, -1);
             EXPECT_STREQ(s.pszFunction, "s");
             EXPECT_STREQ(s.cgi.SCRIPT_NAME, "/cgi-bin/qel3wcgi");
             EXPECT_EQ(s.ulMaxHits, 50UL);
         }},
        {"cookie gives server, user and password", "", "_a=s",
         "other=1; UXAQS=_s=B&_pt=99&_u=eve&_p=@PW@", nullptr, 0, nullptr,
         [](const SESSION &s, const CONFIG &) {
             // The ini has no section for B, so the name itself stays as the server and the port
             // is the cookie's 99.
             EXPECT_STREQ(s.szServer, "B");
             EXPECT_EQ(s.iPort, 99);
             EXPECT_STREQ(s.szUser, "eve");
             EXPECT_STREQ(s.szPassword, "cookiepw");
             EXPECT_EQ(s.bSendPWCookie, 0);
         }},
        {"cookie password in the clear does not open", "", "_a=s", "UXAQS=_s=B&_u=eve&_p=plain",
         nullptr, 2171, "'_password'", {}},
        {"cookie without password", "", "_a=s", "UXAQS=_s=B&_u=eve", nullptr, 2171,
         "'_password'", {}},
        {"no password and no cookie", "", "_a=s&_s=A&_u=bob", "", nullptr, 2171, "'_password'",
         {}},
        {"no function", "", "_s=A&_u=bob&_p=pw", "", nullptr, 2171, "'_function'", {}},
        {"no server", "", "_a=s&_u=bob&_p=pw", "", nullptr, 2171, "'_server'", {}},
        {"empty server", "", "_a=s&_s=&_u=bob&_p=pw", "", nullptr, 2171, "'_server'", {}},
        {"no user", "", "_a=s&_s=A&_p=pw", "", nullptr, 2171, "'_user'", {}},
        {"user too long", "", "_a=s&_s=A&_p=pw&_u=" + u129, "", nullptr, 2171, "'_user'", {}},
        {"folder too long", "", std::string(kLogon) + "&_f=" + f321, "", nullptr, 2171,
         "'_folder'", {}},
        {"server too long", "", "_a=s&_u=bob&_p=pw&_s=" + s255, "", nullptr, 2171, "'_server'",
         {}},
        {"page with '*' and action d", "", std::string(kLogon) + "&_h=*&_a=d", "", nullptr, 0,
         nullptr,
         [](const SESSION &s, const CONFIG &) {
             EXPECT_STREQ(s.szHtmlPage, "searchcrit.html"); /* "_a" = "s" comes first */
             // The tag keeps the '*' as it was sent; only the page name has it replaced, by
             // "searchcrit" for action "s", with ".html" added.
             EXPECT_STREQ(s.pszHtmlTag, "*");
         }},
        {"page with '*' and dochitlist", "", "_a=dochitlist&_s=A&_u=bob&_p=pw&_h=x*", "",
         nullptr, 0, nullptr,
         [](const SESSION &s, const CONFIG &) { EXPECT_STREQ(s.szHtmlPage, "xdochitlist.html"); }},
        {"page with '*' and another action", "", "_a=getFolders&_s=A&_u=bob&_p=pw&_h=*", "",
         nullptr, 0, nullptr,
         [](const SESSION &s, const CONFIG &) { EXPECT_STREQ(s.szHtmlPage, ""); }},
        {"page in a subdirectory", "", std::string(kLogon) + "&_h=pages/*", "", nullptr, 2171,
         "'_html'", {}},
        {"page going up", "", std::string(kLogon) + "&_h=../x", "", nullptr, 2171, "'_html'", {}},
        {"page with dots", "", std::string(kLogon) + "&_h=a..b", "", nullptr, 2171, "'_html'",
         {}},
        {"access list refuses another case", "[security]\nServerAccess=A,B\n",
         "_a=s&_s=a&_u=bob&_p=pw", "", nullptr, 142,
         "Connection cannot be established for the >a< server", {}},
        {"access list accepts its entry", "[security]\nServerAccess=B,A\n", kLogon, "", nullptr,
         0, nullptr, [](const SESSION &s, const CONFIG &) { EXPECT_STREQ(s.szServer, "a.example"); }},
        {"IE 5.5 takes section 'IE 5'",
         "[IE 5]\nAfpViewing=pdf\nServerPrint=1\n[IE]\nAfpViewing=ascii\n", kLogon, "", kIE55, 0,
         nullptr,
         [](const SESSION &s, const CONFIG &) {
             EXPECT_EQ(s.browser.iType, 1);
             EXPECT_EQ(s.browser.iVersion, 5);
             EXPECT_STREQ(s.browser.szLevel, "5");
             EXPECT_EQ(s.browser.iPlatform, 4);
             // 32 stands for pdf, as in the _afp=PDF row further down. The value comes from "IE
             // 5"; the ascii of the more general "IE" section is not used.
             EXPECT_EQ(s.iAfpViewOpt, 32);
             EXPECT_EQ(s.iActions, 4);
             // The chosen browser section replaces "default browser" and does not add to it, so
             // the limit is the built-in 200 and not the 50 of kIni.
             EXPECT_EQ(s.ulMaxHits, 200UL); /* the section has no MaxHits */
         }},
        {"IE whole user agent first",
         std::string("[") + kIE55 + "]\nMaxHits=7\n[IE 5.5/WinNT]\nMaxHits=8\n", kLogon, "",
         kIE55, 0, nullptr,
         [](const SESSION &s, const CONFIG &) { EXPECT_EQ(s.ulMaxHits, 7UL); }},
        {"Chromium takes 'Netscape 5.0/Unix'",
         "[Netscape 5.0/Unix]\nLineViewing=ascii\nMaxHits=12\n[Netscape]\nLineViewing=native\n",
         kLogon, "", kChromium, 0, nullptr,
         [](const SESSION &s, const CONFIG &) {
             EXPECT_EQ(s.browser.iType, 2);
             EXPECT_EQ(s.browser.iVersion, 5);
             EXPECT_STREQ(s.browser.szLevel, "0");
             EXPECT_EQ(s.browser.iPlatform, 16);
             // 1 is ascii. The section with version and platform wins over plain "Netscape", whose
             // native would give 4.
             EXPECT_EQ(s.iLineViewOpt, 1);
             EXPECT_EQ(s.ulMaxHits, 12UL);
         }},
        {"Firefox falls back to 'Netscape'",
         "[Netscape 4]\nLineViewing=ascii\n[Netscape]\nLineViewing=native\nMaxHits=x\n", kLogon,
         "", kFirefox, 0, nullptr,
         [](const SESSION &s, const CONFIG &) {
             // Firefox is version 5, so "Netscape 4" does not match and plain "Netscape" supplies
             // native, which is 4.
             EXPECT_EQ(s.iLineViewOpt, 4);
             // "x" is no number, so the built-in 200 applies. In the ini this is no error, while a
             // bad _max_hits in a request is refused with 2169.
             EXPECT_EQ(s.ulMaxHits, 200UL);
         }},
        {"no browser section keeps the defaults", "[IE]\nMaxHits=3\n", kLogon, "", kFirefox, 0,
         nullptr, [](const SESSION &s, const CONFIG &) { EXPECT_EQ(s.ulMaxHits, 50UL); }},
        {"max hits empty", "", std::string(kLogon) + "&_mh=", "", nullptr, 2169, "'_max_hits'",
         {}},
        {"max hits 1x", "", std::string(kLogon) + "&_max_hits=1x", "", nullptr, 2169,
         "'_max_hits'", {}},
        {"max hits 75", "", std::string(kLogon) + "&_mh=75", "", nullptr, 0, nullptr,
         [](const SESSION &s, const CONFIG &) { EXPECT_EQ(s.ulMaxHits, 75UL); }},
        {"EncryptURL: logon takes values as they stand", "[default browser]\nEncryptURL=1\n",
         "_a=logon&_s=A&_u=bob&_p=pw", "", nullptr, 0, nullptr,
         [](const SESSION &s, const CONFIG &) {
             EXPECT_EQ(s.bEncryptURL, 1);
             EXPECT_STREQ(s.szUser, "bob");
             EXPECT_STREQ(s.szPassword, "pw");
         }},
        {"EncryptURL: other actions are decoded", "[default browser]\nEncryptURL=1\n",
         "_a=s&_s=@B64:A@&_u=@B64:b%20o@&_p=@B64:p&w@&_log=@B64:2@", "", nullptr, 0, nullptr,
         [](const SESSION &s, const CONFIG &) {
             EXPECT_STREQ(s.szServer, "a.example");
             // The text encoded was "b%20o", so the value is URL-decoded after the Base64 step.
             // The '&' inside "p&w" likewise does not split the query, because it is hidden until
             // the parameters have been separated.
             EXPECT_STREQ(s.szUser, "b o");
             EXPECT_STREQ(s.szPassword, "p&w");
             EXPECT_EQ(s.iLogoff, 2);
         }},
        {"EncryptURL switched off by _encU", "[default browser]\nEncryptURL=1\n",
         std::string(kLogon) + "&_encU=0", "", nullptr, 0, nullptr,
         [](const SESSION &s, const CONFIG &) {
             // _encU is itself read as it stands, and the plain values of the same request are
             // then taken undecoded.
             EXPECT_EQ(s.bEncryptURL, 0);
             EXPECT_STREQ(s.szUser, "bob");
         }},
        {"EncryptCookies: cookie values decoded", "[default browser]\nEncryptCookies=1\n", "_a=s",
         "UXAQS=_s=@B64:B@&_pt=7&_u=@B64:eve@&_p=@B64:@PW@@", nullptr, 0, nullptr,
         [](const SESSION &s, const CONFIG &) {
             EXPECT_STREQ(s.szServer, "B");
             EXPECT_STREQ(s.szUser, "eve");
             // This password was sealed and then Base64-encoded, so it is decoded first and opened
             // second.
             EXPECT_STREQ(s.szPassword, "cookiepw");
         }},
        {"EncryptCookies off: cookie values taken as they stand", "", "_a=s&_encC=0",
         "UXAQS=_s=QkI=&_u=eve&_p=@PW@", nullptr, 0, nullptr,
         [](const SESSION &s, const CONFIG &) {
             // "QkI=" would decode to "BB". It also shows that only the first '=' separates name
             // and value.
             EXPECT_STREQ(s.szServer, "QkI=");
             EXPECT_EQ(s.bEncryptCookies, 0);
         }},
        {"forged _local refused", "", "_a=s&_s=LOC&_u=u&_p=p&_local=/etc", "", nullptr, 142,
         ">LOC<", {}},
        {"_local of a server without DIRECTORY refused", "", std::string(kLogon) + "&_local=/",
         "", nullptr, 142, ">A<", {}},
        {"_local naming the listed directory", "", "_a=s&_s=LOC&_u=u&_p=p&_local=/arch/one/",
         "", nullptr, 0, nullptr,
         [](const SESSION &s, const CONFIG &) {
             EXPECT_EQ(s.cConnectType, 'L');
             // "/arch/one/" matches an entry of DIRECTORY despite its trailing slash. What the
             // session receives is the whole list from the ini, not the text of the request.
             EXPECT_STREQ(s.szLocalDir, "/arch/one,/arch/two");
             EXPECT_STREQ(s.szServer, "LOC");
         }},
        {"forged _local in the cookie refused", "", "_a=s",
         "UXAQS=_s=LOC&_u=u&_p=@PW@&_local=/home/eve", nullptr, 142, ">LOC<", {}},
        {"_connect_type L without DIRECTORY refused", "",
         std::string(kLogon) + "&_connect_type=L", "", nullptr, 142, ">A<", {}},
        {"_connect_type T over a local section", "", "_a=s&_s=LOC&_u=u&_p=p&_connect_type=T", "",
         nullptr, 0, nullptr,
         [](const SESSION &s, const CONFIG &) { EXPECT_EQ(s.cConnectType, 'T'); }},
        {"server section PROTOCOL 1", "", "_a=s&_s=LOC&_u=u&_p=p", "", nullptr, 0, nullptr,
         [](const SESSION &s, const CONFIG &) {
             // PROTOCOL=1 in the section is enough for a local connection; the section has no
             // PORT, so the port is 0.
             EXPECT_EQ(s.cConnectType, 'L');
             EXPECT_EQ(s.iPort, 0);
         }},
        {"port not a number", "", std::string(kLogon) + "&_pt=80x", "", nullptr, 2169,
         "'_port'", {}},
        {"port and code page of the request", "", std::string(kLogon) + "&_port=8080&_cp=1208",
         "", nullptr, 0, nullptr,
         [](const SESSION &s, const CONFIG &c) {
             // The request's port wins over the 1445 of the server section.
             EXPECT_EQ(s.iPort, 8080);
             EXPECT_EQ(s.iCodepage, 1208);
             // The code page goes into the session only; the configuration is shared by requests
             // and must keep its own.
             EXPECT_EQ(c.iCodepage, 819);
         }},
        {"code page not a number", "", std::string(kLogon) + "&_codepage=utf8", "", nullptr,
         2169, "'_codepage'", {}},
        {"cookies for log id, last use and folder", "", kLogon,
         "UXALOGID=17; UXATO=5000000000; UXAIE=_f=Statements", nullptr, 0, nullptr,
         [](const SESSION &s, const CONFIG &) {
             EXPECT_EQ(s.lLogID, 17);
             EXPECT_EQ(s.bSendLogidCookie, 0);
             // Larger than 32 bits can hold, so the time must be parsed and stored in 64 bits.
             EXPECT_EQ(s.lLastUsed, 5000000000LL);
             EXPECT_STREQ(s.szFolder, "Statements");
         }},
        {"request folder beats the UXAIE cookie", "", std::string(kLogon) + "&_folder=Mine",
         "UXAIE=_f=Statements; UXALOGID=abc", nullptr, 0, nullptr,
         [](const SESSION &s, const CONFIG &) {
             EXPECT_STREQ(s.szFolder, "Mine");
             // "abc" is no number, so the log id cookie is treated as absent: -1, and a new one is
             // due.
             EXPECT_EQ(s.lLogID, -1);
             EXPECT_EQ(s.bSendLogidCookie, 1);
         }},
        {"view options, switches and texts", "[configuration]\nCacheUserIDs=x,bob\n",
         std::string(kLogon) + "&_afp=PDF&_line=zzz&_email=native&_meta=xenos&_or=1&_ascii=1"
                               "&_frm=top&_dfmt=%25Y&_c=/other&_nohtmloldfmt=1&_logoff=3",
         "", nullptr, 0, nullptr,
         [](const SESSION &s, const CONFIG &) {
             EXPECT_EQ(s.iAfpViewOpt, 32);
             // "zzz" is no known view option; the result is 16 and the request is still accepted.
             EXPECT_EQ(s.iLineViewOpt, 16);
             EXPECT_EQ(s.iEmailViewOpt, 4);
             EXPECT_EQ(s.iMetaViewOpt, 64);
             EXPECT_EQ(s.bOrSearchCriteria, 1);
             EXPECT_EQ(s.bAscii, 1);
             EXPECT_STREQ(s.pszFrame, "top");
             // Sent as "%25Y", so the value is URL-decoded once.
             EXPECT_STREQ(s.pszDateFmt, "%Y");
             // _c replaces the script name that run() passed in.
             EXPECT_STREQ(s.cgi.SCRIPT_NAME, "/other");
             EXPECT_EQ(s.bNoHTMLOldFmt, 1);
             // "bob" is an entry of the list "x,bob". Entries match as whole names: "bobby,xbob"
             // in the last row gives 0.
             EXPECT_EQ(s.bCacheUserID, 1);
             EXPECT_EQ(s.iLogoff, 3);
         }},
        {"user-id cache list '*'", "[configuration]\nCacheUserIDs=*\n", kLogon, "", nullptr, 0,
         nullptr, [](const SESSION &s, const CONFIG &) { EXPECT_EQ(s.bCacheUserID, 1); }},
        {"user not in the cache list", "[configuration]\nCacheUserIDs=bobby,xbob\n", kLogon, "",
         nullptr, 0, nullptr,
         [](const SESSION &s, const CONFIG &) { EXPECT_EQ(s.bCacheUserID, 0); }},
    };
    for (const Case &c : cases) {
        Sess s(c.extra);
        ASSERT_EQ(s.cfg_rc, 0) << c.name << ": " << s.body();
        int rc = s.run(c.query, c.cookie, c.ua);
        if (c.msg == 0) {
            EXPECT_EQ(rc, 0) << c.name << ": " << s.body();
            // The fields are only meaningful after an accepted request. A refused one is reported
            // above and the loop goes on with the next row.
            if (rc == 0)
                c.check(*s.session, *s.config);
        } else {
            EXPECT_EQ(rc, 1) << c.name;
            EXPECT_EQ(s.messageId(), c.msg) << c.name << ": " << s.body();
            EXPECT_NE(s.body().find(c.says), std::string::npos) << c.name << ": " << s.body();
        }
    }
}

TEST(Session, ScriptNameAndNoHtmlSwitches)
{
    Sess s;
    // A missing script name fails the request although the logon is complete, and the message
    // names the variable.
    EXPECT_EQ(s.run(kLogon, "", nullptr, nullptr), 1);
    EXPECT_EQ(s.messageId(), 2175);
    EXPECT_NE(s.body().find("'SCRIPT_NAME'"), std::string::npos);

    Sess n;
    n.session->bNoHTML = 0;
    ASSERT_EQ(n.run(std::string(kLogon) + "&_extnohtml=1"), 0);
    // _extnohtml=1 turns on plain NoHTML too, but not the old format.
    EXPECT_EQ(n.session->bNoHTML, 1);
    EXPECT_EQ(n.session->bExtNoHTML, 1);
    EXPECT_EQ(n.session->bNoHTMLOldFmt, 0);
    EXPECT_NE(std::string(n.session->szTempPrefix).find('-'), std::string::npos);

    Sess h;
    h.session->bNoHTML = 0;
    ASSERT_EQ(h.run(std::string(kLogon) + "&_nohtml=2"), 0);
    // Only a value other than "2" could turn the switch on: the request is accepted and the switch
    // stays 0.
    EXPECT_EQ(h.session->bNoHTML, 0);
}

TEST(Session, UserAgents)
{
    // The level is kept as text, so "6.01" gives "01" with its zero. Agents without a usable
    // number, such as "contype" or "xx MSIE", get version 3 and level "0". Platform 16 is also the
    // answer where no platform is recognised, as for curl. In the last row 17 version digits and
    // 14 level digits are both held to nine.
    struct {
        const char *ua;
        int         type, version;
        const char *level;
        int         platform;
    } cases[] = {
        {kIE55, 1, 5, "5", 4},
        {"Mozilla/4.0 (compatible; MSIE 6.01; Windows 98)", 1, 6, "01", 2},
        {"contype", 1, 3, "0", 16},
        {"xx MSIE", 1, 3, "0", 16},
        {"Mozilla/4.7 [en] (Win95; I)", 2, 4, "7", 1},
        {kChromium, 2, 5, "0", 16},
        {kFirefox, 2, 5, "0", 16},
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64)", 2, 5, "0", 16},
        {"curl/8.5.0", 2, 3, "0", 16},
        {"", 2, 3, "0", 16},
        {"Mozilla/99999999999999999.12345678901234", 2, 999999999, "123456789", 16},
    };
    for (auto &c : cases) {
        // No row expects 0, so a number the parser fails to set is noticed. The level buffer is
        // left unset and must be filled for every agent, even for an empty one.
        int  type = 0, version = 0, platform = 0;
        char level[QELWWW_LEVEL_SIZE];
        QelWWWP_ParseUserAgent(c.ua, &type, &version, level, &platform);
        EXPECT_EQ(type, c.type) << c.ua;
        EXPECT_EQ(version, c.version) << c.ua;
        EXPECT_STREQ(level, c.level) << c.ua;
        EXPECT_EQ(platform, c.platform) << c.ua;
    }
    EXPECT_STREQ(QelWWW_BrowserName(0), "Unknown");
    EXPECT_STREQ(QelWWW_PlatformName(16), "Unix");
}

/* The code page a request names stays in that request: the next request of
 * the process, and a request on another thread at the same time, see the
 * configured page. */
TEST(Session, CodepageOfOneRequestIsNotSeenByAnother)
{
    Sess first;
    ASSERT_EQ(first.run(std::string(kLogon) + "&_cp=1208"), 0);
    EXPECT_EQ(QelWWW_Codepage(first.config.get(), first.session.get()), 1208);
    first.nextSession();
    // nextSession() starts a new session on the same configuration, so the switch set by the
    // constructor has to be set again.
    first.session->bNoHTML = 1;
    ASSERT_EQ(first.run(kLogon), 0);
    EXPECT_EQ(QelWWW_Codepage(first.config.get(), first.session.get()), 819);

    // Only the configuration of this Sess is used: both threads read it at once, each with
    // sessions of its own.
    Sess             shared;
    CONFIG          *cfg = shared.config.get();
    // One element per thread, so the threads write to different objects and need no lock.
    std::vector<int> seen(2, -1);
    std::vector<int> rcs(2, -1);
    auto             worker = [&](int i) {
        for (int n = 0; n < 200; ++n) {
            SESSION s{};
            s.pOutDrv = new OutputDriver(cfg, &s);
            s.bNoHTML = 1;
            std::string q = std::string(kLogon) + (i == 0 ? "&_cp=1208" : "");
            rcs[i] = QelWWW_InitSession(cfg, &s, q.c_str(), "/x", kChromium, nullptr);
            int cp = QelWWW_Codepage(cfg, &s);
            // The first pass stores the code page; a later pass that differs stores -2. As no code
            // page equals -2, every further pass stores -2 again, so one wrong answer among the
            // 200 still shows at the end. For thread 0, seen stays 1208 only if all passes gave
            // 1208.
            if (n == 0 || cp != seen[i])
                seen[i] = n == 0 ? cp : -2;
            // The session lives on the stack and its output driver was made by hand, so each pass
            // has to release both itself. The driver is deleted only after QelWWW_TermSession has
            // finished with the session.
            QelWWW_TermSession(&s);
            delete s.pOutDrv;
            QelWWW_FreeIconvHandles(&s);
        }
    };
    std::thread a(worker, 0);
    std::thread b(worker, 1);
    // Both threads must have ended before seen and rcs are read.
    a.join();
    b.join();
    EXPECT_EQ(rcs[0], 0);
    EXPECT_EQ(rcs[1], 0);
    EXPECT_EQ(seen[0], 1208);
    EXPECT_EQ(seen[1], 819);
    EXPECT_EQ(cfg->iCodepage, 819);
}

TEST(Session, PasswordsNeverReachTheLog)
{
    Sess s("[debug]\nLog=1\nLogDir=.\n");
    ASSERT_EQ(s.cfg_rc, 0);
    // Set after the ini has been read, so that the log goes to a known file in the test's
    // directory instead of LogDir.
    snprintf(s.config->szLogFile, sizeof s.config->szLogFile, "%s", s.dir.file("w.log").c_str());
    // One password in the request and one in the cookie. The request names the server and is
    // accepted with its own password, yet the cookie is logged as well, so both could appear.
    ASSERT_EQ(s.run("_a=s&_s=A&_u=bob&_p=secret1", "UXAQS=_s=B&_u=eve&_p=secret2", kIE55), 0);
    std::string log = TestDir::read(s.dir.file("w.log"));
    // These two lines must be present first; with an empty log the two searches for the passwords
    // would prove nothing.
    EXPECT_NE(log.find("QelWWW_InitSession: user = 'bob'"), std::string::npos) << log;
    EXPECT_NE(log.find("QelWWW_InitSession: HTTP_COOKIE = '"), std::string::npos);
    EXPECT_EQ(log.find("secret1"), std::string::npos);
    EXPECT_EQ(log.find("secret2"), std::string::npos);
}

} // namespace
