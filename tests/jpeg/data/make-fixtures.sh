#!/bin/sh
# make-fixtures.sh: regenerates the small JPEG fixtures of the decoder's tests.
# Needs ImageMagick (convert) and libjpeg-turbo-progs (cjpeg, jpegtran). Usage: make-fixtures.sh [DIR]
set -eu
out=${1:-$(dirname "$0")}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# 61 x 29: 16 x 16 blocks of eight colours, cut so the last column and row are partial
# MCUs. tst_jpeg.cpp holds the same colour table.
convert \( xc:'#ff0000' xc:'#00ff00' xc:'#0000ff' xc:'#ffff00' +append \) \
        \( xc:'#00ffff' xc:'#ff00ff' xc:'#ffffff' xc:'#404040' +append \) -append \
        -scale 1600% -crop 61x29+0+0 +repage "$tmp/colour.ppm"
cjpeg -quality 95 -outfile "$out/colour.jpg" "$tmp/colour.ppm"

# 61 x 29 of busy texture, so that every coefficient matters; coded three more ways that
# must all decode to the same pixels.
convert -size 61x29 -seed 7 plasma:fractal "$tmp/texture.ppm"
cjpeg -quality 90 -outfile "$out/texture.jpg" "$tmp/texture.ppm"
jpegtran -progressive -outfile "$out/progressive.jpg" "$out/texture.jpg"
jpegtran -restart 1B -outfile "$out/restart.jpg" "$out/texture.jpg"
# Progressive by spectral selection only; its first scan (all DC at full precision) may be
# repeated without breaking the progression, which the scan-limit test relies on.
printf '0,1,2: 0-0, 0, 0;\n0: 1-63, 0, 0;\n1: 1-63, 0, 0;\n2: 1-63, 0, 0;\n' > "$tmp/scans.txt"
jpegtran -scans "$tmp/scans.txt" -outfile "$out/progressive-bands.jpg" "$out/texture.jpg"

# 64 x 11 grey: eight 8 x 8 steps from black to white.
convert xc:'gray(0)' xc:'gray(36)' xc:'gray(73)' xc:'gray(109)' \
        xc:'gray(146)' xc:'gray(182)' xc:'gray(219)' xc:'gray(255)' +append \
        -scale 800%x1100% "$tmp/grey.pgm"
cjpeg -grayscale -quality 95 -outfile "$out/grey.jpg" "$tmp/grey.pgm"

# The widest picture the decoder accepts, flat mid grey.
# (ImageMagick's default policy refuses this width, so the PGM is written by hand.)
{ printf 'P5\n16384 8\n255\n'; head -c 131072 /dev/zero | tr '\0' '\200'; } > "$tmp/wide.pgm"
cjpeg -grayscale -outfile "$out/wide.jpg" "$tmp/wide.pgm"

# Four components, which the decoder refuses.
convert "$tmp/colour.ppm" -colorspace CMYK -quality 95 "$out/cmyk.jpg"
