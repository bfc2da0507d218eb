#!/usr/bin/python3
"""The CGI program under a real web server.

Usage: servers_test.py lighttpd|apache [unittest arguments]

Starts the server named on the command line (tests/cgi/webserv.py) on a
site of its own below $QEL_TEST_TMP, first with the hello-world CGI program
alone, which proves that the server runs CGI programs, passes request
bodies and serves static pages; then with qel3wcgi over a freshly built
sample archive, which it drives as a browser and as a program would. The
server is stopped and reaped, and the site removed, whatever the outcome.
"""

import base64
import os
import shutil
import sys
import tempfile
import unittest
import urllib.parse

# The modules beside this script are imported without leaving compiled
# files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qelsite  # noqa: E402
import webserv  # noqa: E402

KIND = sys.argv.pop(1) if len(sys.argv) > 1 else "lighttpd"
ENV = os.environ
# The programs run as the servers' unprivileged user when the test is root.
RUN_UID = webserv.RunAs().uid


GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden")
CGI = "/cgi-bin/qel3wcgi"


class Fixture:
    qel = None  # the qelsite.QelSite
    site = None
    server = None
    tmp = None


def setUpModule():
    webserv.install_signal_exit()
    base = ENV.get("QEL_TEST_TMP") or tempfile.gettempdir()
    os.makedirs(base, exist_ok=True)
    Fixture.tmp = tempfile.mkdtemp(prefix="cgi-%s." % KIND, dir=base)
    os.chmod(Fixture.tmp, 0o755)  # the servers' user passes through it
    unittest.addModuleCleanup(shutil.rmtree, Fixture.tmp, ignore_errors=True)
    webserv.on_exit(lambda: shutil.rmtree(Fixture.tmp, ignore_errors=True))
    Fixture.qel = qelsite.QelSite(os.path.join(Fixture.tmp, "site"), ENV["QEL_WWWCGI"],
                                  ENV["QEL_CGI_HELLO"], ENV["QEL_MKARCH"], ENV["QEL_CGI_INST"])
    unittest.addModuleCleanup(Fixture.qel.close)
    Fixture.site = Fixture.qel.site
    Fixture.site.add_page("index.html", "<html><body>static page</body></html>\n")
    Fixture.server = webserv.start(KIND, Fixture.site)
    unittest.addModuleCleanup(webserv.check_sanitizers, Fixture.server)
    unittest.addModuleCleanup(Fixture.server.stop)


