#!/bin/bash
# How steady the whole-process unpack of 8 MiB of 4 bpp tiles is: MB/s at
# the median and at the 10th and 90th percentile of the runs (the slow and
# the fast tenth), of korvane-cli against cat of the same bytes and, when
# REFERENCE_CLI is named, another build; runs take turns. Once over an
# output file that each run replaces (freeing the old file's pages is part
# of the run, as it is of cat's truncation), once into a fresh name each
# time (the old file removed before the clock starts). Best run while the
# machine does other work too: that is what it is for.
#
#   bench/unpack_steady.sh [BUILD_DIR] [REFERENCE_CLI]
# KORVANE_STEADY_RUNS sets the runs (default 40).
set -eu
build=${1:-build}
ref=${2:-}
runs=${KORVANE_STEADY_RUNS:-40}
cli=$build/src/cli/korvane-cli
tool=$build/bench/pack_tool
[ -x "$cli" ] && [ -x "$tool" ] || { echo "build korvane-cli and pack_tool in $build first" >&2; exit 1; }
base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/korvane-steady.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$tool" data tiles4 $((8 << 20)) "$work/t8" >/dev/null
"$cli" pack "$work/t8" 0 800000 "$work/t8.lz" >/dev/null
names="cat new"
[ -n "$ref" ] && names="cat new ref"

run() {  # which out
  case $1 in
    cat) cat "$work/t8" >"$2" ;;
    new) "$cli" unpack "$work/t8.lz" 0 "$2" >/dev/null ;;
    ref) "$ref" unpack "$work/t8.lz" 0 "$2" >/dev/null ;;
  esac
}

printf '%-22s %9s %9s %9s  %s\n' "MB/s" median "slow 10%" "fast 10%" output
for mode in replaced fresh; do
  rm -f "$work"/*.t
  for i in $(seq "$runs"); do
    for which in $names; do
      out="$work/out.$which"
      [ "$mode" = fresh ] && rm -f "$out"
      t0=${EPOCHREALTIME/./}
      run "$which" "$out"
      t1=${EPOCHREALTIME/./}
      echo $((t1 - t0)) >>"$work/$which.t"
    done
  done
  for which in $names; do
    same=identical
    cmp -s "$work/out.$which" "$work/t8" || same=DIFFERENT
    sort -n "$work/$which.t" | awk -v name="$which ($mode)" -v bytes=$((8 << 20)) -v same="$same" '
      { v[NR] = $1 }
      END {
        slow = v[NR - int(NR / 10)]; fast = v[int(NR / 10) + 1]; mid = v[int((NR + 1) / 2)]
        printf "%-22s %9.1f %9.1f %9.1f  %s\n", name, bytes / mid, bytes / slow, bytes / fast, same
      }'
  done
done
