#!/bin/sh
# Arguments of every kind through the program: the JSON shows integers as integers and the kinds
# of the arguments, the history's integer columns are integral, a --config file gives the same
# run, a grid of integers ends when every point is evaluated, bad kinds are one line and status
# 2, and a resume with other kinds is refused. $1 is the program, $2 a scratch directory.
set -u
program=$1
dir=$2
mkdir -p "$dir"
rm -f "$dir/state.ckpt"
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
expr='(n-3)^2 + (log10(r)+4)^2 + (k-7)^2/10 + c*y^2'
"$program" --expr "$expr" --arg n=0.5:6.5:int --arg r=1e-6:1:log --arg k=1:20:int,log \
  --arg c=2.5 --arg y=-2:2 --seed 3 --max-evals 1500 -q --json --history "$dir/history.csv" \
  >"$dir/kinds.json" || fail "the run with kinds failed"
/usr/bin/python3 - "$dir/kinds.json" "$dir/history.csv" <<'PY' || fail "the JSON or the history"
import csv, json, sys
d = json.load(open(sys.argv[1]))
x, point = d["x"], d["point"]
assert [type(v) for v in x] == [int, float, int, float, float], x
assert point["n"] == 3 and point["k"] == 7 and point["c"] == 2.5, point
assert 1e-6 <= point["r"] <= 1 and abs(point["r"] - 1e-4) < 1e-6, point
kinds = [a.get("kind") for a in d["options"]["arguments"]]
assert kinds == ["int", "log", "int,log", "fixed", None], kinds
rows = list(csv.reader(open(sys.argv[2])))
assert rows[0] == ["evaluation", "step", "value", "n", "r", "k", "c", "y"], rows[0]
for row in rows[1:]:
    assert "." not in row[3] and "e" not in row[3] and 1 <= int(row[3]) <= 6, row
    assert "." not in row[5] and 1 <= int(row[5]) <= 20, row
    assert row[6] == "2.5", row
assert [float(v) for v in rows[-1][3:]] == [float(v) for v in x], (rows[-1], x)
PY

cat >"$dir/kinds.toml" <<'TOML'
expr = "(n-3)^2 + (log10(r)+4)^2 + (k-7)^2/10 + c*y^2"
arg = ["n=0.5:6.5:int", "r=1e-6:1:log", "k=1:20:int,log", "c=2.5", "y=-2:2"]
seed = 3
max-evals = 1500
quiet = true
json = true
TOML
"$program" --config "$dir/kinds.toml" >"$dir/config.json" || fail "the --config run failed"
/usr/bin/python3 - "$dir/kinds.json" "$dir/config.json" <<'PY' || fail "--config and the flags differ"
import json, sys
a, b = (json.load(open(f)) for f in sys.argv[1:])
for key in ("x", "value", "evaluations", "steps", "restarts", "end"):
    assert a[key] == b[key], (key, a[key], b[key])
assert a["options"]["arguments"] == b["options"]["arguments"]
PY

"$program" --expr "(a-1)^2 + (b-2)^2" --arg a=0:3:int --arg b=-1.5:2.5:int -q --json \
  >"$dir/grid.json"
status=$?
[ $status -eq 0 ] || fail "the grid run exited $status"
/usr/bin/python3 - "$dir/grid.json" <<'PY' || fail "the grid run's JSON"
import json, sys
d = json.load(open(sys.argv[1]))
assert d["end"] == "grid-evaluated" and d["evaluations"] == 16, d
assert d["x"] == [1, 2] and d["value"] == 0, d
PY

# Bad kinds: one line on stderr, status 2, nothing run.
for bad in "r=0:1:log@a log scale needs bounds above 0" \
  "r=-1:1:int,log@a log scale needs bounds above 0" \
  "r=0.2:0.8:int@no integer between the bounds" \
  "r=1:2:float@expected \[NAME=\]LO:HI\[:int|:log|:int,log\] or NAME=V" \
  "r=abc@expected \[NAME=\]LO:HI" "r=inf@the value must be finite"; do
  arg=${bad%%@*}
  expected=${bad#*@}
  "$program" --expr "r" --arg "$arg" >"$dir/bad.out" 2>"$dir/bad.err"
  status=$?
  [ $status -eq 2 ] || fail "--arg $arg exited $status, not 2"
  [ "$(wc -l <"$dir/bad.err")" -eq 1 ] || fail "--arg $arg: not one line on stderr"
  grep -q "^tovsearch: --arg '$arg': $expected" "$dir/bad.err" ||
    fail "--arg $arg: $(cat "$dir/bad.err")"
done

# A resume with another kind of an argument is another problem.
"$program" --expr "$expr" --arg n=0.5:6.5:int --arg r=1e-6:1:log --arg k=1:20:int,log \
  --arg c=2.5 --arg y=-2:2 --seed 3 --max-evals 1500 -q --checkpoint "$dir/state.ckpt" \
  >/dev/null || fail "the checkpointed run failed"
head -n 1 "$dir/state.ckpt" | grep -q "^tovsearch-checkpoint 4$" || fail "not a version 4 file"
grep -q "^run-kinds int log int,log fixed real$" "$dir/state.ckpt" || fail "no kinds saved"
"$program" --expr "$expr" --arg n=0.5:6.5 --arg r=1e-6:1:log --arg k=1:20:int,log \
  --arg c=2.5 --arg y=-2:2 --max-evals 1500 -q --resume "$dir/state.ckpt" >/dev/null \
  2>"$dir/resume.err"
status=$?
[ $status -eq 2 ] || fail "a resume with other kinds exited $status, not 2"
grep -q "bounds\[0\] of kind int, not real: another problem" "$dir/resume.err" ||
  fail "the refusal: $(cat "$dir/resume.err")"
exit $failed
