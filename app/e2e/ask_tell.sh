#!/bin/sh
# ask, tell and status: a loop that evaluates every asked point with the objective program and
# tells each round's values backwards, in two halves by two `tell`s at once, gives the JSON of a
# run of the program with the same options (but for elapsed); bad tells are one-line errors that
# leave the state as it was. $1 is the program, $2 a scratch directory, $3 the objective program.
set -u
program=$1
dir=$2
objective=$3
mkdir -p "$dir"
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
state=$dir/run.state
rm -f "$state" "$state.lock"
# The loop against a run of the same options: $@ the problem and search options.
same_as_run() {
  rm -f "$state" "$state.lock"
  "$program" "$@" -q --json >"$dir/run.json" 2>/dev/null || fail "the run failed"
  rounds=0
  while "$program" ask --state "$state" "$@" >"$dir/asked" && [ -s "$dir/asked" ]; do
    cut -d' ' -f2- "$dir/asked" | sh "$objective" >"$dir/values"
    cut -d' ' -f1 "$dir/asked" | paste -d' ' - "$dir/values" | tac >"$dir/told"
    half=$(($(wc -l <"$dir/told") / 2))
    head -n "$half" "$dir/told" >"$dir/first"
    tail -n +"$((half + 1))" "$dir/told" >"$dir/second"
    "$program" tell --state "$state" --values "$dir/first" &
    first=$!
    "$program" tell --state "$state" <"$dir/second" || { fail "a tell failed"; break; }
    wait $first || { fail "a tell failed"; break; }
    rounds=$((rounds + 1))
    [ $rounds -le 1000 ] || { fail "no end after 1000 rounds"; break; }
  done
  "$program" status --state "$state" --json >"$dir/status.json"
  same=$(/usr/bin/python3 - "$dir/run.json" "$dir/status.json" <<'PY'
import json, sys
a, b = (json.load(open(f)) for f in sys.argv[1:])
a["options"]["argv"].remove("-q")
a["options"]["argv"].remove("--json")
for d in (a, b):
    del d["elapsed"]
print("same" if a == b else f"differ:\n{a}\n{b}")
PY
)
  [ "$same" = same ] || fail "the ask and tell loop is not the run ($*): $same"
}
same_as_run --command "sh $objective" --arg x=-5:5 --arg y=-5:5 --seed 4 --max-evals 150
# Kinds: the points asked are integers where the argument is one.
same_as_run --command "sh $objective" --arg x=-5:5:int --arg y=0.01:5:log --seed 4 --max-evals 150

# Bad tells: one line on stderr, status 2, and the state byte for byte as it was. Restarts of
# their own: no centre probe, so the first round is the search's 4 points.
rm -f "$state"
"$program" ask --state "$state" --expr "x^2 + y^2" --arg x=-1:1 --arg y=-1:1 --seed 3 -p 4 \
  --restarts 2 >"$dir/asked" || fail "ask failed"
echo "0 0.5" | "$program" tell --state "$state" || fail "a good tell failed"
cp "$state" "$dir/before"
refused() {  # refused WHAT EXPECTED-TEXT: stdin to tell
  if "$program" tell --state "$state" 2>"$dir/err"; then
    fail "$1: accepted"
  elif [ "$(wc -l <"$dir/err")" != 1 ] || ! grep -q "$2" "$dir/err"; then
    fail "$1: not one line saying '$2': $(cat "$dir/err")"
  fi
  cmp -s "$state" "$dir/before" || fail "$1: the state changed"
}
printf '1 1.5\n9 1.0\n' | refused "an unknown index" "line 2: index 9 was never asked"
echo "0 2.0" | refused "an index told twice" "line 1: index 0 was told already"
printf '1 2.5\n2 abc\n' | refused "a word that is not a number" "line 2: the value 'abc' is not a number"
echo '{"index": 1}' | refused "JSON without a value" 'line 1: no "value"'
"$program" ask --state "$state" --expr "x^2 + y^2" --arg x=-1:2 --arg y=-1:1 --restarts 2 \
  2>"$dir/err" && fail "an ask with other options was accepted"
grep -q "was made with the arguments" "$dir/err" || fail "other options: $(cat "$dir/err")"
cmp -s "$state" "$dir/before" || fail "an ask with other options changed the state"
"$program" --expr "x^2" --arg x=-1:1 --seed 1 -q --checkpoint "$dir/other.ckpt" >/dev/null
echo "0 1.0" | "$program" tell --state "$dir/other.ckpt" 2>"$dir/err" &&
  fail "a tell to a checkpoint was accepted"
[ "$(wc -l <"$dir/err")" = 1 ] && grep -q "search's checkpoint, not the state" "$dir/err" ||
  fail "a tell to a checkpoint: $(cat "$dir/err")"
# The points asked and not told are still there: ask gives them again, and nothing new.
[ "$("$program" ask --state "$state" | cut -d' ' -f1 | tr '\n' ' ')" = "1 2 3 " ] ||
  fail "ask does not give the 3 points not told again"
"$program" status --state "$state" | grep -q "running      3 points asked and not told" ||
  fail "status does not show the 3 points waiting"
exit $failed
