#!/bin/sh
# usage: make-icon.sh SOURCE.svg OUTPUT.ico SIZE...
# Renders the source at every size given and packs the renderings into one Windows icon file.
set -eu
src=$1
out=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
images=""
for size in "$@"; do
  rsvg-convert -w "$size" -h "$size" -o "$work/$size.png" "$src"
  images="$images $work/$size.png"
done
# shellcheck disable=SC2086
/usr/bin/convert $images "$out"
