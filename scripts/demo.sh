#!/usr/bin/env bash
# scripts/demo.sh BUILD_DIR: the demo. Starts the local service stand-in and two headless peers
# (Alice on 127.0.0.2, Bob on 127.0.0.3), each sharing a few generated songs, shows a search
# and a download between them, then installs the program for Carol as a page of the service
# does it and runs its window as Carol on 127.0.0.4 (offscreen when there is no display),
# opened on her library page filled with her generated songs, lumeo, the stand-alone player,
# on the same songs, and the sample skin window that devservice serves (printing its events;
# without a display a few scripted clicks, then it closes). Ctrl+C logs Carol out and ends the
# demo.
set -euo pipefail
build=$(cd "${1:-build/run}" && pwd)
devservice=$build/devservice/devservice
peer=$build/tools/tn-peer/tn-peer
music=$build/tools/tn-music/tn-music
program=$build/gui/app/tavenora
send=$build/tools/tn-send/tn-send
setup=$build/setup/TNSetup
check=$build/starter/libTNCheck.so
host=$build/tools/tn-host/tn-host
regsvr=$build/tools/tn-regsvr/tn-regsvr
lumeo=$build/bin/lumeo
skinlib=$build/skin/TNskin.so
sample=$(cd "$(dirname "$0")/../skin/sample" && pwd)

for exe in "$devservice" "$peer" "$music" "$program" "$send" "$setup" "$check" "$host" "$regsvr" "$lumeo" "$skinlib"; do
    [[ -x $exe ]] || { echo "The demo needs $exe; build it first (scripts/run.sh does)."; exit 1; }
done
command -v lame >/dev/null || { echo "The demo needs lame to make its songs (scripts/deps.sh installs it)."; exit 1; }
command -v zip >/dev/null || { echo "The demo needs zip to pack the program (scripts/deps.sh installs it)."; exit 1; }

# Every peer binds its own loopback address with the fixed peer ports. A second demo or a peer
# already running there holds them: say which and stop before anyone logs in.
udp_port=7674 tcp_port=7675
for address in 127.0.0.2 127.0.0.3 127.0.0.4; do
    if (exec 3<>"/dev/tcp/$address/$tcp_port") 2>/dev/null; then
        echo "TCP port $tcp_port on $address is taken (a second demo, or a peer already running there?); stopping."
        exit 1
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tavenora-demo.XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A peer that could not take its ports says so in its log.
check_ports() {  # name address log
    local line
    line=$(grep -m1 "cannot listen on" "$3" 2>/dev/null || true)
    if [[ -n $line ]]; then
        echo "$1 on $2: ${line#*cannot listen on } is taken (a second demo, or a peer already running there?); stopping."
        exit 1
    fi
}

# Generated music: each peer shares three tunes; "Evening Song" is on both. Carol has songs of
# her own and none of theirs, so what she finds of them she downloads.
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
# Carol's music is in her music folder, which the program shares by default.
mkdir -p "$work/carol/home/music/Live"
song "$work/carol/home/music" 6 "Morning Coffee" "Carol Quartet"
song "$work/carol/home/music" 7 "City Lights" "Carol Quartet"
song "$work/carol/home/music/Live" 8 "Encore" "Carol Quartet"
"$music" "$work/tune.wav" 9 6
lame --quiet --tt "Spring Day" --ta "Carol Quartet" --tl "Demo Tunes" "$work/tune.wav" "$work/carol/home/music/봄날.mp3"

# Each process runs in a session of its own: Ctrl+C reaches this script alone, which logs Carol
# out while the service still answers.
# It also serves the program's install description and package from $work/site.
mkdir -p "$work/site"
setsid "$devservice" --address 127.0.0.1 --port 0 --port-file "$work/port" --files-dir "$work/site" --nick alice=Alice --nick bob=Bob \
    --nick carol=캐롤 > "$work/devservice.log" &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/port ]] && break; sleep 0.1; done
[[ -s $work/port ]] || { echo "devservice did not start; its log:"; cat "$work/devservice.log"; exit 1; }
port=$(cat "$work/port")
echo "devservice listening on 127.0.0.1:$port"

