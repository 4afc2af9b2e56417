#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/
# and runs every test there, then the engine's threaded tests under
# ThreadSanitizer (scripts/tsan.sh, in build-tsan/).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Qt keeps one fontconfig allocation for the life of a program that draws
# pictures (the exports, kelvra-cli): not ours, suppressed in every test.
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp ${LSAN_OPTIONS:-}"
# The Slurm check drives outside daemons over the batch scripts; the plain
# stage runs it, and it finds nothing more under the sanitizers.
KELVRA_CTEST_EXCLUDE_LABEL=cluster KELVRA_BUILD_DIR="$root/build-asan" "$root/scripts/test.sh" \
  -DKELVRA_SANITIZE=ON
"$root/scripts/tsan.sh"
