#!/usr/bin/env bash
# Checks the library boundaries that the compiler does not:
#  1. no Qt header is included outside src/render and src/gui, and render's
#     public headers are plain C++ (its one Qt-speaking header,
#     render/qt_support.h, is included by render's own sources only);
#  2. no core library (rules, io, game, engine, endgame, play, db, app,
#     match, protocol) links Qt, directly or through another library, as read from
#     CMake's dependency graph.
# Exits 1 and names every offender. Uses the configured build folder
# ($KELVRA_BUILD_DIR or build/) when there is one, else configures a
# temporary one.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KELVRA_BUILD_DIR:-$root/build}"
failed=0

# A Qt include: <QImage>, <QtGui/QImage>, <qglobal.h> and the like.
qt_include='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Qt[A-Za-z]*/|Q[A-Za-z0-9_]+[>"]|q[a-z0-9_]+\.h[>"])'
while IFS= read -r -d '' file; do
  rel="${file#"$root"/}"
  case "$rel" in
    src/gui/*) continue ;;
    src/render/qt_support.h) continue ;;
    src/render/*.cpp) continue ;;
  esac
  if hits="$(grep -nE "$qt_include" "$file")"; then
    echo "check-deps: $rel includes Qt:" >&2
    printf '  %s\n' "$hits" >&2
    failed=1
  fi
  if [[ "$rel" != src/render/* ]] && hits="$(grep -nE '#[[:space:]]*include[[:space:]]*"render/qt_support\.h"' "$file")"; then
    echo "check-deps: $rel includes render's private Qt header: $hits" >&2
    failed=1
  fi
done < <(find "$root/src" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \) -print0)

# The link graph of every target, from CMake itself.
graph="$(mktemp -d)"
trap 'rm -rf "$graph"' EXIT
if [[ -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" --graphviz="$graph/deps.dot" >/dev/null
else
  cmake -S "$root" -B "$graph/build" -G Ninja --graphviz="$graph/deps.dot" >/dev/null
fi
python3 - "$graph/deps.dot" <<'PY' || failed=1
import re, sys
edges = {}
for line in open(sys.argv[1]):
    m = re.search(r'//\s*(\S+)\s*->\s*(\S+)\s*$', line)
    if m:
        edges.setdefault(m.group(1), set()).add(m.group(2))
core = ["kelvra_rules", "kelvra_io", "kelvra_game", "kelvra_engine", "kelvra_endgame",
        "kelvra_play", "kelvra_db", "kelvra_app_core", "kelvra_match", "kelvra_protocol"]
bad = False
for lib in core:
    if lib not in edges and not any(lib in t for t in edges.values()):
        print(f"check-deps: core library {lib} is not in the build", file=sys.stderr)
        bad = True
        continue
    # Depth-first walk keeping the path, to show how Qt is reached.
    stack, seen = [(lib, [lib])], {lib}
    while stack:
        node, path = stack.pop()
        if node.startswith("Qt") or "::Qt" in node or node.startswith("Qt6"):
            print("check-deps: core library links Qt: " + " -> ".join(path), file=sys.stderr)
            bad = True
            break
        for nxt in sorted(edges.get(node, ())):
            if nxt not in seen:
                seen.add(nxt)
                stack.append((nxt, path + [nxt]))
sys.exit(1 if bad else 0)
PY

if [[ $failed -ne 0 ]]; then
  echo "check-deps: failed" >&2
  exit 1
fi
echo "check-deps: no Qt header outside render and gui; core libraries link no Qt"
