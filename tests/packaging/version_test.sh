#!/bin/sh
# One version number: the project's, in --version, the AppStream release and
# the manual pages.
# Usage: version_test.sh VERSION KALVOREN_REPORT METAINFO|- MANPAGE...
set -u
version=$1 report=$2 metainfo=$3
shift 3
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

got=$("$report" --version | head -n 1)
case $got in
  *" $version") ;;
  *) fail "kalvoren-report --version says '$got', not version $version" ;;
esac

if [ "$metainfo" != - ]; then
  got=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)
  [ "$got" = "$version" ] || fail "$metainfo: the newest release is '$got', not $version"
fi

for page in "$@"; do
  grep -q "^\.TH .* \"Kalvoren $version\"" "$page" ||
    fail "$page: the .TH line does not say \"Kalvoren $version\""
done
exit $status
