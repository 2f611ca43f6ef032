#!/usr/bin/env bash
# The peer converter `make quality` sets beside ours: retropixels, as bench/peer/package-lock.json
# pins it (0.8.1), installed with npm into build/peer on first use (only here: neither the build
# nor CI needs it), at its best settings for photos. Its Koala of every picture is cached as
# build/peer/koala/<picture>.kla and made again only when the picture or the settings change, so
# reruns cost nothing; `quality` reads them from there.
#
#   bench/peer.sh [FOLDER...]   (default: the shared test data's photos and pictures)
#
# Each picture goes in as it is: the corpus is framed to 320 x 200 already, and the peer's own
# framing ("fill": cover 320 x 200, then 160 x 200 for multicolor) leaves such a picture whole and
# gives each multicolor pixel the mean of its two screen pixels.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
peer="$root/build/peer"
settings=(-d bayer8x8 -r 48 -p colodore -c yuv)

if ! cmp -s "$root/bench/peer/package-lock.json" "$peer/node_modules/.quellmoor-lock"; then
  command -v npm >/dev/null || { echo "peer.sh: npm is missing (scripts/install-deps --web)" >&2; exit 1; }
  echo "peer.sh: npm ci in $peer" >&2
  mkdir -p "$peer"
  cp "$root/bench/peer/package.json" "$root/bench/peer/package-lock.json" "$peer/"
  (cd "$peer" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$root/bench/peer/package-lock.json" "$peer/node_modules/.quellmoor-lock"
fi

if [ $# -eq 0 ]; then
  set -- "$root/../shared/testdata/photos" "$root/../shared/testdata/pictures"
fi
mkdir -p "$peer/koala"
for folder in "$@"; do
  for picture in "$folder"/*.png "$folder"/*.jpg "$folder"/*.jpeg "$folder"/*.bmp; do
    [ -f "$picture" ] || continue
    name="$(basename "${picture%.*}")"
    out="$peer/koala/$name.kla"
    key="$(sha256sum <"$picture" | cut -d' ' -f1) ${settings[*]}"
    if [ -f "$out" ] && [ "$(cat "$out.key" 2>/dev/null)" = "$key" ]; then continue; fi
    rm -f "$out" "$out.key" "$out.tmp"
    # The peer reports a failure on standard error but still exits 0: judge it by its file.
    node "$peer/node_modules/retropixels/cli.js" "${settings[@]}" -o "$out.tmp" "$picture" >/dev/null
    if [ "$(stat -c %s "$out.tmp" 2>/dev/null || echo 0)" -ne 10003 ]; then
      echo "peer.sh: no Koala file from the peer for $picture" >&2
      rm -f "$out.tmp"
      exit 1
    fi
    mv "$out.tmp" "$out"
    printf '%s\n' "$key" >"$out.key"
  done
done
