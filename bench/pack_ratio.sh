#!/bin/bash
# korvane-cli pack against the exhaustive greedy search, whole process, per
# kind of input: korvane-cli on all cores, on two and on one (taskset), the
# exhaustive search, and the speed-up of each over it. The streams must be
# identical, or the line says so.
#
# Each figure is the median of several runs, and the runs of the four take
# turns, so that a spell of load from elsewhere falls on all of them alike.
# Files go to /dev/shm when it is there: the figures are of packing, not of
# the disk (korvane-cli's fsync of the stream costs 1 to 40 ms on a busy
# disk).
#
#   bench/pack_ratio.sh [BUILD_DIR] [KIND...]
# BUILD_DIR defaults to build; kinds default to all, 1 MiB each, and 8 MiB of
# 4 bpp tiles ("tiles4@8"). KORVANE_RATIO_RUNS sets the runs of korvane-cli
# (default 9); the exhaustive search runs a third as often (at least once).
set -eu
build=${1:-build}
shift || true
kinds=${*:-"tiles4 tiles8 text random two_symbols zeros bucket prefix3 prefix5 prefix10 runs tiles4@8"}
runs=${KORVANE_RATIO_RUNS:-9}
cli=$build/src/cli/korvane-cli
tool=$build/bench/pack_tool
[ -x "$cli" ] && [ -x "$tool" ] || { echo "build korvane-cli and pack_tool in $build first" >&2; exit 1; }
base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/korvane-ratio.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Appends the wall time in nanoseconds of one run of the command to the file.
# The clock is bash's own: reading it through $(date) would start a process
# at each reading, which adds 1 to 2 ms, a fifth of a short pack.
timed() {
  local file=$1; shift
  local t0=${EPOCHREALTIME/./}
  "$@" >/dev/null
  local t1=${EPOCHREALTIME/./}
  echo $(( (t1 - t0) * 1000 )) >>"$file"
}
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%.4f", v[int((NR + 1) / 2)] / 1e9 }'; }

printf '%-12s %6s %10s %9s %9s %8s %9s %8s %9s %8s  %s\n' kind MiB exhaust_s cores_s MB/s ratio 2cores_s ratio \
  1core_s ratio bytes
for spec in $kinds; do
  kind=${spec%@*}
  mib=1
  [ "$spec" != "$kind" ] && mib=${spec#*@}
  size=$((mib << 20))
  "$tool" data "$kind" "$size" "$work/rom"
  hexsize=$(printf '%X' "$size")
  rm -f "$work"/*.t
  for i in $(seq "$runs"); do
    if [ $(( (i - 1) % 3 )) -eq 0 ]; then timed "$work/oracle.t" "$tool" exhaustive "$work/rom" "$work/oracle.lz"; fi
    timed "$work/all.t" "$cli" pack "$work/rom" 0 "$hexsize" "$work/all.lz"
    timed "$work/two.t" taskset -c 0,1 "$cli" pack "$work/rom" 0 "$hexsize" "$work/two.lz"
    timed "$work/one.t" taskset -c 0 "$cli" pack "$work/rom" 0 "$hexsize" "$work/one.lz"
  done
  same=identical
  for out in all two one; do cmp -s "$work/$out.lz" "$work/oracle.lz" || same=DIFFERENT; done
  awk -v k="$kind" -v m="$mib" -v e="$(median "$work/oracle.t")" -v a="$(median "$work/all.t")" \
    -v w="$(median "$work/two.t")" -v o="$(median "$work/one.t")" -v s="$same" 'BEGIN {
    printf "%-12s %6d %10.3f %9.4f %9.1f %7.1fx %9.4f %7.1fx %9.4f %7.1fx  %s\n", k, m, e, a, m * 1.048576 / a, e / a,
      w, e / w, o, e / o, s }'
done
