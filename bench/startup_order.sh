#!/bin/bash
# Writes src/cli/startup_order.txt: the functions that short korvane-cli runs
# (a pack and an unpack of 64 bytes) call, which the link lays out side by
# side where lld links (src/cli/CMakeLists.txt), so that a run's start-up
# faults in fewer pages of the program. Run it again when start-up calls
# other functions; names that no longer exist cost nothing.
#
#   bench/startup_order.sh [BUILD_DIR]
# Needs valgrind (callgrind lists the functions a run calls).
set -eu
build=${1:-build}
cli=$build/src/cli/korvane-cli
tool=$build/bench/pack_tool
[ -x "$cli" ] && [ -x "$tool" ] || { echo "build korvane-cli and pack_tool in $build first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" data tiles4 64 "$work/s64"
"$cli" pack "$work/s64" 0 40 "$work/s64.lz" >/dev/null
valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/cg.1" "$cli" pack "$work/s64" 0 40 "$work/p.lz" \
  >/dev/null 2>&1
valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/cg.2" "$cli" unpack "$work/s64.lz" 0 "$work/u.bin" \
  >/dev/null 2>&1
# Each function's name is written at its first mention as "fn=(id) name" or
# "cfn=(id) name"; unnamed code has none to order by.
cat "$work/cg.1" "$work/cg.2" | sed -nE 's/^c?fn=\([0-9]+\) (.+)$/\1/p' | grep -vE '^(0x|\?\?\?)|@' | awk '!seen[$0]++' \
  >"$(dirname "$0")/../src/cli/startup_order.txt"
wc -l <"$(dirname "$0")/../src/cli/startup_order.txt"
