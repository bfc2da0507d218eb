"""Real web servers for the CGI program: lighttpd (mod_cgi) and apache2
(mod_cgid), each started on 127.0.0.1 with its whole configuration in a site
directory of its own, for the web-server tests, the browser test, the CGI
benchmark and the demo.

A site directory holds:
    conf/     the server's configuration (written by the Server classes)
    html/     the static pages (document root)
    cgi-bin/  the CGI programs (URL /cgi-bin/)
    log/      the server's error log and its own output
    run/      pid, mutex, cgid socket and upload files
    data/     what else the CGI programs read and write
The CGI program's installation adds its own directories beside these
(tests/cgi/qelsite.py).

The port is found by binding port 0 on 127.0.0.1; when the server loses the
race for it to another program, the start is tried again on a new port. When
the caller is root the servers drop to an unprivileged user ("nobody" and
its group), so the CGI programs run as that user: the site directory is
handed over to it, and every directory above it must let others pass.

A server counts as started once its hello-world CGI program answers through
it (polled, with a generous limit for a loaded machine). It runs in a
process group of its own; stop() ends that group (and the CGI programs in
it) and reaps the server, also when a test fails or the process is told to
terminate (install_signal_exit(), on_exit()).
"""

import grp
import http.client
import os
import pwd
import shutil
import signal
import socket
import stat
import subprocess
import sys
import time

START_WAIT = 180.0  # seconds for a server to answer its first CGI request
STOP_WAIT = 60.0  # seconds for a server to end after SIGTERM
HTTP_TIMEOUT = 300.0  # seconds for one request on a loaded machine
HELLO = "qelcgihello"

LIGHTTPD = "/usr/sbin/lighttpd"
APACHE = "/usr/sbin/apache2"
APACHE_MODULES = "/usr/lib/apache2/modules"

MIME_TYPES = {
    ".html": "text/html",
    ".htm": "text/html",
    ".css": "text/css",
    ".js": "text/javascript",
    ".gif": "image/gif",
    ".png": "image/png",
    ".jpg": "image/jpeg",
    ".ico": "image/x-icon",
    ".txt": "text/plain",
}


# What must be undone when the process is told to end: stop functions of
# the servers and browsers that are running, cleanups of the sites.
_ON_EXIT = []


def on_exit(fn):
    """Registers fn to run (last registered first) when install_signal_exit's
    handler ends the process; answers fn."""
    _ON_EXIT.append(fn)
    return fn


def forget(fn):
    if fn in _ON_EXIT:
        _ON_EXIT.remove(fn)


def install_signal_exit():
    """On SIGTERM or SIGHUP, stops what on_exit() registered (the running
    servers and browsers, the sites' cleanups) and ends the process. A test
    runner that catches SystemExit inside a test would otherwise carry on
    with the servers still up."""

    def handler(signum, _frame):
        while _ON_EXIT:
            fn = _ON_EXIT.pop()
            try:
                fn()
            except Exception as e:  # keep cleaning up
                sys.stderr.write("cleanup after signal %d: %s\n" % (signum, e))
        sys.stderr.flush()
        os._exit(128 + signum)

    signal.signal(signal.SIGTERM, handler)
    signal.signal(signal.SIGHUP, handler)


def free_port():
    """A port on 127.0.0.1 that nothing listens on at this moment."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class RunAs:
    """The user the servers and their CGI programs run as: an unprivileged
    one when this process is root, else this process's own user (None)."""

    def __init__(self):
        self.user = self.group = None
        self.uid = os.geteuid()
        self.gid = os.getegid()
        if self.uid == 0:
            pw = pwd.getpwnam("nobody")
            self.user = pw.pw_name
            self.uid = pw.pw_uid
            self.gid = pw.pw_gid
            self.group = grp.getgrgid(pw.pw_gid).gr_name

    def dropping(self):
        return self.user is not None


