#!/usr/bin/env bash
# Seeds of a decoder fuzz target: our own encoders' output over many
# parameter sets (make_seeds), plus cjpeg's or pbmtog3's when installed,
# each behind the parameter bytes the target reads (see dct_fuzz.cpp and
# fax_fuzz.cpp).
# Usage: seeds.sh MAKE_SEEDS dct|fax OUT
set -euo pipefail
make_seeds=$1 kind=$2 out=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/dct" "$tmp/fax" "$tmp/img"
"$make_seeds" "$tmp" >/dev/null
cp "$tmp/$kind"/* "$out/"
img="$tmp/img"
seed() {  # seed OUT BYTE... < data: the data behind the given prefix bytes
  local file=$1
  shift
  { for b in "$@"; do printf "\\x$(printf %02x "$b")"; done; cat; } >"$file"
}
if [ "$kind" = dct ]; then
  command -v cjpeg >/dev/null || { echo "cjpeg not installed: no cjpeg seeds"; exit 0; }
  n=0
  for opts in "" "-quality 10" "-quality 100" "-sample 1x1" "-sample 2x1" "-restart 1B" "-restart 1" \
              "-optimize" "-progressive" "-dct float"; do
    for src in rgb.ppm odd.ppm gray.pgm; do
      # shellcheck disable=SC2086
      cjpeg $opts "$img/$src" | seed "$out/cjpeg$n" $(((n * 37) & 0xFF))
      n=$((n + 1))
    done
  done
else
  command -v pbmtog3 >/dev/null || { echo "pbmtog3 not installed: no pbmtog3 seeds"; exit 0; }
  n=0
  for src in page.pbm narrow.pbm; do
    w=$(sed -n 2p "$img/$src" | cut -d' ' -f1)
    pbmtog3 "$img/$src" 2>/dev/null | seed "$out/g3_$n" 0 5 6 191 0
    for opts in "-nofixedwidth" "-nofixedwidth -align8" "-nofixedwidth -align16"; do
      flags=5
      [ "$opts" != "-nofixedwidth" ] && flags=7
      n=$((n + 1))
      # shellcheck disable=SC2086
      pbmtog3 $opts "$img/$src" 2>/dev/null | seed "$out/g3_$n" 0 "$flags" $(((w - 1) >> 8)) $(((w - 1) & 0xFF)) 0
    done
    n=$((n + 1))
  done
fi
