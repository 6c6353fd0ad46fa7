#!/bin/sh
# Makes the seed corpus of tests/fuzz/fuzz_codec_exif.cc (run from this folder): the EXIF
# fuzz seeds with a thumbnail in both byte orders and with a trailer after EOI, and the
# first of them with two tagged FPXR APP2 records (ids 1 and 2, the first with spare room)
# put in after SOI.
set -e
from=../../fuzz/corpus/exif
out=../../fuzz/corpus/codec_exif
mkdir -p $out
cp $from/exif_II.jpg $from/exif_MM.jpg $from/exif_trailer.jpg $out/
python3 - "$from/exif_II.jpg" "$out/exif_records.jpg" <<'PY'
import struct, sys
src = open(sys.argv[1], 'rb').read()
def record(rid, data, total, index):
    body = b'FPXR' + b'\0\0' + b'QV' + b'\0\0' + struct.pack('<HIH', rid, total, index) + data
    return b'\xff\xe2' + struct.pack('>H', len(body) + 2) + body
segs = (record(1, b'\x11' * 60, 100, 0) + record(0, b'\xff' * 40, 100, 1) +
        record(2, b'\x22' * 30, 30, 0))
open(sys.argv[2], 'wb').write(src[:2] + segs + src[2:])
PY
