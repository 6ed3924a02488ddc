#!/bin/sh
# make-seeds.sh: refills corpus/jpeg/ with the decoder tests' small fixtures and an
# arithmetic-coded variant. Regression inputs from fixed crashes are kept beside them.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$here/../tests/jpeg/data/make-fixtures.sh" "$tmp"
for seed in colour grey texture progressive restart cmyk; do
    cp "$tmp/$seed.jpg" "$here/corpus/jpeg/$seed.jpg"
done
jpegtran -arithmetic -outfile "$here/corpus/jpeg/arithmetic.jpg" "$tmp/texture.jpg"
