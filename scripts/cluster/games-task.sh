#!/usr/bin/env bash
# One shard: games-task.sh CLI selfplay|match OUT N [command options]
set -euo pipefail
cli="$1" command="$2" out="$3" shards="$4"
shift 4
k="${SLURM_ARRAY_TASK_ID:?not started by an array job}"
resume=()
# A task the scheduler starts again continues its own part.
[[ "$command" == "match" && -e "$out-part$k.ksd" ]] && resume=(--resume)
exec "$cli" "$command" "$@" --shard "$k/$shards" --out "$out-part$k" "${resume[@]}"
