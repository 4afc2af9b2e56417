#!/usr/bin/env bash
# Joins the shards: games-merge.sh CLI selfplay|match OUT N TYPE [GAMES]
set -euo pipefail
cli="$1" command="$2" out="$3" shards="$4" type="$5" games="${6:-}"
parts=()
for ((k = 1; k <= shards; ++k)); do
  if [[ "$command" == "match" ]]; then parts+=("$out-part$k.ksd"); else parts+=("$out-part$k"); fi
done
if [[ "$command" == "selfplay" ]]; then
  exec "$cli" merge-selfplay --type "$type" --out "$out" ${games:+--games "$games"} "${parts[@]}"
fi
# A fresh database each time, so that running the merge again adds no game
# twice: the first part is copied, the others merged into the copy, and the
# result renamed into place.
tmp="$out-merging"
rm -f "$tmp".*
for ext in ksd ksm ksn; do
  [[ -e "$out-part1.$ext" ]] && cp "$out-part1.$ext" "$tmp.$ext"
done
if [[ $shards -gt 1 ]]; then
  "$cli" db merge "$tmp" --type "$type" "${parts[@]:1}"
fi
for f in "$tmp".*; do mv "$f" "$out.${f##*.}"; done
