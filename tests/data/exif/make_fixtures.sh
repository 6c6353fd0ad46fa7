#!/bin/sh
# Makes the small JPEG fixtures of the EXIF tests (run from this folder):
#   base.jpg   64x48 colour gradient, baseline, no APPn segments but JFIF APP0
#   thumb.jpg  32x24 thumbnail-sized picture, no APP0
#   noapp.jpg  the base picture with every APPn segment stripped
set -e
convert -size 64x48 gradient:red-blue -depth 8 ppm:- | cjpeg -quality 70 -baseline > base.jpg
convert -size 32x24 gradient:green-yellow -depth 8 ppm:- | cjpeg -quality 60 -baseline > thumb.full.jpg
# Strip the JFIF APP0 (bytes 2..19) from the thumbnail: thumbnails carry no APP0.
python3 - <<'PY'
d = open('thumb.full.jpg', 'rb').read()
assert d[2:4] == b'\xff\xe0'
n = 4 + ((d[4] << 8) | d[5])
open('thumb.jpg', 'wb').write(d[:2] + d[n:])
open('noapp.jpg', 'wb').write(open('base.jpg', 'rb').read()[:2] + open('base.jpg', 'rb').read()[n:])
PY
rm -f thumb.full.jpg
