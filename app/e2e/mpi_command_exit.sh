#!/bin/sh
# --command programs that exit under tovsearch-mpi: a write to one that is gone fails with EPIPE
# on an evaluating rank, which counts that point as failed instead of killing the rank (and the
# job, status 141, without a summary). $1 is mpiexec, $2 tovsearch-mpi, $3 a scratch directory.
set -u
mpiexec=$1
program=$2
dir=$3
mkdir -p "$dir"
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
# COMMAND EXPECTED_STATUS EXPECTED_END
check() {
  "$mpiexec" --allow-run-as-root --oversubscribe -n 3 "$program" --command "$1" \
    --arg x=0:1 --arg y=0:1 --seed 5 --max-evals 100 -q --json >"$dir/summary.json" 2>"$dir/stderr.txt"
  status=$?
  [ $status -eq "$2" ] || fail "'$1': status $status, expected $2"
  grep -q "\"end\":\"$3\"" "$dir/summary.json" ||
    fail "'$1': no summary ending $3: $(head -c 300 "$dir/summary.json")"
}
# Answers a point with its input already closed, then exits: the next write to it meets a
# closed pipe, every time.
check 'read x; exec <&-; echo 1; exit 0' 0 budget
# Exits at once: no point ever gets a number.
check 'exit 0' 1 objective-failed
[ $failed -eq 0 ] || tail -n 20 "$dir/stderr.txt"
exit $failed
