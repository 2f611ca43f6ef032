#!/bin/sh
# Makes the desktop's icons with ImageMagick: the window's 32 x 32 icon (see
# app/resources/make-artwork.sh) drawn again at each hicolor size with its shapes and letter
# scaled, so every launcher size gets a sharp picture rather than a blown-up 32 x 32 one.
# Run from anywhere; writes icons/<N>x<N>/io.github.quellmoor.Quellmoor.png beside this script.
# The outputs are committed; the build only installs them. ImageMagick comes with
# scripts/install-deps --gui; the letter is DejaVu Sans Bold, as in make-artwork.sh.
set -eu
cd "$(dirname "$0")"

id=io.github.quellmoor.Quellmoor

# scale "x,y x,y ..." from the 32-pixel design to n pixels
scale() {
  echo "$2" | awk -v n="$1" '{
    for (i = 1; i <= NF; i++) {
      split($i, p, ",")
      printf "%s%g,%g", (i > 1 ? " " : ""), p[1] * n / 32, p[2] * n / 32
    }
  }'
}

for n in 16 32 48 64 128 256; do
  mkdir -p "icons/${n}x${n}"
  convert -size "${n}x${n}" xc:'#352879' \
    -fill '#68372B' -draw "polygon $(scale "$n" '18,32 22,32 32,14 32,7')" \
    -fill '#B8C76F' -draw "polygon $(scale "$n" '22,32 26,32 32,21 32,14')" \
    -fill '#70A4B2' -draw "polygon $(scale "$n" '26,32 32,32 32,21')" \
    -font DejaVu-Sans-Bold -pointsize "$(echo "26 * $n / 32" | bc -l)" -fill '#FFFFFF' \
    -annotate "+$(echo "3 * $n / 32" | bc -l)+$(echo "25 * $n / 32" | bc -l)" 'Q' \
    -strip -define png:exclude-chunks=date,time "png32:icons/${n}x${n}/${id}.png"
done
