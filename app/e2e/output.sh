#!/bin/sh
# Where the program's output goes wrong: a target that cannot be written gives status 1 and one
# line naming it; a reader that stops early costs neither the report nor the status; runs left
# to draw their own seed differ. $1 is the program, $2 a scratch directory.
set -u
program=$1
dir=$2
mkdir -p "$dir"
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# target | options | the line on stderr
while IFS='|' read -r target options expected; do
  [ -n "$target" ] || continue
  if [ "$target" = stdout ]; then
    # shellcheck disable=SC2086
    "$program" -q -m 2 $options >/dev/full 2>"$dir/full.err"
  else
    # shellcheck disable=SC2086
    "$program" -q -m 2 $options >/dev/null 2>"$dir/full.err"
  fi
  status=$?
  [ "$status" -eq 1 ] || fail "$target on /dev/full: exit status $status, expected 1"
  [ "$(cat "$dir/full.err")" = "$expected" ] ||
    fail "$target on /dev/full: stderr '$(cat "$dir/full.err")', expected '$expected'"
done <<'TABLE'
trace|-t /dev/full|tovsearch: cannot write trace '/dev/full': No space left on device
report|-r /dev/full|tovsearch: cannot write report '/dev/full': No space left on device
stdout||tovsearch: cannot write standard output: No space left on device
TABLE

# A reader that takes one line: status 0 and the whole report, which is written first. The
# plain search: a large report in a few steps (the hybrid would polish 5000 arguments).
rm -f "$dir/pipe.report"
status=$( ("$program" -n 5000 -m 2 -q -S 3 --plain -r "$dir/pipe.report"; echo $? >"$dir/pipe.status") | head -1 >/dev/null; cat "$dir/pipe.status")
[ "$status" -eq 0 ] || fail "pipe closed early: exit status $status, expected 0"
grep -q '^Elapsed time (sec.) : ' "$dir/pipe.report" || fail "pipe closed early: report incomplete"
[ "$(grep -c '^Arg' "$dir/pipe.report")" -eq 5000 ] || fail "pipe closed early: report lacks arguments"

# The same for a JSON object larger than a pipe holds (64 KiB), cut after 10 bytes: the writes
# fail with EPIPE, which is the reader's choice, not an error.
status=$( ("$program" -n 5000 -p 2 -m 2 -q -S 3 --plain --json 2>"$dir/json.err"; echo $? >"$dir/json.status") | head -c 10 >/dev/null; cat "$dir/json.status")
[ "$status" -eq 0 ] || fail "JSON pipe closed early: exit status $status, expected 0"
[ ! -s "$dir/json.err" ] || fail "JSON pipe closed early: $(cat "$dir/json.err")"

# --seed 0 (the default): each run draws its own seed, so two runs at once differ.
"$program" --plain -q -n 2 -m 5 >"$dir/seed1.out" &
"$program" --plain -q -n 2 -m 5 >"$dir/seed2.out"
wait
s1=$(grep '^seed' "$dir/seed1.out")
s2=$(grep '^seed' "$dir/seed2.out")
[ -n "$s1" ] && [ "$s1" != "$s2" ] || fail "two runs drew the same seed: '$s1' '$s2'"
[ "$(grep '^best point' "$dir/seed1.out")" != "$(grep '^best point' "$dir/seed2.out")" ] ||
  fail "two runs with drawn seeds found the same point"

exit $failed
