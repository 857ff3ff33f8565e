#!/usr/bin/env bash
# Builds the compact font converter fuzz target with clang 14 (libFuzzer,
# AddressSanitizer, UBSan) into build/fuzz-fonts and runs it for SECONDS
# (default 60) from seeds made there: the CFF data of URW fonts of
# fonts-urw-base35, extracted with python3-fonttools. Crash inputs land
# in build/fuzz-fonts/crashes; the files kept in fonts/fuzz/regressions
# run first.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
out=build/fuzz-fonts
mkdir -p "$out/corpus" "$out/crashes" "$out/seeds"
clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I fonts/include -I fonts/cff fonts/cff/*.cpp fonts/fuzz/cff_fuzz.cpp -o "$out/cff_fuzz"

# Seeds: the first byte picks the options (0: lenIV 0, binary eexec, FontType 1).
py=/usr/bin/python3
[ -x "$py" ] || py=python3
if "$py" -c 'import fontTools' 2>/dev/null && [ -d /usr/share/fonts/opentype/urw-base35 ]; then
  "$py" fonts/tests/extract_cff.py "$out/urw" >/dev/null
  for f in NimbusSans-Regular D050000L StandardSymbolsPS URWGothic-Book; do
    { printf '\x00'; cat "$out/urw/$f.cff"; } >"$out/seeds/$f"
    { printf '\x15'; cat "$out/urw/$f.cff"; } >"$out/seeds/$f.raw"
  done
elif [ -n "${CI:-}" ]; then
  echo "fonts-urw-base35 and python3-fonttools are required" >&2
  exit 1
fi
if [ -d fonts/fuzz/regressions ]; then
  "$out/cff_fuzz" fonts/fuzz/regressions/* >/dev/null 2>&1 || {
    echo "a kept crash input fails again" >&2
    exit 1
  }
fi
"$out/cff_fuzz" -max_total_time="$seconds" -max_len=131072 -rss_limit_mb=2048 -timeout=10 \
  -artifact_prefix="$out/crashes/" -print_final_stats=1 "$out/corpus" "$out/seeds"
