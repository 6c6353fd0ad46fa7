#!/bin/sh
# Seeds of the jpeg_encode fuzz target (run by hand): the JPEG fixtures, which it
# transcodes, and one sample seed per input format. A sample seed's first twelve bytes are
# format, sampling mode, width - 1, height (0: unknown), quality, flags (bit 0 quality mode,
# bits 1-3 restart interval, bit 4 reduced copy, bits 5-6 its scale, bit 7 strips), band
# size / 8 - 1, line count - 1 for an unknown height, and two pairs choosing damaged strip
# bytes; the samples follow.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/corpus/jpeg_encode"
mkdir -p "$out"
for f in base420.jpg base420_rst.jpg base444_rst.jpg grey.jpg prog420.jpg; do
  cp "$here/../data/jpeg/$f" "$out/$f"
done
LC_ALL=C awk -v out="$out" 'BEGIN {
  split("4 0 1 2 3 0 0 0 1 0 1 2 2 2 2 3 1 0 5 0 0 0 0 0", modes, " ")
  for (fmt = 0; fmt < 24; ++fmt) {
    file = sprintf("%s/format%02d", out, fmt)
    printf "" > file
    h[0] = fmt; h[1] = modes[fmt + 1]; h[2] = 16 + fmt; h[3] = (fmt * 5) % 40
    h[4] = 60 + fmt; h[5] = (fmt * 37) % 256; h[6] = fmt % 4; h[7] = fmt % 40
    h[8] = 3 + fmt; h[9] = fmt; h[10] = 2 * fmt; h[11] = 7
    for (i = 0; i < 12; ++i) printf "%c", h[i] > file
    for (i = 0; i < 96; ++i) printf "%c", (i * 29 + fmt * 11) % 256 > file
    close(file)
  }
}'
