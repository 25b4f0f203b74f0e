#!/bin/bash
# The bash completion of kalvoren-report as bash-completion loads it from an
# install: options, their values, files otherwise.
# Usage: completion_test.sh BUILD_DIR COMPLETION_DIR BASH_COMPLETION_SCRIPT
set -u
build=$1 completion_dir=$2 main_script=$3
[ -f "$main_script" ] || { echo "bash-completion is not installed: skipped"; exit 77; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --component report --prefix "$tmp/prefix" >/dev/null || exit 1
mkdir -p "$tmp/files/sub"
: >"$tmp/files/a.jpg"
: >"$tmp/files/b.txt"
cd "$tmp/files" || exit 1

# shellcheck source=/dev/null
. "$main_script"
# The data folder whose bash-completion/completions holds the installed file.
XDG_DATA_DIRS=$tmp/prefix/${completion_dir%/bash-completion/completions}
__load_completion kalvoren-report || { echo "FAIL: not found under $XDG_DATA_DIRS"; exit 1; }

# Completes the words given as bash splits a command line (COMP_WORDBREAKS
# splits --opt=value into three words), the last one being completed.
complete_words() {
  COMP_WORDS=(kalvoren-report "$@")
  COMP_CWORD=$#
  COMP_LINE="kalvoren-report $*"
  COMP_LINE=${COMP_LINE// = /=}
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _kalvoren_report
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

status=0
check() {  # EXPECTED, then the words
  local expected=$1 got
  shift
  got=$(complete_words "$@")
  if [ "$got" != "$expected" ]; then
    echo "FAIL: kalvoren-report $*<TAB> gave '$got', expected '$expected'"
    status=1
  fi
}

check '--jpeg' --jp
check '--thumbnail --thumbnail-dir' --thumb
check '--verbose --version' --ver
check '0 1 2' --jpeg ''
check '2' --maker 2
check '0 1 2' --exif = ''
check 'a.jpg b.txt sub' -o ''
check 'a.jpg b.txt sub' --output = ''
check 'sub' --thumbnail-dir ''
check 'a.jpg' --detail a
check 'a.jpg b.txt sub' ''
check '' --detail = ''
check '' -- --j
check '' -j a

# Every long option the program's help names is offered after "--".
offered=" $(complete_words --) "
for option in $("$build/cli/kalvoren-report" --help | grep -o -- '--[a-z][a-z0-9-]*' | LC_ALL=C sort -u); do
  case $offered in
    *" $option "*) ;;
    *) echo "FAIL: --help names $option, the completion does not offer it"; status=1 ;;
  esac
done
exit $status
