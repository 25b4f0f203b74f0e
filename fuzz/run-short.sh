#!/bin/sh
# Short, fixed-length fuzz run for continuous integration: builds the fuzz
# targets with Clang, writes the seed corpus and runs every target from it.
# Exits non-zero on any crash, sanitizer report, broken invariant, timeout or
# memory blow-up. Crashing inputs are kept in BUILD_DIR/fuzz/artifacts.
# It also prints the slowest seeds per 100 KB; timings are shown, never
# judged here, since a loaded machine would make such a check flaky (the
# benchmarks and fuzz/time_inputs --limit are where the bound is measured).
#
# Usage: fuzz/run-short.sh [BUILD_DIR]    (default: build-fuzz in the source tree)
# Environment: FUZZ_SECONDS, seconds per target (default 48: five targets
#              take the four minutes four took);
#              CXX, the Clang C++ compiler (default clang++).
set -eu

src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-fuzz}
seconds=${FUZZ_SECONDS:-48}
cxx=${CXX:-clang++}
jobs=${FUZZ_BUILD_JOBS:-4}

generator=
if command -v ninja >/dev/null 2>&1; then generator="-G Ninja"; fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  # shellcheck disable=SC2086  # the generator is one or two words, or none
  cmake -S "$src" -B "$build" $generator -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVOREN_BUILD_FUZZ=ON \
    -DKALVOREN_BUILD_TESTS=OFF -DKALVOREN_BUILD_APP=OFF
fi
cmake --build "$build" --parallel "$jobs" --target fuzz_analyze fuzz_walk fuzz_thumbnail fuzz_decode fuzz_document make_seeds time_inputs

out=$build/fuzz
rm -rf "$out/seeds" "$out/artifacts"
mkdir -p "$out/artifacts"
"$out/make_seeds" "$out/seeds"
# The crafted files beside the checkout, each of which once showed a fault.
for f in "$src"/../shared/hostile/*.jpg; do
  if [ -f "$f" ]; then cp "$f" "$out/seeds/hostile-$(basename "$f")"; fi
done

status=0
for target in fuzz_analyze fuzz_walk fuzz_thumbnail fuzz_decode fuzz_document; do
  corpus=$out/corpus-$target
  rm -rf "$corpus"
  mkdir -p "$corpus"
  echo "== $target: $seconds s from $(find "$out/seeds" -type f | wc -l) seeds"
  # A crash, a timeout or a blow-up stops the target with a non-zero code;
  # the run goes on with the next target so that one report shows them all.
  if ! "$out/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=131072 -dict="$src/fuzz/kalvoren.dict" -print_final_stats=1 \
      -artifact_prefix="$out/artifacts/$target-" "$corpus" "$out/seeds"; then
    echo "== $target: FAILED" >&2
    status=1
  fi
done
# Bounded work: the seeds hold the costliest structures per byte (the bound
# is 10 ms per 100 KB, uninstrumented).
echo "== slowest seeds per 100 KB"
"$out/time_inputs" "$out"/seeds/* >"$out/times.txt" || true
tail -n 3 "$out/times.txt"
if [ -n "$(ls "$out/artifacts")" ]; then
  echo "== findings kept in $out/artifacts:" >&2
  ls "$out/artifacts" >&2
  status=1
fi
exit $status
