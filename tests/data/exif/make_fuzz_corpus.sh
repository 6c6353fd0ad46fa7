#!/bin/sh
# Makes the seed corpus of tests/fuzz/fuzz_exif.cc from the fixtures here (run from this
# folder): EXIF written by exiftool in both byte orders with a thumbnail, an XMP segment,
# FPXR APP2 records, a trailer after EOI and a QZTX block at the end.
set -e
out=../../fuzz/corpus/exif
mkdir -p $out
tmp=$(mktemp -d)
common="-q -overwrite_original -n -IFD0:Make=Camco -IFD0:Model=Z10 -IFD0:Orientation#=6
  -ExifIFD:ExposureTime#=0.004 -ExifIFD:ISO#=100 -ExifIFD:UserComment=hello
  -ExifIFD:ExifImageWidth#=64 -ExifIFD:ExifImageHeight#=48 -GPS:GPSLatitude#=35.5
  -GPS:GPSLatitudeRef=N -GPS:GPSAreaInformation=Town -InteropIFD:InteropIndex=R98"
for order in II MM; do
  cp noapp.jpg $tmp/$order.jpg
  exiftool $common -ExifByteOrder=$order "-ThumbnailImage<=thumb.jpg" $tmp/$order.jpg
  cp $tmp/$order.jpg $out/exif_$order.jpg
done
cp $tmp/II.jpg $tmp/xmp.jpg
exiftool -q -overwrite_original -XMP-dc:Title=group $tmp/xmp.jpg
cp $tmp/xmp.jpg $out/exif_xmp.jpg
python3 - "$tmp/MM.jpg" "$out" <<'PY'
import struct, sys
src, out = sys.argv[1], sys.argv[2]
d = open(src, 'rb').read()
# FPXR extern chunks and a tagged record right after the Exif APP1.
n = 4 + struct.unpack('>H', d[4:6])[0]
def seg(marker, payload):
    return bytes([0xFF, marker]) + struct.pack('>H', len(payload) + 2) + payload
fpxr = seg(0xE2, b'FPXR\0\0\x02' + struct.pack('<H', 0) + b'\0' * 4 + b'extern-data')
tagged = seg(0xE2, b'FPXR\0\0QV\0\0' + struct.pack('<HIH', 1, 12, 0) + b'record-bytes')
open(out + '/exif_fpxr.jpg', 'wb').write(d[:n] + fpxr + tagged + d[n:])
data = b'trailer data'
open(out + '/exif_trailer.jpg', 'wb').write(d + data + b'\x01\0\0\x01QV' + struct.pack('>I', len(data) + 10) + b'\xff\xea')
block = b'QZTX' + struct.pack('<HHII', 16, 257, 1, 0) + struct.pack('<HHII', 4097, 0, 8, 28) + b'qztxdata'
open(out + '/exif_qztx.jpg', 'wb').write(d + block + block[:16] + struct.pack('<I', len(block) + 20))
PY
rm -rf $tmp
