#!/usr/bin/env bash
# Benchmarks: build them in their own folder and run each for a moment, so that they keep
# building and running. Nothing here is timed against a target.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVSEARCH_BUILD_BENCHMARKS=ON \
  -DTOVSEARCH_BUILD_TESTS=OFF -DTOVSEARCH_WERROR=ON
cmake --build build-bench --target tovsearch_bench_find tovsearch_bench_find_min
if grep -q '^tovsearch_peers:' <(cmake --build build-bench --target help); then
  cmake --build build-bench --target tovsearch_peers
fi

quick=(--benchmark_min_time=0.01)
./build-bench/bench/tovsearch_bench_find "${quick[@]}" \
  --benchmark_filter='Floor/n:10$|Find/scenario:[012]/n:10/points:20|FindRecord/scenario:1/n:10/points:10|Threads/threads:[12]/'
./build-bench/bench/tovsearch_bench_find_min "${quick[@]}"
if [ -x build-bench/bench/tovsearch_peers ]; then
  ./build-bench/bench/tovsearch_peers --quick
fi
