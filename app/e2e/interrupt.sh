#!/bin/sh
# Ctrl+C during a long run: the program stops the search, prints its summary with the end
# state "stopped" and writes the report. $1 is the program, $2 a scratch directory.
set -u
program=$1
dir=$2
mkdir -p "$dir"
rm -f "$dir/interrupt.out" "$dir/interrupt.err" "$dir/interrupt.report"
"$program" --steps 100000000 --report "$dir/interrupt.report" \
  >"$dir/interrupt.out" 2>"$dir/interrupt.err" &
pid=$!
# The first progress line shows the run is under way, so the handler is in place.
tries=0
while [ ! -s "$dir/interrupt.err" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 600 ]; then
    echo "no progress within a minute"
    kill -KILL "$pid"
    exit 1
  fi
  sleep 0.1
done
kill -INT "$pid"
wait "$pid"
status=$?
cat "$dir/interrupt.out"
[ "$status" -eq 0 ] || { echo "exit status $status"; exit 1; }
grep -q '^end state    stopped$' "$dir/interrupt.out" || { echo "not stopped"; exit 1; }
grep -q '^State: stopped$' "$dir/interrupt.report" || { echo "no report"; exit 1; }
