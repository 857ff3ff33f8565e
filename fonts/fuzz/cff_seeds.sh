#!/usr/bin/env bash
# Seeds of the compact font converter fuzz target: the CFF data of URW
# fonts of fonts-urw-base35, extracted with python3-fonttools. The first
# byte picks the options (0: lenIV 0, binary eexec, FontType 1).
# Usage: cff_seeds.sh OUT
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")/.." && pwd)
py=/usr/bin/python3
[ -x "$py" ] || py=python3
if "$py" -c 'import fontTools' 2>/dev/null && [ -d /usr/share/fonts/opentype/urw-base35 ]; then
  "$py" "$here/tests/extract_cff.py" "$out/urw" >/dev/null
  for f in NimbusSans-Regular D050000L StandardSymbolsPS URWGothic-Book; do
    { printf '\x00'; cat "$out/urw/$f.cff"; } >"$out/$f"
    { printf '\x15'; cat "$out/urw/$f.cff"; } >"$out/$f.raw"
  done
  rm -rf "$out/urw"
elif [ -n "${CI:-}" ]; then
  echo "fonts-urw-base35 and python3-fonttools are required" >&2
  exit 1
fi
