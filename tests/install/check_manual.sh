#!/usr/bin/env bash
# The manual of korvane-cli and its --help must describe the same commands
# and options: every subcommand that --help lists has a section in the
# manual, and within it the same set of options, neither more nor fewer.
set -euo pipefail
cli=$1 manual=$2
fail=0

options_of_help() {  # the long options a --help text lists, one per line
    sed -n 's/^  \(-[a-zA-Z],\)\{0,1\}\(--[a-z][a-z-]*\).*/\2/p' | { grep -v -x -e '--help' || true; } | sort -u
}
section_of_manual() {  # the text of the manual's section for one subcommand
    awk -v cmd="$1" '
        /^\.SS / { inside = ($0 ~ "korvane\\\\-cli " cmd "( |\"|$)") ; next }
        /^\.SH / { inside = 0 }
        inside { print }' "$manual"
}

subs=$("$cli" --help | sed -n '/^Subcommands:/,$ s/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$subs" ] || { echo "no subcommands in korvane-cli --help"; exit 1; }
for sub in $subs; do
    section=$(section_of_manual "$sub")
    if [ -z "$section" ]; then
        echo "manual: no section for the command $sub"; fail=1; continue
    fi
    help_opts=$("$cli" "$sub" --help | options_of_help)
    man_opts=$(printf '%s\n' "$section" | grep -o '\\-\\-[a-z][a-z\\-]*' | sed 's/\\-/-/g' | { grep -v -x -e '--help' || true; } | sort -u || true)
    missing=$(comm -23 <(printf '%s\n' "$help_opts") <(printf '%s\n' "$man_opts") | sed '/^$/d')
    extra=$(comm -13 <(printf '%s\n' "$help_opts") <(printf '%s\n' "$man_opts") | sed '/^$/d')
    [ -z "$missing" ] || { echo "manual: $sub lacks $(echo $missing)"; fail=1; }
    [ -z "$extra" ] || { echo "manual: $sub describes options --help does not know: $(echo $extra)"; fail=1; }
done
# And no section for a command that no longer exists.
for sub in $(sed -n 's/^\.SS "\{0,1\}korvane\\-cli \([a-z][a-z-]*\).*/\1/p' "$manual"); do
    # Not through a pipe: grep -q stops at the first match, and under pipefail
    # the printf it leaves writing then fails the test now and then.
    grep -qx "$sub" <<<"$(printf '%s\n' $subs)" || { echo "manual: section for unknown command $sub"; fail=1; }
done
# The manual must be well-formed roff.
if command -v groff >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 groff -man -Tutf8 -ww -z "$manual" 2>&1 || true)
    [ -z "$warnings" ] || { echo "manual: groff warns: $warnings"; fail=1; }
fi
exit $fail
