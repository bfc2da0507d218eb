#!/usr/bin/env bash
# Sets up the machine, builds the system and runs the demonstration: the
# sample archive of examples/sample/ is built into build/demo/sample and
# named in the demo installation's configuration (build/demo/opt/kestrova/),
# then qeldemo runs the main road on it through the client/server API, on
# the local road and, through the test host of the server half listening on
# 127.0.0.1, on the network road.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/tools/setup.sh"
DIR="$ROOT/build/demo"
cmake -S "$ROOT" -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_TESTS=OFF -DQEL_BENCH=OFF \
      -DQEL_INSTALL_BASE="$DIR/opt/kestrova/" >/dev/null
if ! cmake --build "$DIR" -j "$(nproc)" >"$DIR/build.log" 2>&1; then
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
stop_host() {
  kill "$HOST_PID" 2>/dev/null || true
  wait "$HOST_PID" 2>/dev/null || true
  rm -f "$HOST_OUT"
}
trap stop_host EXIT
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
status=0
"$DIR/examples/qeldemo" --port "$PORT" || status=$?
exit "$status"
