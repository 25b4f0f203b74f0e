#!/bin/sh
# The DLL's export table is the ABI's Windows half: the functions of the ELF
# library's list, no more and no fewer. Names are compared demangled, with
# size_t's spelling of each target ("unsigned long long" on 64-bit Windows,
# "unsigned long" on LP64) made one.
#   run_dll_exports_test.sh OBJDUMP DLL SYMBOLS_FILE
set -eu
objdump=$1 dll=$2 list=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
grep -v '^#' "$list" | grep -v '^KALVOREN_1$' | sed 's/@@KALVOREN_1$//' | c++filt |
  LC_ALL=C sort >"$tmp/want"
"$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed 1d |
  awk 'NF { print $NF }' | c++filt | sed 's/unsigned long long/unsigned long/g' |
  LC_ALL=C sort >"$tmp/got"
if ! cmp -s "$tmp/want" "$tmp/got"; then
  echo "the exports of $dll differ from $list (- listed, + exported):"
  diff -u "$tmp/want" "$tmp/got" || true
  exit 1
fi
echo "$(wc -l <"$tmp/got") exported functions, as listed"
