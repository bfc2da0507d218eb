#!/usr/bin/env bash
# Sets up the machine, builds and runs every test:
#   0. every source formatted as .clang-format says;
#   1. a normal build (g++), all tests;
#   2. an AddressSanitizer + UndefinedBehaviorSanitizer build (clang) with the
#      libFuzzer targets, all tests again plus every fuzz target over its
#      checked-in seed corpus.
# Build trees: build/release and build/asan. Exits nonzero on any failure.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/tools/setup.sh"
bash "$ROOT/tools/check_format.sh"
JOBS="$(nproc)"

configure() { # dir, extra cmake args...
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja -DQEL_INSTALL_BASE="$dir/opt/kestrova/" "$@" >/dev/null
}

REL="$ROOT/build/release"
configure "$REL" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_WERROR=ON
cmake --build "$REL" -j "$JOBS"
(cd "$REL" && ctest -j "$JOBS" --output-on-failure --timeout 300)

ASAN="$ROOT/build/asan"
CC=clang CXX=clang++ configure "$ASAN" -DCMAKE_BUILD_TYPE=Debug -DQEL_SANITIZE=ON -DQEL_FUZZ=ON -DQEL_WERROR=ON
cmake --build "$ASAN" -j "$JOBS"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd "$ASAN" && ctest -j "$JOBS" --output-on-failure --timeout 600)
