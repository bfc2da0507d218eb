#!/usr/bin/python3
"""A site of the web front end for a real web server: qel3wcgi with its
qelwww.ini in cgi-bin/, the shipped static pages and templates, and a local
archive reached through the installation's instance configuration.

The archive is the sample (examples/sample/sample.ini) with one folder more,
named '"><script>' (with a description full of markup), so that every page
that lists folders shows whether it escapes them. It is built by the
sample-archive builder (qelmkarch) into the site's data/ directory, and
named in the installation's qel.ini under an instance name of this site's
own (qelcgiinst), which close() removes again. The site's qelwww.ini allows
that server only.

Command line (the CGI benchmark):
    qelsite.py serve lighttpd|apache SITE_DIR --cgi QEL3WCGI --hello HELLO
               --mkarch QELMKARCH --inst QELCGIINST
builds the site, starts the server, prints "PORT <n>" and "SERVER <name>",
serves until SIGINT or SIGTERM, then stops the server and removes the site.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time
import uuid

# The modules beside this script are imported without leaving compiled
# files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webserv  # noqa: E402

SOURCE_DIR = os.environ.get("QEL_SOURCE_DIR") or os.path.normpath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

# The users of the sample, as its description has them.
ADMIN = ("ADMIN", "Arch1ve!")
CLERK = ("CLERK", "Ledger24")
NCLERK = ("NCLERK", "North24")

XSS_FOLDER = '"><script>'
XSS_DESC = "<b>Bold</b> & 'quoted' \"statements\""

# The folders CLERK may open, in the order the archive lists them (by name).
CLERK_FOLDERS = [XSS_FOLDER, "All Statements", "Retail Statements"]


def sample_description(out_path):
    """The sample's description with absolute report and AFP paths and the folder
    named '"><script>' (open to the clerks), written to out_path."""
    src = os.path.join(SOURCE_DIR, "examples", "sample")
    with open(os.path.join(src, "sample.ini"), encoding="utf-8") as f:
        text = f.read()
    text = text.replace("FILES=reports/", "FILES=%s/reports/" % src)
    for key in ("FILES=afp/", "RESOURCES=afp/"):
        text = text.replace(key, key.replace("afp/", "%s/afp/" % src))
    folders = "\nLIST=ALLSTMT,RETAIL,SYSLOG"
    if folders not in text:
        raise RuntimeError("the sample's folder list is not the one this site extends")
    text = text.replace(folders, folders + ",XSS", 1)
    text += ("\n; A folder whose name and description are markup (web tests).\n"
             "[FOLDER:XSS]\nNAME=%s\nDESCRIPTION=%s\nGROUPS=RETAIL\n"
             "FIELDS=Statement Date=STMT_DATE;Customer Number=CUST_NO\n"
             "ENTRIES=CLERKS=0x1,-1\n" % (XSS_FOLDER, XSS_DESC))
    with open(out_path, "w", encoding="utf-8") as f:
        f.write(text)
    return out_path


def ini_sections(text):
    """INI text as [(section or None, [lines])], comments kept in place."""
    out = [(None, [])]
    for line in text.splitlines():
        if line.startswith("["):
            out.append((line[1:line.find("]")], [line]))
        else:
            out[-1][1].append(line)
    return out


def qelwww_ini(shipped, instance, archive_root):
    """The shipped qelwww.ini for this site: its server sections replaced by
    the site's one local server, which ServerAccess alone allows; logging
    off. Everything else is the shipped default installation's."""
    with open(shipped, encoding="utf-8") as f:
        sections = ini_sections(f.read())
    lines = []
    for name, body in sections:
        if name is not None and name.upper().startswith("@SRV@_"):
            continue
        for line in body:
            key = line.split("=", 1)[0].strip().lower() if "=" in line else None
            if name is not None and name.lower() == "security" and key == "serveraccess":
                line = "ServerAccess=%s" % instance
            elif name is not None and name.lower() == "debug" and key == "log":
                line = "Log=0"
            lines.append(line)
    lines += ["", "[@SRV@_%s]" % instance, "PROTOCOL=1", "DIRECTORY=%s" % archive_root, ""]
    return "\n".join(lines)


