#!/usr/bin/env bash
# under-xvfb.sh COMMAND...: runs COMMAND on a private Xvfb server with Qt's xcb platform, so
# tests of real windows (shapes, grabs, the window manager's absence) run side by side. The server
# picks a free display itself (-displayfd), which avoids the lock races of xvfb-run -a.
set -uo pipefail
dir=$(mktemp -d)
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"' EXIT
Xvfb -displayfd 3 -screen 0 "${TN_XVFB_SCREEN:-1280x1024x24}" -nolisten tcp -noreset \
  3>"$dir/display" 2>"$dir/log" &
server=$!
for _ in $(seq 100); do
  [ -s "$dir/display" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$dir/log" >&2; echo "under-xvfb: Xvfb did not start" >&2; exit 125; }
  sleep 0.05
done
[ -s "$dir/display" ] || { echo "under-xvfb: Xvfb gave no display within 5 s" >&2; exit 125; }
# libxkbcommon-x11 strndup()s the server's unterminated atom names, which a sanitizer build's
# strict string checks take for an overflow.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0"
DISPLAY=":$(head -n 1 "$dir/display")" QT_QPA_PLATFORM=xcb "$@"
