#!/usr/bin/env bash
# Seeds of the TrueType rebuild fuzz target: subsets of a few glyphs of the
# Liberation and IPA fonts made with fontTools' subsetter, whole and without
# the tables the rebuild adds. The first byte picks the options (bit 0:
# rename).
# Usage: tt_rebuild_seeds.sh OUT
set -euo pipefail
out=$1
py=/usr/bin/python3
[ -x "$py" ] || py=python3
lib=/usr/share/fonts/truetype/liberation
ipa=/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf
if "$py" -c 'import fontTools' 2>/dev/null && [ -d "$lib" ] && [ -f "$ipa" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  seed() {  # seed NAME OPTIONS FONT TEXT [TABLES TO DROP]
    local drop=()
    [ -n "${5:-}" ] && drop=(--drop-tables+="$5")
    "$py" -m fontTools.subset "$3" --text="$4" --no-hinting "${drop[@]}" --output-file="$work/$1.ttf" 2>/dev/null
    { printf "\\x$2"; cat "$work/$1.ttf"; } >"$out/$1"
  }
  seed sans 00 "$lib/LiberationSans-Regular.ttf" "Hello"
  seed sans-renamed 01 "$lib/LiberationSans-Regular.ttf" "Hello"
  seed serif-bold-bare 00 "$lib/LiberationSerif-Bold.ttf" "Hi" "name,OS/2,post"
  seed mono-italic-no-name 00 "$lib/LiberationMono-Italic.ttf" "Mono" "name"
  seed gothic-no-os2-post 00 "$ipa" "あ漢" "OS/2,post"
elif [ -n "${CI:-}" ]; then
  echo "python3-fonttools, fonts-liberation and fonts-ipafont-gothic are required" >&2
  exit 1
fi
