#!/usr/bin/env bash
# Submits self-play or a match as one job array of N shards plus a merge
# job that runs when every shard has ended well (afterok).
#
#   games-submit.sh --cli PROGRAM --out SHARED_FILE --shards N [--games G]
#                   selfplay|match  [options of that command, without --out]
#
# Shard K writes SHARED_FILE-partK (self-play file or game database); the
# merge writes SHARED_FILE (merge-selfplay, or db merge into a fresh
# database). Prints the array's job id and then the merge's.
set -euo pipefail
cli="" out="" shards="" games=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --cli) cli="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --shards) shards="$2"; shift 2 ;;
    --games) games="$2"; shift 2 ;;
    selfplay|match) break ;;
    *) echo "games-submit.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[[ -n "$cli" && -n "$out" && -n "$shards" && $# -gt 0 ]] ||
  { echo "games-submit.sh: give --cli, --out, --shards and selfplay or match" >&2; exit 2; }
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
command="$1"
shift
type=""
args=("$@")
for ((i = 0; i < ${#args[@]}; ++i)); do
  [[ "${args[$i]}" == "--type" ]] && type="${args[$((i + 1))]}"
done
[[ -n "$type" ]] || { echo "games-submit.sh: give the command's --type" >&2; exit 2; }
[[ -n "$games" ]] && args+=(--games "$games")
logs="$(dirname "$out")/slurm-logs"
mkdir -p "$logs"
array=$(sbatch --parsable --job-name="$command" --array="1-$shards" \
  --output="$logs/$command-%a.out" \
  "$here/games-task.sh" "$cli" "$command" "$out" "$shards" "${args[@]}")
echo "$array"
sbatch --parsable --job-name="$command-merge" --dependency="afterok:$array" \
  --output="$logs/$command-merge.out" \
  "$here/games-merge.sh" "$cli" "$command" "$out" "$shards" "$type" "$games"
