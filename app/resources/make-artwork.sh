#!/bin/sh
# Makes the window's artwork with ImageMagick: the 600 x 60 banner (baseline JPEG) and the
# 32 x 32, 16-colour icon. Run from anywhere; writes into the folder it is in.
# Colours are from the C64 palette: blue 352879, light blue 6C5EB5, cyan 70A4B2, green 588D43,
# yellow B8C76F, orange 6F4F25, red 68372B.
set -eu
cd "$(dirname "$0")"

convert -size 600x60 gradient:'#6C5EB5-#352879' \
  -fill '#68372B' -draw 'polygon 510,0 526,0 496,60 480,60' \
  -fill '#6F4F25' -draw 'polygon 526,0 542,0 512,60 496,60' \
  -fill '#B8C76F' -draw 'polygon 542,0 558,0 528,60 512,60' \
  -fill '#588D43' -draw 'polygon 558,0 574,0 544,60 528,60' \
  -fill '#70A4B2' -draw 'polygon 574,0 590,0 560,60 544,60' \
  -font DejaVu-Sans-Bold -pointsize 38 \
  -fill '#1B1540' -annotate +27+47 'Quellmoor' \
  -fill '#FFFFFF' -annotate +24+44 'Quellmoor' \
  -font DejaVu-Sans-Mono-Bold -pointsize 11 -fill '#A5A0F0' \
  -annotate +256+44 'C64 MULTICOLOR INTERLACE' \
  -interlace none -sampling-factor 2x2 -quality 92 -strip jpeg:banner.jpg

convert -size 32x32 xc:'#352879' \
  -fill '#68372B' -draw 'polygon 18,32 22,32 32,14 32,7' \
  -fill '#B8C76F' -draw 'polygon 22,32 26,32 32,21 32,14' \
  -fill '#70A4B2' -draw 'polygon 26,32 32,32 32,21' \
  -font DejaVu-Sans-Bold -pointsize 26 -fill '#FFFFFF' -annotate +3+25 'Q' \
  -dither None -colors 16 -strip png8:quellmoor.png
