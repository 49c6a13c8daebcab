#!/usr/bin/env bash
# scripts/demo.sh BUILD_DIR: starts what the build holds. Until the main program exists this
# runs the test suite's smoke checks of the libraries that are there.
set -euo pipefail
build=${1:-build/run}
echo "Tavenora build in $build:"
find "$build" -maxdepth 3 -type f -perm -u+x -name 'tn*' ! -name '*_tests' -printf '  %P\n' | sort
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure
