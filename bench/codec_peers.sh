#!/usr/bin/env bash
# Stream sizes of the codecs against the field's encoders, and each side's
# streams decoded by the other: on the benchmark's tile data, text and random
# bytes. The peers are built outside the repository and named by environment:
#   CUE_DIR     a folder with cue_lzx, cue_lzss, cue_huff, cue_rle (each
#               'TOOL MODE IN OUT' around the encoders of the DS/GBA
#               command-line compressors)
#   GBAGFX      a 'TOOL MODE IN OUT' around the decompilations' converter's
#               codecs (modes huff4, huff8, rle, unhuff, unrle)
# Usage: bench/codec_peers.sh BUILD_DIR [SIZE]
set -euo pipefail
build=${1:?usage: codec_peers.sh BUILD_DIR [SIZE]}
size=${2:-65536}
tool="$build/bench/codec_tool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

size_of() { stat -c %s "$1"; }
# Decodes $2 as codec $1 with Korvane and compares with $3.
check() {
  if [ "$1" != lz10 ] && [ "$("$tool" examine "$1" "$2")" != plausible ]; then
    echo "  the scan's rule drops the $(basename "$2") $1 stream"
  fi
  if ! "$tool" decode "$1" "$2" "$work/back" 2>/dev/null || ! cmp -s "$work/back" "$3"; then
    echo "  Korvane does not decode the $(basename "$2") $1 stream to the input"
  fi
}

printf '%-8s %-6s %10s %10s %10s %10s\n' kind codec korvane cue cue-best gbagfx
for kind in tiles4 tiles8 text random runs; do
  "$tool" gen "$kind" "$size" "$work/$kind"
  in="$work/$kind"
  for codec in lz10 lz11 huff4 huff8 rle; do
    "$tool" encode "$codec" "$in" "$work/k.$codec"
    k=$(size_of "$work/k.$codec")
    kopt=""
    if [ "$codec" = lz10 ] || [ "$codec" = lz11 ]; then
      "$tool" encode "$codec" optimal "$in" "$work/ko.$codec"
      kopt="/$(size_of "$work/ko.$codec")"
    fi
    cue=- cuebest=- gfx=-
    if [ -n "${CUE_DIR:-}" ]; then
      case $codec in
        lz10) "$CUE_DIR/cue_lzss" n "$in" "$work/c"; "$CUE_DIR/cue_lzss" b "$in" "$work/cb"
              cuebest=$(size_of "$work/cb"); check lz10 "$work/cb" "$in" ;;
        lz11) "$CUE_DIR/cue_lzx" n "$in" "$work/c" ;;
        huff4) "$CUE_DIR/cue_huff" 4 "$in" "$work/c" ;;
        huff8) "$CUE_DIR/cue_huff" 8 "$in" "$work/c" ;;
        rle) "$CUE_DIR/cue_rle" n "$in" "$work/c" ;;
      esac
      cue=$(size_of "$work/c"); check "$codec" "$work/c" "$in"
    fi
    if [ -n "${GBAGFX:-}" ] && [ "$codec" != lz11 ] && [ "$codec" != lz10 ]; then
      if "$GBAGFX" "$codec" "$in" "$work/g" >/dev/null 2>&1; then
        gfx=$(size_of "$work/g"); check "$codec" "$work/g" "$in"
        # Where Korvane reads the converter's stream otherwise, see whether the converter itself does.
        if ! "$tool" decode "$codec" "$work/g" "$work/back" 2>/dev/null || ! cmp -s "$work/back" "$in"; then
          case $codec in huff*) m=unhuff ;; *) m=unrle ;; esac
          if "$GBAGFX" "$m" "$work/g" "$work/gg" >/dev/null 2>&1 && cmp -s "$work/gg" "$in"; then
            echo "  the converter reads its own $codec stream back"
          else
            echo "  the converter does not read its own $codec stream back either"
          fi
        fi
      else
        gfx=fails
      fi
      # The converter decodes Korvane's stream back.
      case $codec in huff*) mode=unhuff ;; *) mode=unrle ;; esac
      if ! "$GBAGFX" "$mode" "$work/k.$codec" "$work/gb" >/dev/null 2>&1 || ! cmp -s "$work/gb" "$in"; then
        echo "  the converter does not read Korvane's $codec stream back"
      fi
    fi
    printf '%-8s %-6s %10s %10s %10s %10s\n' "$kind" "$codec" "$k$kopt" "$cue" "$cuebest" "$gfx"
  done
done
