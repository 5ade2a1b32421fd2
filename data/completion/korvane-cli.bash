# bash completion for korvane-cli.
# Subcommands and options are read from the program's own --help, so the
# completion can never disagree with the program it completes.

_korvane_cli() {
    local cur prev words cword
    _init_completion || return

    local prog=${words[0]} sub="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            -*) ;;
            *) sub=${words[i]}; break ;;
        esac
    done

    if [[ -z $sub ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
        else
            local subs
            subs=$("$prog" --help 2>/dev/null | sed -n '/^Subcommands:/,$ s/^  \([a-z][a-z-]*\) .*/\1/p')
            COMPREPLY=($(compgen -W "$subs" -- "$cur"))
        fi
        return
    fi

    case $prev in
        --bpp) COMPREPLY=($(compgen -W '1 2 3 4 5 6 7 8' -- "$cur")); return ;;
        --match) COMPREPLY=($(compgen -W 'exact gba nearest' -- "$cur")); return ;;
        --rounding) COMPREPLY=($(compgen -W 'shift round' -- "$cur")); return ;;
        --banks | --transparent | --fill) return ;;
        --obj) COMPREPLY=($(compgen -W '8x8 16x16 32x32 64x64 16x8 32x8 32x16 64x32 8x16 8x32 16x32 32x64' -- "$cur")); return ;;
        --tiles-codec | --map-codec) COMPREPLY=($(compgen -W 'lz10 lz11 huff4 huff8 rle diff8 diff16 raw' -- "$cur")); return ;;
        --align) COMPREPLY=($(compgen -W '1 2 4' -- "$cur")); return ;;
        --codec)
            if [[ $sub == scan || $sub == dump ]]; then
                COMPREPLY=($(compgen -W 'lz10 lz11 huff4 huff8 rle all' -- "$cur"))
            else
                COMPREPLY=($(compgen -W 'lz10 lz11 huff4 huff8 rle diff8 diff16 raw auto' -- "$cur"))
            fi
            return ;;
        --rom | --palette) _filedir; return ;;
        --bank) COMPREPLY=($(compgen -W '0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15' -- "$cur")); return ;;
        --tile | --block | --blocks | --min-size | --max-size | --frames | --size | --tile-base | --width) return ;;
    esac

    if [[ $cur == -* ]]; then
        local opts
        opts=$("$prog" "$sub" --help 2>/dev/null | sed -n 's/^  \(-[a-z],\)\{0,1\}\(--[a-z][a-z-]*\).*/\2/p')
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
        return
    fi
    _filedir
}
complete -F _korvane_cli korvane-cli
