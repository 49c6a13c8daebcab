#!/usr/bin/env bash
# scripts/demo.sh BUILD_DIR: the demo. Starts the local service stand-in and two headless peers
# (Alice on 127.0.0.2, Bob on 127.0.0.3), each sharing a few generated songs, and shows a
# search and a download between them. The program's windows come later.
set -euo pipefail
build=$(cd "${1:-build/run}" && pwd)
devservice=$build/devservice/devservice
peer=$build/tools/tn-peer/tn-peer
music=$build/tools/tn-music/tn-music

if [[ ! -x $devservice || ! -x $peer || ! -x $music ]] || ! command -v lame >/dev/null; then
    echo "The peer demo needs devservice, tn-peer, tn-music and lame; running the tests instead."
    exec ctest --test-dir "$build" -j "$(nproc)" --output-on-failure
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tavenora-demo.XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Generated music: each peer shares three tunes; "Evening Song" is on both.
song() {  # folder seed title artist
    "$music" "$work/tune.wav" "$2" 6
    lame --quiet --tt "$3" --ta "$4" --tl "Demo Tunes" "$work/tune.wav" "$1/$3.mp3"
}
mkdir -p "$work/alice/music" "$work/bob/music" "$work/alice/downloads" "$work/bob/downloads"
song "$work/alice/music" 1 "Morning Light" "Alice Band"
song "$work/alice/music" 2 "Evening Song" "The Duo"
song "$work/alice/music" 3 "Rainy Day" "Alice Band"
song "$work/bob/music" 2 "Evening Song" "The Duo"
song "$work/bob/music" 4 "Blue Evening" "Bob Trio"
song "$work/bob/music" 5 "Night Drive" "Bob Trio"

"$devservice" --address 127.0.0.1 --port 0 --port-file "$work/port" --nick alice=Alice --nick bob=Bob \
    > "$work/devservice.log" &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/port ]] && break; sleep 0.1; done
port=$(cat "$work/port")
echo "devservice listening on 127.0.0.1:$port"

# A peer with its commands on a FIFO and its replies read line by line.
start_peer() {  # name address
    local name=$1 address=$2 token
    token=$("$devservice" --mint-token "$name")
    mkfifo "$work/$name.in" "$work/$name.out"
    TAVENORA_SERVICE_HOST=127.0.0.1 TAVENORA_HTTP_PORT=$port TAVENORA_BIND_ADDRESS=$address \
        TAVENORA_HOME="$work/$name/home" \
        "$peer" --library "$work/$name/music" --download-dir "$work/$name/downloads" "$token" \
        < "$work/$name.in" > "$work/$name.out" 2> "$work/$name.log" &
    pids+=($!)
}
start_peer alice 127.0.0.2
exec {alice_in}>"$work/alice.in" {alice_out}<"$work/alice.out"
start_peer bob 127.0.0.3
exec {bob_in}>"$work/bob.in" {bob_out}<"$work/bob.out"

# Sends a command and prints the reply up to its closing ".".
ask() {  # in-fd out-fd command (none: read the reply that comes by itself)
    [[ -z $3 ]] || echo "$3" >&"$1"
    local line
    reply=()
    while IFS= read -r -t 120 -u "$2" line && [[ $line != "." ]]; do reply+=("$line"); done
}
ask "$alice_in" "$alice_out" ""   # the "ready" line after log-in
ask "$bob_in" "$bob_out" ""
ask "$alice_in" "$alice_out" alive
ask "$bob_in" "$bob_out" alive
echo "Peers online: ${reply[0]}"

echo
echo "Alice searches for \"evening\":"
ask "$alice_in" "$alice_out" "search evening"
ids=()
for line in "${reply[@]}"; do
    # Empty fields stay fields: split at a separator that is not white space.
    IFS=$'\x1f' read -r _ who address _ path size length _ title artist _ _ fileid <<< "${line//$'\t'/$'\x1f'}"
    printf '  %-6s %-10s %-30s %-10s %8s bytes  %s\n' "$who" "$address" "$title" "$artist" "$size" "$length"
    [[ $who == Bob ]] && ids+=("$fileid")
done
[[ ${#ids[@]} -gt 0 ]] || { echo "Bob did not answer."; exit 1; }

for id in "${ids[@]}"; do
    echo
    echo "Alice downloads $id from Bob:"
    ask "$alice_in" "$alice_out" "download $id 127.0.0.3"
    echo "  ${reply[*]}"
done

echo
echo "Alice's library now:"
ask "$alice_in" "$alice_out" library
for line in "${reply[@]:1}"; do echo "  $line"; done

ask "$alice_in" "$alice_out" quit
ask "$bob_in" "$bob_out" quit
echo
echo "Requests the service saw:"
sed 's/^/  /' "$work/devservice.log" | head -40
