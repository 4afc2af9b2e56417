#!/usr/bin/env bash
# Several egdb-gen processes writing one database folder at once (two that
# wait for each other's slices and one that skips them) leave the same
# files, byte for byte, as one process alone.
set -euo pipefail
cli="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$cli" egdb-gen --type english --pieces 3 --dir "$work/alone" >/dev/null

"$cli" egdb-gen --type english --pieces 2 --dir "$work/shared" >/dev/null
pids=()
for extra in "" "" "--skip-busy"; do
  # shellcheck disable=SC2086
  "$cli" egdb-gen --type english --part 2,1 --dir "$work/shared" $extra \
    >"$work/out.${#pids[@]}" 2>"$work/err.${#pids[@]}" &
  pids+=($!)
done
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "process $i failed:" >&2
    cat "$work/err.$i" >&2
    exit 1
  fi
done
if ! diff -r "$work/alone" "$work/shared"; then
  echo "the shared folder differs from one process's" >&2
  exit 1
fi
# The processes met: at least one of them waited for or skipped a slice.
if ! grep -qE "waiting for it|skipped" "$work"/err.*; then
  echo "note: the processes did not meet this time" >&2
fi
echo "shared folder: same files as one process"
