#!/bin/sh
# kalvoren-report --json end to end: one line per input in input order (also
# with jobs), errors on standard error as for reports, the usage error of
# --json with --cp932.
#   run_json_test.sh KALVOREN_REPORT SAMPLE
set -eu
program=$1 sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cp "$sample" "$work/a.jpg"
printf 'not a JPEG' >"$work/b.jpg"
rc=0
"$program" --json -j3 "$work/a.jpg" "$work/missing.jpg" "$work/b.jpg" "$sample" \
  >"$work/out" 2>"$work/err" || rc=$?
[ "$rc" = 1 ] || fail "exit status $rc, not 1"
grep -q "missing.jpg" "$work/err" || fail "no error for the missing file"
[ "$(wc -l <"$work/out")" = 3 ] || fail "not one line per readable file"
/usr/bin/python3 - "$work/out" "$work/a.jpg" "$work/b.jpg" "$sample" <<'PY' || fail "JSON lines"
import json, sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
docs = [json.loads(l) for l in lines]
assert [d["path"] for d in docs] == sys.argv[2:], [d["path"] for d in docs]
assert docs[0]["images"][0]["segments"][0]["marker"] == 0xD8
assert docs[1]["images"] == [] and docs[1]["errors"][0]["key"] == "no_jpeg_data"
assert docs[0] == dict(docs[2], path=docs[0]["path"])
PY

# The same output from standard input, and to a file with -o.
"$program" --json - <"$sample" >"$work/stdin.json"
"$program" --json -o "$work/o.json" "$sample"
cmp -s "$work/o.json" "$("$program" --json "$sample" >"$work/direct.json" && echo "$work/direct.json")" ||
  fail "-o writes other bytes than standard output"
grep -q '"path":"-"' "$work/stdin.json" || fail "standard input is not named -"

rc=0
"$program" --json --cp932 "$sample" >/dev/null 2>&1 || rc=$?
[ "$rc" = 2 ] || fail "--json --cp932: exit status $rc, not 2"
echo "kalvoren-report --json: ok"
