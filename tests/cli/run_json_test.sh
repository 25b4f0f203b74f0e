#!/bin/sh
# kalvoren-report --json end to end: one line per input in input order (also
# with jobs), the line of an input that cannot be read holding its error,
# errors on standard error as for reports, the usage error of --json with
# --cp932.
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
: >"$work/empty.jpg"
mkdir "$work/folder.jpg"
rc=0
"$program" --json -j3 "$work/a.jpg" "$work/missing.jpg" "$work/b.jpg" "$work/empty.jpg" \
  "$work/folder.jpg" "$sample" >"$work/out" 2>"$work/err" || rc=$?
[ "$rc" = 1 ] || fail "exit status $rc, not 1"
grep -q "missing.jpg" "$work/err" || fail "no error for the missing file"
grep -q "empty.jpg: empty file" "$work/err" || fail "no error for the empty file"
[ "$(wc -l <"$work/out")" = 6 ] || fail "not one line per input"
/usr/bin/python3 - "$work/out" "$work/a.jpg" "$work/missing.jpg" "$work/b.jpg" "$work/empty.jpg" \
  "$work/folder.jpg" "$sample" <<'PY' || fail "JSON lines"
import json, sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
docs = [json.loads(l) for l in lines]
assert [d["path"] for d in docs] == sys.argv[2:], [d["path"] for d in docs]
assert docs[0]["images"][0]["segments"][0]["marker"] == 0xD8
# A file that cannot be read has its line all the same: the path and why.
assert docs[1] == {"path": sys.argv[3], "error": {"key": "cannot_open",
                                                  "reason": "No such file or directory"}}, docs[1]
assert docs[2]["images"] == [] and docs[2]["errors"][0]["key"] == "no_jpeg_data"
assert docs[3]["error"] == {"key": "empty_file", "reason": "empty file"}, docs[3]
assert docs[4]["error"]["key"] == "is_directory", docs[4]
assert docs[0] == dict(docs[5], path=docs[0]["path"])
PY
# Also with one job, and for an empty standard input.
"$program" --json "$work/empty.jpg" "$sample" >"$work/one" 2>/dev/null || true
[ "$(wc -l <"$work/one")" = 2 ] && head -n 1 "$work/one" | grep -q '"key":"empty_file"' ||
  fail "one job: the empty file has no line of its own"
"$program" --json - </dev/null >"$work/stdin-empty" 2>/dev/null || true
grep -q '^{"path":"-","error":{"key":"empty_file"' "$work/stdin-empty" ||
  fail "empty standard input has no line"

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
