#!/bin/sh
# Validates the JSON of the map fixtures, and the output of
# `kalvoren-report --json FILE...`, against the schema with Debian's
# python3-jsonschema.
#   run_schema_test.sh WRITER SCHEMA CHECKER KALVOREN_REPORT FILE...
set -eu
writer=$1 schema=$2 checker=$3 reporter=$4
shift 4
python=/usr/bin/python3
if ! "$python" -c 'import jsonschema' 2>/dev/null; then
  echo "SKIPPED: $python has no jsonschema module (Debian package python3-jsonschema)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$writer" "$work"
"$reporter" --json "$@" >"$work/reporter.json"
exec "$python" "$checker" "$schema" "$work"/*.json
