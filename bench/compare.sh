#!/usr/bin/env bash
# One conversion as a whole process, side by side: quellmoor-convert against the closest
# ImageMagick pipeline on the same 320 x 200 24-bit BMP, timed together by hyperfine.
#
#   bench/compare.sh [BUILD_DIR]        (default build/release; `make bench-compare` runs it)
#
# The ImageMagick side does the same picture work and nothing more: grey as (R+G+B)/3
# (-grayscale Average), Floyd-Steinberg error diffusion onto the four greys 0/64/128/192
# (-dither FloydSteinberg -remap with a four-pixel palette), the result written as raw 8-bit grey.
# It does not build the C64 file; quellmoor-convert does, and writes it through its safe writer
# (temporary file, flush to disk, rename). ImageMagick keeps its default threads (OpenMP).
# A third line times ImageMagick without the dither (+dither: plain remap), for reference: its
# start-up, reading, grey conversion and writing alone.
set -euo pipefail

build=${1:-build/release}
converter="$build/cli/quellmoor-convert"
runs=${RUNS:-100}

[ -x "$converter" ] || { echo "compare.sh: $converter not found; build first (make build)" >&2; exit 1; }
for tool in hyperfine convert; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool missing (scripts/install-deps --bench)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quellmoor-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The picture: a fixed plasma, 24 bits per pixel, uncompressed.
convert -size 320x200 -seed 1 plasma:fractal -type TrueColor "BMP3:$work/in.bmp"
convert -size 1x1 'xc:rgb(0,0,0)' 'xc:rgb(64,64,64)' 'xc:rgb(128,128,128)' 'xc:rgb(192,192,192)' \
  +append "$work/levels.png"

ours=("$converter" -q -o "$work/out.prg" "$work/in.bmp")
theirs=(convert "$work/in.bmp" -grayscale Average -dither FloydSteinberg -remap "$work/levels.png"
        -depth 8 "gray:$work/out.gray")
reference=(convert "$work/in.bmp" -grayscale Average +dither -remap "$work/levels.png"
           -depth 8 "gray:$work/reference.gray")

# Both must do their job before they are timed.
"${ours[@]}"
"${theirs[@]}"
[ "$(stat -c %s "$work/out.prg")" = 16641 ] || { echo "compare.sh: quellmoor-convert wrote no 16,641-byte .prg" >&2; exit 1; }
[ "$(stat -c %s "$work/out.gray")" = 64000 ] || { echo "compare.sh: ImageMagick wrote no 320 x 200 grey image" >&2; exit 1; }
for level in $(od -An -tu1 -v "$work/out.gray" | tr -s ' ' '\n' | sed '/^$/d' | sort -nu); do
  case $level in
    0 | 64 | 128 | 192) ;;
    *) echo "compare.sh: ImageMagick's result holds grey $level, not only 0/64/128/192" >&2; exit 1 ;;
  esac
done

quote() { printf '%q ' "$@"; }

echo "== Machine"
echo "cores (nproc):  $(nproc)"
echo "CPU:            $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "kernel:         $(uname -sr)"
echo "ImageMagick:    $(convert -version | head -1 | sed 's/^Version: //')"
echo "hyperfine:      $(hyperfine --version)"
echo
echo "== One 320 x 200 24-bit BMP, whole process, $runs runs each"
hyperfine --shell=none --warmup 10 --runs "$runs" \
  --command-name quellmoor-convert "$(quote "${ours[@]}")" \
  --command-name "ImageMagick convert" "$(quote "${theirs[@]}")" \
  --command-name "ImageMagick convert, no dither (reference)" "$(quote "${reference[@]}")" \
  --export-markdown "$work/table.md"
echo
echo "== Markdown"
cat "$work/table.md"
