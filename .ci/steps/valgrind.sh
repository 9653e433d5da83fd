#!/usr/bin/env bash
# Leak check: the test suite of the normal build and a run of the program under valgrind
# memcheck. Any memory error or a definite or indirect leak fails the step. The allocation test
# is left out: it replaces operator new itself, which memcheck would partly take over.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --build --preset default
memcheck=(valgrind --quiet --leak-check=full --errors-for-leak-kinds=definite,indirect
  --error-exitcode=1 --trace-children=yes)
# The external-program tests are left out: valgrind has no pidfd_open (they take the slower
# path meant for old kernels) and its pace breaks their time-outs; ASan and TSan cover them.
"${memcheck[@]}" build/tests/tovsearch_tests --gtest_brief=1 \
  --gtest_filter='-ChildProcessTest.*:CommandObjectiveTest.*:CommandRoundTest.*'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"${memcheck[@]}" build/app/tovsearch --function rosenbrock --dim 3 --steps 200 --seed 7 --quiet \
  --trace "$work/trace.txt" --report "$work/report.txt" >/dev/null
