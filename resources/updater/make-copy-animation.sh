#!/usr/bin/env bash
# Draws the updater's "COPY" clip: a page flying from one folder to another,
# 69 frames of 270 x 60 at 10 frames per second, looping. Needs ImageMagick.
# Usage: make-copy-animation.sh <output.gif>
set -euo pipefail
out=${1:-copy.gif}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

folders=(-fill '#e8c35a' -stroke '#8a6a1c'
         -draw 'roundrectangle 20,18 64,50 3,3' -draw 'roundrectangle 20,14 38,20 2,2'
         -draw 'roundrectangle 206,18 250,50 3,3' -draw 'roundrectangle 206,14 224,20 2,2')

for i in $(seq 0 68); do
    # The page travels during frames 4..60 on an arc and rests otherwise.
    if [ "$i" -lt 4 ]; then t=0; elif [ "$i" -gt 60 ]; then t=56; else t=$((i - 4)); fi
    x=$((36 + t * 170 / 56))
    y=$((12 - (t * (56 - t)) * 10 / 784))
    convert -size 270x60 xc:'#f0f0f0' "${folders[@]}" \
        -fill white -stroke '#505050' \
        -draw "polygon $x,$y $((x + 15)),$y $((x + 20)),$((y + 5)) $((x + 20)),$((y + 24)) $x,$((y + 24))" \
        -stroke '#9a9a9a' \
        -draw "line $((x + 3)),$((y + 9)) $((x + 16)),$((y + 9))" \
        -draw "line $((x + 3)),$((y + 13)) $((x + 16)),$((y + 13))" \
        -draw "line $((x + 3)),$((y + 17)) $((x + 12)),$((y + 17))" \
        "$work/f$(printf %02d "$i").png"
done
convert -delay 10 -loop 0 "$work"/f*.png +dither -colors 16 -layers Optimize "$out"
