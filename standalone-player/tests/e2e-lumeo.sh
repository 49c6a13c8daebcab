#!/usr/bin/env bash
# e2e_lumeo: bin/lumeo with its five plug-ins on a real X server (run by cmake/under-xvfb.sh), over
# the paced null device, with songs from tn-music and lame; driven by second copies, the window
# bus (tn-send), xdotool and the keys; looked at with ImageMagick's import.
#   TN_LSAN_SUPPRESSIONS=LIST e2e-lumeo.sh LUMEO TN_SEND TN_MUSIC TN_LUMEO_DROP OUTDIR
# The screenshots of the pages, display mode 2 and a screen mode stay in OUTDIR.
set -uo pipefail
lumeo=$1 send=$2 music=$3 drop=$4 out=$5
rm -rf "$out" && mkdir -p "$out"
home=$(mktemp -d)
export TAVENORA_HOME=$home HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config
export XDG_RUNTIME_DIR=$home/run && mkdir -p -m 700 "$XDG_RUNTIME_DIR"
export TAVENORA_AUDIO=null
# The system's libraries keep caches of their own to the end: the tree's one list of them,
# named by the build.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=${TN_LSAN_SUPPRESSIONS:?the build names the leak list}:print_suppressions=0"
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$home"' EXIT

fail() { echo "e2e_lumeo: $*" >&2; exit 1; }
[ "$(ls "$(dirname "$lumeo")/sa/"*.sa 2>/dev/null | wc -l)" = 5 ] || fail "not five plug-ins beside $lumeo"
command -v lame > /dev/null || { echo "e2e_lumeo: lame is not installed; skipped"; exit 0; }
window() { xdotool search --onlyvisible --class lumeo 2>/dev/null | head -n 1; }
shown() { [ -n "$(window)" ]; }
geometry() {  # X Y W H of the visible window
  local w
  w=$(window)
  [ -n "$w" ] || return 1
  xdotool getwindowgeometry --shell "$w" 2>/dev/null | awk -F= '/^(X|Y|WIDTH|HEIGHT)=/ {printf "%s ", $2}'
}
export -f window geometry
shot() {  # shot NAME: the window's rectangle of the screen in OUTDIR/NAME.png
  local g
  # A window still being mapped (a restart on a loaded machine) is waited for, 10 s at most.
  waitfor 10 shown || fail "no visible window for $1"
  g=($(geometry)) || fail "no visible window for $1"
  import -window root "$out/screen-$1.png" || fail "import failed"
  convert "$out/screen-$1.png" -crop "${g[2]}x${g[3]}+${g[0]}+${g[1]}" +repage "$out/$1.png"
}
pane() { convert "$out/$1.png" -crop 380x80+22+200 +repage "$out/pane-$1.png"; }
differ() {  # differ A B: the panes of two shots are not the same picture
  pane "$1"; pane "$2"
  local n
  n=$(compare -metric AE "$out/pane-$1.png" "$out/pane-$2.png" null: 2>&1)
  [ "${n%%[^0-9]*}" -gt 50 ]
}
waitfor() {  # waitfor SECONDS COMMAND...: until COMMAND succeeds
  local end=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -lt $end ] || return 1; sleep 0.1; done
}
opens() { ls -l "/proc/$pid/fd" 2>/dev/null | grep -qF -- "$1"; }
closed() { ! opens "$1"; }
send() { timeout 10 "$send" copydata lumeo - 0 "$1" > /dev/null || fail "\"$1\" not answered"; }
click() {  # click X Y inside the window
  local g
  g=($(geometry))
  xdotool mousemove $((g[0] + $1)) $((g[1] + $2)) click 1
}

mkdir -p "$home/music"
for n in 1 2 3; do
  "$music" "$home/song$n.wav" "$n" 20 > /dev/null || fail "tn-music failed"
  lame --quiet -b 128 "$home/song$n.wav" "$home/music/song$n.mp3" || fail "lame failed"
done
m=$home/music

# Empty at the start; the panes' pictures live on the plug-in.
(cd "$m" && exec "$lumeo") > "$out/stdout.txt" 2> "$out/stderr.txt" &
pid=$!
"$send" visible lumeo - --wait 30000 > /dev/null || fail "the window did not become visible"
# Visible on the bus means mapped with a frame on it: a screenshot at once shows the skin.
shot first-frame
[ "$(convert "$out/first-frame.png" -format %k info:)" -gt 16 ] || fail "visible before a frame was shown"
sleep 1.5
shot main-empty

# A second copy with a song hands it over and ends; one window plays it.
(cd "$m" && "$lumeo" song1.mp3) || fail "the second copy ended with $?"
[ "$(xdotool search --onlyvisible --class lumeo | wc -l)" = 1 ] || fail "more than one window"
waitfor 10 opens "$m/song1.mp3" || fail "song1.mp3 is not played"
sleep 1
shot playing-a; sleep 0.5; shot playing-b
differ playing-a playing-b || fail "the pane stands still while playing"

