#!/bin/sh
# End-to-end checks of kalvoren-report: exit codes, error lines, output forms.
# Usage: run_cli_test.sh KALVOREN_REPORT SAMPLE_JPEG
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
sample=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
check() {  # check NAME CONDITION...
  name=$1
  shift
  if "$@"; then echo "ok: $name"; else echo "FAILED: $name"; failures=$((failures + 1)); fi
}
# windows_skip NAME REASON: true, saying so, where the Windows build runs
# under Wine and the check cannot hold there.
windows_skip() {
  [ -n "${KALVOREN_TEST_UNDER_WINE:-}" ] || return 1
  echo "skipped: $1 ($2)"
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
if ! windows_skip "pipe read to its end" "/dev/stdin is a POSIX path"; then
  cat "$sample" | "$bin" /dev/stdin > "$tmp/pipe.txt"
  check "pipe read to its end" grep -q '画像サイズ' "$tmp/pipe.txt"
fi

"$bin" --jpeg 7 "$sample" > /dev/null 2> "$tmp/err4"
check "usage error exits 2" test $? -eq 2
check "usage error: one line and a pointer to --help" sh -c "test \$(wc -l < '$tmp/err4') -eq 2 &&
  sed -n 2p '$tmp/err4' | grep -qx \"Try 'kalvoren-report --help' for more information.\""
"$bin" --help > /dev/null
check "--help exits 0" test $? -eq 0
check "--version names the version" sh -c "'$bin' --version | grep -q '1.2'"

"$bin" - < "$sample" > "$tmp/stdin.txt"
check "standard input" sh -c "grep -q '解析ＪＰＥＧファイル名 = -' '$tmp/stdin.txt' && grep -q '画像サイズ' '$tmp/stdin.txt'"

"$bin" --thumbnail "$tmp/thumb.jpg" "$sample" > /dev/null
check "thumbnail written" test -s "$tmp/thumb.jpg"
cp "$tmp/thumb.jpg" "$tmp/thumb.before"
"$bin" --thumbnail "$tmp/thumb.jpg" "$sample" > /dev/null 2> "$tmp/err7"
check "existing thumbnail kept without --force" sh -c "test $? -eq 1 && grep -q 'thumb.jpg: file exists' '$tmp/err7'"
echo old > "$tmp/thumb.jpg"
"$bin" -f --thumbnail "$tmp/thumb.jpg" "$sample" > /dev/null
check "--force replaces the thumbnail" cmp -s "$tmp/thumb.jpg" "$tmp/thumb.before"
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

# --- outputs never destroy inputs ------------------------------------------
cp "$sample" "$tmp/photo.jpg"
cp "$sample" "$tmp/orig.jpg"
ln -s photo.jpg "$tmp/link.jpg"
ln "$tmp/photo.jpg" "$tmp/hard.jpg"
for args in "-o $tmp/photo.jpg" "--thumbnail $tmp/photo.jpg" "-o $tmp/link.jpg" \
  "--thumbnail $tmp/hard.jpg" "-o $tmp/same.txt --thumbnail $tmp/same.txt"; do
  # shellcheck disable=SC2086
  "$bin" $args "$tmp/photo.jpg" > /dev/null 2> "$tmp/same.err"
  check "refused before writing: $args" sh -c "test $? -eq 2 && cmp -s '$tmp/photo.jpg' '$tmp/orig.jpg' &&
    test ! -e '$tmp/same.txt' && grep -q 'is the input file\|are the same file' '$tmp/same.err'"
done
cp "$sample" "$tmp/_photo.jpg"
(cd "$tmp" && "$bin" --thumbnail-dir . photo.jpg _photo.jpg > /dev/null 2>&1)
check "refused: a --thumbnail-dir output that is an input" sh -c "test $? -eq 2 && cmp -s '$tmp/_photo.jpg' '$sample'"
mkdir -p "$tmp/in/__"
cp "$sample" "$tmp/in/__/p.jpg"
cp "$sample" "$tmp/p.jpg"
(cd "$tmp/in" && "$bin" --thumbnail-dir t __/p.jpg ../p.jpg > /dev/null 2> "$tmp/two.err")
check "refused: two inputs whose thumbnails would meet" sh -c "test $? -eq 2 && test ! -e '$tmp/in/t' &&
  grep -q 'are the same file' '$tmp/two.err'"
if ! windows_skip "standard output that is an input refused" "Wine gives a standard stream inherited from the shell no file identity"; then
  "$bin" "$tmp/photo.jpg" >> "$tmp/photo.jpg" 2> /dev/null
  check "standard output that is an input refused" sh -c "test $? -eq 2 && cmp -s '$tmp/photo.jpg' '$tmp/orig.jpg'"
fi

# -o replaces its file the safe way: mode kept, nothing left on failure.
echo old > "$tmp/r.txt"
if ! windows_skip "-o replaces and keeps the mode" "POSIX modes"; then
  chmod 600 "$tmp/r.txt"
  "$bin" -o "$tmp/r.txt" "$sample"
  check "-o replaces and keeps the mode" sh -c "grep -q '画像サイズ' '$tmp/r.txt' && test \$(stat -c %a '$tmp/r.txt') = 600"
fi
echo old > "$tmp/r.txt"
sh -c "trap '' XFSZ; ulimit -f 1; exec '$bin' --detail -o '$tmp/r.txt' '$sample' '$sample' '$sample'" 2> "$tmp/err8"
check "failed -o write leaves the old file" sh -c "test $? -eq 1 && test \"\$(cat '$tmp/r.txt')\" = old &&
  test \$(ls -A '$tmp' | grep -c '^\\.r.txt') -eq 0"
if ! windows_skip "-o /dev/full fails" "a POSIX device"; then
  "$bin" -o /dev/full "$sample" 2> /dev/null
  check "-o /dev/full fails" test $? -eq 1
fi
"$bin" "$sample" > /dev/full 2> /dev/null
check "full standard output fails" test $? -eq 1

# Standard output as it is: -o -, -o /dev/stdout, a private link to fd 1.
(cd "$tmp" && "$bin" -o - "$sample") > "$tmp/dash.txt"
check "-o - is standard output" sh -c "test ! -e '$tmp/-' && grep -q '画像サイズ' '$tmp/dash.txt'"
echo keep > "$tmp/log"
if ! windows_skip "-o /dev/stdout appends as the shell set it" "a POSIX path"; then
  "$bin" -o /dev/stdout "$sample" >> "$tmp/log"
  check "-o /dev/stdout appends as the shell set it" sh -c "head -n 1 '$tmp/log' | grep -qx keep && grep -q '画像サイズ' '$tmp/log'"
fi
ln -s /proc/self/fd/1 "$tmp/fd1"
"$bin" --thumbnail "$tmp/fd1" "$sample" > "$tmp/both.bin"
check "thumbnail through a link to standard output" sh -c "test -L '$tmp/fd1' &&
  grep -q '画像サイズ' '$tmp/both.bin' && test \$(wc -c < '$tmp/both.bin') -gt \$(wc -c < '$tmp/thumb.jpg')"

# --- GNU conventions, -r, --thumbnail-dir, exit status ------------------------
"$bin" "$sample" -j2 --det -o"$tmp/g.txt"
check "options anywhere, joined values, abbreviations" grep -q 'JPEG >>> SOF0:' "$tmp/g.txt"
mkdir -p "$tmp/tree/a" "$tmp/tree/b" "$tmp/tdir"
cp "$sample" "$tmp/tree/a/same.JPG"
cp "$sample" "$tmp/tree/b/same.JPG"
printf '\377\330\377\331' > "$tmp/tree/none.jpeg"
echo text > "$tmp/tree/notes.txt"
"$bin" -r --verbose --thumbnail-dir "$tmp/tdir" "$tmp/tree" > "$tmp/r.out" 2> "$tmp/r.err"
check "-r reports the JPEG files in name order" sh -c "test $? -eq 0 &&
  test \"\$(grep 'ファイル名' '$tmp/r.out' | sed 's/.*= //')\" = \"\$(printf '%s\\n' '$tmp/tree/a/same.JPG' '$tmp/tree/b/same.JPG' '$tmp/tree/none.jpeg')\""
check "--thumbnail-dir mirrors folders" sh -c "cmp -s '$tmp/tdir$tmp/tree/a/_same.JPG' '$tmp/thumb.jpg' &&
  cmp -s '$tmp/tdir$tmp/tree/b/_same.JPG' '$tmp/thumb.jpg'"
check "--verbose names files without a thumbnail" grep -q 'none.jpeg: no embedded thumbnail' "$tmp/r.err"
"$bin" "$tmp/tree" 2> "$tmp/r2.err" > /dev/null
check "a folder without -r is an error" sh -c "test $? -eq 1 && grep -q 'is a directory' '$tmp/r2.err'"
printf 'not a jpeg' > "$tmp/text.jpg"
"$bin" "$tmp/text.jpg" > "$tmp/text.out"
check "no JPEG data exits 1 with its report" sh -c "test $? -eq 1 && grep -q 'ＪＰＥＧデータが見つかりません' '$tmp/text.out'"
"$bin" "$tmp/missing-$(printf '\033')]0;pwned$(printf '\007').jpg" 2> "$tmp/esc.err"
check "error lines escape control characters" sh -c "grep -qF 'missing-\\x1b]0;pwned\\x07.jpg' '$tmp/esc.err' &&
  ! grep -q \"\$(printf '\\033')\" '$tmp/esc.err'"
cp "$sample" "$tmp/café Zürich 😀.jpg"
"$bin" "$tmp/café Zürich 😀.jpg" > "$tmp/u.txt"
check "first line names the path as given" grep -qx "解析ＪＰＥＧファイル名 = $tmp/café Zürich 😀.jpg" "$tmp/u.txt"

# Threads that cannot be made: the run goes on with those that could.
set --
i=0
while [ $i -lt 300 ]; do set -- "$@" "$sample"; i=$((i + 1)); done
# (A sanitizer build cannot start under the limit at all: skipped there.)
if sh -c 'ulimit -v 1000000; exec "$0" --version' "$bin" > /dev/null 2>&1; then
  sh -c 'ulimit -v 1000000; exec "$0" --jobs 300 "$@"' "$bin" "$@" > "$tmp/many.txt" 2> "$tmp/many.err"
  rc=$?
  # Files that then find no memory are errors of their own, never an abort.
  check "--jobs 300 under a memory limit still runs" sh -c "test $rc -le 1 &&
    test \$(grep -c 'could start only' '$tmp/many.err') -le 1 &&
    test \$((\$(grep -c 'ファイル名' '$tmp/many.txt') + \$(grep -c ': out of memory\|Cannot allocate' '$tmp/many.err'))) -eq 300"
else
  echo "skipped: --jobs 300 under a memory limit"
fi

echo "cli end-to-end: $failures failed"
test "$failures" -eq 0
