#!/usr/bin/env bash
# Sets everything up (packages, build, data files) and starts a local game:
# a server on this machine, computer opponents, and your client window.
# Options after the script name go to the client, e.g.
#   ./play.sh -n Alice -m              your name, with music
#   ./play.sh -t themes/frost          the frost theme
# Settings from the environment:
#   BOTS=0 ./play.sh                   no computer opponents (1 to 4; default 2)
#   HOST=0.0.0.0 ./play.sh             let friends on the LAN join as well
#   PORT=2000 ./play.sh                another server port (default 1033)
set -euo pipefail
cd "$(dirname "$0")"
./install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target blastgridserver blastgridclient blastgridbot bg_assets
cd build/game

host=${HOST:-127.0.0.1}
port=${PORT:-1033}
bots=${BOTS:-2}
log=$(mktemp "${TMPDIR:-/tmp}/blastgrid-server.XXXXXX")
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -f "$log"' EXIT

# The server's lines (joins, leaves, matches) show in this terminal.
./blastgridserver -h "$host" -p "$port" -eternal > >(tee "$log") &
pids+=($!)
for _ in $(seq 50); do
  grep -q "running" "$log" && break
  kill -0 "${pids[0]}" 2>/dev/null || { echo "play.sh: the server did not start (port $port in use?)" >&2; exit 1; }
  sleep 0.1
done

# A server on every address answers from the address a datagram came to; the
# client, bound to this machine's first address, then talks to that one.
target=(-h "$host")
bot_target=$host
if [ "$host" = 0.0.0.0 ]; then
  target=()
  bot_target=127.0.0.1
fi
if [ "$bots" -gt 0 ]; then
  ./blastgridbot -h "$bot_target" -s "$port" -b "$bots" >/dev/null &
  pids+=($!)
fi
./blastgridclient "${target[@]}" -s "$port" "$@"
