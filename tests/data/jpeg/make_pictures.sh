#!/bin/sh
# Source pictures for the JPEG tests, made at test time: make_pictures.sh OUTDIR
#   noise_WxH.ppm   detailed colour picture (seeded plasma fractal)
#   smooth_WxH.ppm  blurred gradients, no detail finer than a few pixels
#   big.ppm         4000x3000 picture for the benchmark (only with "big")
set -eu
out=$1
mkdir -p "$out"
cd "$out"
for size in 640x480 17x17 33x25 1x1 8x8 4001x9 100x100 64x48; do
  [ -f "noise_$size.ppm" ] || convert -seed 7 -size 640x480 plasma:fractal \
      -resize "$size!" -depth 8 "noise_$size.ppm"
done
for size in 640x480 256x192; do
  [ -f "smooth_$size.ppm" ] || convert -size "$size" gradient:'#204080'-'#e0c030' \
      \( -size "$size" gradient:'#ff0000'-'#00ff80' -rotate 90 -resize "$size!" \) \
      -compose blend -define compose:args=50 -composite -blur 0x12 -depth 8 "smooth_$size.ppm"
done
if [ "${2:-}" = big ] && [ ! -f big.ppm ]; then
  convert -seed 11 -size 1000x750 plasma:fractal -resize 4000x3000! -blur 0x1 -depth 8 big.ppm
fi
