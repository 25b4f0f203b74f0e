#!/bin/sh
# Validates the JSON of the map fixtures (and of any further JSON Lines files
# given) against the schema with Debian's python3-jsonschema.
#   run_schema_test.sh WRITER SCHEMA CHECKER [FILE.jsonl...]
set -eu
writer=$1 schema=$2 checker=$3
shift 3
python=/usr/bin/python3
if ! "$python" -c 'import jsonschema' 2>/dev/null; then
  echo "SKIPPED: $python has no jsonschema module (Debian package python3-jsonschema)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$writer" "$work"
exec "$python" "$checker" "$schema" "$work"/*.json "$@"
