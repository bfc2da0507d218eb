#!/usr/bin/env bash
# Sets up the machine, builds the system and runs the demonstration: the
# sample archive of examples/sample/ is built into build/demo/sample and
# named in the demo installation's configuration (build/demo/opt/kestrova/),
# then qeldemo runs the main road on it through the client/server API, on
# the local road and, through the test host of the server half listening on
# 127.0.0.1, on the network road. Last, lighttpd serves the web front end
# (qel3wcgi with the shipped installation of examples/www/) on 127.0.0.1,
# its configuration written into build/demo/web/; the demo prints the logon
# URL and serves until interrupted.
#
#   bash tools/demo.sh           as above; serves only when standard input is
#                                a terminal, else it stops after the check
#   bash tools/demo.sh --check   instead of serving, fetches the logon page,
#                                makes one logon through lighttpd, prints
#                                what came back and exits
# QEL_DEMO_DIR names another build directory (default build/demo), and
# QEL_DEMO_JOBS the build's parallel jobs (default: every processor).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
MODE=serve
case "${1:-}" in
  "") ;;
  --check) MODE=check ;;
  *) echo "usage: bash tools/demo.sh [--check]" >&2; exit 2 ;;
esac
UNATTENDED=""
if [ "$MODE" = serve ] && [ ! -t 0 ]; then
  MODE=check # no terminal to interrupt a server from: never serve unattended
  UNATTENDED=1
fi
bash "$ROOT/tools/setup.sh"
DIR="${QEL_DEMO_DIR:-$ROOT/build/demo}"
mkdir -p "$DIR"
cmake -S "$ROOT" -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_TESTS=OFF -DQEL_BENCH=OFF \
      -DQEL_INSTALL_BASE="$DIR/opt/kestrova/" >/dev/null
if ! cmake --build "$DIR" -j "${QEL_DEMO_JOBS:-$(nproc)}" >"$DIR/build.log" 2>&1; then
  cat "$DIR/build.log" >&2
  exit 1
fi

# Temporary files of the demo's programs stay in the build tree.
export TMPDIR="$DIR/tmp" QEL_TMP="$DIR/tmp"
mkdir -p "$TMPDIR"

SAMPLE="$DIR/sample"
rm -rf "$SAMPLE"
"$DIR/tools/qelmkarch" -i "$ROOT/examples/sample/sample.ini" "$SAMPLE"
echo "Sample archive built in $SAMPLE"
echo

# The test host of the server half serves the same archive; its first line
# of output is the port it listens on.
HOST_OUT="$(mktemp "$DIR/host.XXXXXX")"
"$DIR/tools/qelsrvhost" --dir "$SAMPLE/archive" >"$HOST_OUT" &
HOST_PID=$!
WEB_PID=""
stop_all() {
  if [ -n "$WEB_PID" ]; then
    kill "$WEB_PID" 2>/dev/null || true
    wait "$WEB_PID" 2>/dev/null || true
  fi
  kill "$HOST_PID" 2>/dev/null || true
  wait "$HOST_PID" 2>/dev/null || true
  rm -f "$HOST_OUT"
}
trap stop_all EXIT
PORT=""
for _ in $(seq 1 100); do
  PORT="$(head -n 1 "$HOST_OUT")"
  [ -n "$PORT" ] && break
  sleep 0.1
done
if [ -z "$PORT" ]; then
  echo "demo: the test host did not start" >&2
  exit 1
fi
"$DIR/examples/qeldemo" --port "$PORT"

# ---- the web front end under lighttpd ------------------------------------------
# The shipped installation's layout below build/demo/web/: qel3wcgi and its
# qelwww.ini in cgi-bin/ (naming this demo's archive), the static pages in
# html/ (the document root), templates/, and the private cache/ and tmp/.
WWW="$DIR/web"
rm -rf "$WWW"
mkdir -p "$WWW/cgi-bin" "$WWW/conf" "$WWW/log" "$WWW/run"
cp -R "$ROOT/examples/www/html" "$ROOT/examples/www/templates" "$WWW/"
mkdir -m 0700 "$WWW/cache" "$WWW/tmp"
cp "$DIR/www/cgi/qel3wcgi" "$WWW/cgi-bin/qel3wcgi"
ARCHIVE="$SAMPLE/archive"
sed -e "s|^DIRECTORY=/opt/kestrova/sample/archive\$|DIRECTORY=$ARCHIVE|" \
    -e "s|^PORT=1445\$|PORT=$PORT|" \
    "$ROOT/examples/www/cgi-bin/qelwww.ini" >"$WWW/cgi-bin/qelwww.ini"

