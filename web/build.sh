#!/usr/bin/env bash
# Builds the browser client with Debian's emscripten into OUT (default
# GAME_DIR/web): blastgrid.js, blastgrid.wasm, blastgrid.data (the game's own
# generated sheet, font, scenery and sound effects from GAME_DIR), the page,
# and each tune of GAME_DIR as Ogg Vorbis beside it (Blastgrid.ogg, and
# themes/NAME/Blastgrid.ogg), which the page fetches only when its music is
# on. The bridge blastgridweb serves OUT.
#
#   web/build.sh GAME_DIR [OUT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
game=${1:?usage: web/build.sh GAME_DIR [OUT]}
out=${2:-$game/web}
for tool in em++:emscripten fluidsynth:fluidsynth oggenc:vorbis-tools; do
  command -v "${tool%%:*}" >/dev/null || {
    echo "web/build.sh: ${tool%%:*} not found (apt-get install ${tool#*:})" >&2
    exit 2
  }
done
# Debian's emscripten finds its JavaScript packages there.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
mkdir -p "$out/obj" "$out/files"

sources=(
  web/main.cpp web/keys.cpp web/canvas.cpp web/sdl/sdl.cpp web/udp.cpp
  client/render.cpp client/scale.cpp client/window.cpp client/chat.cpp client/input.cpp
  client/client_options.cpp client/events.cpp client/lifeline.cpp client/link.cpp
  client/ping.cpp client/seats.cpp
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
# Each theme's sheet and scenery, for ?theme=NAME.
for theme in "$game"/themes/*/; do
  [ -e "$theme/Blastgrid.bmp" ] || continue
  mkdir -p "$out/files/themes/$(basename "$theme")"
  for file in Blastgrid.bmp Blastgrid.scn; do
    if [ -e "$theme/$file" ]; then cp "$theme/$file" "$out/files/themes/$(basename "$theme")/"; fi
  done
done
em++ -O2 "${objects[@]}" -o "$out/blastgrid.js" \
  -lwebsocket.js -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web \
  -sEXPORTED_FUNCTIONS=_main,_ntohs,_htons \
  -sEXPORTED_RUNTIME_METHODS=stringToUTF8,UTF8ToString \
  --preload-file "$out/files@/" --use-preload-plugins
cp "$root/web/index.html" "$out/index.html"

# A tune as the desktop client's mixer plays it: our sound font and MIDI file
# through the same synthesiser at the mixer's rate and full music volume (its
# gain 0.8), one loop long. The tune is rendered twice in a row without a
# reset and the second pass kept: it begins with the first pass's last notes
# dying away, as when the mixer loops, so the page's loop closes seamlessly.
# A fixed stream serial keeps the file the same from build to build.
render_tune() {
  local midi=$1 font=$2 ogg=$3 once="$out/obj/tune-once.raw" twice="$out/obj/tune-twice.raw"
  local synth=(fluidsynth -n -i -q -g 0.8 -r 44100 -T raw -O s16 -o player.reset-synth=0)
  if [ "$ogg" -nt "$midi" ] && [ "$ogg" -nt "$font" ]; then return 0; fi
  "${synth[@]}" -F "$once" "$font" "$midi" >/dev/null
  "${synth[@]}" -F "$twice" "$font" "$midi" "$midi" >/dev/null
  # 16-bit stereo, 4 bytes a frame. Both renderings end on the same dying
  # tail, so the second pass starts at their difference.
  local loop=$(($(stat -c %s "$twice") - $(stat -c %s "$once")))
  mkdir -p "$(dirname "$ogg")"
  head -c $((2 * loop)) "$twice" | tail -c "$loop" |
    oggenc -Q --raw --raw-bits=16 --raw-chan=2 --raw-rate=44100 --raw-endianness 0 -s 1 -q 0 \
      -o "$ogg" -
  rm -f "$once" "$twice"
}
render_tune "$game/Blastgrid.mid" "$game/Blastgrid.sf2" "$out/Blastgrid.ogg"
for theme in "$game"/themes/*/; do
  if [ -e "$theme/Blastgrid.mid" ] && [ -e "$theme/Blastgrid.sf2" ]; then
    render_tune "$theme/Blastgrid.mid" "$theme/Blastgrid.sf2" \
      "$out/themes/$(basename "$theme")/Blastgrid.ogg"
  fi
done
echo "web/build.sh: the page is in $out"
