#!/bin/sh
# One Ctrl+C while a --command program never answers: the run does not wait for it for ever.
# The display says what the stop waits for, the program is ended after its grace, and the run
# ends with its summary and status 130. $1 is the program, $2 a scratch directory.
set -u
program=$1
dir=$2
mkdir -p "$dir"
rm -f "$dir/hanging" "$dir/out.txt" "$dir/err.txt"
cat >"$dir/hang.py" <<'PY'
import sys, time
for n, line in enumerate(sys.stdin):
    if n == 30:
        open(sys.argv[1], "w").close()  # from now on, no answer
        time.sleep(1000)
    print(sum(float(v) ** 2 for v in line.split()), flush=True)
PY
"$program" -n 2 --command "/usr/bin/python3 -u $dir/hang.py $dir/hanging" >"$dir/out.txt" 2>"$dir/err.txt" &
pid=$!
tries=0
while [ ! -e "$dir/hanging" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 600 ]; then
    echo "the objective never reached its 31st point"
    kill -KILL "$pid"
    exit 1
  fi
  sleep 0.1
done
kill -INT "$pid"
# A guard, not a measure: a run still there after a minute waits for the answer for ever.
(sleep 60 && kill -KILL "$pid") >/dev/null 2>&1 &
guard=$!
wait "$pid"
status=$?
kill "$guard" 2>/dev/null
cat "$dir/out.txt"
[ "$status" -eq 130 ] || { echo "exit status $status"; cat "$dir/err.txt"; exit 1; }
grep -q "^end state    interrupted\$" "$dir/out.txt" || { echo "not interrupted"; exit 1; }
grep -q "^stopping: waiting up to 2 s for the objective's answers" "$dir/err.txt" ||
  { echo "no stopping notice"; cat "$dir/err.txt"; exit 1; }
