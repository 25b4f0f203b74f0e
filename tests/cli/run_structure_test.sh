#!/bin/sh
# kalvoren-report --structure end to end: the listing of the sample and of
# the map fixtures as their golden files hold them, several files in input
# order with jobs and -o, the usage errors beside --json and --cp932.
#   run_structure_test.sh KALVOREN_REPORT WRITE_MAP_JSON SAMPLE GOLDEN_DIR
set -eu
program=$1 writer=$2 sample=$3 golden=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cp "$sample" "$work/kalvoren-sample.jpg"
cd "$work"
"$program" --structure kalvoren-sample.jpg >sample.txt
diff -u "$golden/kalvoren-sample.txt" sample.txt || fail "listing of the sample"
"$writer" --structure >fixtures.txt
diff -u "$golden/fixtures.txt" fixtures.txt || fail "listing of the fixtures"

printf 'not a JPEG' >b.jpg
"$program" --structure -j3 -o both.txt kalvoren-sample.jpg b.jpg kalvoren-sample.jpg || [ $? = 1 ]
"$program" --structure b.jpg >b.txt || [ $? = 1 ]
cat sample.txt b.txt sample.txt | cmp - both.txt || fail "several files with jobs and -o"

for other in --json --cp932; do
  rc=0
  "$program" --structure "$other" kalvoren-sample.jpg >/dev/null 2>err || rc=$?
  [ "$rc" = 2 ] || fail "--structure with $other: exit status $rc, not 2"
  grep -q -- "$other" err || fail "--structure with $other: no usage error"
done
echo "structure listings as their golden files"
