#!/usr/bin/env bash
# scripts/ctest-reruns on the log of a real CTest run: a test that fails
# once and passes when run again is named; one that passes at once, one
# that fails every time and one that times out and then passes are told
# apart.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(reruns NONE)
enable_testing()
# Fails on its first run only.
add_test(NAME once.flaky COMMAND sh -c "[ -f once ] || { touch once; exit 1; }")
add_test(NAME steady COMMAND true)
add_test(NAME broken COMMAND false)
add_test(NAME slow_once COMMAND sh -c "[ -f slow ] || { touch slow; sleep 5; }")
set_tests_properties(slow_once PROPERTIES TIMEOUT 1)
CMAKE
cmake -S "$work" -B "$work/b" >/dev/null
(cd "$work/b" && ctest -j 2 --repeat until-pass:2 >"$work/log" 2>&1) || true
got=$("$root/scripts/ctest-reruns" "$work/log" | sort | tr '\n' ' ')
want="once.flaky slow_once "
if [ "$got" != "$want" ]; then
  echo "named \"$got\", expected \"$want\"; the log:"
  cat "$work/log"
  exit 1
fi