# As root, lighttpd and the CGI program run as nobody: it gets the site, the
# archive (a logon writes the archive's System Log) and the demo
# installation's configuration (the instance configuration naming SAMPLE).
RUN_AS=""
if [ "$(id -u)" -eq 0 ]; then
  RUN_AS="nobody"
  RUN_GROUP="$(id -gn nobody)"
  chown -R "nobody:$RUN_GROUP" "$WWW" "$SAMPLE" "$DIR/opt/kestrova/config"
  # nobody must also pass every directory above the build tree (a clone in
  # a private temporary directory lets no one else in): it is given leave
  # to pass (search, not list) where others have none.
  up="$(dirname "$DIR")"
  while :; do
    if [ -z "$(find "$up" -maxdepth 0 -perm -o+x)" ]; then
      setfacl -m u:nobody:x "$up" 2>/dev/null || chmod o+x "$up"
    fi
    [ "$up" = / ] && break
    up="$(dirname "$up")"
  done
fi
WEB_PORT="$(/usr/bin/python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])')"
{
  echo 'server.modules = ("mod_alias", "mod_cgi")'
  echo 'server.bind = "127.0.0.1"'
  echo "server.port = $WEB_PORT"
  echo "server.document-root = \"$WWW/html\""
  echo "server.errorlog = \"$WWW/log/lighttpd-error.log\""
  echo "server.upload-dirs = (\"$WWW/run\")"
  # Document ids in links carry encoded control bytes (0x01 between field
  # values), which lighttpd refuses by default.
  echo 'server.http-parseopts = ("url-ctrls-reject" => "disable")'
  echo 'index-file.names = ("logon.html")'
  echo 'mimetype.assign = (".html" => "text/html", ".css" => "text/css", ".gif" => "image/gif", ".png" => "image/png")'
  echo "alias.url = (\"/cgi-bin/\" => \"$WWW/cgi-bin/\")"
  echo '$HTTP["url"] =~ "^/cgi-bin/" { cgi.assign = ("" => "") }'
  if [ -n "$RUN_AS" ]; then
    echo "server.username = \"$RUN_AS\""
    echo "server.groupname = \"$RUN_GROUP\""
  fi
} >"$WWW/conf/lighttpd.conf"
/usr/sbin/lighttpd -D -f "$WWW/conf/lighttpd.conf" >"$WWW/log/lighttpd.out" 2>&1 &
WEB_PID=$!
URL="http://127.0.0.1:$WEB_PORT"
up=""
for _ in $(seq 1 600); do
  if ! kill -0 "$WEB_PID" 2>/dev/null; then break; fi
  if curl -fsS -o /dev/null "$URL/logon.html" 2>/dev/null; then up=1; break; fi
  sleep 0.2
done
if [ -z "$up" ]; then
  echo "demo: lighttpd did not start" >&2
  cat "$WWW/log/lighttpd.out" "$WWW/log/lighttpd-error.log" >&2 2>/dev/null || true
  exit 1
fi

echo
echo "== The web front end: lighttpd on $URL"
if [ "$MODE" = check ]; then
  echo "-- GET $URL/logon.html"
  curl -fsS "$URL/logon.html"
  echo "-- POST $URL/cgi-bin/qel3wcgi (_a=l, server SAMPLE, user CLERK)"
  answer="$(curl -sS -i --data "_a=l&_s=SAMPLE&_u=CLERK&_p=Ledger24" "$URL/cgi-bin/qel3wcgi")"
  printf '%s\n' "$answer"
  if ! printf '%s' "$answer" | grep -q 'name=_f'; then
    echo "demo: the logon did not answer the folder list" >&2
    exit 1
  fi
  echo "demo: the logon page and a logon through lighttpd worked"
  if [ -n "$UNATTENDED" ]; then
    echo "demo: standard input is no terminal, so the server is not left running;"
    echo "      run bash tools/demo.sh from a terminal to log on in a browser"
  fi
  exit 0
fi
echo "Log on at $URL/logon.html (server SAMPLE; the users and passwords are in"
echo "examples/sample/sample.ini, e.g. CLERK / Ledger24). Ctrl-C stops the server."
wait "$WEB_PID" || true
