/*
 * The action table of the request dispatcher and its test of cross-site
 * requests.
 */
#include "www/eng/qelwwwreq.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

TEST(Dispatch, ActionsAreFoundByTheirExactLongOrShortName)
{
    // Matching is exact: upper and lower case differ, a trailing blank is not trimmed, and
    // "logonNoFolders" must not be found as "logon".
    struct {
        const char *name;
        const char *found; /* long name of the row, null: none */
    } cases[] = {
        {"logon", "logon"},
        {"l", "logon"},
        {"f", "logoff"},
        {"c", "chgpassword"},
        {"getFolders", "getFolders"},
        {"logonNoFolders", "logonNoFolders"},
        {"YbA2H", "YbA2H"},
        {"LOGON", nullptr},
        {"getfolders", nullptr},
        {"x", nullptr},
        {"", nullptr},
        {"logon ", nullptr},
    };
    for (auto &c : cases) {
        const QELWWW_ACTION *a = QelWWW_FindAction(c.name);
        if (c.found == nullptr)
            EXPECT_EQ(a, nullptr) << c.name;
        else
            EXPECT_TRUE(a != nullptr && strcmp(a->pszName, c.found) == 0) << c.name;
    }
    // A request without an action passes null, which must give no row.
    EXPECT_EQ(QelWWW_FindAction(nullptr), nullptr);

    /* Every name, long or short, names one row; the changing actions are
     * the four that write to the server. */
    std::set<std::string> names, changing;
    for (size_t i = 0; i < QELWWW_ACTION_COUNT; ++i) {
        const QELWWW_ACTION &a = QelWWW_Actions[i];
        // insert() reports false for a name already present. Long and short names share one set,
        // so a short name equal to another row's long name is caught too.
        EXPECT_TRUE(names.insert(a.pszName).second) << a.pszName;
        if (a.pszShort != nullptr) {
            EXPECT_TRUE(names.insert(a.pszShort).second) << a.pszShort;
        }
        if (a.uFlags & QELWWW_ACT_CHANGING)
            changing.insert(a.pszName);
    }
    // Fixed on purpose: a new row fails here until its name and its changing flag have been
    // considered.
    EXPECT_EQ(QELWWW_ACTION_COUNT, 14u);
    EXPECT_EQ(changing,
              (std::set<std::string>{"chgpassword", "updatedoc", "printdocs", "addnote"}));
}

TEST(Dispatch, CrossSiteRequestsAreThoseTheBrowserMarks)
{
    struct {
        // Null means that the browser did not send the header.
        const char *fetchSite, *origin, *host;
        // Either header is enough to mark a request, so a foreign origin counts even beside
        // "same-origin". An origin that cannot be compared, "null" or one without a host header,
        // counts as cross-site. Host names are compared whole and without regard to case, and the
        // colons inside an IPv6 address's brackets do not start a port.
        int         cross;
    } cases[] = {
        {nullptr, nullptr, nullptr, 0}, /* a program: no header at all */
        {"same-origin", nullptr, "a.example", 0},
        {"same-site", nullptr, "a.example", 0},
        {"none", nullptr, "a.example", 0},
        {"cross-site", nullptr, "a.example", 1},
        {nullptr, "http://a.example", "a.example", 0},
        {nullptr, "https://A.Example:8443", "a.example:8443", 0},
        {nullptr, "http://a.example:8080", "a.example", 0}, /* the host decides, not the port */
        {nullptr, "http://b.example", "a.example", 1},
        {nullptr, "http://a.example.evil", "a.example", 1},
        {nullptr, "null", "a.example", 1},
        {nullptr, "http://a.example", nullptr, 1},
        {nullptr, "http://[::1]:8080", "[::1]:8080", 0},
        {nullptr, "http://[::1]:8080", "[::2]:8080", 1},
        {"same-origin", "http://b.example", "a.example", 1},
    };
    for (auto &c : cases) {
        // Zeroed for each case, so that the result depends on the three headers alone.
        SESSION s{};
        s.cgi.pszFetchSite = c.fetchSite;
        s.cgi.pszOrigin = c.origin;
        s.cgi.pszHost = c.host;
        EXPECT_EQ(QelWWW_IsCrossSite(&s), c.cross)
            << (c.fetchSite ? c.fetchSite : "-") << " " << (c.origin ? c.origin : "-") << " "
            << (c.host ? c.host : "-");
    }
}
