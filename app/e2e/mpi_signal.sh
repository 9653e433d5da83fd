#!/bin/sh
# SIGTERM to every rank of tovsearch-mpi (what a job's time limit does under Slurm): rank 0 stops
# the run, the other ranks keep serving until it lets them go, and the job ends with the summary
# of an interrupted run and status 130. $1 is mpiexec, $2 tovsearch-mpi, $3 a scratch directory.
set -u
mpiexec=$1
program=$2
dir=$3
mkdir -p "$dir"
rm -f "$dir/state.ckpt" "$dir/summary.json"
"$mpiexec" --allow-run-as-root --oversubscribe -n 3 "$program" --expr "x^2 + y^2" \
  --arg x=-1:1 --arg y=-1:1 --seed 4 --max-evals 1000000000 -q --json \
  --checkpoint "$dir/state.ckpt" --checkpoint-every 0 >"$dir/summary.json" 2>"$dir/stderr.txt" &
job=$!
# Signal once the run is under way (its first checkpoint written), not while MPI starts.
tries=0
while [ ! -s "$dir/state.ckpt" ] && [ $tries -lt 300 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
ranks=$(pgrep -P "$job" -x tovsearch-mpi)
[ -n "$ranks" ] || { echo "FAIL: no ranks found"; kill -KILL "$job"; exit 1; }
kill -TERM $ranks
wait "$job"
status=$?
failed=0
[ $status -eq 130 ] || { echo "FAIL: status $status, expected 130"; failed=1; }
grep -q '"end":"interrupted"' "$dir/summary.json" ||
  { echo "FAIL: no summary of an interrupted run: $(head -c 300 "$dir/summary.json")"; failed=1; }
[ $failed -eq 0 ] || cat "$dir/stderr.txt"
exit $failed
