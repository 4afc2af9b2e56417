#!/usr/bin/env bash
# Submits a whole endgame generation to Slurm, level by level: each level is
# one job array with a task per part ("egdb-gen --part W,B"), started only
# when every task of the level below has ended well (afterok).
#
#   egdb-submit.sh --cli PROGRAM --dir SHARED_ED --type T --pieces N [--mtw]
#                  [--threads K] [-- extra sbatch options]
#
# SHARED_ED must be one folder that every node sees (NFS, Lustre, ...);
# PROGRAM the kelvra-cli every node runs. Prints the job ids, the last one
# last (give it to --dependency=afterok of whatever needs the databases).
set -euo pipefail
cli="" dir="" type="" pieces="" mode="" threads=1
while [[ $# -gt 0 ]]; do
  case "$1" in
    --cli) cli="$2"; shift 2 ;;
    --dir) dir="$2"; shift 2 ;;
    --type) type="$2"; shift 2 ;;
    --pieces) pieces="$2"; shift 2 ;;
    --mtw) mode="--mtw"; shift ;;
    --threads) threads="$2"; shift 2 ;;
    --) shift; break ;;
    *) echo "egdb-submit.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[[ -n "$cli" && -n "$dir" && -n "$type" && -n "$pieces" ]] ||
  { echo "egdb-submit.sh: give --cli, --dir, --type and --pieces" >&2; exit 2; }
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mkdir -p "$dir/plan" "$dir/slurm-logs"
"$cli" egdb-plan --type "$type" --pieces "$pieces" >"$dir/plan/all.txt"

previous=""
for level in $(cut -d' ' -f1 "$dir/plan/all.txt" | uniq); do
  awk -v l="$level" '$1 == l { print $2 }' "$dir/plan/all.txt" >"$dir/plan/level-$level.txt"
  count=$(wc -l <"$dir/plan/level-$level.txt")
  dependency=()
  [[ -n "$previous" ]] && dependency=(--dependency="afterok:$previous")
  previous=$(sbatch --parsable --job-name="egdb-$level" --array="1-$count" \
    --cpus-per-task="$threads" --output="$dir/slurm-logs/egdb-$level-%a.out" \
    "${dependency[@]}" "$@" \
    "$here/egdb-task.sh" "$cli" "$dir" "$type" "$dir/plan/level-$level.txt" "$threads" $mode)
  echo "$previous"
done
