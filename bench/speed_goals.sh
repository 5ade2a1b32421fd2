#!/bin/bash
# Whole-process figures of korvane-cli on game tiles, each against a
# reference in the same run:
#   start-up   a 64-byte pack against a process that does nothing (/bin/true)
#   pack       1 and 8 MiB of 4 bpp tiles, all cores against one (taskset)
#   optimal    1 MiB of 4 bpp tiles with --optimal, all cores against one,
#              and its peak memory at 16 MiB - 1 over the input's size
#   unpack     8 MiB of 4 bpp tiles against a copy of the same bytes (cat)
#   scan       a 32 MiB ROM of streams on one CPU (taskset -c 0) against the
#              scan on one thread (KORVANE_THREADS=1)
# Each line also gives the figure under a mask of two CPUs (taskset -c 0,1)
# where it has threads, and, when REFERENCE_CLI is named (another build),
# the same figure of that build and the ratio of the two. Streams of every
# run are compared with the first: a line says DIFFERENT if any differs.
#
# Medians of runs that take turns, in /dev/shm when it is there, timed by
# bash's own clock (see pack_ratio.sh).
#
#   bench/speed_goals.sh [BUILD_DIR] [REFERENCE_CLI]
# KORVANE_GOAL_RUNS sets the runs (default 15; start-up runs 20 times as
# often).
set -eu
build=${1:-build}
ref=${2:-}
runs=${KORVANE_GOAL_RUNS:-15}
cli=$build/src/cli/korvane-cli
tool=$build/bench/pack_tool
[ -x "$cli" ] && [ -x "$tool" ] || { echo "build korvane-cli and pack_tool in $build first" >&2; exit 1; }
base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/korvane-goals.XXXXXX")
trap 'rm -rf "$work"' EXIT

