#!/bin/sh
# Files the options name: a FIFO or a device as --resume or --config is refused at once (reading
# it would block), so is a --config file over 1 MiB, and two outputs naming one file are
# refused before anything is written; each with status 2 and one line. $1 is the program, $2 a
# scratch directory.
set -u
program=$1
dir=$2
mkdir -p "$dir"
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
rm -f "$dir/fifo" "$dir/out.csv" "$dir/trace.txt"
mkfifo "$dir/fifo"
head -c 1048577 /dev/zero | tr '\0' '#' >"$dir/big.toml"
echo "kept" >"$dir/trace.txt"

# options | the line on stderr
while IFS='|' read -r options expected; do
  [ -n "$options" ] || continue
  # shellcheck disable=SC2086
  timeout 10 "$program" -q -m 2 $options >/dev/null 2>"$dir/err.txt"
  status=$?
  [ "$status" -eq 2 ] || fail "$options: exit status $status, expected 2"
  [ "$(cat "$dir/err.txt")" = "$expected" ] ||
    fail "$options: stderr '$(cat "$dir/err.txt")', expected '$expected'"
done <<TABLE
--resume $dir/fifo|tovsearch: --resume '$dir/fifo': not a regular file (see --help)
--config $dir/fifo|tovsearch: --config '$dir/fifo': not a regular file (see --help)
--config /dev/zero|tovsearch: --config '/dev/zero': not a regular file (see --help)
--config $dir/big.toml|tovsearch: --config '$dir/big.toml': larger than 1 MiB (see --help)
--history $dir/out.csv --checkpoint $dir/./out.csv|tovsearch: --history and --checkpoint name the same file '$dir/./out.csv' (see --help)
--trace $dir/trace.txt --resume $dir/trace.txt|tovsearch: --trace and --resume name the same file '$dir/trace.txt' (see --help)
TABLE
[ ! -e "$dir/out.csv" ] || fail "a refused run created its history"
[ "$(cat "$dir/trace.txt")" = kept ] || fail "a refused run wrote to its trace"
exit $failed
