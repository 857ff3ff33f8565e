#!/usr/bin/env bash
# Builds the content fuzz target with clang 14 (libFuzzer, AddressSanitizer,
# UBSan) into build/fuzz and runs it for SECONDS (default 60) from generated
# seeds. Crash inputs land in build/fuzz/content_crashes.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
out=build/fuzz
mkdir -p "$out/content_corpus" "$out/content_crashes"
incs=()
for d in support filters objects model devices content; do incs+=(-I "$d/include" -I "$d"); done
incs+=(-I devices/tests/testport)
srcs=(support/*.cpp filters/*.cpp objects/*.cpp model/*.cpp devices/*.cpp content/*.cpp devices/tests/testport/*.cpp)
for d in support model devices; do [ -d $d/posix ] && srcs+=($d/posix/*.cpp); done
# The built-in data the support layer compiles in.
python3 support/resources/make_resources.py "$out/resources" >/dev/null
srcs+=("$out/resources/resource_data.cpp")
clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  "${incs[@]}" "${srcs[@]}" content/fuzz/content_fuzz.cpp -lz -o "$out/content_fuzz"
python3 content/fuzz/make_seeds.py "$out/content_seeds"
"$out/content_fuzz" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
  -artifact_prefix="$out/content_crashes/" -print_final_stats=1 "$out/content_corpus" "$out/content_seeds"
