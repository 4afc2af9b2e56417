#!/usr/bin/env bash
# A real window under Xvfb, driven with xdotool: kelvra starts with a fresh
# program folder, the first-run windows are closed, play mode is chosen, a
# move is typed, the board changes for it and again for the engine's answer,
# the window is closed and the configuration file must have been written.
#   smoke_test.sh <path of kelvra>
# Run it under xvfb-run (it starts one itself when DISPLAY is not set).
set -euo pipefail
kelvra="$1"
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x900x24" "$0" "$@"
fi
work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/xdg"
# This test is about the real window's behaviour; leaks are looked for by
# the offscreen window tests (the X libraries keep allocations of their own).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
mkdir -m 700 "$XDG_RUNTIME_DIR"

fail() {
  echo "smoke: $*" >&2
  exit 1
}
# The id of the visible window with exactly this title, waiting up to 15 s.
window_named() {
  for _ in $(seq 150); do
    id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)"
    if [[ -n "$id" ]]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}
# A grab of the board: a square at the top left of the main window that
# stays inside the board, whose edge is the smaller of width - 285 and
# height - 150 (the right column shows the clock and the engine's status,
# which change all the time).
grab_board() {
  local geometry width height edge
  geometry="$(xdotool getwindowgeometry "$main" | awk '/Geometry/ {print $2}')"
  width="${geometry%x*}"
  height="${geometry#*x}"
  edge=$((width - 300 < height - 170 ? width - 300 : height - 170))
  import -window "$main" -crop "${edge}x$((edge + 40))+0+0" +repage "$1"
}
differs() {
  local n
  n="$(compare -metric AE "$1" "$2" null: 2>&1 || true)"
  [[ "${n%% *}" != "0" ]]
}

"$kelvra" --home "$work/home" >"$work/kelvra.log" 2>&1 &
pid=$!
main="$(window_named Kelvra)" || fail "no main window"
# First run: the Interface and engine options windows, one after the other.
for title in Interface "Engine settings"; do
  dialog="$(window_named "$title")" || fail "no first-run window $title"
  xdotool windowfocus --sync "$dialog" key Escape
done
sleep 0.5
xdotool mousemove --window "$main" 900 700
xdotool windowfocus --sync "$main"
xdotool key ctrl+p
sleep 0.3
grab_board "$work/before.png"
xdotool type --delay 50 "c3d4"
sleep 0.5
grab_board "$work/moved.png"
differs "$work/before.png" "$work/moved.png" || fail "the typed move did not change the board"
answered=0
for _ in $(seq 60); do
  sleep 0.5
  grab_board "$work/answer.png"
  if differs "$work/moved.png" "$work/answer.png"; then
    answered=1
    break
  fi
done
((answered)) || fail "the engine did not answer within 30 s"
xdotool key ctrl+q
# The game was changed: "Game not saved. Save?" is answered with No.
if question="$(window_named Kelvra\ *)" 2>/dev/null; then :; fi
sleep 0.5
xdotool key alt+n 2>/dev/null || true
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "kelvra did not close"
wait "$pid" || fail "kelvra exited with an error: $(cat "$work/kelvra.log")"
[[ -s "$work/home/kelvra36.ini" ]] || fail "kelvra36.ini was not written"
iconv -f UTF-16 -t UTF-8 "$work/home/kelvra36.ini" | grep -q "^PlayingMode=1" ||
  fail "kelvra36.ini does not hold the play mode"
if [[ -n "${SMOKE_KEEP:-}" ]]; then cp "$work"/*.png "$SMOKE_KEEP"/; fi
echo "smoke: 1 passed, 0 failed"
