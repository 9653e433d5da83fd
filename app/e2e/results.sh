#!/bin/sh
# What a script reads of a run: the JSON object agrees with the summary, the history's last row
# is the best point, and a --config file gives the same run as the same options as flags.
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
run="-q -f styblinski-tang -n 3 --seed 5 --max-evals 800"

# shellcheck disable=SC2086
"$program" $run >"$dir/summary.txt" || fail "summary run failed"
# shellcheck disable=SC2086
"$program" $run --json --history "$dir/history.csv" >"$dir/summary.json" || fail "json run failed"

json_value=$(/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print("%.10g" % d["value"])' "$dir/summary.json")
json_evals=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["evaluations"])' "$dir/summary.json")
[ "best value   $json_value" = "$(grep '^best value' "$dir/summary.txt")" ] ||
  fail "JSON value $json_value disagrees with the summary"
[ "evaluations  $json_evals" = "$(grep '^evaluations' "$dir/summary.txt")" ] ||
  fail "JSON evaluations $json_evals disagree with the summary"

[ "$(head -n 1 "$dir/history.csv")" = "evaluation,step,value,x1,x2,x3" ] || fail "history header"
/usr/bin/python3 - "$dir/summary.json" "$dir/history.csv" <<'PY' || fail "the history's last row is not the best point"
import csv, json, sys
best = json.load(open(sys.argv[1]))
rows = list(csv.reader(open(sys.argv[2])))
last = [float(v) for v in rows[-1][2:]]
assert last[0] == best["value"], (last[0], best["value"])
assert last[1:] == best["x"], (last[1:], best["x"])
assert [float(r[2]) for r in rows[1:]] == sorted((float(r[2]) for r in rows[1:]), reverse=True)
PY

cat >"$dir/problem.toml" <<'TOML'
function = "styblinski-tang"
dim = 3
seed = 5
max-evals = 800
quiet = true
TOML
"$program" --config "$dir/problem.toml" >"$dir/config.txt" || fail "config run failed"
[ "$(grep -v '^elapsed' "$dir/config.txt")" = "$(grep -v '^elapsed' "$dir/summary.txt")" ] ||
  fail "--config and the flags gave different runs"

exit $failed
