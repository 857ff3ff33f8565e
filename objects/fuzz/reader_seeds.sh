#!/usr/bin/env bash
# Seeds of the reader fuzz target: the reader's fixture files under 200 KB.
# Usage: reader_seeds.sh OUT
set -euo pipefail
out=$1
here=$(dirname "$0")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 "$here/../tests/fixtures/make_pdfs.py" "$tmp" >/dev/null
find "$tmp" -maxdepth 1 -name '*.pdf' -size -200k -exec cp {} "$out/" \;
