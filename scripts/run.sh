#!/usr/bin/env bash
# Set-up, build and run on a Debian 12 machine.
#   scripts/run.sh report [FILE...]  install what is missing, build, print the
#                                    report of the bundled sample (or of FILEs)
#   scripts/run.sh test              the same set-up, then every test
#   scripts/run.sh web [PORT]        build the web page and serve it on
#                                    127.0.0.1 (default port 8017)
# Run as root or with sudo available: missing Debian packages are installed.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-report}
[ $# -gt 0 ] && shift
jobs=$(nproc 2>/dev/null || echo 2)

packages=(build-essential cmake pkg-config libgtest-dev libgmock-dev
  qt6-base-dev libgl-dev libglx-dev nlohmann-json3-dev)
if [ "$mode" = test ]; then
  packages+=(clang libclang-rt-14-dev valgrind libbenchmark-dev
    dpkg-dev file lintian appstream desktop-file-utils bash-completion
    python3-jsonschema emscripten chromium chromium-driver python3-selenium
    libimage-exiftool-perl exiv2 jhead
    pybind11-dev python3-pybind11 python3-dev python3-pytest python3-dask python3-distributed
    mingw-w64 googletest wine wine64 nsis unzip)
  # npm for the web page's accessibility engine, unless a node of its own has one.
  command -v npm >/dev/null 2>&1 || packages+=(npm)
fi
# What the Debian packages depend on (packaging/depends.txt, which their
# Depends are made from): the tests of the programs need what a user's
# machine gets with them, the report alone only its own.
listed_depends() {  # component regex
  local component kind spec
  while read -r component kind spec; do
    case "$component" in ''|'#'*) continue ;; esac
    [[ $component =~ ^($1)$ ]] || continue
    spec=${spec%%|*}         # the first of the alternatives
    spec=${spec%%(*}         # without a version
    echo "${spec//[[:space:]]/}"
  done <"$top/packaging/depends.txt"
}
case "$mode" in
  report) mapfile -t -O ${#packages[@]} packages < <(listed_depends report) ;;
  test) mapfile -t -O ${#packages[@]} packages < <(listed_depends 'report|desktop') ;;
esac
if [ "$mode" = web ]; then
  packages=(cmake emscripten nlohmann-json3-dev python3)
fi

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

configure_build() {  # DIR, then cmake options
  local dir=$1
  shift
  cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >&2
  cmake --build "$dir" -j "$jobs" >&2
}

# The packages of one cpack run in build DIR: each lintian clean (no error,
# no warning), metainfo and desktop entry valid, and on a machine with nothing
# installed the command line alone brings in no Qt.
check_packages() {
  local dir=$1
  rm -f "$dir"/*.deb
  (cd "$dir" && cpack -G DEB >&2)
  local report desktop
  report=$(echo "$dir"/kalvoren-report_*.deb)
  desktop=$(echo "$dir"/kalvoren_*.deb)
  lintian --display-info --fail-on error,warning "$dir"/*.deb

  local stage=$dir/package-check
  rm -rf "$stage"
  dpkg-deb -x "$desktop" "$stage"
  appstreamcli validate --no-net "$stage"/usr/share/metainfo/*.metainfo.xml
  appstreamcli validate-tree --no-net "$stage"
  desktop-file-validate "$stage"/usr/share/applications/kalvoren.desktop

  echo "$(basename "$report"): Depends: $(dpkg-deb -f "$report" Depends)"
  echo "$(basename "$desktop"): Depends: $(dpkg-deb -f "$desktop" Depends)"
  local installs
  installs=$(packages_to_install "$desktop") || return 1
  if ! grep -qEi 'qt[0-9]' <<<"$installs"; then
    echo "the desktop package seems to bring in no Qt: the check below would prove nothing" >&2
    return 1
  fi
  installs=$(packages_to_install "$report") || return 1
  if grep -Ei 'qt[0-9]' <<<"$installs"; then
    echo "kalvoren-report brings in Qt" >&2
    return 1
  fi
  rm -rf "$stage"
}

# The packages apt would install with DEB on a machine that has none.
packages_to_install() {
  local empty out
  empty=$(mktemp)
  if ! out=$(apt-get install --simulate -o Dir::State::status="$empty" "$1" 2>&1); then
    rm -f "$empty"
    echo "$out" >&2
    echo "$(basename "$1"): its dependencies cannot be installed" >&2
    return 1
  fi
  rm -f "$empty"
  sed -n 's/^Inst \([^ ]*\) .*/\1/p' <<<"$out"
}

# The Windows build (MinGW-w64) in build-win: its tests under Wine in a prefix
# of its own, its reports beside the Linux build's byte for byte over the
# camera files, the fuzz seeds and the crafted files, and its ZIP archive
# and installer (the installer run under Wine, silently, and removed again).
test_windows() {
  local dir=$top/build-win
  export WINEPREFIX=$dir/wine WINEDEBUG=-all
  mkdir -p "$WINEPREFIX"
  # Test discovery starts the test programs at build time: the prefix first.
  wineboot -i >/dev/null 2>&1
  configure_build "$dir" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
    -DKALVOREN_BUILD_TESTS=ON -DKALVOREN_BUILD_PYTHON=OFF -DKALVOREN_WERROR=ON
  # Under load a Wine process now and then ends at its start, before the test
  # runs (no output, a few milliseconds): such a test is run again.
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --repeat until-pass:3)
  local folders=()
  for f in "${KALVOREN_CORPUS:-$top/../shared/corpus}" "$top/build-fuzz/fuzz/seeds" \
    "${KALVOREN_CORPUS:-$top/../shared/corpus}/../hostile" "$top/samples"; do
    if [ -d "$f" ]; then folders+=("$f"); else echo "(no folder $f: not compared)"; fi
  done
  "$top/scripts/compare-windows.sh" "$top/build/cli/kalvoren-report" \
    "$dir/cli/kalvoren-report.exe" "${folders[@]}"
  rm -f "$dir"/kalvoren-*-win64.*
  (cd "$dir" && cpack >&2)
  local zip installer
  zip=$(echo "$dir"/kalvoren-*-win64.zip)
  installer=$(echo "$dir"/kalvoren-*-win64.exe)
  unzip -l "$zip"
  # The listing is read whole first: grep -q leaving a pipe early would fail
  # the pipeline under pipefail whenever unzip is still writing.
  local listing
  listing=$(unzip -Z1 "$zip")
  for f in bin/kalvoren-report.exe LICENSE.txt README.txt; do
    grep -q "/$f\$" <<<"$listing" || { echo "$zip holds no $f" >&2; return 1; }
  done
  wine "$installer" /S
  local installed="$WINEPREFIX/drive_c/Program Files/Kalvoren"
  wine "$installed/bin/kalvoren-report.exe" --version
  wine "$installed/Uninstall.exe" /S
  wineserver -w
  [ ! -e "$installed/bin/kalvoren-report.exe" ] || { echo "the uninstaller left the programs" >&2; return 1; }
  wineserver -k 2>/dev/null || true
}

