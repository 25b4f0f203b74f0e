#!/bin/sh
# Installs a build into a staging folder, builds the examples against it
# alone, and runs them on a file: through the CMake package (the shared and
# the static library) and through pkg-config, with g++ and clang++ where
# they are at hand, in C++17 and C++20, warnings as errors.
#   examples/run-example.sh BUILD_DIR FILE
set -eu
build=$(cd "$1" && pwd)
file=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/stage" --component lib >/dev/null
cmake --install "$build" --prefix "$work/stage" --component dev >/dev/null
cmake -S "$here" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/stage" \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$work/build" >/dev/null
"$work/build/list-segments" "$file" "$work/thumb.jpg"
# The thumbnail starts like a JPEG file.
[ "$(od -An -tx1 -N2 "$work/thumb.jpg" | tr -d ' ')" = ffd8 ]
# One program runs on libkalvoren.so.1, the other holds the library.
readelf -d "$work/build/list-segments" | grep -q 'NEEDED.*\[libkalvoren\.so\.1\]' ||
  { echo "list-segments does not load libkalvoren.so.1"; exit 1; }
if readelf -d "$work/build/list-segments-static" | grep -q 'NEEDED.*libkalvoren'; then
  echo "list-segments-static loads libkalvoren"
  exit 1
fi
"$work/build/list-segments-static" "$file" >"$work/static.txt"
"$work/build/list-segments" "$file" | cmp -s - "$work/static.txt" ||
  { echo "the shared and the static library list the file differently"; exit 1; }

# pkg-config finds the same library, and gives the standard the headers need.
if command -v pkg-config >/dev/null; then
  pcdir=$(dirname "$(find "$work/stage" -name kalvoren.pc)")
  flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags kalvoren)
  libs=$(PKG_CONFIG_PATH=$pcdir pkg-config --libs kalvoren)
  libdir=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=libdir kalvoren)
  case " $flags " in
    *" -std=c++17 "*) ;;
    *) echo "kalvoren.pc gives no -std=c++17: $flags"; exit 1 ;;
  esac
  for cxx in g++ clang++; do
    command -v $cxx >/dev/null || continue
    for std in c++17 c++20; do
      # shellcheck disable=SC2086 # the flags are words; a later -std wins
      $cxx $flags -std=$std -Wall -Wextra -Werror "$here/list-segments.cpp" -o "$work/list-pc" \
        $libs -Wl,-rpath,"$libdir"
      "$work/list-pc" "$file" | cmp -s - "$work/static.txt" ||
        { echo "$cxx -std=$std through pkg-config lists the file differently"; exit 1; }
    done
    # Below C++17 the headers say so in one line, first.
    # shellcheck disable=SC2086
    if $cxx $flags -std=c++14 -c "$here/list-segments.cpp" -o "$work/old.o" 2>"$work/old.txt"; then
      echo "$cxx -std=c++14 compiled the headers"
      exit 1
    fi
    grep -m1 'error' "$work/old.txt" | grep -q "Kalvoren's headers need C++17 or later" ||
      { echo "$cxx -std=c++14: the first error is not the headers' own:"; head -3 "$work/old.txt"; exit 1; }
  done
fi
echo "examples built and run against the installed package (shared and static, CMake and pkg-config)"
