#!/usr/bin/env bash
# Seeds of the text-page fuzz target: files of text made on this machine by
# the fixture scripts of the page tests (Ghostscript, groff, cairo,
# LibreOffice, the one-page text cases), and a PDF manual Debian ships;
# each file whole.
# Usage: text_pages_seeds.sh OUT
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")/../.." && pwd)
fixtures=$here/content/tests/fixtures
py=/usr/bin/python3
[ -x "$py" ] || py=python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if "$py" "$fixtures/make_text_pdfs.py" "$work" >/dev/null 2>&1 &&
   "$py" "$fixtures/make_text_cases.py" "$work" >/dev/null 2>&1 &&
   bash "$fixtures/make_real_pdfs.sh" "$work" >/dev/null 2>&1; then
  for f in "$work"/*.pdf; do cp "$f" "$out/"; done
elif [ -n "${CI:-}" ]; then
  echo "the text fixtures need gs, groff, python3-cairo, LibreOffice, t1utils and fonts-urw-base35" >&2
  exit 1
fi
manual=/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf
if [ -f "$manual" ]; then cp "$manual" "$out/"; fi
