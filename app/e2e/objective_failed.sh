#!/bin/sh
# A run in which no point gives a number ends as objective-failed, with or without a budget:
# status 1 and the JSON object all the same ("value": null), whether a --command program gives
# up on its first points or a formula is never a number. $1 is the program, $2 a scratch
# directory.
set -u
program=$1
dir=$2
mkdir -p "$dir"
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# problem | more options
while IFS='|' read -r problem more; do
  [ -n "$problem" ] || continue
  for budget in "" "--max-evals 50"; do
    what="$problem $more $budget"
    # shellcheck disable=SC2086
    if [ "$problem" = command ]; then
      "$program" -q -n 2 --json $budget $more --command "echo bad" >"$dir/out.json" 2>"$dir/err.txt"
    else
      "$program" -q -n 2 --json $budget $more --expr "sqrt(-1) + x1" >"$dir/out.json" 2>"$dir/err.txt"
    fi
    status=$?
    [ "$status" -eq 1 ] || fail "$what: exit status $status, expected 1"
    /usr/bin/python3 - "$dir/out.json" <<'PY' || fail "$what: $(cat "$dir/out.json")"
import json, sys
d = json.load(open(sys.argv[1]))
assert d["value"] is None and d["x"] == [] and d["point"] == {}, d
assert d["end"] == "objective-failed", d["end"]
assert d["evaluations"] > 0 and d["seed"] > 0, d
PY
  done
done <<'TABLE'
command|
command|--threads 3
expr|
TABLE

# The summary says why, not only that.
"$program" -q -n 2 --expr "sqrt(-1) + x1" >"$dir/out.txt"
grep -qx "end state    objective failed (no evaluation of the objective gave a number)" \
  "$dir/out.txt" || fail "summary: $(grep '^end state' "$dir/out.txt")"
"$program" -q -n 2 --command "echo bad" >"$dir/out.txt" 2>/dev/null
grep -q "^end state    objective failed (the objective failed on each of its first 10 points" \
  "$dir/out.txt" || fail "summary: $(grep '^end state' "$dir/out.txt")"

# -inf is a value, written as the string "-inf", not null.
"$program" -q -n 1 -m 3 --json --expr "-1/0 * x1" >"$dir/inf.json" || fail "-inf: status $?"
/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["value"] == "-inf" and float(d["value"]) == float("-inf"), d' \
  "$dir/inf.json" || fail "-inf: $(cat "$dir/inf.json")"
exit $failed
