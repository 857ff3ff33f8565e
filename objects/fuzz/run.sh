#!/usr/bin/env bash
# Builds the parser fuzz target with clang 14 (libFuzzer, AddressSanitizer,
# UBSan) into build/fuzz and runs it for SECONDS (default 60) from a seed
# corpus generated there. Crash inputs land in build/fuzz/crashes.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
out=build/fuzz
mkdir -p "$out/corpus" "$out/crashes"
incs=()
for d in support filters objects; do incs+=(-I "$d/include" -I "$d"); done
srcs=(support/*.cpp filters/*.cpp objects/*.cpp)
[ -d support/posix ] && srcs+=(support/posix/*.cpp)
# The built-in data that native builds compile in.
python3 support/resources/make_resources.py "$out/resources"
srcs+=("$out/resources/resource_data.cpp")
clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I objects "${incs[@]}" "${srcs[@]}" objects/fuzz/parse_fuzz.cpp -lz -o "$out/parse_fuzz"
python3 objects/fuzz/make_corpus.py "$out/seeds"
"$out/parse_fuzz" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
  -artifact_prefix="$out/crashes/" -print_final_stats=1 "$out/corpus" "$out/seeds"
