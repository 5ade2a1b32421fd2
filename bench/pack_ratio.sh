#!/bin/bash
# korvane-cli pack against the exhaustive greedy search, whole process, per
# kind of input: the median of five runs of korvane-cli on all cores, on two
# and on one (taskset), one run of the exhaustive search, and the speed-up of
# each over it. The two streams must be identical, or the line says so.
#
#   bench/pack_ratio.sh [BUILD_DIR] [KIND...]
# BUILD_DIR defaults to build; kinds default to all, 1 MiB each, and 8 MiB of
# 4 bpp tiles ("tiles4@8").
set -eu
build=${1:-build}
shift || true
kinds=${*:-"tiles4 tiles8 text random two_symbols zeros bucket prefix3 prefix10 tiles4@8"}
cli=$build/src/cli/korvane-cli
tool=$build/bench/pack_tool
[ -x "$cli" ] && [ -x "$tool" ] || { echo "build korvane-cli and pack_tool in $build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }
# Median wall time in seconds of five runs of the command.
median() {
  local times=()
  for _ in 1 2 3 4 5; do
    local t0; t0=$(now)
    "$@" >/dev/null
    times+=($(( $(now) - t0 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p | awk '{ printf "%.4f", $1 / 1e9 }'
}

printf '%-12s %6s %10s %9s %9s %8s %9s %8s %9s %8s  %s\n' kind MiB exhaust_s cores_s MB/s ratio 2cores_s ratio \
  1core_s ratio bytes
for spec in $kinds; do
  kind=${spec%@*}
  mib=1
  [ "$spec" != "$kind" ] && mib=${spec#*@}
  size=$((mib << 20))
  "$tool" data "$kind" "$size" "$work/rom"
  hexsize=$(printf '%X' "$size")
  t0=$(now)
  "$tool" exhaustive "$work/rom" "$work/oracle.lz"
  exhaust=$(awk -v t=$(( $(now) - t0 )) 'BEGIN { printf "%.4f", t / 1e9 }')
  all=$(median "$cli" pack "$work/rom" 0 "$hexsize" "$work/all.lz")
  two=$(median taskset -c 0,1 "$cli" pack "$work/rom" 0 "$hexsize" "$work/two.lz")
  one=$(median taskset -c 0 "$cli" pack "$work/rom" 0 "$hexsize" "$work/one.lz")
  same=identical
  for out in all two one; do cmp -s "$work/$out.lz" "$work/oracle.lz" || same=DIFFERENT; done
  awk -v k="$kind" -v m="$mib" -v e="$exhaust" -v a="$all" -v w="$two" -v o="$one" -v s="$same" 'BEGIN {
    printf "%-12s %6d %10.3f %9.4f %9.1f %7.1fx %9.4f %7.1fx %9.4f %7.1fx  %s\n", k, m, e, a, m * 1.048576 / a, e / a,
      w, e / w, o, e / o, s }'
done
