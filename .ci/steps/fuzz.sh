#!/usr/bin/env bash
# The fuzz target: replay the committed corpus, then a fixed number of new inputs mutated from it
# with a fixed seed, so the step is deterministic and takes seconds. Any crash, sanitizer report or
# broken invariant fails it.
set -euo pipefail
cd "$(dirname "$0")/../.."

CXX=clang++-14 CC=clang-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOVSEARCH_BUILD_FUZZ=ON -DTOVSEARCH_BUILD_TESTS=OFF -DTOVSEARCH_WERROR=ON
cmake --build build-fuzz --target search_fuzz checkpoint_fuzz resume_fuzz

fuzzer=build-fuzz/fuzz/search_fuzz
found=$(mktemp -d)
trap 'rm -rf "$found"' EXIT
"$fuzzer" -runs=0 fuzz/corpus
# libFuzzer adds new inputs to the first folder: a scratch one, so the committed corpus stays put.
"$fuzzer" -seed=1 -runs=5000 -max_len=512 -timeout=10 -print_final_stats=1 "$found" fuzz/corpus

# The checkpoint reader, the same way.
"build-fuzz/fuzz/checkpoint_fuzz" -runs=0 fuzz/checkpoint_corpus
"build-fuzz/fuzz/checkpoint_fuzz" -seed=1 -runs=3000 -max_len=2048 -timeout=10 "$found" fuzz/checkpoint_corpus

# Minimize resuming from any file: the reader, the run's checks and the resumed run.
"build-fuzz/fuzz/resume_fuzz" -runs=0 fuzz/resume_corpus
"build-fuzz/fuzz/resume_fuzz" -seed=1 -runs=3000 -max_len=2048 -timeout=10 "$found" fuzz/resume_corpus
