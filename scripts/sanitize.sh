#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/
# and runs every test there, then the engine's threaded tests under
# ThreadSanitizer (scripts/tsan.sh, in build-tsan/).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KELVRA_BUILD_DIR="$root/build-asan" "$root/scripts/test.sh" -DKELVRA_SANITIZE=ON
"$root/scripts/tsan.sh"
