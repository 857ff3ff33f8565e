#!/usr/bin/env bash
# Builds the path, scan-conversion and stroking fuzz target with clang 14
# (libFuzzer, AddressSanitizer, UBSan) into build/fuzz-devices and runs it
# for SECONDS (default 60). Crash inputs land in build/fuzz-devices/crashes.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
out=build/fuzz-devices
mkdir -p "$out/corpus" "$out/crashes"
incs=()
for d in support filters devices; do incs+=(-I "$d/include" -I "$d"); done
srcs=(devices/*.cpp devices/posix/*.cpp)
clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  "${incs[@]}" "${srcs[@]}" devices/fuzz/path_fuzz.cpp -o "$out/path_fuzz"
"$out/path_fuzz" -max_total_time="$seconds" -max_len=2048 -rss_limit_mb=2048 -timeout=10 \
  -artifact_prefix="$out/crashes/" -print_final_stats=1 "$out/corpus"
