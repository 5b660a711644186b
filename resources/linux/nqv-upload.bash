# bash completion for nqv-upload and nqv-uploader                 -*- shell-script -*-
#
# The options and the scenario names come from the program's own --help at completion time, so a
# new option or scenario is offered without a change here, and the window program (whose --help
# lists its own options, --station among them) is completed by the same functions. Files: .hex firmware and .bin support
# images (the program knows the extensions only in lower case), and folders to get to them.

# --help, whose option lines begin with two spaces and the option: "  -p, -P, --port PATH",
# "  --simulate[=SCENARIO]", "  -b, /b, -boot" (a wrapped line begins with more).
_nqv_upload_help()
{
    local program=$1
    [[ -n $program ]] && command -v -- "$program" >/dev/null 2>&1 || program=nqv-upload
    LC_ALL=C "$program" --help 2>/dev/null
}

_nqv_upload_scenarios()
{
    _nqv_upload_help "$1" | sed -n '/^Scenarios for --simulate:/,/^$/s/^  \([a-z0-9][a-z0-9-]*\)  .*/\1/p'
}

# Options as they are typed: "--port", "--sim-speed=" (a value after "="), "--simulate" and
# "--simulate=" (an optional value).
_nqv_upload_options()
{
    _nqv_upload_help "$1" | sed -n 's/^  \(-[A-Za-z], \)*\(--[a-z][a-z0-9-]*\)\(\[*=*\).*/\2 \3/p' |
        while read -r name value; do
            case $value in
            '[=') printf '%s\n' "$name" "$name=" ;;
            '=') printf '%s\n' "$name=" ;;
            *) printf '%s\n' "$name" ;;
            esac
        done
}

# How an option takes its value, as --help shows it: the separator ("=", "[=" for an optional value,
# or " " for the next argument), a tab, and the placeholder ("PATH", "SCENARIO]", "tty|d2xx").
# Nothing for an option without a value.
_nqv_upload_value()
{
    _nqv_upload_help "$1" | sed -n "s/^  \\(-[A-Za-z], \\)*$2\\(\\[=\\|=\\| \\)\\([^ ][^ ]*\\).*/\\2\t\\3/p" | head -n 1
}

# The long option a word names: itself, or the one of a short form the program's --help shows
# ("-p" for "--port" in nqv-upload; the window has none). Nothing for another word.
_nqv_upload_long()
{
    local word=$2
    if [[ $word == --* ]]; then
        printf '%s\n' "$word"
    elif [[ $word == -[A-Za-z] ]]; then
        _nqv_upload_help "$1" |
            sed -n "s/^  \\(-[A-Za-z], \\)*$word, \\(-[A-Za-z], \\)*\\(--[a-z][a-z0-9-]*\\).*/\\3/p" | head -n 1
    fi
}

# Fills COMPREPLY with the serial devices a converter shows up as.
_nqv_upload_ports()
{
    local cur=$1 p
    local -a found=()
    for p in /dev/ttyUSB* /dev/serial/by-id/*; do
        [[ -e $p && $p == "$cur"* ]] && found+=("$p")
    done
    if ((${#found[@]})); then
        COMPREPLY=("${found[@]}")
    else
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

# Fills COMPREPLY with the .hex and .bin files and the folders that begin with cur.
_nqv_upload_files()
{
    local cur=$1 f
    COMPREPLY=()
    compopt -o filenames 2>/dev/null
    while IFS= read -r f; do
        if [[ -d $f ]]; then
            COMPREPLY+=("$f")
        else
            case $f in
            *.hex | *.bin) COMPREPLY+=("$f") ;;
            esac
        fi
    done < <(compgen -f -- "$cur")
}

_nqv_upload()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    ((COMP_CWORD >= 1)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local program=${COMP_WORDS[0]}
    COMPREPLY=()

    # Which option's value is being typed. bash splits "--simulate=ha" into "--simulate" "=" "ha"
    # when "=" is in COMP_WORDBREAKS (the default), and leaves it whole otherwise.
    local option= prefix= sep= placeholder=
    if [[ $cur == = && $prev == --* ]]; then
        option=$prev
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD >= 2)) && [[ ${COMP_WORDS[COMP_CWORD - 2]} == --* ]]; then
        option=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == --*=* ]]; then
        option=${cur%%=*}
        prefix=$option=
        cur=${cur#*=}
    elif [[ $prev == -* ]]; then
        # "--port PATH", "-p PATH": the next argument is the value. "--simulate firmware.hex" is a file.
        local long
        long=$(_nqv_upload_long "$program" "$prev")
        if [[ -n $long ]]; then
            IFS=$'\t' read -r sep placeholder < <(_nqv_upload_value "$program" "$long")
            [[ $sep == ' ' ]] && option=$long
        fi
    fi

    local -a words=()
    if [[ -n $option ]]; then
        case $option in
        --simulate)
            mapfile -t words < <(_nqv_upload_scenarios "$program")
            mapfile -t COMPREPLY < <(compgen -W "${words[*]}" -- "$cur")
            ;;
        --port)
            # Through FTDI's library a station's --port is a location id (0x142), which only the
            # library can list: no tty to offer then.
            local w d2xx=
            for w in "${COMP_WORDS[@]}"; do
                [[ $w == --driver=d2xx || $w == d2xx ]] && d2xx=1
            done
            [[ -n $d2xx ]] || _nqv_upload_ports "$cur"
            ;;
        *)
            [[ -n $placeholder ]] || IFS=$'\t' read -r sep placeholder < <(_nqv_upload_value "$program" "$option")
            placeholder=${placeholder%]}
            case $placeholder in
            *'|'*) mapfile -t COMPREPLY < <(compgen -W "${placeholder//|/ }" -- "$cur") ;;
            *PATH* | *FILE*)
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
                ;;
            esac
            # Anything else is a number or a word the program alone knows: nothing to offer.
            ;;
        esac
    elif [[ $cur == -* ]]; then
        mapfile -t words < <(_nqv_upload_options "$program")
        words+=(-b)
        mapfile -t COMPREPLY < <(compgen -W "${words[*]}" -- "$cur")
        # The value follows "--sim-speed=" directly.
        ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    else
        _nqv_upload_files "$cur"
    fi

    if [[ -n $prefix ]]; then
        local i
        for i in "${!COMPREPLY[@]}"; do
            COMPREPLY[i]=$prefix${COMPREPLY[i]}
        done
    fi
    return 0
}

complete -F _nqv_upload nqv-upload nqv-uploader
