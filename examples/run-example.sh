#!/bin/sh
# Installs a build into a staging folder, builds the examples against it
# alone, and runs them on a file; pkg-config is checked too.
#   examples/run-example.sh BUILD_DIR FILE
set -eu
build=$(cd "$1" && pwd)
file=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/stage" --component dev >/dev/null
cmake -S "$here" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/stage" >/dev/null
cmake --build "$work/build" >/dev/null
"$work/build/list-segments" "$file" "$work/thumb.jpg"
# The thumbnail starts like a JPEG file.
[ "$(od -An -tx1 -N2 "$work/thumb.jpg" | tr -d ' ')" = ffd8 ]

# pkg-config finds the same library.
if command -v pkg-config >/dev/null; then
  pcdir=$(dirname "$(find "$work/stage" -name kalvoren.pc)")
  flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs kalvoren)
  # shellcheck disable=SC2086 # the flags are words
  c++ -std=c++17 "$here/list-segments.cpp" -o "$work/list-pc" $flags
  "$work/list-pc" "$file" >/dev/null
fi
echo "examples built and run against the installed package"