class QelSite:
    """The whole site; close() removes the instance section (the directory
    itself belongs to the caller)."""

    def __init__(self, root, cgi, hello, mkarch, inst, instance=None, archive_out=None):
        self.site = webserv.Site(root)
        self.inst = inst
        self.instance = instance or "W" + uuid.uuid4().hex[:10].upper()
        self.registered = False
        self.site.add_cgi(hello)
        self.cgi = self.site.add_cgi(cgi)
        # The shipped installation's layout: the program and qelwww.ini in
        # cgi-bin/, the static pages in html/ (the document root), templates/,
        # cache/ and tmp/ beside them.
        www = os.path.join(SOURCE_DIR, "examples", "www")
        shutil.copytree(os.path.join(www, "html"), self.site.path("html"), dirs_exist_ok=True)
        shutil.copytree(os.path.join(www, "templates"), self.site.path("templates"),
                        dirs_exist_ok=True)
        for sub in ("cache", "tmp"):
            os.makedirs(self.site.path(sub), mode=0o700, exist_ok=True)
        if archive_out is None:
            archive_out = self.site.path("data", "sample")
            desc = sample_description(self.site.path("data", "sample.ini"))
            run([mkarch, desc, archive_out])
        self.archive_root = os.path.join(archive_out, "archive")
        if self.site.run_as.dropping():
            # The CGI program reads the installation key as the servers' user.
            run([inst, "key", str(self.site.run_as.uid), str(self.site.run_as.gid)])
        if instance is None:
            run([inst, "add", self.instance, self.archive_root])
            self.registered = True
            webserv.on_exit(self.close)
        try:
            with open(self.site.path("cgi-bin", "qelwww.ini"), "w", encoding="utf-8") as f:
                f.write(qelwww_ini(os.path.join(www, "cgi-bin", "qelwww.ini"), self.instance,
                                   self.archive_root))
            # The logon page offers this site's server.
            logon = self.site.path("html", "logon.html")
            with open(logon, encoding="utf-8") as f:
                page = f.read()
            with open(logon, "w", encoding="utf-8") as f:
                f.write(page.replace('value="SAMPLE"', 'value="%s"' % self.instance))
        except BaseException:
            self.close()  # the caller never gets the site to close
            raise

    def close(self):
        webserv.forget(self.close)
        if self.registered:
            run([self.inst, "remove", self.instance])
            self.registered = False


def run(argv):
    """Runs a tool to its end (ended and reaped first when the process is told
    to end meanwhile); answers its output, raises when it fails."""
    p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)

    def end():
        p.kill()
        p.wait()

    webserv.on_exit(end)
    try:
        out, err = p.communicate()
    finally:
        webserv.forget(end)
    if p.returncode != 0:
        raise RuntimeError("%s failed (%d): %s%s" % (argv[0], p.returncode, out, err))
    return out


def main(argv):
    p = argparse.ArgumentParser(prog="qelsite.py")
    p.add_argument("command", choices=["serve"])
    p.add_argument("kind", choices=sorted(webserv.SERVERS))
    p.add_argument("dir")
    for opt in ("--cgi", "--hello", "--mkarch", "--inst"):
        p.add_argument(opt, required=True)
    a = p.parse_args(argv[1:])
    webserv.install_signal_exit()
    webserv.on_exit(lambda: shutil.rmtree(a.dir, ignore_errors=True))
    site = server = None
    try:
        site = QelSite(a.dir, a.cgi, a.hello, a.mkarch, a.inst)
        server = webserv.start(a.kind, site.site)
        sys.stdout.write("PORT %d\nSERVER %s\n" % (server.port, site.instance))
        sys.stdout.flush()
        while server.proc.poll() is None:
            time.sleep(0.5)
        sys.stderr.write("qelsite.py: %s ended by itself\n%s" % (a.kind, server.log_text()))
        return 1
    except KeyboardInterrupt:
        return 0
    finally:
        if server is not None:
            server.stop()
        if site is not None:
            site.close()
        shutil.rmtree(a.dir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
