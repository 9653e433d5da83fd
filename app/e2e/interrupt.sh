#!/bin/sh
# Ctrl+C during a long run (scenario 0 never converges). Once: the program stops the search,
# prints its summary with the end state "interrupted", writes the report and exits 130. Twice, while
# the run is stuck where the stop event is not tested (here: writing its trace into a pipe
# nobody reads): the run ends at the next evaluation, state "interrupted", exit status 130, and the trace holds whole entries only.
# $1 is the program, $2 a scratch directory, $3 the number of interrupts (1 or 2).
set -u
program=$1
dir=$2
count=${3:-1}
mkdir -p "$dir"
out=$dir/interrupt$count
rm -f "$out.out" "$out.err" "$out.report" "$out.trace" "$out.fifo"

if [ "$count" -eq 2 ]; then
  mkfifo "$out.fifo"
  exec 3<>"$out.fifo"  # keeps the pipe open without reading it, so the trace fills it and waits
  trace=$out.fifo
else
  trace=$out.trace
fi
"$program" --plain --scenario 0 --steps 100000000 --report "$out.report" --trace "$trace" \
  >"$out.out" 2>"$out.err" &
pid=$!
# The first progress line shows the run is under way, so the handler is in place.
tries=0
while [ ! -s "$out.err" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 600 ]; then
    echo "no progress within a minute"
    kill -KILL "$pid"
    exit 1
  fi
  sleep 0.1
done
if [ "$count" -eq 2 ]; then
  kill -INT "$pid"
  sleep 0.2
  kill -INT "$pid"
  sleep 0.2
  cat "$out.fifo" >"$out.trace" 3<&- &
  reader=$!
  exec 3<&-
  expected_status=130
  expected_state=interrupted
else
  kill -INT "$pid"
  expected_status=130
  expected_state=interrupted
fi
wait "$pid"
status=$?
[ "$count" -eq 2 ] && wait "$reader"
cat "$out.out"
[ "$status" -eq "$expected_status" ] || { echo "exit status $status"; exit 1; }
grep -q "^end state    $expected_state\$" "$out.out" || { echo "not $expected_state"; exit 1; }
grep -q "^State: $expected_state\$" "$out.report" || { echo "no report"; exit 1; }
# Every trace entry is whole: the last line is a step number, a label or has all four
# coordinates.
last=$(tail -n 1 "$out.trace")
echo "$last" | grep -Eq '^(Step: [0-9]+|Resize\([+-]\):|.* Args: [^,]+, [^,]+, [^,]+, [^,]+|Center: [^ ]+ Width: [^ ]+|Gradient: [^,]+, [^,]+, [^,]+, [^,]+)$' ||
  { echo "trace ends inside an entry: '$last'"; exit 1; }
