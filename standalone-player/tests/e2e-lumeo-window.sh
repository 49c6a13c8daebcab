#!/usr/bin/env bash
# e2e_lumeo_window: bin/lumeo on a real X server (run by cmake/under-xvfb.sh) with the default
# skin, driven by xdotool and the window bus (tn-send), looked at with ImageMagick's import.
#   TN_LSAN_SUPPRESSIONS=LIST e2e-lumeo-window.sh LUMEO TN_SEND OUTDIR
# The screenshots stay in OUTDIR.
set -uo pipefail
lumeo=$1 send=$2 out=$3
rm -rf "$out" && mkdir -p "$out"
home=$(mktemp -d)
export TAVENORA_HOME=$home HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config
export XDG_RUNTIME_DIR=$home/run && mkdir -p -m 700 "$XDG_RUNTIME_DIR"
# The system's libraries keep caches of their own to the end: the tree's one list of them,
# named by the build.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=${TN_LSAN_SUPPRESSIONS:?the build names the leak list}:print_suppressions=0"
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$home"' EXIT

fail() { echo "e2e_lumeo_window: $*" >&2; exit 1; }
geometry() {  # X Y W H of the visible lumeo window
  local w
  w=$(xdotool search --onlyvisible --class lumeo 2>/dev/null | head -n 1)
  [ -n "$w" ] || return 1
  xdotool getwindowgeometry --shell "$w" 2>/dev/null | awk -F= '/^(X|Y|WIDTH|HEIGHT)=/ {printf "%s ", $2}'
}
export -f geometry
window() { xdotool search --onlyvisible --class lumeo 2>/dev/null | head -n 1; }
shown() { [ -n "$(window)" ]; }
shot() {  # shot NAME: the window's rectangle of the screen in OUTDIR/NAME.png
  local g
  # A window still being mapped (a restart on a loaded machine) is waited for, 10 s at most.
  waitfor 10 shown || fail "no visible window for $1"
  g=($(geometry)) || fail "no visible window for $1"
  import -window root "$out/screen-$1.png" || fail "import failed"
  convert "$out/screen-$1.png" -crop "${g[2]}x${g[3]}+${g[0]}+${g[1]}" +repage "$out/$1.png"
}
waitfor() {  # waitfor SECONDS COMMAND...: until COMMAND succeeds
  local end=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -lt $end ] || return 1; sleep 0.1; done
}

"$lumeo" > "$out/stdout.txt" 2> "$out/stderr.txt" &
pid=$!
"$send" visible lumeo - --wait 30000 > /dev/null || fail "the window did not become visible"
waitfor 5 geometry > /dev/null || fail "no window on the screen"
sleep 1.5  # the toolbar slides in
read -r x y w h < <(geometry)
[ "$w" = 424 ] && [ "$h" = 336 ] || fail "window ${w}x$h, not the background's 424x336"
shot start
# No key-coloured pixel shows: the corners and the hole are cut away. The plug-in's pane is left
# out: its picture may hold the key colour itself (skydrift's cyan does).
keys=$(convert "$out/start.png" -fill black -draw 'rectangle 12,176 412,296' -fill black +opaque '#00FFFF' \
  -fill white -opaque '#00FFFF' -format '%[fx:mean*w*h]' info:)
[ "${keys%.*}" = 0 ] || fail "$keys key-coloured pixels on the screen"
# The toolbar: the play button's glyph at the bottom left of the content.
glyph=$(convert "$out/start.png" -crop 112x22+12+302 +repage txt:- | grep -ci '#EBF2FF')
[ "$glyph" -gt 10 ] || fail "no toolbar"

# F6, F7, F5: the page's backdrop changes, and F5 brings the main page's back. The backdrops
# pulse in brightness, so their tint tells them apart: blue (main), green (playlist), purple (mixer).
tint() {
  convert "$out/$1.png" -crop 380x240+20+30 +repage \
    -format '%[fx:mean.g > mean.b ? 1 : (mean.r > mean.g ? 2 : 0)]' info:
}
xdotool windowfocus --sync "$(window)" 2>/dev/null || xdotool windowfocus "$(window)"
tints=("$(tint start)")
for key in F6 F7 F5; do
  xdotool key "$key"
  sleep 1.5
  shot "key-$key"
  tints+=("$(tint "key-$key")")
done
[ "${tints[*]}" = "0 1 2 0" ] || fail "the backdrops' tints at the start and after F6, F7, F5: ${tints[*]}"

# A drag on the frame moves the window by the mouse's delta.
read -r x y w h < <(geometry)
xdotool mousemove $((x + 5)) $((y + 150)) mousedown 1 mousemove $((x + 45)) $((y + 180)) sleep 0.3 mouseup 1
sleep 0.5
read -r x2 y2 _ _ < <(geometry)
[ $((x2 - x)) = 40 ] && [ $((y2 - y)) = 30 ] || fail "the drag moved the window by $((x2 - x)),$((y2 - y))"

# 512 x 384 big: a restart into full screen, answering at once; then back.
"$send" post lumeo - 273 40065 > /dev/null || fail "no window for the command"
waitfor 10 bash -c '[ "$(geometry | cut -d" " -f3)" = 1280 ]' \
  || fail "no full-screen window after 40065"
timeout 2 "$send" copydata lumeo - 0 ':w' > /dev/null || fail ":w not answered at once in full screen"
sleep 1
shot fullscreen
"$send" post lumeo - 273 40060 > /dev/null
waitfor 10 bash -c '[ "$(geometry | cut -d" " -f3)" = 424 ]' \
  || fail "not back to the window after 40060"
sleep 1

# Auto hide: two ticks with the cursor outside hide it; resting in a corner shows it there.
"$send" post lumeo - 273 40058 > /dev/null
read -r x y w h < <(geometry)
xdotool mousemove $((x + w + 100)) $((y + h + 100))
waitfor 5 bash -c "! xdotool search --onlyvisible --class lumeo > /dev/null 2>&1" || fail "Auto hide left the window shown"
xdotool mousemove 0 0
waitfor 5 bash -c "xdotool search --onlyvisible --class lumeo > /dev/null 2>&1" || fail "the corner did not show the window"
sleep 1
read -r x y _ _ < <(geometry)
[ "$x" = 0 ] && [ "$y" = 0 ] || fail "shown at $x,$y, not in the corner"
shot corner
"$send" post lumeo - 273 40059 > /dev/null

# Quit: exit status 0, nothing on stderr but Qt's own notes.
"$send" post lumeo - 273 40055 > /dev/null
waitfor 10 bash -c "! kill -0 $pid 2>/dev/null" || fail "40055 did not end lumeo"
wait "$pid"
status=$?
pid=
[ "$status" = 0 ] || fail "lumeo ended with $status"
if grep -v '^QStandardPaths\|^qt\.qpa' "$out/stderr.txt" | grep -q .; then
  cat "$out/stderr.txt" >&2
  fail "lumeo wrote errors"
fi
echo "e2e_lumeo_window: passed (screenshots in $out)"
