# bash completion for kalvoren-report                        -*- shell-script -*-

_kalvoren_report()
{
    local cur prev words cword split
    _init_completion -s || return

    # Each option and what its value is: - none, level, file, dir, count.
    # A new option is one more line here.
    local options='
        -r              -
        --recursive     -
        --jpeg          level
        --exif          level
        --maker         level
        --detail        -
        --cp932         -
        --json          -
        --structure     -
        --document      -
        -o              file
        --output        file
        --thumbnail     file
        --thumbnail-dir dir
        -f              -
        --force         -
        -j              count
        --jobs          count
        --verbose       -
        -h              -
        --help          -
        -V              -
        --version       -
    '

    local name kind value_kind='' names=()
    while read -r name kind; do
        [[ -n $name ]] || continue
        names+=("$name")
        [[ $name == "$prev" ]] && value_kind=$kind
    done <<<"$options"

    # "--" ends the options: only files follow.
    local i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} == -- ]]; then
            _filedir
            return
        fi
    done

    case $value_kind in
        level)
            mapfile -t COMPREPLY < <(compgen -W '0 1 2' -- "$cur")
            return
            ;;
        file)
            _filedir
            return
            ;;
        dir)
            _filedir -d
            return
            ;;
        count)
            local cpus
            cpus=$(_ncpus 2>/dev/null) || cpus=1
            mapfile -t COMPREPLY < <(compgen -W "$(seq 1 "$cpus")" -- "$cur")
            return
            ;;
    esac
    # An option that takes no value, written as --option=VALUE.
    $split && return

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${names[*]}" -- "$cur")
        return
    fi
    _filedir
} &&
    complete -F _kalvoren_report kalvoren-report

# ex: filetype=sh