class HelloWorld(unittest.TestCase):
    """The server itself: CGI programs run, bodies reach them, pages are
    served."""

    def test_get_runs_the_program(self):
        r = webserv.request(Fixture.server.port, "GET", "/cgi-bin/qelcgihello?x=1")
        self.assertEqual(r.status, 200)
        self.assertEqual(r.text, "Hello from CGI: method=GET body=0 uid=%d\n" % RUN_UID)

    def test_post_body_reaches_the_program(self):
        # Larger than a pipe's buffer and than the servers' in-memory limits,
        # so that the body arrives in pieces (and through lighttpd's upload
        # files).
        body = b"a=" + b"x" * (200 * 1024)
        r = webserv.request(Fixture.server.port, "POST", "/cgi-bin/qelcgihello", body=body,
                            headers={"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(r.status, 200)
        self.assertEqual(r.text,
                         "Hello from CGI: method=POST body=%d uid=%d\n" % (len(body), RUN_UID))

    def test_static_page(self):
        r = webserv.request(Fixture.server.port, "GET", "/")
        self.assertEqual(r.status, 200)
        self.assertIn("static page", r.text)
        self.assertTrue(r.header("Content-Type").startswith("text/html"))


def golden(name):
    with open(os.path.join(GOLDEN, name), encoding="utf-8") as f:
        return f.read()


def fields(**kw):
    return urllib.parse.urlencode(kw)


def logon(client, who, **extra):
    """A logon of who (user, password) on the site's server from client."""
    return client.post(CGI, fields(_a="l", _s=Fixture.qel.instance, _u=who[0], _p=who[1],
                                   **extra))


def client():
    return webserv.Client(Fixture.server.port)


ROW_TIMED_OUT = ("The server connection has timed out.  You normally need to logoff, logon, "
                 "and retry the operation.")
RECORDS_CLERK = "".join([
    "[BEGIN]\n",
    "ACTION=%s?_a=s\n" % CGI,
    "FOLDER=[%s^%s]\n" % (qelsite.XSS_FOLDER, qelsite.XSS_DESC),
    "FOLDER=[All Statements^Statements of every customer]\n",
    "FOLDER=[Retail Statements^Statements of retail customers]\n",
    "[END]\n",
])


class Logon(unittest.TestCase):
    """Logon, its folder list in both forms, and the cookies it sets."""

    def test_wrong_password_is_refused(self):
        c = client()
        r = logon(c, (qelsite.CLERK[0], "Wrong999"))
        self.assertEqual(r.status, 200)
        self.assertIn("The User ID or Password is not valid for the server", r.text)
        self.assertNotIn("name=_f", r.text)
        self.assertEqual(c.last_set, [], "a refused logon sets no cookie")

    def test_folder_list_page_is_escaped(self):
        r = logon(client(), qelsite.CLERK)
        self.assertEqual(r.status, 200)
        self.assertTrue(r.header("Content-Type").startswith("text/html"))
        # The folder named '"><script>' and its markup description appear
        # only escaped: the whole page is the golden one.
        self.assertNotIn("<script", r.text)
        self.assertNotIn("<b>", r.text)
        self.assertEqual(r.text, golden("logon_clerk.html"))

    def test_echoed_request_values_are_escaped(self):
        # The page template of the request, and the values it carries into
        # the next request (hidden fields, the frame as the form's target).
        r = logon(client(), qelsite.CLERK, _h="qelwww.html", _dfmt='"><x>', _frame='"><y>',
                  _afp='"onmouseover=1', _line="a&b")
        self.assertEqual(r.status, 200)
        self.assertNotIn("<x>", r.text)
        self.assertNotIn("<y>", r.text)
        self.assertEqual(r.text, golden("logon_clerk_echo.html"))

    def test_folder_list_records(self):
        r = logon(client(), qelsite.CLERK, _nohtml="1")
        self.assertEqual(r.status, 200)
        self.assertTrue(r.header("Content-Type").startswith("text/plain"))
        # Records for programs carry the names as they are.
        self.assertEqual(r.text, RECORDS_CLERK)

    def test_cookies_are_http_only_same_site_and_sealed(self):
        c = client()
        r = logon(c, qelsite.CLERK)
        self.assertEqual(r.status, 200)
        names = sorted(k.name for k in c.last_set)
        self.assertEqual(names, ["UXALOGID", "UXAQS"])
        for k in c.last_set:
            self.assertIs(k.attrs.get("httponly"), True, k.name)
            self.assertEqual(k.attrs.get("samesite"), "Lax", k.name)
            self.assertNotIn("secure", k.attrs, "plain HTTP: no Secure")
        qs = dict(urllib.parse.parse_qsl(c.cookies["UXAQS"]))
        self.assertEqual(qs["_u"], qelsite.CLERK[0])
        password = qelsite.CLERK[1]
        raw = urllib.parse.unquote(c.cookies["UXAQS"])
        for clear in (password, base64.b64encode(password.encode()).decode().rstrip("=")):
            self.assertNotIn(clear, raw)
        # Sealed with a fresh nonce each time: a second logon's value differs.
        c2 = client()
        logon(c2, qelsite.CLERK)
        qs2 = dict(urllib.parse.parse_qsl(c2.cookies["UXAQS"]))
        self.assertNotEqual(qs["_p"], qs2["_p"])


class Session(unittest.TestCase):
    """Requests of one logged-on user: folder lists, logoff, the _logoff
    epilogue and what comes after them."""

    def test_get_folders_records(self):
        c = client()
        self.assertEqual(logon(c, qelsite.CLERK).status, 200)
        r = c.post(CGI, fields(_a="getFolders"))
        self.assertTrue(r.header("Content-Type").startswith("text/plain"))
        self.assertEqual(r.text, RECORDS_CLERK.replace("ACTION=%s?_a=s\n" % CGI, ""))

    def test_get_folders_criteria_of_a_listed_name(self):
        # A name that is already in the session's list reads nothing more:
        # the list stays as the logon made it.
        c = client()
        self.assertEqual(logon(c, qelsite.CLERK).status, 200)
        r = c.post(CGI, fields(_a="getFolders", _criteria="Retail Statements"))
        self.assertEqual(r.text, RECORDS_CLERK.replace("ACTION=%s?_a=s\n" % CGI, ""))

    def test_get_folders_criteria(self):
        c = client()
        self.assertEqual(logon(c, qelsite.CLERK).status, 200)
        r = c.post(CGI, fields(_a="getFolders", _criteria="Retail%"))
        self.assertEqual(r.text, "[BEGIN]\nFOLDER=[Retail Statements^Statements of retail "
                                 "customers]\n[END]\n")

    def test_logoff_then_request_times_out(self):
        c = client()
        self.assertEqual(logon(c, qelsite.CLERK).status, 200)
        before = dict(c.cookies)
        # The session lives between requests in its state files, named by
        # the user and the log id; the logoff removes them.
        mine = "_%s_%s." % (qelsite.CLERK[0], c.cookies["UXALOGID"])
        cache = Fixture.site.path("cache")
        self.assertTrue([n for n in os.listdir(cache) if mine in n], os.listdir(cache))
        r = c.post(CGI, fields(_a="f"))
        self.assertIn("User logged off!", r.text)
        self.assertEqual([n for n in os.listdir(cache) if mine in n], [])
        # The logoff empties the cookies (with the same attributes).
        self.assertEqual(c.cookies.get("UXAQS"), "")
        self.assertEqual(c.cookies.get("UXALOGID"), "")
        for k in c.last_set:
            self.assertIs(k.attrs.get("httponly"), True, k.name)
            self.assertEqual(k.attrs.get("samesite"), "Lax", k.name)
        # A second tab that still holds the old cookies: its session is gone.
        old = client()
        old.cookies = before
        r = old.post(CGI, fields(_a="f"))
        self.assertIn(ROW_TIMED_OUT, r.text)
        self.assertNotIn("User logged off!", r.text)

    def test_logoff_parameter_ends_the_session(self):
        c = client()
        self.assertEqual(logon(c, qelsite.CLERK).status, 200)
        r = c.post(CGI, fields(_a="getFolders", _logoff="1"))
        self.assertIn("FOLDER=[Retail Statements^", r.text)
        self.assertNotIn(ROW_TIMED_OUT, r.text)
        r = c.post(CGI, fields(_a="f"))
        self.assertIn(ROW_TIMED_OUT, r.text)

    def test_unknown_action(self):
        c = client()
        logon(c, qelsite.CLERK)
        for action in ("x", "LOGON"):
            r = c.post(CGI, fields(_a=action))
            self.assertEqual(r.status, 200)
            self.assertIn("The function &#x27;%s&#x27; was not found" % action, r.text)

    def test_unknown_action_name_is_escaped(self):
        c = client()
        logon(c, qelsite.CLERK)
        r = c.post(CGI, fields(_a='<img src=x onerror=alert(1)>'))
        self.assertIn("&lt;img src=x onerror=alert(1)&gt;", r.text)
        self.assertNotIn("<img", r.text)


class Password(unittest.TestCase):
    """chgpassword, and its refusal when the browser marks the request as
    coming from another site."""

    NEW = "Vault777"

    def test_change_and_change_back(self):
        admin = qelsite.ADMIN
        c = client()
        self.assertIn("name=_f", logon(c, admin).text)
        old_seal = dict(urllib.parse.parse_qsl(c.cookies["UXAQS"]))["_p"]
        r = c.post(CGI, fields(_a="c", _np=self.NEW))
        self.assertEqual(r.status, 200)
        self.assertIn("<select name=_f size=10>", r.text, "the plain folder list")
        new_seal = dict(urllib.parse.parse_qsl(c.cookies["UXAQS"]))["_p"]
        self.assertNotEqual(old_seal, new_seal)
        self.assertNotIn(self.NEW, urllib.parse.unquote(c.cookies["UXAQS"]))
        try:
            self.assertIn("not valid", logon(client(), admin).text)
            self.assertIn("name=_f", logon(client(), (admin[0], self.NEW)).text)
        finally:
            r = c.post(CGI, fields(_a="c", _np=admin[1]))
        self.assertIn("name=_f", r.text)
        self.assertIn("name=_f", logon(client(), admin).text)

    def test_missing_new_password(self):
        c = client()
        logon(c, qelsite.ADMIN)
        r = c.post(CGI, fields(_a="c"))
        self.assertIn("The argument &#x27;_new_password&#x27; was not specified", r.text)

    def test_cross_site_change_is_refused(self):
        admin = qelsite.ADMIN
        port = Fixture.server.port
        for headers in ({"Sec-Fetch-Site": "cross-site"},
                        {"Origin": "http://attacker.example:%d" % port}):
            c = client()
            logon(c, admin)
            r = c.post(CGI, fields(_a="chgpassword", _new_password=self.NEW), headers=headers)
            self.assertEqual(r.status, 200)
            self.assertNotIn("name=_f", r.text, headers)
            self.assertIn("was sent from a page of another site", r.text, headers)
            # The password stands.
            self.assertIn("name=_f", logon(client(), admin).text, headers)
        # The same request from the site itself goes through (and is undone).
        c = client()
        logon(c, admin)
        same = {"Sec-Fetch-Site": "same-origin", "Origin": "http://127.0.0.1:%d" % port}
        r = c.post(CGI, fields(_a="c", _np=self.NEW), headers=same)
        self.assertIn("name=_f", r.text)
        r = c.post(CGI, fields(_a="c", _np=admin[1]), headers=same)
        self.assertIn("name=_f", r.text)


class MainRoad(unittest.TestCase):
    """The hit list and the retrieval: records and page, the document byte
    for byte against the sample's report, the signed ids, the icons."""

    SEARCH = {"_a": "d", "_f": "All Statements", "_dfmt": "%Y-%m-%d",
              "Customer Number": "R10003"}

    def records(self, c, **extra):
        r = c.post(CGI, urllib.parse.urlencode(dict(self.SEARCH, _nohtml="1", **extra)))
        self.assertEqual(r.status, 200)
        return r, [line[5:-1].split("^") for line in r.text.splitlines()
                   if line.startswith("DOC=[")]

    def test_search_records_and_retrieval(self):
        c = client()
        logon(c, qelsite.ADMIN)
        r, docs = self.records(c)
        self.assertEqual(r.header("X-Content-Type-Options"), "nosniff")
        self.assertEqual(len(docs), 12, r.text)
        self.assertEqual(sorted(d[0] for d in docs)[0], "2024-01-31")
        first = sorted(docs)[0]
        # The id travels URL-encoded in the record, as a link carries it,
        # with the encoded 0x01 between its field values: a link's GET.
        d = c.get(CGI + "?_a=r&_f=All+Statements&_line=native&_d=" + first[5])
        self.assertEqual(d.status, 200)
        self.assertEqual(d.header("X-Content-Type-Options"), "nosniff")
        with open(os.path.join(ENV["QEL_SOURCE_DIR"], "examples", "sample", "reports",
                               "retail-2024-01.txt"), "rb") as f:
            report = f.read()
        self.assertIn(b"CUSTOMER NO: R10003", d.body)
        self.assertIn(d.body.rstrip(b"\n"), report)

    def test_forged_id_is_refused(self):
        c = client()
        logon(c, qelsite.ADMIN)
        _, docs = self.records(c)
        forged = "6" + docs[0][5][1:]
        r = c.post(CGI, "_a=r&_f=All+Statements&_nohtml=1&_d=" + forged)
        self.assertIn("ID=2166", r.text)

    def test_hit_page_and_icons(self):
        c = client()
        logon(c, qelsite.ADMIN)
        r = c.post(CGI, urllib.parse.urlencode(self.SEARCH))
        self.assertEqual(r.status, 200)
        self.assertIn("<th align=\"center\">Customer Number</th>", r.text)
        self.assertIn("src=\"/images/mivu_va.gif\"", r.text)
        icon = webserv.request(Fixture.server.port, "GET", "/images/mivu_va.gif")
        self.assertEqual(icon.status, 200)
        self.assertEqual(icon.body[:6], b"GIF89a")

    def test_sql_is_refused_by_default(self):
        c = client()
        logon(c, qelsite.NCLERK)
        r = c.post(CGI, fields(_a="d", _f="Retail Statements", _nohtml="1",
                               _sql="CUST_NO = 'R10002' OR CUST_NO <> 'x'"))
        self.assertIn("_sql", r.text)
        self.assertNotIn("DOC=[", r.text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
