#!/usr/bin/python3
"""The web front end in a real browser: a headless Chromium (tests/cgi/
browser.py) opens the shipped logon page served by lighttpd, logs on as the
clerk of the sample archive and sees the folder list, whose markup-named
folder stays text, then opens a folder's search form, searches by customer,
sees the hit list with its icons and opens a statement; a screenshot of each
page goes into the build tree ($QEL_TEST_OUT). The browser and the server are ended and reaped, and the
site removed, whatever the outcome.
"""

import json
import os
import shutil
import sys
import tempfile
import unittest

# The modules beside this script are imported without leaving compiled
# files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
import qelsite  # noqa: E402
import webserv  # noqa: E402

ENV = os.environ


class Fixture:
    site = server = chrome = None


def setUpModule():
    webserv.install_signal_exit()
    base = ENV.get("QEL_TEST_TMP") or tempfile.gettempdir()
    os.makedirs(base, exist_ok=True)
    tmp = tempfile.mkdtemp(prefix="cgi-browser.", dir=base)
    os.chmod(tmp, 0o755)  # the server's user passes through it
    unittest.addModuleCleanup(shutil.rmtree, tmp, ignore_errors=True)
    webserv.on_exit(lambda: shutil.rmtree(tmp, ignore_errors=True))
    Fixture.site = qelsite.QelSite(os.path.join(tmp, "site"), ENV["QEL_WWWCGI"],
                                   ENV["QEL_CGI_HELLO"], ENV["QEL_MKARCH"], ENV["QEL_CGI_INST"])
    unittest.addModuleCleanup(Fixture.site.close)
    Fixture.server = webserv.start("lighttpd", Fixture.site.site)
    unittest.addModuleCleanup(webserv.check_sanitizers, Fixture.server)
    unittest.addModuleCleanup(Fixture.server.stop)
    Fixture.chrome = browser.Browser(tmp)
    unittest.addModuleCleanup(Fixture.chrome.close)


def shot(page, name):
    out = ENV.get("QEL_TEST_OUT") or tempfile.gettempdir()
    path = page.screenshot(os.path.join(out, name))
    print("screenshot: %s" % path)
    return path


class LogonInBrowser(unittest.TestCase):
    def test_logon_and_folder_list(self):
        page = Fixture.chrome.page()
        page.goto(Fixture.server.url("/logon.html"), "document.forms.logon", "the logon form")
        shot(page, "browser-logon.png")
        user, password = qelsite.CLERK
        page.evaluate("(function(f){f._u.value=%s; f._p.value=%s; f._s.value=%s;"
                      " f.querySelector('[type=submit]').click(); return true;})"
                      "(document.forms.logon)"
                      % (json.dumps(user), json.dumps(password),
                         json.dumps(Fixture.site.instance)))
        page.wait_for("document.querySelector('select[name=_f]')", "the folder list")
        options = page.evaluate("Array.from(document.querySelectorAll('select[name=_f] option'))"
                                ".map(o => o.value)")
        self.assertEqual(options, qelsite.CLERK_FOLDERS)
        # The folder named '"><script>' is an option's text, not markup: the
        # page has no script element and nothing ran.
        self.assertEqual(page.evaluate("document.scripts.length"), 0)
        self.assertTrue(page.evaluate("document.querySelector('select[name=_f] option')"
                                      ".selected"))
        self.assertIn("/cgi-bin/qel3wcgi", page.evaluate("document.forms[0].action"))
        path = shot(page, "browser-folders.png")
        self.assertGreater(os.path.getsize(path), 1000)

        # Open "All Statements": its search form, one input per criterion,
        # posting to the hit list of that folder.
        page.evaluate("(function(f){f._f.value='All Statements';"
                      " f.querySelector('[type=submit]').click(); return true;})"
                      "(document.forms[0])")
        page.wait_for("document.querySelector('input[name=\"Customer Number\"]')",
                      "the search form")
        names = page.evaluate("Array.from(document.forms[0].elements)"
                              ".filter(e => e.type == 'text').map(e => e.name)")
        self.assertEqual(names, ["Statement Date", "Customer Number", "Customer Name", "Branch",
                                 "Closing Balance"])
        hidden = page.evaluate("Object.fromEntries(Array.from(document.forms[0].elements)"
                               ".filter(e => e.type == 'hidden').map(e => [e.name, e.value]))")
        self.assertEqual(hidden.get("_a"), "d")
        self.assertEqual(hidden.get("_f"), "All Statements")
        self.assertEqual(page.evaluate("document.forms[0].querySelector('[type=submit]').value"),
                         "Search")
        self.assertEqual(page.evaluate("document.title"), "Kestrova document archive: search")
        self.assertEqual(page.evaluate("document.scripts.length"), 0)
        path = shot(page, "browser-search.png")
        self.assertGreater(os.path.getsize(path), 1000)

        # Search by customer: the hit list, one row per statement, each with
        # its view icon (drawn, 16 pixels wide).
        page.evaluate("(function(f){f.elements['Customer Number'].value='R10003';"
                      " f.querySelector('[type=submit]').click(); return true;})"
                      "(document.forms[0])")
        page.wait_for("document.forms.YbForm && document.querySelectorAll('table tr').length > 1",
                      "the hit list")
        rows = page.evaluate("document.querySelectorAll('table tr').length")
        self.assertEqual(rows, 13)
        page.wait_for("Array.from(document.images).every(i => i.complete)", "the icons")
        self.assertEqual(page.evaluate("document.images[0].naturalWidth"), 16)
        self.assertEqual(page.evaluate("document.querySelectorAll('table td')[2].textContent.trim()"),
                         "R10003")
        path = shot(page, "browser-hitlist.png")
        self.assertGreater(os.path.getsize(path), 1000)

        # The first hit's view icon posts its signed id: the statement as text.
        page.evaluate("(function(){view_doc(0); return true;})()")
        page.wait_for("document.querySelector('pre')", "the document")
        text = page.evaluate("document.querySelector('pre').textContent")
        self.assertIn("CUSTOMER NO: R10003", text)
        self.assertIn("STATEMENT DATE: 2024-01-31", text)
        path = shot(page, "browser-document.png")
        self.assertGreater(os.path.getsize(path), 1000)


if __name__ == "__main__":
    unittest.main(verbosity=2)
