#!/usr/bin/env bash
# A misbehaving Hub engine for the client's loss rules. It plays White from
# the start position; $1 says how it fails when asked for a move:
#   crash    ends with exit code 3
#   illegal  answers a move that is not legal
#   hang     never answers, not even to stop
#   slow     answers a legal move, but only after 0.8 s
# and with `early` it speaks the early line-based form and plays 32-28.
mode="$1"
while IFS= read -r line; do
  case "$line" in
    hub)
      if [ "$mode" = early ]; then echo "name fake early"; else echo "id name=fake-$mode version=1"; fi
      echo "wait" ;;
    init) echo "ready" ;;
    quit) exit 0 ;;
    go)
      echo "info 7 6.5 -12 4321 0.02 0.2 32-28 19-23"
      echo "move 32-28 19-23" ;;
    "go "*)
      case "$mode" in
        crash) exit 3 ;;
        illegal) echo "done move=32-22" ;;
        hang) exec sleep 60 ;;
        slow) sleep 0.8; echo "done move=32-28" ;;
      esac ;;
  esac
done
