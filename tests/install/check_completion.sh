#!/usr/bin/env bash
# The bash and zsh completions load without errors, and the bash one
# completes subcommands and a subcommand's options from the real program.
set -euo pipefail
cli=$1 bash_completion=$2 zsh_completion=$3
fail=0
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
ln -s "$cli" "$dir/korvane-cli"
export PATH="$dir:$PATH"

complete_with_bash() {  # prints the candidates bash offers for the words given
    bash --norc --noprofile -c '
        source /usr/share/bash-completion/bash_completion
        source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 ))
        COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
        _korvane_cli korvane-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        printf "%s\n" "${COMPREPLY[@]}"' _ "$bash_completion" "$@"
}
out=$(complete_with_bash korvane-cli "")
for sub in unpack pack export import; do
    grep -qx "$sub" <<<"$out" || { echo "bash: no subcommand $sub offered: $out"; fail=1; }
done
out=$(complete_with_bash korvane-cli import --)
for opt in --bpp --tile --header --dry-run; do
    grep -qx -- "$opt" <<<"$out" || { echo "bash: import does not offer $opt: $out"; fail=1; }
done

if command -v zsh >/dev/null; then
    err=$(zsh -f -c '
        fpath=("$1" $fpath); autoload -Uz compinit; compinit -u -d "$2/zcompdump"
        [[ ${_comps[korvane-cli]} == _korvane-cli ]] || { print "not registered"; exit 1 }
        autoload +X _korvane-cli' _ "$(dirname "$zsh_completion")" "$dir" 2>&1) ||
        { echo "zsh: completion does not load: $err"; fail=1; }
    [ -z "$err" ] || { echo "zsh: $err"; fail=1; }
else
    echo "zsh missing"; fail=1
fi
exit $fail
