#!/usr/bin/env bash
# Builds the program and starts it. Until the desktop program exists this is
# the command-line program; arguments are passed on (default: --help).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KELVRA_BUILD_DIR:-$root/build}"

"$root/scripts/build.sh"
if (($# == 0)); then set -- --help; fi
exec "$build/src/cli/kelvra-cli" "$@"
