#!/usr/bin/env bash
# Builds the reader and filter-chain fuzz target with clang 14 (libFuzzer,
# AddressSanitizer, UBSan) into build/fuzz and runs it for SECONDS (default
# 60), seeded with the reader's fixture files. Crash inputs land in
# build/fuzz/reader-crashes.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
out=build/fuzz
mkdir -p "$out/reader-corpus" "$out/reader-crashes" "$out/reader-seeds"
incs=()
for d in support filters objects; do incs+=(-I "$d/include" -I "$d"); done
srcs=(support/*.cpp filters/*.cpp objects/*.cpp)
[ -d support/posix ] && srcs+=(support/posix/*.cpp)
# The built-in data that native builds compile in.
python3 support/resources/make_resources.py "$out/resources"
srcs+=("$out/resources/resource_data.cpp")
clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I objects "${incs[@]}" "${srcs[@]}" objects/fuzz/reader_fuzz.cpp -lz -o "$out/reader_fuzz"
python3 objects/tests/fixtures/make_pdfs.py "$out/reader-fixtures" >/dev/null
find "$out/reader-fixtures" -maxdepth 1 -name '*.pdf' -size -200k -exec cp {} "$out/reader-seeds/" \;
"$out/reader_fuzz" -max_total_time="$seconds" -max_len=262144 -rss_limit_mb=2048 -timeout=10 \
  -artifact_prefix="$out/reader-crashes/" -print_final_stats=1 "$out/reader-corpus" "$out/reader-seeds"
