#!/usr/bin/env bash
# Installs what is needed, builds, and starts the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build/run -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec scripts/demo.sh build/run
