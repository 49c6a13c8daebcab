#!/usr/bin/env bash
# Installs what is needed, checks the layers of the tree, builds, and runs every test: a normal
# build with warnings as errors, the same suite again under ASan + UBSan, the tests labelled tsan
# under ThreadSanitizer, then each fuzzer over its seeds and corpus and for TN_FUZZ_SECONDS (20).
# Each stage prints its wall time; the last line gives the whole run's and the number of cores.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

minutes() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
load() { cut -d' ' -f1 /proc/loadavg; }
stage_name= stage_start=$SECONDS times=() start_load=$(load)
end_stage() {  # [how it ended]
    [[ -n $stage_name ]] || return 0
    times+=("$(printf '%-44s %8s%s' "$stage_name" "$(minutes $((SECONDS - stage_start)))" "${1:+  $1}")")
    echo "-- $stage_name: $(minutes $((SECONDS - stage_start)))${1:+ ($1)}"
    stage_name=
}
stage() { end_stage; stage_name=$1 stage_start=$SECONDS; echo "== $1"; }
finish() {
    local status=$?
    if [[ $status -eq 0 ]]; then end_stage; else end_stage FAILED; fi
    echo "== stage times (load average $start_load at the start, $(load) at the end)"
    printf '   %s\n' "${times[@]}"
    if [[ $status -eq 0 ]]; then
        echo "all tests passed in $(minutes "$SECONDS") on $jobs cores"
    else
        echo "FAILED in $(minutes "$SECONDS") on $jobs cores"
    fi
}
trap finish EXIT

# Every build links with lld and keeps line tables only (-g1: enough for the sanitizers' traces).
# Unity batches grow as the cores get fewer: eight files a batch keep 8 cores busy, while on 2
# cores whole targets parse their headers once (lumeo's pages: 32 CPU-s in batches of eight,
# 26 s whole; the skin resources 29 s and 19 s).
common=(-DTN_WERROR=ON -DTN_LINKER=lld -DTN_DEBUG_LEVEL=1 -DTN_UNITY_BATCH=$((jobs >= 8 ? 8 : 64 / jobs)))
# A test that hangs ends at its TIMEOUT (300 s where it sets none; a GoogleTest suite has its
# cases' timeout, cmake/TestSuites.cmake). The longest tests start
# first: on a clean clone by their COST, later by the times the first test run measured. Two
# tests run per core: many spend their time waiting on timers, sockets and child processes
# (on 2 cores the normal suite took 231 s so against 367 s at one per core).
tests() {  # build folder, ctest options...
    local costs=Testing/Temporary/CTestCostData.txt
    if [[ ! -e $1/$costs && -e build/test/$costs ]]; then
        mkdir -p "$1/${costs%/*}"
        cp "build/test/$costs" "$1/$costs"
    fi
    ctest --test-dir "$1" --output-on-failure -j $((jobs * 2)) --timeout 300 "${@:2}"
    # A suite passes with cases skipped inside it (GTEST_SKIP: a tool missing, a check a
    # sanitizer cannot make): name them, so a skip never passes unseen.
    local skipped
    skipped=$(grep -ao '\[  SKIPPED \] [^ ]*\.[^ ]*' "$1/Testing/Temporary/LastTest.log" | cut -c14- | sort -u || true)
    if [[ -n $skipped ]]; then
        echo "cases skipped: $(wc -l <<<"$skipped")"
        printf '   %s\n' $skipped
    fi
}

stage "packages"
scripts/deps.sh

stage "layers"
python3 scripts/check-layers.py

stage "build (warnings as errors)"
scripts/build.sh build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo "${common[@]}"
stage "tests"
tests build/test

stage "build (ASan + UBSan)"
scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=Debug -DTN_SANITIZE=ON -DTN_BENCH=OFF "${common[@]}"
stage "tests under ASan + UBSan"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    tests build/asan

stage "build (ThreadSanitizer)"
scripts/build.sh build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTN_TSAN=ON -DTN_BENCH=OFF "${common[@]}" \
    --target tsan_tests
stage "tests labelled tsan under ThreadSanitizer"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 tests build/tsan -L '^tsan$'

stage "build (fuzzers)"
scripts/fuzz.sh --build
stage "fuzzers"
scripts/fuzz.sh --ci
