#!/bin/sh
# --checkpoint and --resume: a run killed with SIGKILL at several moments (fixed delays, so the
# test repeats) always leaves a file that resumes to the result (and the --history) of the run
# never stopped; a file of another problem is a usage error, a bad file a failure. $1 is the
# program, $2 a scratch directory.
set -u
program=$1
dir=$2
mkdir -p "$dir"
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
# A slow objective (it sleeps, so the machine stays free) of 4 arguments.
cat >"$dir/slow.py" <<'PY'
import sys, time
for line in sys.stdin:
    x = [float(v) for v in line.split()]
    time.sleep(0.0005)
    print(sum((v - 0.3) ** 2 for v in x), flush=True)
PY
run() {
  "$program" --command "/usr/bin/python3 -u $dir/slow.py" -n 4 -l -2 -u 2 --seed 9 --max-evals 1500 -q \
    --json "$@"
}
# The same in the background, with $pid the program's own: a function put in the background runs
# in a subshell of its own, and a SIGKILL to that subshell leaves the program running on.
run_in_background() {
  "$program" --command "/usr/bin/python3 -u $dir/slow.py" -n 4 -l -2 -u 2 --seed 9 --max-evals 1500 -q \
    --json "$@" &
  pid=$!
}

run --history "$dir/whole.csv" >"$dir/whole.json" || fail "the uninterrupted run failed"
keep() { /usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(d["value"], d["x"], d["evaluations"], d["steps"], d["restarts"])' "$1"; }
expected=$(keep "$dir/whole.json")

for delay in 0.3 0.7 1.1; do
  rm -f "$dir/state.ckpt" "$dir/resumed.csv"
  run_in_background --checkpoint "$dir/state.ckpt" --checkpoint-every 0 \
    --history "$dir/resumed.csv" >/dev/null 2>&1
  sleep "$delay"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  [ -s "$dir/state.ckpt" ] || { echo "killed at ${delay}s before the first checkpoint"; continue; }
  head -n 1 "$dir/state.ckpt" | grep -qx 'tovsearch-checkpoint 3' || fail "bad first line after ${delay}s"
  run --resume "$dir/state.ckpt" --history "$dir/resumed.csv" >"$dir/resumed.json" ||
    fail "resume after ${delay}s failed"
  # The history goes on where the killed run left it: that of the run never stopped.
  cmp -s "$dir/resumed.csv" "$dir/whole.csv" ||
    fail "the history resumed after ${delay}s: $(diff "$dir/resumed.csv" "$dir/whole.csv" | head -5)"
  [ "$(keep "$dir/resumed.json")" = "$expected" ] ||
    fail "resumed after ${delay}s: $(keep "$dir/resumed.json"), expected $expected"
done

# Another problem's file: status 2; a corrupt file: status 1.
"$program" -q -n 3 --resume "$dir/state.ckpt" >/dev/null 2>"$dir/other.err"
[ $? -eq 2 ] || fail "another problem's checkpoint: not a usage error ($(cat "$dir/other.err"))"
echo "garbage" >"$dir/bad.ckpt"
"$program" -q -n 4 -l -2 -u 2 --resume "$dir/bad.ckpt" >/dev/null 2>"$dir/bad.err"
[ $? -eq 1 ] || fail "a bad checkpoint: not status 1"
grep -q "line 1: not a tovsearch checkpoint" "$dir/bad.err" || fail "bad checkpoint: $(cat "$dir/bad.err")"
exit $failed
