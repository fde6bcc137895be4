#!/bin/sh
# usage: make-addin-image.sh SOURCE.svg PICTURE.bmp [MASK.bmp]
# Renders the source as an uncompressed 32-bit BMP that keeps its alpha and, when asked, its mask
# as an uncompressed 24-bit BMP: black where the picture shows, white where it is transparent.
set -eu
src=$1
picture=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rsvg-convert -o "$work/image.png" "$src"
/usr/bin/convert "$work/image.png" -define bmp:format=bmp4 -compress None "BMP:$picture"
if [ $# -ge 3 ]; then
  /usr/bin/convert "$work/image.png" -alpha extract -threshold 50% -negate -type TrueColor \
    -compress None "BMP3:$3"
fi
