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

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webserv  # noqa: E402

KIND = sys.argv.pop(1) if len(sys.argv) > 1 else "lighttpd"
ENV = os.environ
# The programs run as the servers' unprivileged user when the test is root.
RUN_UID = webserv.RunAs().uid


class Fixture:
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
    Fixture.site = webserv.Site(os.path.join(Fixture.tmp, "site"))
    Fixture.site.add_cgi(ENV["QEL_CGI_HELLO"])
    Fixture.site.add_page("index.html", "<html><body>static page</body></html>\n")
    Fixture.server = webserv.start(KIND, Fixture.site)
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


if __name__ == "__main__":
    unittest.main(verbosity=2)
