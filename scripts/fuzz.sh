#!/usr/bin/env bash
# scripts/fuzz.sh [NAME] [SECONDS]: builds the fuzzers into build/fuzz (clang) and runs each, or
# NAME alone, for SECONDS (10 minutes unless given; `scripts/fuzz.sh 300` runs all for 5), as many
# at once as there are cores. Each first replays its seeds and the corpus kept in the tree.
# What a run finds stays in the tree, to be committed: inputs that reach new code join the corpus
# (corpus/NAME beside the target's seeds, kept minimal), and the input of a crash is added to the
# seeds, where every later run replays it.
# scripts/test.sh runs it in two steps: --build builds the fuzzers only; --ci runs what is built
# for TN_FUZZ_SECONDS (20) each and leaves the tree as it is.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=
if [[ ${1:-} == --ci || ${1:-} == --build ]]; then mode=$1; shift; fi
only=${1:-}
if [[ $only =~ ^[0-9]+$ ]]; then set -- "" "$only"; only=; fi
[[ $only == all ]] && only=
if [[ $mode == --ci ]]; then seconds=${2:-${TN_FUZZ_SECONDS:-20}}; else seconds=${2:-600}; fi
ci=
[[ $mode == --ci ]] && ci=1
jobs=$(nproc)
build=build/fuzz

if [[ $mode != --ci ]]; then
    [[ $mode == --build ]] || scripts/deps.sh
    # ASan and UBSan come with TN_FUZZ; no benchmarks, and only the fuzz targets and what they link.
    CC=clang CXX=clang++ scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTN_FUZZ=ON \
        -DTN_BENCH=OFF -DTN_LINKER=lld -DTN_DEBUG_LEVEL=1 --target "${only:-fuzzers}"
    [[ $mode != --build ]] || exit 0
fi

mapfile -t lines < <(grep . "$build/fuzzers.txt" || true)
if [[ -n $only ]]; then
    mapfile -t lines < <(printf '%s\n' "${lines[@]}" | grep -P "^\Q$only\E\t" || true)
    [[ ${#lines[@]} -gt 0 ]] || { echo "no fuzzer named $only"; exit 1; }
fi
[[ ${#lines[@]} -gt 0 ]] || { echo "no fuzzers"; exit 0; }

field() {  # pattern text: the first match, or "?"
    local value
    value=$(grep -oP "$1" <<< "$2" | head -n 1 || true)
    echo "${value:-?}"
}

# The tree's corpus becomes the smallest set of inputs that reaches all that the seeds, the old
# corpus and the run's new inputs reach, less the seeds themselves (libFuzzer names each input by
# its SHA-1, so a seed is found by its content).
keep_corpus() {  # program work-folder corpus seed-folders...
    local exe=$1 work=$2 corpus=$3 merged=$2/merged seeds=() dir before after
    shift 3
    for dir in "$@"; do [[ -d $dir ]] && seeds+=("$dir"); done
    mkdir -p "$merged" "$corpus"
    "$exe" -merge=1 -timeout=60 -rss_limit_mb=2048 "$merged" "${seeds[@]}" "$corpus" "$work/new" >> "$work/log" 2>&1
    for dir in "${seeds[@]}"; do
        find "$dir" -type f -exec sha1sum {} + | while read -r sum _; do rm -f "$merged/$sum"; done
    done
    before=$(find "$corpus" -type f | wc -l)
    after=$(find "$merged" -type f | wc -l)
    if ! diff -rq "$corpus" "$merged" >/dev/null; then
        find "$corpus" -type f -delete
        cp "$merged"/* "$corpus"/ 2>/dev/null || true
        echo "   the corpus in $corpus: $before inputs before, $after now"
    fi
}

# One fuzzer's run: its new inputs in a scratch folder (the first folder is where libFuzzer
# writes), then its corpus and seeds from the tree; a line of figures, or the crash's report.
fuzz_one() {  # name program corpus seeds...
    local name=$1 exe=$2 corpus=$3 seeds=$4; shift 2
    local work=$build/runs/$name folders=() dir
    rm -rf "$work"
    mkdir -p "$work/new" "$work/found"
    folders+=("$work/new")
    for dir in "$@"; do [[ -d $dir ]] && folders+=("$dir"); done
    if "$exe" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="$work/found/" "${folders[@]}" > "$work/log" 2>&1; then
        # "#N INITED cov: C ft: F corp: K/size" after the replay, "#N DONE ..." at the end.
        local inited done
        inited=$(grep -m1 -P '\sINITED\s' "$work/log" || true)
        done=$(grep -P '\sDONE\s' "$work/log" | tail -n 1 || true)
        printf -- '-- %s: replayed %s inputs (cov %s); %s runs, cov %s, corpus %s\n' "$name" \
            "$(field 'corp: \K\d+' "$inited")" "$(field 'cov: \K\d+' "$inited")" \
            "$(field '^#\K\d+' "$done")" "$(field 'cov: \K\d+' "$done")" "$(field 'corp: \K\d+' "$done")"
        if [[ -z $ci ]] && compgen -G "$work/new/*" >/dev/null; then
            keep_corpus "$exe" "$work" "$corpus" "${@:2}"
        fi
        return 0
    fi
    {
        echo "-- $name FAILED; the end of its output ($work/log):"
        tail -n 60 "$work/log"
        if [[ -z $ci ]]; then
            local input
            mkdir -p "$seeds"
            for input in "$work"/found/{crash,leak,timeout,oom}-*; do
                [[ -e $input ]] || continue
                cp "$input" "$seeds/"
                echo "   its input is now in $seeds/${input##*/}: fix the fault, and commit it"
            done
        fi
    } | cat  # one write, so that parallel reports do not interleave
    return 1
}

echo "fuzzing ${#lines[@]} target(s) for ${seconds}s each, $jobs at a time"
failed=()
declare -A running=()
finish_one() {
    local pid name
    wait -n -p pid "${!running[@]}" || { name=${running[$pid]}; failed+=("$name"); }
    unset "running[$pid]"
}
for line in "${lines[@]}"; do
    IFS=$'\t' read -r -a fields <<< "$line"
    while (( ${#running[@]} >= jobs )); do finish_one; done
    fuzz_one "${fields[@]}" &
    running[$!]=${fields[0]}
done
while (( ${#running[@]} > 0 )); do finish_one; done

if (( ${#failed[@]} > 0 )); then
    echo "fuzzers failed: ${failed[*]}"
    exit 1
fi
