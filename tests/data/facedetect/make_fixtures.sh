#!/usr/bin/env bash
# Makes the detector's committed portrait fixtures from public-domain photos in Debian
# packages: astronaut.png (python3-skimage) and grace_hopper.jpg (python-matplotlib-data),
# each scaled down and saved as a small JPEG. Needs apt-get, dpkg-deb and ImageMagick.
# The true face boxes in faces.txt were read off these files by eye and checked against
# OpenCV's frontal cascade.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
apt-get download python3-skimage python-matplotlib-data >/dev/null
for deb in *.deb; do dpkg-deb -x "$deb" x; done
convert x/usr/lib/python3/dist-packages/skimage/data/astronaut.png -resize 240x240 \
  -strip -quality 85 -sampling-factor 2x2 "$here/astronaut.jpg"
convert x/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg -resize 200x234 \
  -strip -quality 85 -sampling-factor 2x2 "$here/grace_hopper.jpg"
