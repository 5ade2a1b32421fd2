#!/usr/bin/env bash
# The quantizer's error against the field's palette quantizers on the
# real-like art of bench/colour_art.h, all at the same number of colours and
# measured the same way: the art after 5-bit rounding goes in, the result's
# colours at 5 bits are the palette, each opaque pixel is put on the nearest
# of them (which can only help the others), and the squared 5-bit error per
# opaque pixel is printed. Transparent ground costs every quantizer one entry.
#   libimagequant (pngquant --speed 1, without dithering; and --posterize 3,
#                  its palette made for 5 bits a channel)
#   ImageMagick   (-colors, without dithering)
# Usage: bench/quantize_compare.sh [BUILD_DIR]; needs pngquant and convert
# (apt-get install pngquant imagemagick).
set -euo pipefail
build=${1:-build}
tool=$build/bench/quantize_compare_tool
for need in pngquant convert; do
  command -v $need >/dev/null || { echo "$need is missing: apt-get install pngquant imagemagick" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-11s %7s %10s %10s %14s %12s  %s\n' picture colours korvane pngquant "pngquant -p3" imagemagick "korvane best?"
worse=0
for art in sprites background scene; do
  "$tool" art $art "$work/$art.pam" 2>/dev/null
  convert "$work/$art.pam" "$work/$art.png"
  for colours in 16 256; do
    ours=$("$tool" ours $art $colours 2>/dev/null)
    pngquant $colours --nofs --speed 1 --force --output "$work/pq.png" -- "$work/$art.png"
    pngquant $colours --nofs --speed 1 --posterize 3 --force --output "$work/pq3.png" -- "$work/$art.png"
    convert "$work/$art.png" +dither -colors $colours "$work/im.png"
    scores=()
    for out in pq pq3 im; do
      convert "$work/$out.png" "$work/$out.pam"
      scores+=("$("$tool" score $art "$work/$out.pam" 2>/dev/null)")
    done
    best=$(printf '%s\n' "${scores[@]}" | sort -g | head -1)
    verdict=yes
    if awk -v a="$ours" -v b="$best" 'BEGIN { exit !(a > b) }'; then verdict=NO; worse=1; fi
    printf '%-11s %7s %10s %10s %14s %12s  %s\n' $art $colours "$ours" "${scores[0]}" "${scores[1]}" "${scores[2]}" $verdict
  done
done
exit $worse
