#!/bin/sh
# kalvoren-report --document end to end: one line per input in input order
# (also with jobs), listed for people with --structure, the same thumbnail as the report's walk extracts, exit
# status 1 for a file without JPEG data, the same line from standard input.
#   run_document_test.sh KALVOREN_REPORT SAMPLE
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
"$program" --document -j3 "$work/a.jpg" "$work/b.jpg" "$sample" >"$work/out" 2>"$work/err" || rc=$?
[ "$rc" = 1 ] || fail "exit status $rc, not 1"
/usr/bin/python3 - "$work/out" "$work/a.jpg" "$work/b.jpg" "$sample" <<'PY' || fail "JSON lines"
import json, os, sys
docs = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8").read().splitlines()]
assert [d["path"] for d in docs] == sys.argv[2:], [d["path"] for d in docs]
a = docs[0]
assert a["nodes"][0]["kind"] == "image" and a["nodes"][0]["children"][0]["marker"] == 0xD8
# Every byte in exactly one top-level node.
at = 0
for n in a["nodes"]:
    assert n["offset"] == at, (n["offset"], at)
    at += n["length"]
assert at == os.path.getsize(sys.argv[2]) == a["size"]
assert docs[1]["nodes"] == [{"kind": "unaccounted", "offset": 0, "length": 10}]
assert docs[0] == dict(docs[2], path=docs[0]["path"])
PY
"$program" --document - <"$sample" >"$work/stdin.json"
"$program" --document "$sample" | sed "s|\"path\":\"[^\"]*\"|\"path\":\"-\"|" >"$work/direct.json"
cmp -s "$work/stdin.json" "$work/direct.json" || fail "standard input gives another line"
"$program" --document --thumbnail "$work/t1.jpg" "$sample" >/dev/null
"$program" --thumbnail "$work/t2.jpg" "$sample" >/dev/null
cmp -s "$work/t1.jpg" "$work/t2.jpg" || fail "another thumbnail than the report's"
# Listed for people: a line a node, the same nodes as the JSON.
"$program" --document --structure "$sample" >"$work/listing.txt"
/usr/bin/python3 - "$work/listing.txt" "$work/direct.json" <<'PY' || fail "listing"
import json, sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
doc = json.loads(open(sys.argv[2], encoding="utf-8").read())
def count(nodes):
    return sum(1 + count(n.get("children", [])) for n in nodes)
assert lines[-1] == "", "no blank line at the end"
assert len([l for l in lines[1:] if l.strip()]) == count(doc["nodes"]), "not a line a node"
assert lines[1].startswith("0 image length "), lines[1]
PY
rc=0
"$program" --document --cp932 "$sample" >/dev/null 2>"$work/err" || rc=$?
[ "$rc" = 2 ] || fail "--document with --cp932: exit status $rc, not 2"
echo "document lines as expected"