class Site:
    """The site directory (see the module text) at root, made when missing."""

    DIRS = ("conf", "html", "cgi-bin", "log", "run", "data")

    def __init__(self, root):
        self.root = os.path.abspath(root)
        self.run_as = RunAs()
        os.makedirs(self.root, exist_ok=True)
        os.chmod(self.root, 0o755)
        for d in self.DIRS:
            os.makedirs(self.path(d), exist_ok=True)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def add_cgi(self, program, name=None):
        """Copies a CGI program into cgi-bin/ (a copy, not a link: the
        program finds its files beside the path the server starts it by)."""
        dest = self.path("cgi-bin", name or os.path.basename(program))
        shutil.copyfile(program, dest)
        os.chmod(dest, 0o755)
        return dest

    def add_page(self, name, text):
        dest = self.path("html", name)
        with open(dest, "w", encoding="utf-8") as f:
            f.write(text)
        return dest

    def hand_over(self):
        """Gives the site to the user the servers run as, and lets that user
        reach it: a directory above that lets no other user pass (a clone in
        a private temporary directory) gives that one user leave to pass
        (search, not list), by an access-control entry where the file system
        keeps them, else by the others' search bit."""
        if not self.run_as.dropping():
            return
        d = os.path.dirname(self.root)
        while True:
            mode = os.stat(d).st_mode
            if not mode & stat.S_IXOTH:
                r = subprocess.run(["setfacl", "-m", "u:%s:x" % self.run_as.user, d],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   check=False) if shutil.which("setfacl") else None
                if r is None or r.returncode != 0:
                    os.chmod(d, stat.S_IMODE(mode) | stat.S_IXOTH)
            if d == "/":
                break
            d = os.path.dirname(d)
        for top, dirs, files in os.walk(self.root):
            os.chown(top, self.run_as.uid, self.run_as.gid, follow_symlinks=False)
            for n in dirs + files:
                os.chown(os.path.join(top, n), self.run_as.uid, self.run_as.gid,
                         follow_symlinks=False)


