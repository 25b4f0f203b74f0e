#!/bin/sh
# Line coverage of the analysis (analysis/ and lib/) that a fuzz target
# reaches over given inputs: the target built again with Clang's source
# coverage, run once over every input, and llvm-cov's summary.
#
# Usage: fuzz/coverage.sh BUILD_DIR TARGET INPUT_DIR...
# Environment: SOURCE, the checkout the target is built from (default this
#              one; another checkout measures an earlier target);
#              CXX (default clang++), LLVM_PROFDATA (llvm-profdata),
#              LLVM_COV (llvm-cov), FUZZ_BUILD_JOBS (4: the build's jobs and
#              the processes that run the inputs).
# Prints llvm-cov's line for each file and the total; the merged profile is
# left in BUILD_DIR/coverage/TARGET.profdata.
set -eu

[ $# -ge 3 ] || { echo "usage: $0 BUILD_DIR TARGET INPUT_DIR..." >&2; exit 2; }
src=${SOURCE:-$(cd "$(dirname "$0")/.." && pwd)}
build=$1
target=$2
shift 2
cxx=${CXX:-clang++}
profdata=${LLVM_PROFDATA:-llvm-profdata}
cov=${LLVM_COV:-llvm-cov}
jobs=${FUZZ_BUILD_JOBS:-4}

generator=
if command -v ninja >/dev/null 2>&1; then generator="-G Ninja"; fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  # shellcheck disable=SC2086  # the generator is one or two words, or none
  cmake -S "$src" -B "$build" $generator -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVOREN_BUILD_FUZZ=ON \
    -DKALVOREN_BUILD_TESTS=OFF -DKALVOREN_BUILD_APP=OFF \
    -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
    -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate"
fi
cmake --build "$build" --parallel "$jobs" --target "$target"

out=$build/coverage
mkdir -p "$out"
rm -f "$out/$target"-*.profraw
# Every input once, in batches on FUZZ_BUILD_JOBS processes, each writing
# a profile of its own.
find "$@" -type f | LLVM_PROFILE_FILE="$out/$target-%p.profraw" \
  xargs -P "$jobs" -n 100 "$build/fuzz/$target" -timeout=120 -rss_limit_mb=4096 \
  >"$out/$target.log" 2>&1 || { tail -n 20 "$out/$target.log" >&2; exit 1; }
"$profdata" merge -sparse "$out/$target"-*.profraw -o "$out/$target.profdata"
"$cov" report "$build/fuzz/$target" -instr-profile="$out/$target.profdata" \
  "$src/analysis" "$src/lib"
