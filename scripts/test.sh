#!/usr/bin/env bash
# Installs what is needed, checks the layers of the tree, builds, and runs every test: a normal
# build with warnings as errors, the same suite again under ASan + UBSan, the tests labelled tsan
# under ThreadSanitizer, then each fuzzer over its seeds and corpus and for TN_FUZZ_SECONDS (20).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
# Every build links with lld and keeps line tables only (-g1: enough for the sanitizers' traces).
fast=(-DTN_LINKER=lld -DTN_DEBUG_LEVEL=1)

echo "== layers"
python3 scripts/check-layers.py

echo "== build (warnings as errors)"
scripts/build.sh build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTN_WERROR=ON "${fast[@]}"
echo "== tests"
ctest --test-dir build/test --output-on-failure -j "$jobs"

echo "== build (ASan + UBSan)"
scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=Debug -DTN_WERROR=ON -DTN_SANITIZE=ON -DTN_BENCH=OFF "${fast[@]}"
echo "== tests under ASan + UBSan"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

echo "== tests labelled tsan under ThreadSanitizer"
scripts/build.sh build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTN_WERROR=ON -DTN_TSAN=ON -DTN_BENCH=OFF \
  "${fast[@]}" --target tsan_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L '^tsan$'

echo "== build (fuzzers)"
scripts/fuzz.sh --build
echo "== fuzzers"
scripts/fuzz.sh --ci
echo "all tests passed"