# F2 stops: the file is let go, and the pane draws the synthetic wave.
xdotool windowfocus --sync "$(window)" 2>/dev/null || xdotool windowfocus "$(window)"
xdotool key F2
waitfor 10 closed "$m/song1.mp3" || fail "F2 did not stop"
sleep 0.5
shot stopped-a; sleep 0.5; shot stopped-b
differ stopped-a stopped-b || fail "the pane stands still on the synthetic wave"

# ":m :a :a :s" plays the first song added after the mark.
send ":m"; send ":a $m/song2.mp3"; send ":a $m/song3.mp3"; send ":s"
waitfor 10 opens "$m/song2.mp3" || fail ":s did not play the first song after the mark"
# ":d" from the main program's sender returns with the file closed.
timeout 10 "$drop" "$m/song2.mp3" || fail "\":d\" not answered"
closed "$m/song2.mp3" || fail ":d returned with the file still open"
# ":f" plays a download still under its temporary name; ":r" renames it under the player.
cp "$m/song3.mp3" "$m/late.mp3.TAVE"
send ":f $m/late.mp3.TAVE"
waitfor 10 opens "$m/late.mp3.TAVE" || fail ":f did not play the download"
send ":r $m/late.mp3.TAVE"
waitfor 10 opens "$m/late.mp3" || fail ":r did not rename the playing file"
[ -e "$m/late.mp3" ] && [ ! -e "$m/late.mp3.TAVE" ] || fail ":r left the names as they were"

# Display modes on the main page (":f" showed the list): 40046 (background, mode 2), then 40044 back.
xdotool key F5
sleep 1.5
"$send" post lumeo - 273 40046 > /dev/null
sleep 1.5
shot mode-2
"$send" post lumeo - 273 40044 > /dev/null
sleep 1.5

# The plug-in panel's next button changes the plug-in, and the pane with it.
click 288 45
sleep 1.5
shot panel
click 395 231
sleep 1.5
shot panel-next
convert "$out/panel.png" -crop 340x30+40+205 +repage "$out/info-a.png"
convert "$out/panel-next.png" -crop 340x30+40+205 +repage "$out/info-b.png"
n=$(compare -metric AE "$out/info-a.png" "$out/info-b.png" null: 2>&1)
[ "${n%%[^0-9]*}" -gt 50 ] || fail "the next plug-in button changed nothing"

# The four pages.
for k in F6 F7; do xdotool key "$k"; sleep 1.5; shot "page-$k"; done
click 390 312
sleep 1.5
shot page-config
# Skin, then apply: the program starts again on the same bus window.
handle=$("$send" find lumeo -)
click 60 84
sleep 1.5
click 60 166
sleep 1
"$send" visible lumeo - --wait 30000 > /dev/null || fail "no window after Apply"
[ "$("$send" find lumeo -)" = "$handle" ] || fail "Apply made a new bus window"
sleep 1.5
shot applied

# A screen mode: 512 x 384 big, then back.
"$send" post lumeo - 273 40065 > /dev/null
waitfor 10 bash -c '[ "$(geometry | cut -d" " -f3)" = 1280 ]' || fail "no full-screen window after 40065"
sleep 1.5
shot screen-mode
"$send" post lumeo - 273 40060 > /dev/null
waitfor 10 bash -c '[ "$(geometry | cut -d" " -f3)" = 424 ]' || fail "not back to the window after 40060"

# WM_QUIT: exit status 0, the list, the presets and the settings written.
"$send" post lumeo - 18 > /dev/null
waitfor 15 bash -c "! kill -0 $pid 2>/dev/null" || fail "WM_QUIT did not end lumeo"
wait "$pid"
status=$?
pid=
[ "$status" = 0 ] || fail "lumeo ended with $status"
grep -q "late.mp3" "$home/data/lumeo/HISTORY.PLA" 2>/dev/null || fail "HISTORY.PLA lacks the list"
[ "$(stat -c %s "$home/data/lumeo/EQ.SET" 2>/dev/null)" = 8448 ] || fail "EQ.SET is not 8,448 bytes"
# The settings: the plug-in the next button chose.
grep -qi '"MainSA"="SLUSHVEIL.SA"' "$home/registry/HKCU.reg" || fail "the settings lack the chosen plug-in"
if grep -v '^QStandardPaths\|^qt\.qpa' "$out/stderr.txt" | grep -q .; then
  cat "$out/stderr.txt" >&2
  fail "lumeo wrote errors"
fi
echo "e2e_lumeo: passed (screenshots in $out)"
