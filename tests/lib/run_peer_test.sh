#!/bin/sh
# The map of the camera files in DIR against exiv2 and exiftool; skipped
# (exit 77) where the folder or the tools are missing.
#   run_peer_test.sh WRITER CHECKER DIR
set -eu
writer=$1 checker=$2 dir=$3
if [ ! -d "$dir" ]; then
  echo "SKIPPED: no folder of camera files at $dir (set KALVOREN_CORPUS_DIR)"
  exit 77
fi
set -- "$dir"/*.jpg
if [ ! -e "$1" ]; then
  echo "SKIPPED: no .jpg files in $dir"
  exit 77
fi
exec /usr/bin/python3 "$checker" "$writer" "$@"
