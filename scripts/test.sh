#!/usr/bin/env bash
# Installs what is needed, checks the layers of the tree, builds, and runs every test: a normal
# build with warnings as errors, the same suite again under ASan + UBSan, the audio engine's and
# lumeo's playlist's stress tests under ThreadSanitizer, then each fuzzer for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== layers"
python3 scripts/check-layers.py

echo "== build (warnings as errors)"
scripts/build.sh build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTN_WERROR=ON
echo "== tests"
ctest --test-dir build/test --output-on-failure -j "$jobs"

echo "== build (ASan + UBSan)"
scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=Debug -DTN_WERROR=ON -DTN_SANITIZE=ON -DTN_BENCH=OFF
echo "== tests under ASan + UBSan"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

echo "== the audio engine's and lumeo's playlist's stress tests under ThreadSanitizer"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTN_WERROR=ON -DTN_TSAN=ON -DTN_BENCH=OFF >/dev/null
cmake --build build/tsan --target tn_audio_engine_stress tn_lumeo_stress --parallel "$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" -R '^(EngineStress|PlaylistStress)\.'

if command -v clang++ >/dev/null; then
  echo "== fuzzers"
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTN_FUZZ=ON -DTN_BENCH=OFF >/dev/null
  if grep -q . build/fuzz/fuzzers.txt; then
    cmake --build build/fuzz --target fuzzers --parallel "$jobs"
    seconds=${TN_FUZZ_SECONDS:-60}
    while read -r fuzzer; do
      [ -n "$fuzzer" ] || continue
      exe=$(find build/fuzz -type f -name "$fuzzer" -perm -u+x | head -n 1)
      corpus=build/fuzz/corpus/$fuzzer
      mkdir -p "$corpus"
      seeds=()
      [ -d "${exe%/*}/${fuzzer}_seeds" ] && seeds=("${exe%/*}/${fuzzer}_seeds")
      echo "-- $fuzzer for ${seconds}s"
      "$exe" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 "$corpus" "${seeds[@]}" 2>&1 | tail -n 12
    done < build/fuzz/fuzzers.txt
  fi
fi
echo "all tests passed"
