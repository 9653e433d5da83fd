#!/usr/bin/env bash
# ABI check: the installed library of the default build, described the way the baseline was, must
# match the committed baseline abi/libtovsearch.abi. Any difference fails: an accidental one is
# fixed in the code, an intended one regenerates the baseline together with the version and the
# changelog (see "ABI policy" in the README).
set -euo pipefail
cd "$(dirname "$0")/../.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scripts/update-abi-baseline.sh "$work/libtovsearch.abi"
if ! abidiff abi/libtovsearch.abi "$work/libtovsearch.abi"; then
  echo "abi: the library's ABI differs from abi/libtovsearch.abi; if that is intended, run" \
    "scripts/update-abi-baseline.sh and change the version and CHANGELOG.md in the same commit" >&2
  exit 1
fi
echo "abi: matches abi/libtovsearch.abi"
