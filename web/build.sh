#!/usr/bin/env bash
# Builds the browser client with Debian's emscripten into OUT (default
# GAME_DIR/web): blastgrid.js, blastgrid.wasm, blastgrid.data (the game's own
# generated sheet, font, scenery and sound effects from GAME_DIR) and the
# page. The bridge blastgridweb serves OUT.
#
#   web/build.sh GAME_DIR [OUT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
game=${1:?usage: web/build.sh GAME_DIR [OUT]}
out=${2:-$game/web}
command -v em++ >/dev/null || {
  echo "web/build.sh: em++ not found (apt-get install emscripten)" >&2
  exit 2
}
# Debian's emscripten finds its JavaScript packages there.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
mkdir -p "$out/obj" "$out/files"

sources=(
  web/main.cpp web/keys.cpp web/canvas.cpp web/sdl/sdl.cpp web/udp.cpp
  client/render.cpp client/scale.cpp client/window.cpp client/chat.cpp client/input.cpp
  client/events.cpp client/lifeline.cpp client/link.cpp client/ping.cpp client/seats.cpp
  client/assets/audio.cpp client/assets/font.cpp client/assets/scenery.cpp
  client/assets/sprites.cpp protocol/protocol.cpp
)
flags=(-std=c++20 -O2 -Wall -Wextra -I"$root/web/sdl" -I"$root" -DBLASTGRID_VERSION='"1.0.0"')
objects=()
for source in "${sources[@]}"; do
  object="$out/obj/$(echo "$source" | tr / _).o"
  if [ ! -e "$object" ] || [ "$root/$source" -nt "$object" ] || [ -n "$(find "$root/web" "$root/client" "$root/protocol" -name '*.h' -newer "$object" -print -quit)" ]; then
    em++ "${flags[@]}" -c "$root/$source" -o "$object"
  fi
  objects+=("$object")
done

# The files the client reads, at the root of its file system.
for file in Blastgrid.bmp Arial_10.bmp Blastgrid.scn Blastgrid0.wav Blastgrid1.wav Blastgrid2.wav Blastgrid3.wav; do
  cp "$game/$file" "$out/files/$file"
done
em++ -O2 "${objects[@]}" -o "$out/blastgrid.js" \
  -lwebsocket.js -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web \
  -sEXPORTED_FUNCTIONS=_main,_ntohs,_htons \
  -sEXPORTED_RUNTIME_METHODS=stringToUTF8,UTF8ToString \
  --preload-file "$out/files@/" --use-preload-plugins
cp "$root/web/index.html" "$out/index.html"
echo "web/build.sh: the page is in $out"
