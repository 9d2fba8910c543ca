#!/usr/bin/env bash
# Sets everything up (packages, build, data files) and opens the game's menu:
# play on this network, host a game with computer players, join by address,
# settings. Words after the script name go to the launcher, blastgrid(6):
#   ./play.sh --host --bots 3         host at once, with three computer players
#   ./play.sh --join 192.168.1.20     join a friend's game
#   ./play.sh --list                  the games on this network
set -euo pipefail
cd "$(dirname "$0")"
./install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target blastgrid blastgridserver blastgridclient blastgridbot blastgridreplay bg_assets
exec build/game/blastgrid "$@"
