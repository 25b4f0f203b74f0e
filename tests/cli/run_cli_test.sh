#!/bin/sh
# End-to-end checks of kalvoren-report: exit codes, error lines, output forms.
# Usage: run_cli_test.sh KALVOREN_REPORT SAMPLE_JPEG
set -u
bin=$1
sample=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
check() {  # check NAME CONDITION...
  name=$1
  shift
  if "$@"; then echo "ok: $name"; else echo "FAILED: $name"; failures=$((failures + 1)); fi
}

"$bin" "$sample" > "$tmp/out" 2> "$tmp/err"
check "sample exit 0" test $? -eq 0
check "first line names the file as given" sh -c "head -n 1 '$tmp/out' | grep -qx '解析ＪＰＥＧファイル名 = $sample'"
check "utf-8 output has LF only" sh -c "! grep -q \"\$(printf '\\r')\" '$tmp/out'"

"$bin" --cp932 "$sample" > "$tmp/raw"
check "cp932 output has CR LF" sh -c "head -c 200 '$tmp/raw' | grep -q \"\$(printf '\\r')\""
check "cp932 decodes to the utf-8 output" sh -c "iconv -f CP932 -t UTF-8 '$tmp/raw' | tr -d '\\r' | cmp -s - '$tmp/out'"

"$bin" --detail -o "$tmp/o.txt" "$sample"
check "-o writes the report" sh -c "grep -q 'JPEG >>> SOF0:' '$tmp/o.txt'"

"$bin" "$tmp/missing.jpg" "$sample" > "$tmp/out2" 2> "$tmp/err2"
check "missing file exits 1" test $? -eq 1
check "error line form" grep -q "^kalvoren-report: $tmp/missing.jpg: No such file or directory\$" "$tmp/err2"
check "other files still reported" grep -q "解析ＪＰＥＧファイル名 = $sample" "$tmp/out2"

: > "$tmp/empty.jpg"
"$bin" "$tmp/empty.jpg" "$tmp" 2> "$tmp/err3" > /dev/null
check "empty and directory exit 1" test $? -eq 1
check "empty reason" grep -q "empty.jpg: empty file" "$tmp/err3"
check "directory reason" grep -q ": is a directory" "$tmp/err3"

"$bin" /dev/zero 2> "$tmp/err6" > /dev/null
check "device exits 1" test $? -eq 1
check "device refused" grep -q '/dev/zero: not a regular file' "$tmp/err6"
cat "$sample" | "$bin" /dev/stdin > "$tmp/pipe.txt"
check "pipe read to its end" grep -q '画像サイズ' "$tmp/pipe.txt"

"$bin" --jpeg 7 "$sample" > /dev/null 2> "$tmp/err4"
check "usage error exits 2" test $? -eq 2
check "usage text shown" grep -q "^Usage: kalvoren-report" "$tmp/err4"
"$bin" --help > /dev/null
check "--help exits 0" test $? -eq 0
check "--version names the version" sh -c "'$bin' --version | grep -q '1.2'"

"$bin" - < "$sample" > "$tmp/stdin.txt"
check "standard input" sh -c "grep -q '解析ＪＰＥＧファイル名 = -' '$tmp/stdin.txt' && grep -q '画像サイズ' '$tmp/stdin.txt'"

"$bin" --thumbnail "$tmp/thumb.jpg" "$sample" > /dev/null
check "thumbnail written" test -s "$tmp/thumb.jpg"
check "thumbnail is a JPEG stream" sh -c "head -c 2 '$tmp/thumb.jpg' | od -An -tx1 | grep -q 'ff d8'"
printf '\377\330\377\331' > "$tmp/nothumb.jpg"
"$bin" --thumbnail "$tmp/t2.jpg" "$tmp/nothumb.jpg" > /dev/null 2> "$tmp/err5"
check "no thumbnail exits 1" test $? -eq 1
check "no thumbnail file created" test ! -e "$tmp/t2.jpg"

printf '\377\330\377\376\000\020A\033[2Jb\000\000\000\000\000\000\000' > "$tmp/esc.jpg"
"$bin" "$tmp/esc.jpg" > "$tmp/esc.txt"
check "terminal escape never sent raw" sh -c "! grep -q \"\$(printf '\\033')\" '$tmp/esc.txt'"

"$bin" --jobs 3 "$sample" "$tmp/missing.jpg" "$sample" "$sample" > "$tmp/jobs.txt" 2> /dev/null
"$bin" "$sample" "$sample" "$sample" > "$tmp/seq.txt"
check "--jobs keeps file order" cmp -s "$tmp/jobs.txt" "$tmp/seq.txt"

echo "cli end-to-end: $failures failed"
test "$failures" -eq 0
