#!/usr/bin/env bash
# scripts/build.sh DIR [cmake options...] [--target NAME...]: configures DIR and builds it, or only
# the targets named after --target (and what they need).
set -euo pipefail
dir=$1; shift
options=() targets=()
while (( $# > 0 )); do
    if [[ $1 == --target ]]; then shift; targets=("$@"); break; fi
    options+=("$1"); shift
done
cmake -S "$(dirname "$0")/.." -B "$dir" -G Ninja "${options[@]}" >/dev/null
cmake --build "$dir" --parallel "$(nproc)" ${targets[@]:+--target "${targets[@]}"}
