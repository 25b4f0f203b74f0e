#!/bin/sh
# The shared library's dynamic symbol table is the ABI: exactly the symbols
# of the list, each under its version node. A symbol added or gone must be
# a change of the list too (see "ABI" in README.md); `--update` rewrites it.
#   run_symbols_test.sh LIBRARY SYMBOLS_FILE [--update]
set -eu
library=$1 list=$2
got=$(nm -D --defined-only --format=just-symbols "$library" | LC_ALL=C sort)
if [ "${3:-}" = --update ]; then
  { sed -n '/^#/p' "$list"; echo "$got"; } >"$list.new" && mv "$list.new" "$list"
  exit 0
fi
want=$(grep -v '^#' "$list" | LC_ALL=C sort)
if [ "$got" != "$want" ]; then
  echo "the dynamic symbols of $library differ from $list:"
  printf '%s\n' "$want" >"${TMPDIR:-/tmp}/kalvoren-symbols-want.$$"
  printf '%s\n' "$got" | diff -u "${TMPDIR:-/tmp}/kalvoren-symbols-want.$$" - | c++filt || true
  rm -f "${TMPDIR:-/tmp}/kalvoren-symbols-want.$$"
  exit 1
fi
# Nothing else may come in unversioned, and the soname is the ABI's number.
readelf -d "$library" | grep -q 'Library soname: \[libkalvoren\.so\.1\]' ||
  { echo "$library: the soname is not libkalvoren.so.1"; exit 1; }
echo "$(echo "$got" | wc -l) dynamic symbols, as listed"
