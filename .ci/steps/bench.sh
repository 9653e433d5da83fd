#!/usr/bin/env bash
# Benchmarks: build them in their own folder and run each for a moment, so that they keep
# building and running. Nothing here is timed against a target.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVSEARCH_BUILD_BENCHMARKS=ON \
  -DTOVSEARCH_BUILD_TESTS=OFF -DTOVSEARCH_WERROR=ON
cmake --build build-bench --target tovsearch_bench_find tovsearch_bench_find_min \
  tovsearch_bench_evaluate tovsearch_bench_checkpoint
targets=$(cmake --build build-bench --target help)
for optional in tovsearch_peers tovsearch_mpi_bench; do
  # Makefiles list "... name", Ninja "name: phony".
  if grep -qE "^(\.\.\. )?$optional(:|$)" <<<"$targets"; then
    cmake --build build-bench --target "$optional"
  fi
done

quick=(--benchmark_min_time=0.01)
./build-bench/bench/tovsearch_bench_find "${quick[@]}" \
  --benchmark_filter='Floor/n:10$|Find/scenario:[012]/n:10/points:20|FindRecord/scenario:1/n:10/points:10|Threads/threads:[12]/'
./build-bench/bench/tovsearch_bench_find_min "${quick[@]}"
# --quick: every run a couple of milliseconds, one iteration per row; a row of each kind.
evaluate_rows=(
  'Speedup/cost_ns:1000/points:100/scenario:[12]/threads:[02]/'
  'Reference/cost_ns:1000/points:100/threads:2/'
  'FreeRun/cost_ns:1000/threads:2/'
  'PoolBreakEven/cost_ns:1000/points:20/threads:2/first_alone:0/'
  '^BreakEven/cost_ns:3000/points:20/'
  'Cheap/points:20/threads:8/'
  'BatchHook/n:10/points:20/'
  'RecordNoPause/scenario:1/n:10/points:20/'
)
./build-bench/bench/tovsearch_bench_evaluate --quick \
  --benchmark_filter="$(IFS='|'; echo "${evaluate_rows[*]}")"
./build-bench/bench/tovsearch_bench_checkpoint "${quick[@]}" --dir build-bench \
  --benchmark_filter='(Save|Load)/2/20'
mpi_bench=build-bench/src/tovsearch/mpi/tovsearch_mpi_bench
if [ -x "$mpi_bench" ]; then
  mpiexec --allow-run-as-root --oversubscribe -np 2 "$mpi_bench" roundtrip
fi
if [ -x build-bench/bench/tovsearch_peers ]; then
  ./build-bench/bench/tovsearch_peers --quick
fi
