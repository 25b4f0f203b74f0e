#!/bin/sh
# Validates the JSON of the map fixtures, and the output of
# `kalvoren-report --json FILE...` (with the lines of inputs that cannot be
# read), against the schema of VERSION with Debian's python3-jsonschema.
#   run_schema_test.sh WRITER SCHEMA VERSION CHECKER KALVOREN_REPORT FILE...
set -eu
writer=$1 schema=$2 version=$3 checker=$4 reporter=$5
shift 5
python=/usr/bin/python3
if ! "$python" -c 'import jsonschema' 2>/dev/null; then
  echo "SKIPPED: $python has no jsonschema module (Debian package python3-jsonschema)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$writer" "$work"
: >"$work/empty.jpg"
"$reporter" --json "$@" "$work/empty.jpg" "$work/missing.jpg" >"$work/reporter.json" 2>/dev/null ||
  [ $? = 1 ]
exec "$python" "$checker" "$schema" "$version" "$work"/*.json
