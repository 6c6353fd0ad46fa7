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
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
for fmt in range(24):
    mode = [4, 0, 1, 2, 3, 0, 0, 0, 1, 0, 1, 2, 2, 2, 2, 3, 1, 0, 5, 0, 0, 0, 0, 0][fmt]
    head = [fmt, mode, 16 + fmt, (fmt * 5) % 40, 60 + fmt, (fmt * 37) & 0xFF, fmt % 4,
            fmt % 40, 3 + fmt, fmt, 2 * fmt, 7]
    body = [(i * 29 + fmt * 11) & 0xFF for i in range(96)]
    with open('%s/format%02d' % (out, fmt), 'wb') as f:
        f.write(bytes(head + body))
PY