timed() {
  local file=$1; shift
  local t0=${EPOCHREALTIME/./}
  "$@" >/dev/null 2>&1
  local t1=${EPOCHREALTIME/./}
  echo $((t1 - t0)) >>"$file"
}
# Median in milliseconds.
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%.3f", v[int((NR + 1) / 2)] / 1e3 }'; }
mbps() { awk -v b="$1" -v ms="$2" 'BEGIN { printf "%.1f", b / ms / 1e3 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

"$tool" data tiles4 64 "$work/s64"
"$tool" data tiles4 $((1 << 20)) "$work/t1"
"$tool" data tiles4 $((8 << 20)) "$work/t8"
"$tool" data tiles4 16777215 "$work/t16"

clis="new"
[ -n "$ref" ] && clis="new ref"
run_cli() { local which=$1; shift; if [ "$which" = ref ]; then "$ref" "$@"; else "$cli" "$@"; fi; }

# Times "MASK which ARGS..." over the clis and the masks, in turns; files
# $work/NAME.WHICH.MASK.t; outputs $work/NAME.WHICH.MASK.out checked alike.
measure() {
  local name=$1 count=$2 masks=$3; shift 3
  rm -f "$work/$name".*
  for i in $(seq "$count"); do
    for which in $clis; do
      for mask in $masks; do
        local out="$work/$name.$which.$mask.out"
        local args=("$@")
        args=("${args[@]//OUT/$out}")
        if [ "$mask" = all ]; then
          timed "$work/$name.$which.$mask.t" run_cli "$which" "${args[@]}"
        else
          timed "$work/$name.$which.$mask.t" taskset -c "$mask" "$(if [ "$which" = ref ]; then echo "$ref"; else echo "$cli"; fi)" "${args[@]}"
        fi
      done
    done
  done
  local first="" same=identical
  for f in "$work/$name".*.out; do
    [ -e "$f" ] || continue
    if [ -z "$first" ]; then first=$f; elif ! cmp -s "$f" "$first"; then same=DIFFERENT; fi
  done
  echo "$same"
}

printf '%-26s %10s %10s %10s %8s  %s\n' figure all 0,1 0 all/0 streams
line() {  # name bytes which: MB/s on all, two, one, the speed-up, streams
  local name=$1 bytes=$2 which=$3 same=$4
  local a w o
  a=$(median "$work/$name.$which.all.t"); w=$(median "$work/$name.$which.0,1.t"); o=$(median "$work/$name.$which.0.t")
  printf '%-26s %10s %10s %10s %7sx  %s\n' "$name MB/s ($which)" "$(mbps "$bytes" "$a")" "$(mbps "$bytes" "$w")" \
    "$(mbps "$bytes" "$o")" "$(ratio "$o" "$a")" "$same"
}

# Start-up: the fixed cost of a run over that of a process that does nothing.
rm -f "$work"/up.*
for i in $(seq $((20 * runs))); do
  timed "$work/up.true.t" /bin/true
  for which in $clis; do timed "$work/up.$which.t" run_cli "$which" pack "$work/s64" 0 40 "$work/s64.$which.lz"; done
done
for which in $clis; do
  printf '%-26s %10s ms over /bin/true (%s ms)\n' "start-up ($which)" \
    "$(awk -v a="$(median "$work/up.$which.t")" -v b="$(median "$work/up.true.t")" 'BEGIN { printf "%.3f", a - b }')" \
    "$(median "$work/up.true.t")"
done

for size in 1 8; do
  same=$(measure "pack_${size}MiB" "$runs" "all 0,1 0" pack "$work/t$size" 0 $(printf '%X' $((size << 20))) OUT)
  for which in $clis; do line "pack_${size}MiB" $((size << 20)) "$which" "$same"; done
done
same=$(measure optimal_1MiB "$runs" "all 0,1 0" pack --optimal "$work/t1" 0 100000 OUT)
for which in $clis; do line optimal_1MiB $((1 << 20)) "$which" "$same"; done
for which in $clis; do
  kb=$( { /usr/bin/time -f '%M' "$(if [ "$which" = ref ]; then echo "$ref"; else echo "$cli"; fi)" pack --optimal \
    "$work/t16" 0 FFFFFF "$work/o16.lz" >/dev/null; } 2>&1 | tail -1)
  printf '%-26s %10s times the input (%s KB peak)\n' "optimal_16MiB memory ($which)" \
    "$(awk -v k="$kb" 'BEGIN { printf "%.2f", k * 1024 / 16777215 }')" "$kb"
done

# Unpack: the stream of 8 MiB, against cat of the decoded bytes.
"$cli" pack "$work/t8" 0 800000 "$work/t8.lz" >/dev/null
rm -f "$work"/un.*
for i in $(seq "$runs"); do
  timed "$work/un.cat.t" sh -c "exec cat '$work/t8' >'$work/t8.copy'"
  for which in $clis; do timed "$work/un.$which.t" run_cli "$which" unpack "$work/t8.lz" 0 "$work/t8.$which.bin"; done
done
for which in $clis; do
  cmp -s "$work/t8.$which.bin" "$work/t8" && same=identical || same=DIFFERENT
  printf '%-26s %10s MB/s, cat %s MB/s  %s\n' "unpack_8MiB ($which)" "$(mbps $((8 << 20)) "$(median "$work/un.$which.t")")" \
    "$(mbps $((8 << 20)) "$(median "$work/un.cat.t")")" "$same"
done

# Scan: one CPU against one thread.
"$tool" data tiles4 $((32 << 20)) "$work/rom32"
for off in 0 1000000 3000000 7000000; do
  "$cli" pack "$work/t1" 0 10000 "$work/piece.lz" >/dev/null
  dd if="$work/piece.lz" of="$work/rom32" bs=4096 seek=$((0x$off / 4096)) conv=notrunc status=none
done
rm -f "$work"/scan.*
for i in $(seq "$runs"); do
  for which in $clis; do
    timed "$work/scan.$which.mask.t" taskset -c 0 "$(if [ "$which" = ref ]; then echo "$ref"; else echo "$cli"; fi)" scan "$work/rom32"
    timed "$work/scan.$which.one.t" env KORVANE_THREADS=1 "$(if [ "$which" = ref ]; then echo "$ref"; else echo "$cli"; fi)" scan "$work/rom32"
    timed "$work/scan.$which.all.t" run_cli "$which" scan "$work/rom32"
  done
done
for which in $clis; do
  m=$(median "$work/scan.$which.mask.t"); o=$(median "$work/scan.$which.one.t"); a=$(median "$work/scan.$which.all.t")
  printf '%-26s %10s ms on CPU 0, %s ms on one thread (%sx), %s ms on all\n' "scan_32MiB ($which)" "$m" "$o" \
    "$(ratio "$m" "$o")" "$a"
done
