#!/usr/bin/env bash
# What a point costs through the program: evaluations per second of whole `tovsearch --command`
# runs with a trivial C and a trivial Python objective, on 1 and 8 threads, beside the two loops
# people write by hand (one process per point; a persistent pipe); then `--expr` against the
# compiled built-in, per evaluation over whole runs. Prints Markdown tables; asserts nothing.
#
#   bench/program/program_bench.sh build/app/tovsearch [REPEATS]   # about 4 minutes with 5
#
# Each row is first calibrated (runs of growing size until one lasts most of RUN_SECONDS,
# default 2), then run REPEATS times (default 5) at that size. Rates are evaluations / elapsed
# as the run itself reports them (tovsearch --json, or the loop's own JSON). Needs a C compiler
# (cc) and python3.
set -euo pipefail

if [[ $# -lt 1 || ! -x $1 ]]; then
  echo "usage: $0 PATH/TO/tovsearch [REPEATS]" >&2
  exit 2
fi
program=$(realpath "$1")
repeats=${2:-5}
run_seconds=${RUN_SECONDS:-2}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cc -O2 -o "$work/objective" "$here/objective.c"
c_objective=("$work/objective")
py_objective=(python3 -u "$here/objective.py")

# The figures of one JSON summary: evaluations and elapsed seconds.
figures() {
  python3 -c 'import json, sys; d = json.load(sys.stdin); print(d["evaluations"], d["elapsed"])'
}

# median, min and max of the numbers on stdin, one a line, in the given printf format.
stats() {
  python3 -c '
import statistics, sys
v = [float(s) for s in sys.stdin.read().split()]
f = sys.argv[1]
print(" | ".join(f % x for x in (statistics.median(v), min(v), max(v))))' "$1"
}

# One run of PATH with N evaluations on THREADS threads and the objective in the remaining
# words; prints "evaluations elapsed".
run_once() {
  local path=$1 n=$2 threads=$3
  shift 3
  case $path in
    command)
      "$program" --command "$(printf '%q ' "$@")" --arg x=-5:5 --arg y=-5:5 --plain \
        --scenario 0 --steps 2000000000 --points 64 --max-evals "$n" --threads "$threads" \
        --seed 1 -q --json | figures
      ;;
    subprocess)
      python3 "$here/subprocess_loop.py" --evals "$n" --threads "$threads" -- "$@" | figures ;;
    pipe)
      python3 "$here/pipe_loop.py" --evals "$n" --threads "$threads" -- "$@" | figures ;;
  esac
}

# The evaluations a run of RUN_SECONDS takes: PATH THREADS OBJECTIVE... Grows the run until it
# lasts most of that time, so that the start of the programs (a fixed cost) does not make the
# estimate short.
calibrate() {
  local path=$1 threads=$2
  shift 2
  local n=10 next evaluations elapsed
  for (( ; ; n = next)); do
    read -r evaluations elapsed < <(run_once "$path" "$n" "$threads" "$@")
    next=$(python3 -c "
import sys
n, t, goal = $n, $elapsed, $run_seconds
if t >= 0.8 * goal:
    sys.exit(1)  # this size will do
print(int(float('%.2g' % max(2 * n, min(10 * n, n * goal / max(t, 1e-3))))))") || break
  done
  echo "$n"
}

row() {
  local label=$1 path=$2 name=$3 threads=$4
  shift 4
  local n rates="" evaluations elapsed
  n=$(calibrate "$path" "$threads" "$@")
  for ((r = 0; r < repeats; ++r)); do
    read -r evaluations elapsed < <(run_once "$path" "$n" "$threads" "$@")
    rates+="$(python3 -c "print($evaluations / $elapsed)") "
  done
  printf '| %s | %s | %s | %s | %s |\n' "$label" "$name" "$threads" "$n" \
    "$(stats '%.0f' <<<"$rates")"
}

echo "Machine: $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start;" \
  "$repeats runs a row of about $run_seconds s each"
echo
echo "Evaluations per second, n = 2 on [-5, 5]^2 (tovsearch: --plain --scenario 0 --points 64):"
echo
echo "| path | objective | threads | evaluations a run | evals/s median | min | max |"
echo "|---|---|---|---|---|---|---|"
for threads in 1 8; do
  row "tovsearch --command" command C "$threads" "${c_objective[@]}"
  row "subprocess.run per point" subprocess C "$threads" "${c_objective[@]}"
  row "persistent pipe by hand" pipe C "$threads" "${c_objective[@]}"
done
for threads in 1 8; do
  row "tovsearch --command" command "Python" "$threads" "${py_objective[@]}"
  row "subprocess.run per point" subprocess "Python" "$threads" "${py_objective[@]}"
  row "persistent pipe by hand" pipe "Python" "$threads" "${py_objective[@]}"
done
echo
echo "Target: tovsearch --command with the C objective on 8 threads at least 100,000 evals/s."

# ns per evaluation over whole runs: elapsed / evaluations of each run.
per_eval() {
  local rates="" evaluations elapsed runs=$1
  shift
  for ((r = 0; r < runs; ++r)); do
    read -r evaluations elapsed < <("$program" "$@" --seed 1 -q --json | figures)
    rates+="$(python3 -c "print($elapsed / $evaluations * 1e9)") "
  done
  echo "$evaluations $(stats '%.1f' <<<"$rates")"
}

formula=(--expr "(1-x)^2 + 100*(y-x^2)^2" --arg x=-2:2 --arg y=-1:3)
builtin=(-f rosenbrock -n 2)
echo
echo "2-D Rosenbrock, ns per evaluation over the whole run (--plain, seed 1, median | min | max):"
echo
echo "| search | evaluations | --expr ns/eval | min | max | built-in ns/eval | min | max" \
  "| ratio of medians |"
echo "|---|---|---|---|---|---|---|---|---|"
for search in "--steps 20000" "--scenario 0 --steps 20000" \
  "--scenario 0 --points 10000 --steps 200"; do
  read -r -a words <<<"$search"
  # The short default runs (about 12,000 evaluations) are repeated more.
  runs=$repeats
  [[ $search == "--steps 20000" ]] && runs=$((repeats * 5))
  read -r n_expr e_med e_min e_max < <(per_eval "$runs" "${formula[@]}" --plain "${words[@]}" |
    tr -d '|')
  read -r n_fun f_med f_min f_max < <(per_eval "$runs" "${builtin[@]}" --plain "${words[@]}" |
    tr -d '|')
  printf '| %s | %s / %s | %s | %s | %s | %s | %s | %s | %s |\n' "$search" "$n_expr" "$n_fun" \
    "$e_med" "$e_min" "$e_max" "$f_med" "$f_min" "$f_max" \
    "$(python3 -c "print('%.2f' % ($e_med / $f_med))")"
done
echo
echo "Target: --expr within 5 x the built-in per evaluation (the first row is the one asked for)."
