#!/usr/bin/env bash
# Builds the DCT and fax decoder fuzz targets with clang 14 (libFuzzer,
# AddressSanitizer, UBSan) into build/fuzz-filters and runs each for SECONDS
# (default 60) from a seed corpus made there: our own encoders over many
# parameter sets, plus cjpeg and pbmtog3 output when those are installed.
# Crash inputs land in build/fuzz-filters/crashes.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
out=build/fuzz-filters
mkdir -p "$out/obj" "$out/crashes" "$out/corpus/dct" "$out/corpus/fax"
rm -rf "$out/seeds"
mkdir -p "$out/seeds/dct" "$out/seeds/fax" "$out/seeds/img"

cxx=(clang++-14 -std=c++20 -g -O1 -fsanitize=address,undefined -fno-sanitize-recover=undefined)
incs=()
for d in support filters; do incs+=(-I "$d/include" -I "$d"); done
srcs=(support/*.cpp filters/*.cpp)
[ -d support/posix ] && srcs+=(support/posix/*.cpp)
# The built-in data that native builds compile in.
python3 support/resources/make_resources.py "$out/resources"
srcs+=("$out/resources/resource_data.cpp")

# The library once, four compiles at a time, shared by the three programs.
objs=()
for src in "${srcs[@]}"; do
  obj="$out/obj/${src//\//_}.o"
  objs+=("$obj")
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n; done
  "${cxx[@]}" -fsanitize=fuzzer-no-link "${incs[@]}" -c "$src" -o "$obj" &
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n; done
for t in dct fax; do
  "${cxx[@]}" -fsanitize=fuzzer "${incs[@]}" -I filters/fuzz "${objs[@]}" "filters/fuzz/${t}_fuzz.cpp" -lz \
    -o "$out/${t}_fuzz"
done
"${cxx[@]}" "${incs[@]}" "${objs[@]}" filters/fuzz/make_seeds.cpp -lz -o "$out/make_seeds"

# Seeds: ours, then the outside tools' (skipped when a tool is missing).
"$out/make_seeds" "$out/seeds"
seed() {  # seed OUT BYTE... < data: the data behind the given prefix bytes
  local file=$1
  shift
  { for b in "$@"; do printf "\\x$(printf %02x "$b")"; done; cat; } >"$file"
}
img="$out/seeds/img"
if command -v cjpeg >/dev/null; then
  n=0
  for opts in "" "-quality 10" "-quality 100" "-sample 1x1" "-sample 2x1" "-restart 1B" "-restart 1" \
              "-optimize" "-progressive" "-dct float"; do
    for src in rgb.ppm odd.ppm gray.pgm; do
      # shellcheck disable=SC2086
      cjpeg $opts "$img/$src" | seed "$out/seeds/dct/cjpeg$n" $(((n * 37) & 0xFF))
      n=$((n + 1))
    done
  done
else
  echo "cjpeg not installed: no cjpeg seeds"
fi
if command -v pbmtog3 >/dev/null; then
  n=0
  for src in page.pbm narrow.pbm; do
    w=$(sed -n 2p "$img/$src" | cut -d' ' -f1)
    pbmtog3 "$img/$src" 2>/dev/null | seed "$out/seeds/fax/g3_$n" 0 5 6 191 0
    for opts in "-nofixedwidth" "-nofixedwidth -align8" "-nofixedwidth -align16"; do
      flags=5
      [ "$opts" != "-nofixedwidth" ] && flags=7
      n=$((n + 1))
      # shellcheck disable=SC2086
      pbmtog3 $opts "$img/$src" 2>/dev/null | seed "$out/seeds/fax/g3_$n" 0 "$flags" $(((w - 1) >> 8)) $(((w - 1) & 0xFF)) 0
    done
    n=$((n + 1))
  done
else
  echo "pbmtog3 not installed: no pbmtog3 seeds"
fi

status=0
for t in dct fax; do
  echo "== $t decoder, $seconds s"
  "$out/${t}_fuzz" -max_total_time="$seconds" -max_len=32768 -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$out/crashes/$t-" -print_final_stats=1 "$out/corpus/$t" "$out/seeds/$t" || status=1
done
exit $status
