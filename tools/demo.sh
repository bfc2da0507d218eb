#!/usr/bin/env bash
# Sets up the machine, builds the system and runs the demonstration.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/tools/setup.sh"
DIR="$ROOT/build/demo"
cmake -S "$ROOT" -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_TESTS=OFF -DQEL_BENCH=OFF \
      -DQEL_INSTALL_BASE="$DIR/opt/kestrova/" >/dev/null
cmake --build "$DIR" -j "$(nproc)"
if [ -x "$DIR/examples/qeldemo" ]; then
  exec "$DIR/examples/qeldemo" "$ROOT/examples"
fi
echo "demo: nothing to run yet" >&2
