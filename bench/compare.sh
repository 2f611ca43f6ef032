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
# start-up, reading, grey conversion and writing alone. Two more lines take quellmoor-convert
# apart: `-V` alone (start-up and exit), and the same conversion written to /dev/shm (memory),
# where the durable save's flushes cost nothing, so that the disk's flush shows as the difference.
#
# Then a photo: a 6000 x 4000 JPEG to a 320 x 200 fill (`quellmoor-convert -r fill`, a .prg),
# against vipsthumbnail making a 320 x 200 centre crop of the same file (a PPM) and ImageMagick
# doing the same fill, grey and Floyd-Steinberg remap, timed together; then the peak resident
# memory of each (GNU time -v), and of quellmoor-convert on a 16,384 x 16,384 (2^28 pixels, the
# most the reader takes) and a tall thin 1,000 x 60,000 PNG.
# PHOTO=0 leaves the photo part out.
set -euo pipefail

build=${1:-build/release}
converter="$build/cli/quellmoor-convert"
runs=${RUNS:-100}

[ -x "$converter" ] || { echo "compare.sh: $converter not found; build first (make build)" >&2; exit 1; }
photo=${PHOTO:-1}
photoRuns=${PHOTO_RUNS:-10}
tools=(hyperfine convert)
[ "$photo" = 0 ] || tools+=(vipsthumbnail vips /usr/bin/time)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool missing (scripts/install-deps --bench)" >&2; exit 1; }
done
# ImageMagick itself, by the name Debian installs it under, so that a wrapper script that stands
# in for `convert` earlier in PATH is not timed with it; `convert` where that name is missing.
convert=$(command -v convert-im6.q16 || command -v convert)

work=$(mktemp -d "${TMPDIR:-/tmp}/quellmoor-compare-XXXXXX")
shm=$(mktemp -d /dev/shm/quellmoor-compare-XXXXXX)
trap 'rm -rf "$work" "$shm"' EXIT

# The picture: a fixed plasma, 24 bits per pixel, uncompressed.
"$convert" -size 320x200 -seed 1 plasma:fractal -type TrueColor "BMP3:$work/in.bmp"
"$convert" -size 1x1 'xc:rgb(0,0,0)' 'xc:rgb(64,64,64)' 'xc:rgb(128,128,128)' 'xc:rgb(192,192,192)' \
  +append "$work/levels.png"

ours=("$converter" -q -o "$work/out.prg" "$work/in.bmp")
inMemory=("$converter" -q -o "$shm/out.prg" "$work/in.bmp")
startUp=("$converter" -V)
theirs=("$convert" "$work/in.bmp" -grayscale Average -dither FloydSteinberg -remap "$work/levels.png"
        -depth 8 "gray:$work/out.gray")
reference=("$convert" "$work/in.bmp" -grayscale Average +dither -remap "$work/levels.png"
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
echo "ImageMagick:    $("$convert" -version | head -1 | sed 's/^Version: //') ($convert)"
echo "hyperfine:      $(hyperfine --version)"
echo
echo "== One 320 x 200 24-bit BMP, whole process, $runs runs each"
hyperfine --shell=none --warmup 10 --runs "$runs" \
  --command-name quellmoor-convert "$(quote "${ours[@]}")" \
  --command-name "ImageMagick convert" "$(quote "${theirs[@]}")" \
  --command-name "ImageMagick convert, no dither (reference)" "$(quote "${reference[@]}")" \
  --command-name "quellmoor-convert to /dev/shm (no disk flush)" "$(quote "${inMemory[@]}")" \
  --command-name "quellmoor-convert -V (start-up alone)" "$(quote "${startUp[@]}")" \
  --export-markdown "$work/table.md"
echo
echo "== Markdown"
cat "$work/table.md"

[ "$photo" = 0 ] && exit 0

# ---- A photo ----
"$convert" -size 1500x1000 -seed 2 plasma:fractal -resize 6000x4000! -quality 90 "$work/photo.jpg"
ours=("$converter" -q -r fill -o "$work/photo.prg" "$work/photo.jpg")
vips=(vipsthumbnail "$work/photo.jpg" --size 320x200 --crop -o "$work/vips.ppm")
magick=("$convert" "$work/photo.jpg" -resize '320x200^' -gravity center -extent 320x200
        -grayscale Average -dither FloydSteinberg -remap "$work/levels.png" -depth 8
        "gray:$work/photo.gray")
"${ours[@]}"
"${vips[@]}"
"${magick[@]}"
[ "$(stat -c %s "$work/photo.prg")" = 16641 ] || { echo "compare.sh: no 16,641-byte .prg for the photo" >&2; exit 1; }
[ "$(identify -format '%wx%h' "$work/vips.ppm")" = 320x200 ] || { echo "compare.sh: vipsthumbnail made no 320 x 200 crop" >&2; exit 1; }
[ "$(stat -c %s "$work/photo.gray")" = 64000 ] || { echo "compare.sh: ImageMagick made no 320 x 200 grey image" >&2; exit 1; }

echo
echo "vips:           $(vips --version)"
echo
echo "== A 6000 x 4000 JPEG to a 320 x 200 fill, whole process, $photoRuns runs each"
hyperfine --shell=none --warmup 2 --runs "$photoRuns" \
  --command-name "quellmoor-convert -r fill (.prg)" "$(quote "${ours[@]}")" \
  --command-name "vipsthumbnail --crop (.ppm)" "$(quote "${vips[@]}")" \
  --command-name "ImageMagick fill + grey + Floyd-Steinberg" "$(quote "${magick[@]}")" \
  --export-markdown "$work/photo.md"
echo
echo "== Markdown"
cat "$work/photo.md"

peak() {  # the peak resident memory of one run that must succeed, in MB
  local report
  report=$(/usr/bin/time -v "$@" 2>&1 >/dev/null) || { echo "compare.sh: failed: $*" >&2; echo "$report" >&2; exit 1; }
  awk -F: '/Maximum resident set size/ { printf "%.1f MB", $2 / 1024 }' <<<"$report"
}
vips black "$work/huge.png" 16384 16384 --bands 3  # 2^28 pixels, the most the reader takes
vips black "$work/tall.png" 1000 60000 --bands 3
echo
echo "== Peak resident memory (GNU time -v)"
echo "| what | peak RSS |"
echo "|---|---:|"
echo "| quellmoor-convert -r fill, 6000 x 4000 JPEG | $(peak "${ours[@]}") |"
echo "| vipsthumbnail --crop, 6000 x 4000 JPEG | $(peak "${vips[@]}") |"
echo "| ImageMagick fill + grey + Floyd-Steinberg, 6000 x 4000 JPEG | $(peak "${magick[@]}") |"
echo "| quellmoor-convert -r fit, 16,384 x 16,384 PNG | $(peak "$converter" -q -r fit -o "$work/huge.prg" "$work/huge.png") |"
echo "| quellmoor-convert -r fill, 1,000 x 60,000 PNG | $(peak "$converter" -q -r fill -o "$work/tall.prg" "$work/tall.png") |"
