#!/usr/bin/env bash
# A misbehaving Hub engine for the client's loss rules. It plays White from
# the start position; $1 says how it fails when asked for a move:
#   crash    ends with exit code 3
#   illegal  answers a move that is not legal
#   hang     never answers, not even to stop
#   slow     answers a legal move, but only after 0.8 s
mode="$1"
while IFS= read -r line; do
  case "$line" in
    hub) echo "id name=fake-$mode version=1"; echo "wait" ;;
    init) echo "ready" ;;
    quit) exit 0 ;;
    "go "*)
      case "$mode" in
        crash) exit 3 ;;
        illegal) echo "done move=32-22" ;;
        hang) exec sleep 60 ;;
        slow) sleep 0.8; echo "done move=32-28" ;;
      esac ;;
  esac
done
