#!/bin/sh
# Makes the committed JPEG fixtures of this folder (run by hand; needs cjpeg, jpegtran and
# ImageMagick's convert):
#   base420.jpg     100x100 4:2:0 baseline, quality 75 (7x7 MCUs, edge MCUs on two sides)
#   base420_rst.jpg the same with a restart marker every MCU row
#   base444_rst.jpg 64x48 4:4:4 baseline, restart every 3 MCUs
#   grey.jpg        33x25 grey baseline
#   prog420.jpg     100x100 4:2:0 progressive (libjpeg's default script)
#   prog_sa.jpg     64x48 4:2:0 progressive, non-interleaved DC and successive approximation,
#                   restarts every 5 MCUs
#   multiscan.jpg   100x100 4:2:0 sequential, one scan per component
#   arith.jpg       64x48 arithmetic-coded
#   cmyk.jpg        32x32 four-component (CMYK)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$here/make_pictures.sh" "$tmp"
cd "$tmp"
cjpeg -quality 75 -sample 2x2 -optimize noise_100x100.ppm > "$here/base420.jpg"
cjpeg -quality 75 -sample 2x2 -restart 1 noise_100x100.ppm > "$here/base420_rst.jpg"
cjpeg -quality 90 -sample 1x1 -restart 3B noise_64x48.ppm > "$here/base444_rst.jpg"
cjpeg -quality 75 -grayscale noise_33x25.ppm > "$here/grey.jpg"
cjpeg -quality 75 -sample 2x2 -progressive noise_100x100.ppm > "$here/prog420.jpg"
cat > sa.txt <<'SCANS'
0: 0 0 0 1;
1: 0 0 0 1;
2: 0 0 0 1;
0: 1 5 0 2;
0: 6 63 0 2;
1: 1 63 0 1;
2: 1 63 0 1;
0: 1 63 2 1;
0: 1 63 1 0;
0: 0 0 1 0;
1: 0 0 1 0;
2: 0 0 1 0;
1: 1 63 1 0;
2: 1 63 1 0;
SCANS
cjpeg -quality 85 -sample 2x2 -restart 5B -scans sa.txt noise_64x48.ppm > "$here/prog_sa.jpg"
cat > seq.txt <<'SCANS'
0: 0 63 0 0;
1: 0 63 0 0;
2: 0 63 0 0;
SCANS
cjpeg -quality 75 -sample 2x2 -scans seq.txt noise_100x100.ppm > "$here/multiscan.jpg"
cjpeg -quality 75 -arithmetic noise_64x48.ppm > "$here/arith.jpg"
convert noise_64x48.ppm -resize 32x32! -colorspace CMYK -quality 75 "$here/cmyk.jpg"