# A peer with its commands on a FIFO and its replies read line by line.
start_peer() {  # name address
    local name=$1 address=$2 token
    token=$("$devservice" --mint-token "$name")
    mkfifo "$work/$name.in" "$work/$name.out"
    TAVENORA_SERVICE_HOST=127.0.0.1 TAVENORA_HTTP_PORT=$port TAVENORA_BIND_ADDRESS=$address \
        TAVENORA_HOME="$work/$name/home" \
        setsid "$peer" --library "$work/$name/music" --download-dir "$work/$name/downloads" "$token" \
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
check_ports Alice 127.0.0.2 "$work/alice.log"
ask "$bob_in" "$bob_out" ""
check_ports Bob 127.0.0.3 "$work/bob.log"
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

# The program's window as Carol. Without a display it runs offscreen and answers its boxes
# itself (logged in prompts.log).
carol_env=(TAVENORA_SERVICE_HOST=127.0.0.1 TAVENORA_HTTP_PORT="$port" TAVENORA_BIND_ADDRESS=127.0.0.4
           TAVENORA_HOME="$work/carol/home" TAVENORA_START_PAGE=2)
if [[ -z ${DISPLAY:-} ]]; then
    carol_env+=(QT_QPA_PLATFORM=offscreen TAVENORA_PROMPT_LOG="$work/carol/prompts.log")
    where="offscreen (no display)"
else
    where="on $DISPLAY"
fi
mkdir -p "$work/carol"
echo
echo "Installing the program for Carol as the service's page does it, then starting it, $where:"
# The page's check (TNCheck in tn-host) finds no install and has the setup program (TNSetup)
# install the program from devservice and start it with her token. Headless, the install's
# question is answered by the script; on a display it asks.
# The package holds the program with the skin and pictures it finds beside itself; like the
# service's packages it lists files only (-D: no folder entries).
mkdir -p "$work/pack"
cp "$program" "$work/pack/tavenora"
cp -r "${program%/*}/SKIN" "${program%/*}/res" "$work/pack/"
(cd "$work/pack" && zip -q -r -D "$work/site/main.zip" tavenora SKIN res)
cat > "$work/site/setup.xml" <<EOF
<?xml version='1.0' encoding='UTF-8'?>
<setup setupName='Tavenora' rootInstallPath='CSIDL_PROGRAM_FILES' installPath='Tavenora' regPath='SOFTWARE\\TAVENORA' productName='Tavenora' version='6.0.0.1'><anotherItems installInfo='main'><i name='Tavenora\\tavenora' size='$(stat -c %s "$program")' isFireWall='1'/></anotherItems><installInfos><p name='main' pos='http://127.0.0.1:$port/main.zip'/></installInfos><icons><i name='Tavenora' lnkName='Tavenora.lnk' filePath='Tavenora\\tavenora' bProgramMenu='1'/></icons></setup>
EOF
install_env=("${carol_env[@]}" TAVENORA_ONLINE=1)
[[ -n ${DISPLAY:-} ]] || install_env+=(TAVENORA_PROMPT_ANSWERS=prompt=ok)
env "${install_env[@]}" "$setup" -RegServer
env "${install_env[@]}" "$regsvr" /s "$check"
address=$("$devservice" --scramble-url "http://127.0.0.1:$port/setup.xml")
cat > "$work/page.txt" <<EOF
create v TNCheck.VersionCheck
call v.VersionCheck "Tavenora", "$address", "$("$devservice" --mint-token carol)", "tavenora"
release v
EOF
setsid env "${install_env[@]}" "$host" --page-url http://www.tavenora.example/start "$work/page.txt" \
    > "$work/carol.log" 2>&1
# The check answers at once; when it failed, no window will come.
if grep -q '^fail v.VersionCheck' "$work/carol.log"; then
    if grep -q 'error="사용자 설치 취소 버튼 클릭"' "$work/carol.log"; then
        echo "  Carol declined the install: the program is not installed, and the demo ends here."
        exit 0
    fi
    echo "The page's check failed; its output:"
    cat "$work/carol.log"
    exit 1
fi
installed=$work/carol/home/data/Tavenora/Tavenora/tavenora
if ! env TAVENORA_HOME="$work/carol/home" "$send" visible TFormMain Tavenora --wait 60000 > /dev/null; then
    check_ports Carol 127.0.0.4 "$work/carol.log"
    echo "The program's window did not show; its output:"
    cat "$work/carol.log"
    exit 1
fi
carol=$(pgrep -f -n "^$installed " || true)
[[ -n $carol ]] || { echo "The installed program does not run; the page's output:"; cat "$work/carol.log"; exit 1; }
pids+=($carol)
# Carol greets the peers the gate listed: they list her without asking the gate again.
listed=
for _ in $(seq 50); do
    ask "$alice_in" "$alice_out" peers
    [[ " ${reply[*]} " == *" 127.0.0.4 "* ]] && { listed=yes; break; }
    sleep 0.2
done
check_ports Carol 127.0.0.4 "$work/carol.log"
[[ -n $listed ]] || { echo "Alice does not list Carol; Carol's output:"; cat "$work/carol.log"; exit 1; }
echo "  Alice now lists:"
for line in "${reply[@]:1}"; do echo "    $line"; done

# lumeo on Carol's songs, in a window of its own (offscreen too when there is no display).
lumeo_env=(TAVENORA_HOME="$work/carol/home")
[[ -z ${DISPLAY:-} ]] && lumeo_env+=(QT_QPA_PLATFORM=offscreen)
env "${lumeo_env[@]}" setsid "$lumeo" "$work/carol/home/music" > "$work/lumeo.log" 2>&1 &
if env "${lumeo_env[@]}" "$send" visible lumeo - --wait 20000 > /dev/null; then
    echo "lumeo plays Carol's songs: F1 previous, F2 stop, F3 play, F4 next, F5 main page, F6 playlist,"
    echo "F7 mixer, F8 the mixer's DJ tab, F9 mute."
else
    echo "lumeo did not start; its output:"; cat "$work/lumeo.log"
fi

# The sample skin, served by devservice, in a skin window of tn-host beside Carol's: its events
# print as they come. On a display it stays until closed; without one a few scripted clicks
# (the menu's choice scripted too), then it closes and the demo goes on.
mkdir -p "$work/site/sample"
cp "$sample"/player.xml "$sample"/*.gif "$work/site/sample/"
skin_env=(TAVENORA_HOME="$work/carol/home")
env "${skin_env[@]}" "$regsvr" /s "$skinlib"
sed "s|\$SERVICE|http://127.0.0.1:$port|g" "$sample/open.txt" > "$work/skin.txt"
skin_events() {  # the events of tn-host's output, without the window's moves
    sed -u -n -E '/^event w\.OnMov(e|ing) /d; s/^event (.*)/  skin: \1/p; s/^ok \$arg1\.name hr=0x00000000 ret=(.*)/  skin: menu choice \1/p'
}
echo
if [[ -z ${DISPLAY:-} ]]; then
    cat "$sample/clicks.txt" >> "$work/skin.txt"
    echo "The sample skin window (offscreen): a few scripted clicks and the events they raise:"
    env "${skin_env[@]}" QT_QPA_PLATFORM=offscreen TAVENORA_PROMPT_ANSWERS=skinmenu=play \
        "$host" --qt "$work/skin.txt" 2> "$work/skin.log" | skin_events ||
        { echo "The sample skin window failed; its log:"; cat "$work/skin.log"; }
else
    echo 'wait w.OnClose 86400' >> "$work/skin.txt"
    echo "The sample skin window shows; its events print here as you use it (right-click it for its menu)."
    env "${skin_env[@]}" setsid "$host" --qt "$work/skin.txt" 2> "$work/skin.log" > >(skin_events) &
    pids+=($!)
fi

echo
echo "Carol's window runs: on its search page type \"evening\" and press 찾아줘!: Alice's and Bob's"
echo "songs show. Double-click \"Evening Song\", which both share and Carol has not: it downloads into"
echo "her music folder (the transfer page shows it) and joins her library and playlist."
echo "Press Ctrl+C to log her out and end the demo."
stop_carol() { kill -TERM "$carol" 2>/dev/null || true; }
trap stop_carol INT
# Started by the setup program, it is not this script's child: watch it end.
while kill -0 "$carol" 2>/dev/null; do sleep 0.5 || true; done
trap - INT
echo "Carol logged out."
env "${lumeo_env[@]}" "$send" post lumeo - 18 > /dev/null 2>&1 || true

ask "$alice_in" "$alice_out" quit
ask "$bob_in" "$bob_out" quit
echo
echo "Requests the service saw:"
sed 's/^/  /' "$work/devservice.log" | head -60
