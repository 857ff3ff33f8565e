#!/usr/bin/env bash
# Builds the Type 1 loader fuzz target with clang 14 (libFuzzer,
# AddressSanitizer, UBSan) into build/fuzz-fontserver and runs it for
# SECONDS (default 60) from seeds made there: a small program of our own
# and fonts of fonts-urw-base35 in their three forms (t1utils). Crash
# inputs land in build/fuzz-fontserver/crashes; the files kept in
# fontserver/fuzz/regressions run first.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
out=build/fuzz-fontserver
mkdir -p "$out/corpus" "$out/crashes" "$out/seeds"
incs=(-I fontserver -I fontserver/include)
for d in support filters; do incs+=(-I "$d/include" -I "$d"); done
srcs=(support/*.cpp filters/*.cpp fontserver/*/*.cpp)
[ -d support/posix ] && srcs+=(support/posix/*.cpp)
# The built-in data that the support library carries, made as the build makes it.
if [ -f support/resources/make_resources.py ]; then
  python3 support/resources/make_resources.py "$out/resources" >/dev/null
  srcs+=("$out/resources/resource_data.cpp")
fi
srcs=($(printf '%s\n' "${srcs[@]}" | grep -v -e '/tests/' -e '/fuzz/' -e '/win/'))
# The built-in data that native builds compile in.
python3 support/resources/make_resources.py "$out/resources"
srcs+=("$out/resources/resource_data.cpp")
clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  "${incs[@]}" "${srcs[@]}" fontserver/fuzz/t1_load_fuzz.cpp -lz -o "$out/t1_load_fuzz"

# Seeds: the first byte is the block-size selector.
printf '\x03%%!FontType1-1.0: T\n/FontType 1 def /Encoding StandardEncoding def\ncurrentdict end\ndup /Private 8 dict dup begin /lenIV -1 def /Subrs 1 array dup 0 1 RD q NP ND\n2 index /CharStrings 2 dict dup begin /.notdef 2 RD ab ND /A 3 RD abc ND end end\n' \
  >"$out/seeds/small"
cat >"$out/seeds/cid" <<'CID'
%!PS-Structured-3.0 Resource-CIDFont
/CIDInit /ProcSet findresource begin 20 dict begin
/CIDFontName /T def /CIDFontType 0 def /Registry (T) def /Ordering (I) def /Supplement 0 def
/XUID [1 11 <1E8480>] def /CIDMapOffset 0 def /FDBytes 1 def /GDBytes 2 def /CIDCount 3 def
/FDArray 1 array dup 0 14 dict begin /FontName /T-A def /FontType 1 def
/Private 18 dict dup begin /BlueValues [-10 0 500 510] def /lenIV -1 def /SubrMapOffset 20 def
/SDBytes 2 def /SubrCount 0 def end def currentdict end put def
%%BeginData: 10 Binary Bytes
(Binary) 10 StartData 0123456789
CID
{ printf '\x81'; cat "$out/seeds/cid"; } >"$out/seeds/cid.bin" && rm "$out/seeds/cid"
urw=/usr/share/fonts/type1/urw-base35
if [ -d "$urw" ] && command -v t1ascii >/dev/null; then
  for f in NimbusSans-Regular NimbusMonoPS-Bold; do
    { printf '\x00'; cat "$urw/$f.t1"; } >"$out/seeds/$f.t1"
    { printf '\x07'; t1ascii "$urw/$f.t1"; } >"$out/seeds/$f.pfa"
    { printf '\x1b'; t1binary "$urw/$f.t1"; } >"$out/seeds/$f.pfb"
  done
elif [ -n "${CI:-}" ]; then
  echo "fonts-urw-base35 and t1utils are required" >&2
  exit 1
fi
if [ -d fontserver/fuzz/regressions ]; then
  "$out/t1_load_fuzz" fontserver/fuzz/regressions/* >/dev/null 2>&1 || {
    echo "a kept crash input fails again" >&2
    exit 1
  }
fi
"$out/t1_load_fuzz" -max_total_time="$seconds" -max_len=262144 -rss_limit_mb=2048 -timeout=10 \
  -artifact_prefix="$out/crashes/" -print_final_stats=1 "$out/corpus" "$out/seeds"