# The analysis in WebAssembly and the page, in build-web/site.
build_web() {
  local dir=$top/build-web
  # Debian's emcc needs Debian's node modules even where another node is first
  # on PATH; its cache of system libraries is written on first use.
  export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
  if [ ! -w /usr/share/emscripten/cache ]; then export EM_CACHE=$dir/emscripten-cache; fi
  emcmake cmake -S "$top/web" -B "$dir" -DKALVOREN_WERROR=ON >&2
  cmake --build "$dir" -j "$jobs" >&2
}

install_missing

case "$mode" in
  report)
    configure_build "$top/build" -DKALVOREN_BUILD_TESTS=OFF
    if [ $# -eq 0 ]; then
      set -- "$top/samples/kalvoren-sample.jpg"
    fi
    exec "$top/build/cli/kalvoren-report" "$@"
    ;;
  test)
    echo "== unit and end-to-end tests (GCC, warnings as errors)"
    configure_build "$top/build" -DKALVOREN_BUILD_TESTS=ON -DKALVOREN_WERROR=ON
    (cd "$top/build" && KALVOREN_REQUIRE_DEPENDS=1 QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs")

    echo "== Debian packages (lintian, AppStream, desktop entry, dependencies)"
    check_packages "$top/build"

    echo "== the installed library: the examples built against a staging install"
    sh "$top/examples/run-example.sh" "$top/build" "$top/samples/kalvoren-sample.jpg"

    echo "== the same tests under AddressSanitizer and UndefinedBehaviorSanitizer (Clang)"
    CC=clang CXX=clang++ configure_build "$top/build-asan" -DKALVOREN_BUILD_TESTS=ON \
      -DKALVOREN_SANITIZE=ON -DKALVOREN_BUILD_APP=OFF -DKALVOREN_WERROR=ON
    (cd "$top/build-asan" && ctest --output-on-failure -j "$jobs")

    if [ -x "$top/fuzz/run-short.sh" ]; then
      echo "== short fuzz run"
      "$top/fuzz/run-short.sh" "$top/build-fuzz"
    fi
    if [ -x "$top/fuzz/valgrind-check.sh" ]; then
      echo "== valgrind over the sample"
      "$top/fuzz/valgrind-check.sh" "$top/samples" "$top/build/cli/kalvoren-report"
    fi

    echo "== the Windows build (MinGW-w64): tests and byte comparison under Wine, ZIP and installer"
    test_windows

    echo "== the web page in headless Chromium, against kalvoren-report"
    build_web
    # The accessibility engine for the page's checks, from npm, beside the build.
    (cd "$top/build-web" && npm install --no-save --no-audit --no-fund --prefix npm axe-core@4 >&2)
    # The fuzz run's seeds (written by it above), and real camera files where a
    # folder of them is at hand; either is skipped, saying so, when absent.
    /usr/bin/python3 "$top/tests/web/page_test.py" --site "$top/build-web/site" \
      --report "$top/build/cli/kalvoren-report" --sample "$top/samples/kalvoren-sample.jpg" \
      --corpus "${KALVOREN_CORPUS:-$top/../shared/corpus}" --seeds "$top/build-fuzz/fuzz/seeds" \
      --screenshot "$top/build-web/page-sample.png" --axe "$top/build-web/npm/node_modules/axe-core/axe.min.js"
    echo "== all tests passed"
    ;;
  web)
    build_web
    exec /usr/bin/python3 "$top/web/serve.py" "$top/build-web/site" "${1:-8017}"
    ;;
  *)
    echo "usage: scripts/run.sh report [FILE...] | scripts/run.sh test | scripts/run.sh web [PORT]" >&2
    exit 2
    ;;
esac
