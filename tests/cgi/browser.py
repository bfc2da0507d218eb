"""A headless Chromium driven over the DevTools protocol, for the browser
tests of the web front end.

Chromium (Debian's package) is started with --headless, a temporary profile
and --remote-debugging-port=0; the port it chose is read from the
DevToolsActivePort file that it writes into the profile. As root it needs
--no-sandbox. It runs in a process group of its own; close() asks it to end
over the protocol, then ends the group and reaps it, also after a failure.

Page(...) is one tab, attached over the browser's own connection (flat
sessions). Waits poll a JavaScript condition in the page, with a generous
limit, rather than trust one event; nothing is timed.
"""

import base64
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

import websocket

import webserv

CHROMIUM = "/usr/bin/chromium"
START_WAIT = 180.0
WAIT = 180.0
CALL_TIMEOUT = 300.0


class BrowserError(RuntimeError):
    pass


class Browser:
    def __init__(self, tmp_base=None):
        self.profile = tempfile.mkdtemp(prefix="chromium.", dir=tmp_base)
        self.proc = None
        self.ws = None
        self.next_id = 0
        self.events = []
        args = [CHROMIUM, "--headless", "--remote-debugging-port=0",
                "--user-data-dir=" + self.profile, "--no-first-run",
                "--no-default-browser-check", "--disable-gpu", "--disable-extensions",
                "--disable-background-networking", "--disable-sync",
                "--window-size=1024,768", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.log_path = os.path.join(self.profile, "chromium.log")
        self.log = open(self.log_path, "ab")
        webserv.on_exit(self.close)
        try:
            self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=self.log,
                                         stderr=subprocess.STDOUT, start_new_session=True)
            self.ws = websocket.create_connection(self._endpoint(), timeout=CALL_TIMEOUT,
                                                  suppress_origin=True)
        except BaseException:
            self.close()
            raise

    def _endpoint(self):
        """The browser's DevTools web-socket address, from DevToolsActivePort:
        its first line is the port, its second the browser's path."""
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + START_WAIT
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                break
            try:
                with open(port_file, encoding="ascii") as f:
                    lines = f.read().split("\n")
                if len(lines) >= 2 and lines[0].isdigit() and lines[1].startswith("/"):
                    return "ws://127.0.0.1:%s%s" % (lines[0], lines[1])
            except OSError:
                pass
            time.sleep(0.2)
        raise BrowserError("chromium did not start\n" + self.log_text())

    def log_text(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()[-4000:]
        except OSError:
            return ""

    def call(self, method, params=None, session=None):
        """Sends one command and answers its result; events that arrive in
        between are kept."""
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = session
        self.ws.send(json.dumps(msg))
        while True:
            reply = json.loads(self.ws.recv())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise BrowserError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            if "method" in reply:
                self.events.append(reply)
                del self.events[:-200]

    def page(self):
        return Page(self)

    def close(self):
        webserv.forget(self.close)
        if self.ws is not None:
            try:
                self.ws.settimeout(30)
                self.call("Browser.close")
            except Exception:  # the browser may already be gone
                pass
            try:
                self.ws.close()
            except Exception:
                pass
            self.ws = None
        if self.proc is not None:
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                pass
            # Chromium's helper processes share its group; whatever is left of
            # it is ended, and the browser reaped.
            for sig in (signal.SIGTERM, signal.SIGKILL):
                try:
                    os.killpg(self.proc.pid, sig)
                except (ProcessLookupError, PermissionError):
                    break
                if sig == signal.SIGTERM:
                    try:
                        self.proc.wait(timeout=30)
                    except subprocess.TimeoutExpired:
                        pass
            self.proc.wait()
            self.proc = None
        if self.log is not None:
            self.log.close()
            self.log = None
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class Page:
    """One tab of the browser."""

    def __init__(self, browser):
        self.b = browser
        target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = browser.call("Target.attachToTarget",
                                    {"targetId": target, "flatten": True})["sessionId"]
        self.call("Page.enable")
        self.call("Runtime.enable")

    def call(self, method, params=None):
        return self.b.call(method, params, self.session)

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page (JSON values)."""
        r = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                           "awaitPromise": True})
        if "exceptionDetails" in r:
            raise BrowserError("script failed: %s\n%s" % (expression, r["exceptionDetails"]))
        return r.get("result", {}).get("value")

    def wait_for(self, condition, what):
        """Polls a JavaScript condition until it is true."""
        deadline = time.monotonic() + WAIT
        last = None
        while time.monotonic() < deadline:
            try:
                if self.evaluate("document.readyState == 'complete' && !!(%s)" % condition):
                    return
            except BrowserError as e:  # a page being replaced
                last = e
            time.sleep(0.2)
        raise BrowserError("waited in vain for %s (%s)\nlast error: %s\npage: %s"
                           % (what, condition, last, self.text()[:2000]))

    def goto(self, url, condition, what):
        self.call("Page.navigate", {"url": url})
        self.wait_for("location.href == %s && (%s)" % (json.dumps(url), condition), what)

    def text(self):
        try:
            return self.evaluate("document.documentElement ? "
                                 "document.documentElement.outerHTML : ''") or ""
        except BrowserError:
            return ""

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))
        return path
