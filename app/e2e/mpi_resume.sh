#!/bin/sh
# A checkpoint of tovsearch, taken by a run killed with SIGKILL, resumes under tovsearch-mpi on 3
# ranks to what tovsearch itself resumes it to: the rank count changes nothing. $1 is mpiexec,
# $2 tovsearch, $3 tovsearch-mpi, $4 a scratch directory.
set -u
mpiexec=$1
plain=$2
program=$3
dir=$4
mkdir -p "$dir"
rm -f "$dir/state.ckpt"
cat >"$dir/slow.py" <<'PY'
import sys, time
for line in sys.stdin:
    x = [float(v) for v in line.split()]
    time.sleep(0.0005)
    print(sum((v - 0.3) ** 2 for v in x), flush=True)
PY
problem="-n 3 -l -2 -u 2 --seed 5 --max-evals 1200 -q --json"
# shellcheck disable=SC2086 # $problem is a list of words
"$plain" --command "/usr/bin/python3 -u $dir/slow.py" $problem --checkpoint "$dir/state.ckpt" \
  --checkpoint-every 0 >/dev/null 2>&1 &
run=$!
tries=0
while [ ! -s "$dir/state.ckpt" ] && [ $tries -lt 300 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
sleep 0.3
kill -KILL "$run" 2>/dev/null
wait "$run" 2>/dev/null
[ -s "$dir/state.ckpt" ] || { echo "FAIL: no checkpoint was written"; exit 1; }
keep() { /usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(d["end"], d["value"], d["x"], d["evaluations"], d["steps"], d["restarts"])' "$1"; }
# shellcheck disable=SC2086
"$plain" --command "/usr/bin/python3 -u $dir/slow.py" $problem --resume "$dir/state.ckpt" \
  >"$dir/plain.json" || { echo "FAIL: tovsearch --resume failed"; exit 1; }
# shellcheck disable=SC2086
"$mpiexec" --allow-run-as-root --oversubscribe -n 3 "$program" \
  --command "/usr/bin/python3 -u $dir/slow.py" $problem --resume "$dir/state.ckpt" >"$dir/mpi.json" ||
  { echo "FAIL: tovsearch-mpi --resume failed"; exit 1; }
[ "$(keep "$dir/mpi.json")" = "$(keep "$dir/plain.json")" ] || {
  echo "FAIL: tovsearch-mpi resumed to $(keep "$dir/mpi.json"), tovsearch to $(keep "$dir/plain.json")"
  exit 1
}
