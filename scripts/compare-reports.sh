#!/usr/bin/env bash
# Byte comparison of two builds of kalvoren-report: runs both over every file
# under the given folders at all 27 level settings with --cp932, and compares
# the report bytes, standard error and exit status; then, at detail level,
# the extracted thumbnail of each file. Made for changes that must not move
# a report byte: build the old program first, then run
#   scripts/compare-reports.sh [--report-only] OLD/kalvoren-report NEW/kalvoren-report DIR...
# The fuzz seeds make a good second folder: `make_seeds OUT` (fuzz/) writes
# them. With --report-only first, standard error and the exit status are
# not compared (for builds whose command lines differ). Exit 0 when
# everything matches, 1 on the first setting that differs (the files that
# differ are named), 2 on a usage error.
set -euo pipefail

report_only=false
if [ "${1:-}" = --report-only ]; then
  report_only=true
  shift
fi
if [ $# -lt 3 ]; then
  echo "usage: $0 [--report-only] BASELINE NEW DIR..." >&2
  exit 2
fi
old=$1
new=$2
shift 2
for program in "$old" "$new"; do
  if [ ! -x "$program" ]; then
    echo "$0: $program: not an executable" >&2
    exit 2
  fi
done

files=()
while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$@" -type f -print0 | sort -z)
if [ ${#files[@]} -eq 0 ]; then
  echo "$0: no files under $*" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs PROGRAM with the remaining arguments; stdout, stderr and the exit
# status go to TAG.out, TAG.err and TAG.rc.
run() {
  local tag=$1 program=$2
  shift 2
  local rc=0
  "$program" "$@" >"$work/$tag.out" 2>"$work/$tag.err" || rc=$?
  echo "$rc" >"$work/$tag.rc"
}

same() {
  cmp -s "$work/old.out" "$work/new.out" || return 1
  $report_only || { cmp -s "$work/old.err" "$work/new.err" && cmp -s "$work/old.rc" "$work/new.rc"; }
}

settings=0
for j in 0 1 2; do
  for e in 0 1 2; do
    for m in 0 1 2; do
      args=(--jpeg "$j" --exif "$e" --maker "$m" --cp932)
      run old "$old" "${args[@]}" "${files[@]}"
      run new "$new" "${args[@]}" "${files[@]}"
      if ! same; then
        echo "DIFFERENT at --jpeg $j --exif $e --maker $m:" >&2
        for f in "${files[@]}"; do
          run old "$old" "${args[@]}" "$f"
          run new "$new" "${args[@]}" "$f"
          same || echo "  $f" >&2
        done
        exit 1
      fi
      settings=$((settings + 1))
    done
  done
done

# The thumbnail is written for one input at a time.
thumbnails=0
for f in "${files[@]}"; do
  rm -f "$work/old.jpg" "$work/new.jpg"
  run old "$old" --detail --cp932 --thumbnail "$work/old.jpg" "$f"
  run new "$new" --detail --cp932 --thumbnail "$work/new.jpg" "$f"
  if ! same; then
    echo "DIFFERENT with --thumbnail: $f" >&2
    exit 1
  fi
  if [ -e "$work/old.jpg" ] || [ -e "$work/new.jpg" ]; then
    if ! cmp -s "$work/old.jpg" "$work/new.jpg"; then
      echo "DIFFERENT thumbnail: $f" >&2
      exit 1
    fi
    thumbnails=$((thumbnails + 1))
  fi
done

echo "same bytes: ${#files[@]} files x $settings level settings, $thumbnails thumbnails"
