#!/usr/bin/env bash
# The batch scripts on a real Slurm: installs Slurm and munge from Debian's
# packages when missing, starts a one-node cluster on this machine
# (slurmctld and slurmd on localhost, two CPUs, private ports and folders),
# submits the English endgame generation up to 4 pieces level by level and a
# 20-game match in 4 shards, waits, and checks that the endgame files equal
# a single process's byte for byte and that the merged match holds every
# game once. The daemons it started are stopped however it ends.
#
#   slurm-check.sh BUILD_DIR
#
# Needs root (packages, daemons); run by another user outside CI it is skipped
# (exit 77). KELVRA_SKIP_SLURM=1 skips it outside CI;
# in CI (CI=true) a failure to install is a failure.
set -euo pipefail
build="$(cd "$1" && pwd)"
cli="$build/src/cli/kelvra-cli"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
if [[ "${KELVRA_SKIP_SLURM:-}" == 1 && "${CI:-}" != true ]]; then
  echo "slurm check skipped (KELVRA_SKIP_SLURM=1)"
  exit 0
fi
# The daemons and the packages need root; an ordinary user's test run skips
# the check (exit 77 marks it skipped in CTest) instead of failing.
if [[ $(id -u) -ne 0 && "${CI:-}" != true ]]; then
  echo "slurm check skipped: it starts Slurm's daemons and needs root"
  exit 77
fi
start=$(date +%s)

if ! command -v slurmctld >/dev/null || ! command -v munged >/dev/null; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "slurm-check: Slurm is not installed and this is not root" >&2
    exit 1
  fi
  echo "installing slurm-wlm and munge" >&2
  if ! { apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -qq --no-install-recommends slurm-wlm munge >/dev/null; }; then
    echo "slurm-check: FAILED to install slurm-wlm and munge (set KELVRA_SKIP_SLURM=1 to skip locally)" >&2
    exit 1
  fi
fi

work="$(mktemp -d /tmp/kelvra-slurm.XXXXXX)"
chmod 755 "$work"
pids=()
jobs=""
cleanup() {
  # The jobs first (their steps run outside the daemons), then the daemons.
  [[ -n "$jobs" ]] && scancel "${jobs//,/ }" 2>/dev/null && sleep 2
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# munge with its own key, socket and files.
mkdir -p "$work/munge"
chmod 700 "$work/munge"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 600 "$work/munge/munge.key"
socket="$work/munge/munge.socket"
munged --force --foreground --key-file="$work/munge/munge.key" --socket="$socket" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/munge/munged.log" \
  --seed-file="$work/munge/munged.seed" >"$work/munged.out" 2>&1 &
pids+=($!)

host="$(hostname -s)"
mkdir -p "$work/state" "$work/spool"
export SLURM_CONF="$work/slurm.conf"
cat >"$SLURM_CONF" <<CONF
ClusterName=kelvra-check
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=16817
SlurmdPort=16818
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
NodeName=$host NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN
PartitionName=check Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
slurmctld -D -i >"$work/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D >"$work/slurmd.out" 2>&1 &
pids+=($!)
for _ in $(seq 60); do
  sinfo -h -o %T 2>/dev/null | grep -q idle && break
  sleep 1
done
if ! sinfo -h -o %T | grep -q idle; then
  echo "slurm-check: the node did not come up" >&2
  tail -20 "$work/slurmctld.log" "$work/slurmd.log" >&2 || true
  exit 1
fi

shared="$work/shared"
mkdir -p "$shared/ED" "$shared/match"
cp "$root/data/EvalFunc/English/English.eng" "$shared/match/A.eng"
cp "$root/data/EvalFunc/English/English.eng" "$shared/match/B.eng"
"$cli" make-openings --type english --plies 4 --count 10 --out "$shared/match/open" >/dev/null

egdb_jobs=$("$here/egdb-submit.sh" --cli "$cli" --dir "$shared/ED" --type english --pieces 4)
match_jobs=$("$here/games-submit.sh" --cli "$cli" --out "$shared/match/games" --shards 4 \
  match --type english --openings "$shared/match/open" --engine "$shared/match/A.eng" \
  --engine "$shared/match/B.eng" --time-per-move 0.005)
jobs=$(echo $egdb_jobs $match_jobs | tr ' ' ',')
echo "submitted jobs $jobs" >&2

# Meanwhile the reference: the same generation in one process.
"$cli" egdb-gen --type english --pieces 4 --dir "$work/alone" >/dev/null

for _ in $(seq 900); do
  left="$(squeue -h -j "$jobs" -o %r 2>/dev/null)"
  [[ -z "$left" ]] && break
  # A job whose dependency failed would wait for ever.
  if ! grep -qv DependencyNeverSatisfied <<<"$left"; then
    echo "slurm-check: a job failed, so the jobs after it can never run" >&2
    squeue >&2
    break
  fi
  sleep 1
done
if [[ -n "$(squeue -h -j "$jobs" 2>/dev/null)" ]]; then
  echo "slurm-check: jobs left unfinished:" >&2
  squeue >&2
  scancel "${jobs//,/ }" 2>/dev/null || true
  exit 1
fi

failed=0
for log in "$shared/ED/slurm-logs"/* "$shared/match/slurm-logs"/*; do
  if grep -q "kelvra-cli: \|error" "$log" && ! grep -q "total pairs\|merged\|score" "$log"; then
    echo "--- $log" >&2
    cat "$log" >&2
    failed=1
  fi
done
if ! diff -r "$work/alone/English" "$shared/ED/English"; then
  echo "slurm-check: the endgame files differ from a single process's" >&2
  failed=1
fi
keys=$("$cli" export-pdn --db "$shared/match/games" --out - 2>/dev/null |
  awk -F'"' '/^\[White /{w=$2} /^\[Round /{print w " " $2}' | sort)
total=$(echo "$keys" | grep -c . || true)
unique=$(echo "$keys" | sort -u | grep -c . || true)
if [[ "$total" != 20 || "$unique" != 20 ]]; then
  echo "slurm-check: the merged match has $total games, $unique different, not 20" >&2
  failed=1
fi
if [[ $failed -ne 0 ]]; then
  tail -5 "$work/slurmctld.log" >&2 || true
  exit 1
fi
echo "slurm check passed: endgame files equal, 20 match games once each ($(($(date +%s) - start)) s)"
