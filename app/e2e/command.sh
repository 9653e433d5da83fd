#!/bin/sh
# The --command objective through the program: faults are counted and warned about, the run
# finishes, a command that never works or cannot start ends with status 1, and no objective
# program is left behind, after a normal end, Ctrl+C or a SIGKILL of tovsearch. $1 is the program, $2 a scratch directory.
set -u
program=$1
dir=$2
mkdir -p "$dir"
rm -f "$dir"/*.out "$dir"/*.err
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
# Every process whose command line holds this script's path: objective programs still alive.
left() { pgrep -f "$1" >/dev/null 2>&1; }

# Answers the sum of squares, but garbage or an exit for some points (by their last digit).
cat >"$dir/faulty.sh" <<'SCRIPT'
#!/bin/sh
# faulty-objective-marker
while read -r a b; do
  case "$a" in
    *7) echo "garbage"; continue ;;
    *3) exit 3 ;;
  esac
  echo "$a $b" | awk '{ printf "%.17g\n", $1 * $1 + $2 * $2 }'
done
SCRIPT
"$program" -q --command "sh $dir/faulty.sh" --arg a=-1:2 --arg b=-1:2 --max-evals 300 \
  --seed 3 >"$dir/faulty.out" 2>"$dir/faulty.err"
status=$?
[ "$status" -eq 0 ] || fail "faulty command: exit status $status"
grep -q "^failed       [1-9]" "$dir/faulty.out" || fail "faulty command: no failures counted"
grep -q "^end state    evaluation budget spent$" "$dir/faulty.out" || fail "faulty command: did not finish"
grep -q "is not a number" "$dir/faulty.err" || fail "faulty command: no warning for garbage"
grep -q "exited with status 3" "$dir/faulty.err" || fail "faulty command: no warning for the exit"
sleep 0.2
left "$dir/faulty.sh" && fail "faulty command: programs left behind"

# A command that never works: status 1 and one line saying why.
"$program" -q --command "exit 3" -n 2 -l 0 -u 1 >"$dir/broken.out" 2>"$dir/broken.err"
status=$?
[ "$status" -eq 1 ] || fail "broken command: exit status $status, expected 1"
grep -q "^tovsearch: .*first 10 points" "$dir/broken.err" || fail "broken command: $(cat "$dir/broken.err")"

# A command that cannot start: status 1 and one line naming it, not a warning for each point.
"$program" -q --command /nonexistent/prog --arg x=0:1 >"$dir/missing.out" 2>"$dir/missing.err"
status=$?
[ "$status" -eq 1 ] || fail "missing program: exit status $status, expected 1"
[ "$(wc -l <"$dir/missing.err")" -eq 1 ] || fail "missing program: $(cat "$dir/missing.err")"
grep -q "^tovsearch: cannot start the command '/nonexistent/prog': " "$dir/missing.err" ||
  fail "missing program: $(cat "$dir/missing.err")"

# A tovsearch killed with SIGKILL takes the program it waits for along (whose shell execs it).
alive() {
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}
rm -f "$dir/sleeper.pid"
"$program" -q --command "echo \$\$ >$dir/sleeper.pid; read x; exec sleep 300" --arg x=0:1 \
  >/dev/null 2>&1 &
pid=$!
tries=0
while [ ! -s "$dir/sleeper.pid" ] && [ "$tries" -lt 600 ]; do
  tries=$((tries + 1))
  sleep 0.1
done
sleeper=$(cat "$dir/sleeper.pid")
kill -KILL "$pid"
wait "$pid"
tries=0
while alive "$sleeper" && [ "$tries" -lt 100 ]; do
  tries=$((tries + 1))
  sleep 0.1
done
if alive "$sleeper"; then
  fail "SIGKILL: the objective program $sleeper outlived tovsearch"
  kill -KILL "$sleeper"
fi

# Ctrl+C during a run of slow objectives on 4 threads: status 130, the summary, no program left.
cat >"$dir/slow.sh" <<'SCRIPT'
#!/bin/sh
# slow-objective-marker
while read -r a b; do sleep 0.05; echo "$a"; done
SCRIPT
"$program" --command "sh $dir/slow.sh" --arg a=0:1 --arg b=0:1 --threads 4 --steps 100000 \
  >"$dir/slow.out" 2>"$dir/slow.err" &
pid=$!
tries=0
while [ ! -s "$dir/slow.err" ] && [ "$tries" -lt 600 ]; do
  tries=$((tries + 1))
  sleep 0.1
done
kill -INT "$pid"
wait "$pid"
status=$?
[ "$status" -eq 130 ] || fail "Ctrl+C: exit status $status, expected 130"
grep -q "^end state    interrupted$" "$dir/slow.out" || fail "Ctrl+C: no summary"
sleep 0.2
left "$dir/slow.sh" && fail "Ctrl+C: programs left behind"

exit $failed
