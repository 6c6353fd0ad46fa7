#!/bin/sh
# Makes the small picture files of the file-type tests (run by hand; needs ImageMagick):
#   tiny.gif      5x3 GIF, one frame, 4-colour palette
#   anim.gif      4x4 GIF, two frames
#   tiny.bmp      7x5 24-bit BMP (40-byte header)
#   topdown.bmp   6x4 32-bit BMP stored top-down (negative height)
#   tiny.png      9x4 PNG, RGBA 8 bits per sample
#   grey.png      3x2 PNG, grey 8 bits
#   le.tif        6x4 TIFF, little-endian, RGB 8 bits per sample
#   be.tif        6x4 TIFF, big-endian, RGB 8 bits per sample
#   icon.ico      32x32 ICO, one 32-bit entry
#   exif.jpg      32x24 JPEG with an EXIF block holding a 16x12 thumbnail
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
convert -size 5x3 xc:red -fill blue -draw 'point 1,1' -fill lime -draw 'point 3,2' -colors 4 tiny.gif
convert -delay 10 -size 4x4 xc:red -size 4x4 xc:blue anim.gif
convert -size 7x5 gradient:red-blue -type TrueColor BMP3:tiny.bmp
convert -size 6x4 gradient:white-black -alpha on -define bmp:format=bmp4 -flip tiny_top.bmp
# Rewrite the height of the 32-bit file as negative: a top-down picture.
python3 - <<'PY'
import struct
b = bytearray(open('tiny_top.bmp', 'rb').read())
h = struct.unpack_from('<i', b, 22)[0]
struct.pack_into('<i', b, 22, -abs(h))
open('topdown.bmp', 'wb').write(bytes(b))
PY
rm -f tiny_top.bmp
convert -size 9x4 gradient:red-blue -alpha on -channel A -evaluate set 50% +channel -define png:color-type=6 tiny.png
convert -size 3x2 gradient:white-black -define png:color-type=0 -depth 8 grey.png
convert -size 6x4 gradient:red-blue -type TrueColor -depth 8 -define tiff:endian=lsb -compress none le.tif
convert -size 6x4 gradient:red-blue -type TrueColor -depth 8 -define tiff:endian=msb -compress none be.tif
convert -size 32x32 gradient:red-blue -alpha on -define icon:auto-resize=32 icon.ico
convert -size 16x12 gradient:red-blue thumb.jpg
exiftool -q -overwrite_original -o exif_base.jpg -ThumbnailImage'<=thumb.jpg' \
  "$(convert -size 32x24 gradient:blue-red jpg:- > base.jpg && echo base.jpg)"
mv exif_base.jpg exif.jpg
rm -f base.jpg thumb.jpg
