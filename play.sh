#!/usr/bin/env bash
# Sets everything up (packages, build, data files) and starts a local game:
# a server on this machine, computer opponents, and your client window.
# Options after the script name go to the client, e.g.  ./play.sh -n Alice -m
# BOTS=0 ./play.sh plays without computer opponents.
set -euo pipefail
cd "$(dirname "$0")"
./install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBLASTGRID_TESTS=OFF -DBLASTGRID_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)"
cd build/game
host=127.0.0.1
port=${PORT:-1033}
./blastgridserver -h "$host" -p "$port" -eternal &
server=$!
bots=""
trap 'kill $server $bots 2>/dev/null || true' EXIT
sleep 0.3
if [ -x ./blastgridbot ] && [ "${BOTS:-2}" -gt 0 ]; then
  ./blastgridbot -h "$host" -s "$port" -b "${BOTS:-2}" >/dev/null &
  bots=$!
fi
./blastgridclient -h "$host" -s "$port" "$@"
