#!/bin/bash
# What korvane-cli costs for what it reads of the ROM, whole process:
#  - the export of a 4 KiB picture (128 tiles at 4 bpp, packed) from the
#    middle of a 32 MiB ROM against the same export from a 64 KiB ROM: the
#    median wall time of 21 runs of each, taken in turn, and their ratio;
#  - the peak memory (resident set, /usr/bin/time) of pack and unpack of
#    16,777,215 bytes of random data, the hardest to pack, against that size.
#
#   bench/rom_read_cost.sh [BUILD_DIR] [REFERENCE_CLI]
# BUILD_DIR defaults to build. REFERENCE_CLI, another korvane-cli (an older
# build), is measured beside it in the same run.
set -eu
build=${1:-build}
reference=${2:-}
cli=$build/src/cli/korvane-cli
tool=$build/bench/pack_tool
[ -x "$cli" ] && [ -x "$tool" ] || { echo "build korvane-cli and pack_tool in $build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (scripts/install-deps test)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The picture's stream, inside random bytes.
"$tool" data tiles4 4096 "$work/tiles"
"$cli" pack "$work/tiles" 0 1000 "$work/picture.lz" >/dev/null
rom() {  # rom FILE SIZE OFFSET
  "$tool" data random "$2" "$1"
  dd if="$work/picture.lz" of="$1" bs=1 seek=$(($3)) conv=notrunc status=none
}
rom "$work/small.gba" $((64 << 10)) 0x8000
rom "$work/large.gba" $((32 << 20)) 0x1000000
{
  echo "[Main]"
  for i in $(seq 0 15); do printf '%02X=%06X\n' "$i" $((i * 0x111111)); done
} >"$work/p.plt"
geometry=(--bpp 4 --tile 8x8 --block 8x8 --blocks 2x1)

# The clock is bash's own (EPOCHREALTIME, in microseconds): $(date) would
# start a process at each reading, which costs about as much as the export.
median() { sort -n | awk '{ t[NR] = $1 } END { printf "%.2f", t[int((NR + 1) / 2)] / 1e6 }'; }

export_times() {  # export_times CLI: "large_ms small_ms ratio"
  local large=() small=()
  "$1" export "${geometry[@]}" "$work/large.gba" 1000000 "$work/p.plt" "$work/l.bmp" >/dev/null
  for _ in $(seq 21); do
    local t0=${EPOCHREALTIME/./}
    "$1" export "${geometry[@]}" "$work/large.gba" 1000000 "$work/p.plt" "$work/l.bmp" >/dev/null
    large+=($(( (${EPOCHREALTIME/./} - t0) * 1000 )))
    t0=${EPOCHREALTIME/./}
    "$1" export "${geometry[@]}" "$work/small.gba" 8000 "$work/p.plt" "$work/s.bmp" >/dev/null
    small+=($(( (${EPOCHREALTIME/./} - t0) * 1000 )))
  done
  cmp -s "$work/l.bmp" "$work/s.bmp" || { echo "the two exports differ" >&2; exit 1; }
  local l s
  l=$(printf '%s\n' "${large[@]}" | median)
  s=$(printf '%s\n' "${small[@]}" | median)
  echo "$l $s $(awk -v l="$l" -v s="$s" 'BEGIN { printf "%.2f", l / s }')"
}

size=16777215
"$tool" data random "$size" "$work/random"
peak() {  # peak CLI ARGS...: the peak resident set in KiB
  /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null
  cat "$work/peak"
}
memory() {  # memory CLI: "pack_MiB pack_ratio unpack_MiB unpack_ratio"
  local p u
  p=$(peak "$1" pack "$work/random" 0 FFFFFF "$work/random.lz")
  u=$(peak "$1" unpack "$work/random.lz" 0 "$work/random.out")
  cmp -s "$work/random" "$work/random.out" || { echo "unpack gave other bytes" >&2; exit 1; }
  awk -v p="$p" -v u="$u" -v n="$size" 'BEGIN {
    printf "%.1f %.2f %.1f %.2f", p / 1024, p * 1024 / n, u / 1024, u * 1024 / n }'
}

printf '%-10s %12s %12s %7s %12s %6s %14s %6s\n' cli export_32MiB export_64KiB ratio pack_peak ratio unpack_peak ratio
for which in new ${reference:+reference}; do
  binary=$cli
  [ "$which" = reference ] && binary=$reference
  read -r l s r <<<"$(export_times "$binary")"
  read -r pm pr um ur <<<"$(memory "$binary")"
  printf '%-10s %10s ms %10s ms %6sx %8s MiB %5sx %10s MiB %5sx\n' "$which" "$l" "$s" "$r" "$pm" "$pr" "$um" "$ur"
done
