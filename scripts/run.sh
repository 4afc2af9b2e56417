#!/usr/bin/env bash
# Builds the desktop program and starts it; arguments go to kelvra
# (--home DIR names the program folder). The command-line program is
# build/src/cli/kelvra-cli.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KELVRA_BUILD_DIR:-$root/build}"

"$root/scripts/build.sh"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && "${QT_QPA_PLATFORM:-}" != offscreen ]]; then
  echo "run: no display here; start kelvra under a virtual one: xvfb-run -a $build/src/gui/kelvra $*"
  exit 0
fi
exec "$build/src/gui/kelvra" "$@"
