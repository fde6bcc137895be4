#!/bin/sh
# usage: make-animation.sh SOURCE.svg OUTPUT.gif [ZOOM]
# Renders the source once (ZOOM times its size, 1 by default) and turns it a full circle in eight
# steps into a looping GIF.
set -eu
src=$1
out=$2
zoom=${3:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rsvg-convert --zoom "$zoom" -o "$work/base.png" "$src"
frames=""
for angle in 0 45 90 135 180 225 270 315; do
  /usr/bin/convert "$work/base.png" -background none -virtual-pixel transparent \
    -distort SRT "$angle" "$work/frame$angle.png"
  frames="$frames $work/frame$angle.png"
done
# shellcheck disable=SC2086
/usr/bin/convert -delay 10 -loop 0 -dispose background $frames "$out"
