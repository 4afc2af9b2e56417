#!/usr/bin/env bash
# Builds everything and runs every test. Set KELVRA_SLOW_TESTS=1 to include
# the deep perft runs (a few minutes). KELVRA_CTEST_EXCLUDE_LABEL leaves out
# the tests with that label (the sanitizer stage uses it for the Slurm check).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KELVRA_BUILD_DIR:-$root/build}"

# The library boundaries first: a Qt include or link where it does not
# belong fails in seconds, before the long build.
"$root/scripts/setup.sh"
KELVRA_BUILD_DIR="$build" "$root/scripts/check-deps.sh"
"$root/scripts/build.sh" "$@"
exclude=()
if [[ -n "${KELVRA_CTEST_EXCLUDE_LABEL:-}" ]]; then exclude=(-LE "$KELVRA_CTEST_EXCLUDE_LABEL"); fi
ctest --test-dir "$build" --output-on-failure -j2 "${exclude[@]}"
