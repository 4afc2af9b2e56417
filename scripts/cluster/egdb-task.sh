#!/usr/bin/env bash
# One task of a level's job array: the part on line SLURM_ARRAY_TASK_ID of
# the level's plan file.  egdb-task.sh CLI DIR TYPE PLANFILE THREADS [--mtw]
set -euo pipefail
cli="$1" dir="$2" type="$3" plan="$4" threads="$5"
shift 5
part=$(sed -n "${SLURM_ARRAY_TASK_ID:?not started by an array job}p" "$plan")
[[ -n "$part" ]] || { echo "no part $SLURM_ARRAY_TASK_ID in $plan" >&2; exit 2; }
exec "$cli" egdb-gen --type "$type" --part "$part" --dir "$dir" --threads "$threads" "$@"
