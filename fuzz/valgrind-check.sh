#!/bin/sh
# Runs the report at detail level under Valgrind on every file of a folder:
# any memory error or definite or indirect leak fails the check.
#
# Usage: fuzz/valgrind-check.sh FOLDER [KALVOREN_REPORT]
#   KALVOREN_REPORT: the program to check (default: kalvoren-report on PATH).
#   Build it without sanitizers: Valgrind cannot run an ASan binary.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ] || [ ! -d "$1" ]; then
  echo "usage: $0 FOLDER [KALVOREN_REPORT]" >&2
  exit 2
fi
folder=$1
program=${2:-kalvoren-report}
command -v valgrind >/dev/null 2>&1 || { echo "$0: valgrind not found" >&2; exit 2; }
command -v "$program" >/dev/null 2>&1 || { echo "$0: $program not found" >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
find "$folder" -type f | LC_ALL=C sort >"$tmp/files"
files=0
failed=0
unreadable=0
no_jpeg=0
while IFS= read -r file; do
  files=$((files + 1))
  rc=0
  valgrind --quiet --error-exitcode=1 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect --log-file="$tmp/log" \
    "$program" --detail "$file" >/dev/null 2>"$tmp/stderr" || rc=$?
  if [ -s "$tmp/log" ]; then
    failed=$((failed + 1))
    echo "FAIL $file" >&2
    cat "$tmp/log" >&2
  elif [ "$rc" -eq 1 ] && [ -s "$tmp/stderr" ]; then
    # With a clean log, exit code 1 is the program's own: a file it could
    # not load, which it names on its standard error...
    unreadable=$((unreadable + 1))
    echo "not loaded: $(cat "$tmp/stderr")" >&2
  elif [ "$rc" -eq 1 ]; then
    # ...or, said nowhere but in its report, a file without JPEG data.
    no_jpeg=$((no_jpeg + 1))
  elif [ "$rc" -ne 0 ]; then
    failed=$((failed + 1))
    echo "FAIL $file (exit $rc)" >&2
    cat "$tmp/stderr" >&2
  fi
done <"$tmp/files"
echo "valgrind: $files files, $failed with errors or leaks, $unreadable not loaded, $no_jpeg without JPEG data"
[ "$failed" -eq 0 ] && [ "$files" -gt 0 ]
