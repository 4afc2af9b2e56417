#!/usr/bin/env bash
# Builds everything and runs every test. Set KELVRA_SLOW_TESTS=1 to include
# the deep perft runs (a few minutes).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KELVRA_BUILD_DIR:-$root/build}"

"$root/scripts/build.sh" "$@"
ctest --test-dir "$build" --output-on-failure -j2
