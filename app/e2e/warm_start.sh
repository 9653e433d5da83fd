#!/bin/sh
# --x0 and --evaluated: a run started near the minimum needs fewer evaluations, a run given its
# own --history continues from its best without counting it, and bad points are usage errors.
# $1 is the program, $2 a scratch directory.
set -u
program=$1
dir=$2
mkdir -p "$dir"
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
field() { /usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$@"; }
set -- -f rosenbrock -n 4 -l -3 -u 3 --restarts 0 -q --json

"$program" "$@" --seed 11 >"$dir/cold.json" || fail "the cold run failed"
"$program" "$@" --seed 11 --x0 1.01,1.02,1.03,1.05 >"$dir/warm.json" || fail "the warm run failed"
[ "$(field "$dir/warm.json" evaluations)" -lt "$(field "$dir/cold.json" evaluations)" ] ||
  fail "a start near the minimum did not need fewer evaluations"

"$program" "$@" --seed 11 --max-evals 300 --history "$dir/first.csv" >"$dir/first.json" ||
  fail "the first run failed"
"$program" "$@" --max-evals 300 --evaluated "$dir/first.csv" --seed 12 >"$dir/second.json" ||
  fail "the run given the history failed"
/usr/bin/python3 - "$dir/first.json" "$dir/second.json" <<'PY' || fail "the second run did not go on from the first's best"
import json, sys
first, second = (json.load(open(f)) for f in sys.argv[1:])
assert second["value"] <= first["value"], (first["value"], second["value"])
assert second["evaluations"] <= 300
PY

for bad in "--x0 1,2,3" "--x0 1,2,x,4" "--evaluated $dir/cold.json"; do
  # shellcheck disable=SC2086
  if "$program" "$@" $bad 2>"$dir/err" >/dev/null; then
    fail "$bad: accepted"
  else
    [ $? -eq 2 ] && [ "$(wc -l <"$dir/err")" = 1 ] || fail "$bad: not one line and status 2"
  fi
done
exit $failed
