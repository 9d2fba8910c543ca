#!/usr/bin/env bash
# Installs the Debian packages that building, playing and testing need.
set -euo pipefail
packages=(
  build-essential cmake pkg-config file
  libsdl1.2-compat-dev libsdl-mixer1.2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool x11-apps imagemagick openbox
  clang libclang-rt-14-dev
  clang-format clang-tidy shellcheck
  man-db groff-base desktop-file-utils
  libglib2.0-dev zlib1g-dev
  avahi-daemon avahi-utils dbus libavahi-client-dev lintian
  libwebsockets-dev emscripten chromium chromium-driver python3-selenium
  # The browser page's tunes: rendered with the synthesiser the desktop's
  # mixer uses, encoded to Ogg Vorbis (web/build.sh).
  fluidsynth vorbis-tools
  libminiupnpc-dev libnatpmp-dev
  # The server benchmark's instruction counts (bench/server_count.sh).
  valgrind
  # The home-router test: namespaces, nftables and the UPnP/NAT-PMP daemon's
  # binary alone (its service and debconf questions are in "miniupnpd").
  iproute2 nftables miniupnpd-nftables
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
