#!/bin/bash
# korvane-cli dump and build of a generated 16 MiB ROM of 1,000 graphics
# streams, on all cores: the dump into a new folder, a build with nothing
# changed, and a build after every picture was changed (all 1,000 packed
# and written as one journal record). The goal is under 10 s each. Each
# figure is the median of KORVANE_PROJECT_RUNS runs (default 3).
#
#   bench/project_speed.sh [BUILD_DIR]
set -eu
build=${1:-build}
runs=${KORVANE_PROJECT_RUNS:-3}
cli=$build/src/cli/korvane-cli
tool=$build/bench/project_tool
[ -x "$cli" ] && [ -x "$tool" ] || { echo "build korvane-cli and project_tool in $build first" >&2; exit 1; }
work=$(mktemp -d /tmp/korvane-project.XXXXXX)
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state

seconds() { local s e; s=$(date +%s%N); "$@" >/dev/null; e=$(date +%s%N); echo $(( (e - s) / 1000000 )); }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

"$tool" rom "$work/base.gba" 1000 16777216
dump=() same=() all=()
for _ in $(seq "$runs"); do
  rm -rf "$work/gfx" "$work/state"
  cp "$work/base.gba" "$work/rom.gba"
  dump+=("$(seconds "$cli" dump "$work/rom.gba" "$work/gfx")")
  same+=("$(seconds "$cli" build "$work/rom.gba" "$work/gfx")")
  "$tool" touch "$work/gfx" >/dev/null
  all+=("$(seconds "$cli" build "$work/rom.gba" "$work/gfx")")
done
echo "pictures: $(ls "$work/gfx" | grep -c '\.png$'), cores: $(nproc)"
printf 'dump:                 %s ms\n' "$(printf '%s\n' "${dump[@]}" | median)"
printf 'build, none changed:  %s ms\n' "$(printf '%s\n' "${same[@]}" | median)"
printf 'build, all changed:   %s ms\n' "$(printf '%s\n' "${all[@]}" | median)"
