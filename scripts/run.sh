#!/usr/bin/env bash
# Installs what is needed, builds the programs the demo runs (not the tests or benchmarks), and
# starts the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "Checking the Debian packages the demo needs (missing ones are installed with apt)..."
scripts/deps.sh
targets=(devservice tn-peer tn-music tavenora TNSetup TNCheck tn-host tn-regsvr tn-send lumeo vis_plugins TNskin)
echo "Building the demo's programs into build/run (${targets[*]});"
echo "the first build takes a few minutes."
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build/run --parallel "$(nproc)" --target "${targets[@]}"
echo "Starting the demo."
exec scripts/demo.sh build/run
