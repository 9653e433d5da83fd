#!/usr/bin/env bash
# Regenerates abi/libtovsearch.abi, the ABI baseline that CI (.ci/steps/abi.sh) compares every
# build against: builds the default preset, installs it into a scratch prefix and describes the
# installed libtovsearch.so.<major> with abidw, keeping only the types of the installed headers
# (and the system types they use). Run it when an ABI change is intended, and change the version
# and CHANGELOG.md in the same commit. With a path argument it writes there instead; that is how
# CI describes the current build, so both sides always come from the same options.
set -euo pipefail
out=$(realpath -m "${1:-$(dirname "$0")/../abi/libtovsearch.abi}")
cd "$(dirname "$0")/.."

cmake --preset default >/dev/null
cmake --build --preset default
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install build --prefix "$prefix" >/dev/null

libs=()
while IFS= read -r lib; do libs+=("$lib"); done < <(find "$prefix" -regex '.*/libtovsearch\.so\.[0-9]+')
if ((${#libs[@]} != 1)); then
  echo "update-abi-baseline: expected one installed libtovsearch.so.<major>, found ${#libs[@]}" >&2
  exit 1
fi

# Locations (header line numbers, absolute source and build paths) are left out, so that the
# description is the same in every clone and changes only with the ABI; hashed type ids keep a
# regenerated baseline's diff to the types that changed.
abidw --headers-dir "$prefix/include" --drop-private-types --exported-interfaces-only \
  --no-corpus-path --no-comp-dir-path --no-show-locs --short-locs --type-id-style hash \
  --out-file "$out" "${libs[0]}"
echo "update-abi-baseline: wrote $out"