class Server:
    """One running server; made by start()."""

    kind = None

    def __init__(self, site):
        self.site = site
        self.port = None
        self.proc = None
        self.output = None

    # -- configuration, per kind --
    def config_text(self):
        raise NotImplementedError

    def argv(self, conf):
        raise NotImplementedError

    def error_log(self):
        return self.site.path("log", self.kind + "-error.log")

    # -- life cycle --
    def url(self, path="/"):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def _launch(self):
        conf = self.site.path("conf", self.kind + ".conf")
        with open(conf, "w", encoding="utf-8") as f:
            f.write(self.config_text())
        self.site.hand_over()
        out_path = self.site.path("log", self.kind + ".out")
        self.output = open(out_path, "ab")
        self.proc = subprocess.Popen(self.argv(conf), stdin=subprocess.DEVNULL,
                                     stdout=self.output, stderr=subprocess.STDOUT,
                                     start_new_session=True, close_fds=True)
        on_exit(self.stop)

    def _answering(self):
        try:
            r = request(self.port, "GET", "/cgi-bin/" + HELLO, timeout=30)
        except (OSError, http.client.HTTPException):
            return False
        return r.status == 200 and r.body.startswith(b"Hello from CGI")

    def sanitizer_reports(self):
        """What the sanitizers of a sanitizer build of a CGI program wrote to
        the server's logs: (errors, leaks), each a list of report heads.
        Memory and undefined-behaviour errors make a test fail; leak reports
        are shown only (a process of one request leaves its memory to the
        system)."""
        errors, leaks = [], []
        for name in sorted(os.listdir(self.site.path("log"))):
            try:
                with open(self.site.path("log", name), encoding="utf-8",
                          errors="replace") as f:
                    lines = f.read().splitlines()
            except OSError:
                continue
            for i, line in enumerate(lines):
                head = "\n".join(lines[i:i + 6])
                if "ERROR: LeakSanitizer" in line:
                    leaks.append(head)
                elif "ERROR: AddressSanitizer" in line or "runtime error:" in line:
                    errors.append(head)
        return errors, leaks

    def log_text(self):
        text = ""
        for p in (self.site.path("log", self.kind + ".out"), self.error_log()):
            try:
                with open(p, "r", encoding="utf-8", errors="replace") as f:
                    text += "--- %s\n%s" % (p, f.read()[-4000:])
            except OSError:
                pass
        return text

    def start(self):
        last = ""
        for _attempt in range(5):
            self.port = free_port()
            self._launch()
            deadline = time.monotonic() + START_WAIT
            while time.monotonic() < deadline:
                if self.proc.poll() is not None:
                    break
                if self._answering():
                    return self
                time.sleep(0.2)
            last = self.log_text()
            lost_port = self.proc.poll() is not None and "in use" in last
            self.stop()
            if not lost_port:
                break
        raise RuntimeError("%s did not start on 127.0.0.1\n%s" % (self.kind, last))

    def stop(self):
        """Ends the server's process group and reaps the server."""
        forget(self.stop)
        if self.proc is not None:
            if self.proc.poll() is None:
                try:
                    os.killpg(self.proc.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    self.proc.wait(timeout=STOP_WAIT)
                except subprocess.TimeoutExpired:
                    pass
            # What is left of the group (CGI programs still running, a server
            # that did not end) is killed; the server is reaped either way.
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
            self.proc.wait()
            self.proc = None
        if self.output is not None:
            self.output.close()
            self.output = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False


class Lighttpd(Server):
    kind = "lighttpd"

    def config_text(self):
        s = self.site
        q = _lighttpd_string
        lines = [
            'server.modules = ("mod_alias", "mod_cgi")',
            "server.bind = %s" % q("127.0.0.1"),
            "server.port = %d" % self.port,
            "server.document-root = %s" % q(s.path("html")),
            "server.errorlog = %s" % q(self.error_log()),
            # What the CGI programs write to standard error.
            "server.breakagelog = %s" % q(s.path("log", "lighttpd-cgi.log")),
            "server.upload-dirs = (%s)" % q(s.path("run")),
            # Document ids in links carry encoded control bytes (0x01
            # between field values), which lighttpd refuses by default.
            'server.http-parseopts = ("url-ctrls-reject" => "disable")',
            'index-file.names = ("index.html")',
            "mimetype.assign = (%s)" % ", ".join(
                "%s => %s" % (q(k), q(v)) for k, v in MIME_TYPES.items()),
            'alias.url = ("/cgi-bin/" => %s)' % q(s.path("cgi-bin") + "/"),
            '$HTTP["url"] =~ "^/cgi-bin/" {',
            '  cgi.assign = ("" => "")',
            "}",
        ]
        if s.run_as.dropping():
            lines += ["server.username = %s" % q(s.run_as.user),
                      "server.groupname = %s" % q(s.run_as.group)]
        return "\n".join(lines) + "\n"

    def argv(self, conf):
        return [LIGHTTPD, "-D", "-f", conf]


class Apache(Server):
    kind = "apache"

    def config_text(self):
        s = self.site
        q = _apache_string
        mods = ["mpm_event", "authz_core", "alias", "cgid", "mime", "dir", "env"]
        # The types are given below; the module's types file is an empty one.
        types = s.path("conf", "mime.types")
        open(types, "w").close()
        lines = ["ServerRoot %s" % q(s.root),
                 "TypesConfig %s" % q(types),
                 "ServerName 127.0.0.1",
                 "Listen 127.0.0.1:%d" % self.port,
                 "PidFile %s" % q(s.path("run", "apache.pid")),
                 "DefaultRuntimeDir %s" % q(s.path("run")),
                 "Mutex file:%s default" % s.path("run"),
                 "ScriptSock %s" % q(s.path("run", "cgid.sock")),
                 "ErrorLog %s" % q(self.error_log()),
                 "LogLevel warn"]
        lines += ["LoadModule %s_module %s" % (m, q(os.path.join(APACHE_MODULES,
                                                                 "mod_%s.so" % m)))
                  for m in mods]
        if s.run_as.dropping():
            lines += ["User %s" % s.run_as.user, "Group %s" % s.run_as.group]
        lines += ["StartServers 1", "ServerLimit 4", "ThreadsPerChild 16",
                  "MaxRequestWorkers 64", "KeepAlive On",
                  "DocumentRoot %s" % q(s.path("html")),
                  "DirectoryIndex index.html",
                  "ScriptAlias /cgi-bin/ %s" % q(s.path("cgi-bin") + "/"),
                  "<Directory />", "  Require all denied", "  AllowOverride None",
                  "</Directory>",
                  "<Directory %s>" % q(s.path("html")), "  Require all granted",
                  "</Directory>",
                  "<Directory %s>" % q(s.path("cgi-bin")), "  Options +ExecCGI",
                  "  Require all granted", "</Directory>"]
        lines += ["AddType %s %s" % (v, k) for k, v in MIME_TYPES.items()]
        return "\n".join(lines) + "\n"

    def argv(self, conf):
        return [APACHE, "-f", conf, "-DFOREGROUND"]


SERVERS = {"lighttpd": Lighttpd, "apache": Apache}


def _lighttpd_string(text):
    if '"' in text or "\\" in text or "\n" in text:
        raise ValueError("not a path lighttpd can be given: %r" % text)
    return '"%s"' % text


def _apache_string(text):
    if '"' in text or "\\" in text or "\n" in text:
        raise ValueError("not a path apache can be given: %r" % text)
    return '"%s"' % text


def start(kind, site):
    """Starts a server of kind ("lighttpd" or "apache") on site, whose
    cgi-bin/ must hold the hello-world program; answers the running Server."""
    if not os.path.exists(site.path("cgi-bin", HELLO)):
        raise RuntimeError("the site has no %s in cgi-bin/" % HELLO)
    return SERVERS[kind](site).start()


def check_sanitizers(server):
    """After the server has stopped: fails on a sanitizer error report of a
    CGI program in its logs, and shows leak reports."""
    errors, leaks = server.sanitizer_reports()
    for head in leaks[:3]:
        sys.stderr.write("CGI leak report (shown, not failed):\n%s\n" % head)
    if errors:
        raise AssertionError("sanitizer reports of CGI programs:\n" + "\n--\n".join(errors[:5]))


# ---- HTTP ------------------------------------------------------------------------

class Response:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers  # [(name, value)] in the order received
        self.body = body

    def header(self, name):
        for n, v in self.headers:
            if n.lower() == name.lower():
                return v
        return None

    def all(self, name):
        return [v for n, v in self.headers if n.lower() == name.lower()]

    @property
    def text(self):
        return self.body.decode("utf-8", errors="replace")


def request(port, method, path, body=None, headers=None, timeout=HTTP_TIMEOUT):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        conn.request(method, path, body=body, headers=headers or {})
        r = conn.getresponse()
        return Response(r.status, r.getheaders(), r.read())
    finally:
        conn.close()


class Cookie:
    """One Set-Cookie header: its name, value and attributes (lower-case
    names; flags map to True)."""

    def __init__(self, header):
        parts = [p.strip() for p in header.split(";")]
        self.name, _, self.value = parts[0].partition("=")
        self.attrs = {}
        for p in parts[1:]:
            if not p:
                continue
            k, eq, v = p.partition("=")
            self.attrs[k.strip().lower()] = v.strip() if eq else True

    def expired(self):
        age = self.attrs.get("max-age")
        if age is not None and age is not True:
            try:
                return int(age) <= 0
            except ValueError:
                return False
        exp = self.attrs.get("expires")
        return isinstance(exp, str) and ("1970" in exp or "1969" in exp)


class Client:
    """A user agent of one user: keeps the cookies the server sets and sends
    them back, as a browser does for one site."""

    def __init__(self, port, user_agent="Mozilla/5.0 (X11; Linux x86_64) qeltest"):
        self.port = port
        self.cookies = {}
        self.user_agent = user_agent
        self.last_set = []  # the Cookie records of the last response

    def _headers(self, extra):
        h = {"User-Agent": self.user_agent, "Host": "127.0.0.1:%d" % self.port}
        if self.cookies:
            h["Cookie"] = "; ".join("%s=%s" % kv for kv in self.cookies.items())
        h.update(extra or {})
        return h

    def _keep(self, r):
        self.last_set = [Cookie(v) for v in r.all("Set-Cookie")]
        for c in self.last_set:
            if c.expired():
                self.cookies.pop(c.name, None)
            else:
                self.cookies[c.name] = c.value
        return r

    def get(self, path, headers=None):
        return self._keep(request(self.port, "GET", path, headers=self._headers(headers)))

    def post(self, path, body, headers=None):
        h = {"Content-Type": "application/x-www-form-urlencoded"}
        h.update(headers or {})
        if isinstance(body, str):
            body = body.encode("utf-8")
        return self._keep(request(self.port, "POST", path, body=body,
                                  headers=self._headers(h)))


# ---- command line: serve a site until told to stop --------------------------------

def main(argv):
    """webserv.py serve KIND SITE_DIR: starts the server on an existing site
    directory, prints "PORT <n>" on its own line, and serves until SIGINT or
    SIGTERM; then stops the server and exits 0."""
    if len(argv) != 4 or argv[1] != "serve" or argv[2] not in SERVERS:
        sys.stderr.write("usage: webserv.py serve lighttpd|apache SITE_DIR\n")
        return 2
    install_signal_exit()
    server = None
    try:
        server = start(argv[2], Site(argv[3]))
        sys.stdout.write("PORT %d\n" % server.port)
        sys.stdout.flush()
        while server.proc.poll() is None:
            time.sleep(0.5)
        sys.stderr.write("webserv.py: %s ended by itself\n%s" % (server.kind, server.log_text()))
        return 1
    except KeyboardInterrupt:
        return 0
    finally:
        if server is not None:
            server.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
