#!/usr/bin/env bash
# Starts kelvra under Xvfb with a fresh program folder and grabs the main
# window in play mode (after a move and the engine's answer) and in analysis
# mode (the root-move grid filled), and the database window over a small
# database with a few games selected and one marked deleted: docs/play.png,
# docs/analysis.png and docs/database.png; then opens a game with variations
# and comments: docs/notation.png.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KELVRA_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh" >/dev/null
if [[ -z "${KELVRA_IN_XVFB:-}" ]]; then
  KELVRA_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1180x820x24" "$0" "$@"
fi
work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/xdg"
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$work/home"
# A small database of generated games and the sample games, opened at start.
mkdir -p "$work/home/Bases"
"$build/bench/pdn_bench" --write-pdn="$work/games.pdn" --games=60
cat "$root/tests/data/three_games.pdn" >>"$work/games.pdn"
"$build/src/cli/kelvra-cli" import-pdn "$work/games.pdn" --db "$work/home/Bases/games" \
  --type international >/dev/null 2>&1
# A program folder past its first run, in play mode with quick engine moves.
printf '[Main]\nTuning=0\nPlayingMode=1\nHighlightMove=1\nMainMaximized=0\nMainLeft=0\nMainTop=0\nMainWidth=1100\nMainHeight=760\nDatabase=%s\n' \
  "$work/home/Bases/games.ksd" |
  iconv -f UTF-8 -t UTF-16 >"$work/home/kelvra36.ini"
"$build/src/gui/kelvra" --home "$work/home" >/dev/null 2>&1 &
pid=$!
main=""
for _ in $(seq 150); do
  main="$(xdotool search --onlyvisible --name '^Kelvra$' 2>/dev/null | head -1 || true)"
  [[ -n "$main" ]] && break
  sleep 0.1
done
[[ -n "$main" ]] || { echo "screenshots: no window" >&2; cat "$work/err2" >&2 2>/dev/null; exit 1; }
xdotool mousemove --window "$main" 1000 700
xdotool windowfocus --sync "$main"
sleep 0.5
# The board's top rows (the engine answers there), for comparing grabs.
grab_top() { import -window "$main" -crop 400x200+0+40 +repage "$1"; }
grab_top "$work/a.png"
xdotool type --delay 60 "c3d4"
for _ in $(seq 120); do
  sleep 0.5
  grab_top "$work/b.png"
  [[ "$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 || true)" != 0* ]] && break
done
sleep 1
mkdir -p "$root/docs"
import -window "$main" "$work/play.png"
xdotool key ctrl+e
xdotool type --delay 60 "b2c3"
sleep 0.3
xdotool key ctrl+space  # Compute!: the analysis runs
sleep 6
import -window "$main" "$work/analysis.png"
xdotool key ctrl+space  # stop the analysis
sleep 1
xdotool key F2  # "Go to database"
dbwin=""
for _ in $(seq 50); do
  dbwin="$(xdotool search --onlyvisible --name '^Database$' 2>/dev/null | head -1 || true)"
  [[ -n "$dbwin" ]] && break
  sleep 0.1
done
[[ -n "$dbwin" ]] || { echo "screenshots: no database window" >&2; exit 1; }
xdotool windowsize "$dbwin" 1100 560
xdotool windowfocus --sync "$dbwin"
sleep 0.5
# Select two games (Insert), mark one deleted (Delete), the cursor further down.
xdotool key Down Insert Insert Delete Down Down
sleep 0.5
import -window "$dbwin" "$work/database.png"
for shot in play analysis database; do
  convert "$work/$shot.png" -resize 75% -colors 128 "PNG8:$root/docs/$shot.png"
done
kill "$pid"
wait "$pid" 2>/dev/null || true

# A game with variations, a sub-variation, signs and comments in the notation panel.
cat >"$work/game.pdn" <<'PDN'
[Event "Club championship"]
[Site "Riga"]
[Round "3"]
[White "Anna Berzina"]
[Black "Boris Kalnins"]
[Date "2026.12.13"]
[Result "1-1"]
[GameType "25"]

1. c3-d4 {A classical start that takes the centre at once.} f6-g5 2. g3-h4
(2. b2-c3 g7-f6 3. a1-b2 {quiet and solid}) b6-a5!? 3. h4xf6 g7xc3
(3... e7xg5 4. d4-e5 (4. b2-c3 d6-e5) d6xf4 {with pressure on the long diagonal})
4. b2xd4 e7-f6 5. e3-f4 {The position is level: both sides have completed their
development and the centre is balanced, so a draw was agreed.} 1-1
PDN
"$build/src/gui/kelvra" --home "$work/home" "$work/game.pdn" >/dev/null 2>"$work/err2" &
pid=$!
main=""
for _ in $(seq 150); do
  main="$(xdotool search --onlyvisible --name '^Kelvra$' 2>/dev/null | head -1 || true)"
  [[ -n "$main" ]] && break
  sleep 0.1
done
[[ -n "$main" ]] || { echo "screenshots: no window" >&2; cat "$work/err2" >&2 2>/dev/null; exit 1; }
xdotool windowfocus --sync "$main"
sleep 1
xdotool key ctrl+e
sleep 0.3
# Into the sub-variation: Right along the main line, Down to the side line.
xdotool key Home Right Right Right Right Right Right Down Right
sleep 0.5
import -window "$main" "$work/notation.png"
convert "$work/notation.png" -resize 75% -colors 128 "PNG8:$root/docs/notation.png"
kill "$pid"
echo "screenshots: docs/play.png docs/analysis.png docs/database.png docs/notation.png"
