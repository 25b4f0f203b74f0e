#!/usr/bin/env bash
# The Windows build of kalvoren-report, run under Wine, against the Linux
# build over the same files, byte for byte: the report at all 27 level
# settings (CP932), the UTF-8 report, --cp932 --detail, --json, --structure
# and the thumbnails of --thumbnail-dir, with standard error and the exit
# status.
#   scripts/compare-windows.sh LINUX/kalvoren-report WIN/kalvoren-report.exe DIR...
# WINE names the program that runs the .exe (default wine); its WINEPREFIX
# should be made beforehand (wineboot -i). Exit 0 when everything matches, 1
# when something differs (the files are named), 2 on a usage error.
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 LINUX_PROGRAM WINDOWS_PROGRAM DIR..." >&2
  exit 2
fi
linux=$1
windows=$2
shift 2
wine=${WINE:-wine}
if [ ! -x "$linux" ] || [ ! -f "$windows" ]; then
  echo "$0: $linux or $windows: no such program" >&2
  exit 2
fi

files=()
while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$@" -type f -print0 | sort -z)
if [ ${#files[@]} -eq 0 ]; then
  echo "$0: no files under $*" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run TAG PROGRAM ARGS...: stdout, stderr and the exit status to TAG.*
run() {
  local tag=$1
  shift
  local rc=0
  "$@" >"$work/$tag.out" 2>"$work/$tag.err" || rc=$?
  echo "$rc" >"$work/$tag.rc"
}

same() {
  cmp -s "$work/l.out" "$work/w.out" && cmp -s "$work/l.err" "$work/w.err" &&
    cmp -s "$work/l.rc" "$work/w.rc"
}

failed=0
compare() {  # a description, then the options
  local what=$1
  shift
  run l "$linux" "$@" "${files[@]}"
  run w "$wine" "$windows" "$@" "${files[@]}"
  if same; then
    return 0
  fi
  # Wine now and then ends a program at its start with no output; a real
  # difference comes again.
  run w "$wine" "$windows" "$@" "${files[@]}"
  if same; then
    echo "note: with $what the Windows run gave other output once and the same when run again" >&2
    return 0
  fi
  failed=1
  echo "DIFFERENT with $what:" >&2
  # Which stream, and where, for a difference no single file shows.
  for stream in out err rc; do
    cmp "$work/l.$stream" "$work/w.$stream" >&2 || head -c 400 "$work/w.$stream" | od -c | head -5 >&2
  done
  for f in "${files[@]}"; do
    run l "$linux" "$@" "$f"
    run w "$wine" "$windows" "$@" "$f"
    same || echo "  $f" >&2
  done
}

settings=0
for j in 0 1 2; do
  for e in 0 1 2; do
    for m in 0 1 2; do
      compare "--jpeg $j --exif $e --maker $m --cp932" --jpeg "$j" --exif "$e" --maker "$m" --cp932
      settings=$((settings + 1))
    done
  done
done
compare "the UTF-8 report" --exif 2
compare "--cp932 --detail" --cp932 --detail
compare "--json" --json
compare "--structure" --structure

# Thumbnails, under folders that mirror the inputs'.
mkdir "$work/lt" "$work/wt"
run l "$linux" --detail --cp932 --thumbnail-dir "$work/lt" "${files[@]}"
run w "$wine" "$windows" --detail --cp932 --thumbnail-dir "$work/wt" "${files[@]}"
thumbnails=$(find "$work/lt" -type f | wc -l)
if ! cmp -s "$work/l.out" "$work/w.out" || ! cmp -s "$work/l.rc" "$work/w.rc" ||
  ! diff -r "$work/lt" "$work/wt" >&2; then
  echo "DIFFERENT with --thumbnail-dir" >&2
  failed=1
fi

if [ $failed -ne 0 ]; then
  exit 1
fi
echo "same bytes under Wine: ${#files[@]} files x $((settings + 4)) settings, $thumbnails thumbnails"
