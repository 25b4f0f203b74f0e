#!/bin/sh
# The document JSON of the seeds and of the files in the folders given,
# checked by check_document_schema.py with Debian's python3-jsonschema.
#   run_document_schema_test.sh SEEDS WRITER SCHEMA CHECKER SEED_FOLDER FOLDER...
set -eu
seeds=$1 writer=$2 schema=$3 checker=$4 seed_dir=$5
shift 5
python=/usr/bin/python3
if ! "$python" -c 'import jsonschema' 2>/dev/null; then
  echo "SKIPPED: $python has no jsonschema module (Debian package python3-jsonschema)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$seed_dir"
"$seeds" "$seed_dir" >/dev/null
files=$(for d in "$seed_dir" "$@"; do [ -d "$d" ] && find "$d" -maxdepth 1 -type f; done | sort)
# shellcheck disable=SC2086
"$writer" $files >"$work/document.jsonl"
"$writer" --fields >"$work/fields.json"
exec "$python" "$checker" "$schema" "$work/fields.json" "$work/document.jsonl"
