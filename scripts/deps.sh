#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Skips apt entirely when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git python3
  qt6-base-dev libsamplerate0-dev zlib1g-dev libminizip-dev libjpeg62-turbo-dev
  libcurl4-openssl-dev libxml2-dev libasound2-dev libgif-dev fonts-nanum
  # Qt's own dialogs in Korean; the session bus the file manager is asked over (and the tests')
  qt6-translations-l10n dbus-daemon
  libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # the linker of the test builds
  lld
  # test and benchmark oracles, and the fuzzing compiler
  libmpg123-dev mpg123 lame twolame clang libclang-rt-14-dev
  # the upload benchmark's reference server
  nginx-light
  # tests of real windows: a private X server, input and screenshots (with imagemagick's import)
  xvfb xdotool
  # the web controls' benchmark references
  imagemagick curl
  # the setup benchmark's reference unpacker, and its package maker
  unzip zip
  # the one web engine (the skin's web browser element and the search page), and its script bridge
  qt6-webengine-dev qt6-webchannel-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
