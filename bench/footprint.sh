#!/usr/bin/env bash
# The client's footprint in a running match: starts Xvfb, a server, four
# computer players and one client, lets the match settle, then samples the
# client's CPU time and resident memory. Prints one line:
#   cpu=1.1% rss_avg=19.8MiB rss_max=20.1MiB anon=... file=...
# Usage: bench/footprint.sh [GAME_DIR] [client options...]
#   GAME_DIR   the build's game directory (default build/game)
#   WARMUP=5 SECONDS_MEASURED=30 SIZE=480x456 DISPLAY_NUMBER=... BOTS=4  from the environment
# (with seats in the settings file, XDG_CONFIG_HOME=... BOTS=1 measures a
# client that plays for four people at one computer)
# Whatever SDL variables are set in the environment reach the client, so
#   SDL_RENDER_DRIVER=opengl bench/footprint.sh
# measures the client on another of SDL's paths.
set -euo pipefail
game_dir=${1:-build/game}
[ $# -gt 0 ] && shift
game_dir=$(cd "$game_dir" && pwd)
warmup=${WARMUP:-5}
measured=${SECONDS_MEASURED:-30}
display=:${DISPLAY_NUMBER:-$((60 + $$ % 30))}
port=$((20000 + $$ % 20000))
tick=$(getconf CLK_TCK)

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

cd "$game_dir"
./blastgridserver -h 127.0.0.1 -p "$port" -eternal >/dev/null &
pids+=($!)
sleep 0.5
./blastgridbot -h 127.0.0.1 -s "$port" -b "${BOTS:-4}" >/dev/null &
pids+=($!)
DISPLAY=$display \
  ./blastgridclient -h 127.0.0.1 -s "$port" "$@" >/dev/null 2>&1 &
client=$!
pids+=("$client")
sleep "$warmup"
kill -0 "$client" 2>/dev/null || { echo "footprint.sh: the client did not start" >&2; exit 1; }

cpu_ticks() { awk '{print $14 + $15}' "/proc/$client/stat"; }
field_kib() { awk -v f="$1:" '$1 == f {print $2}' "/proc/$client/status"; }
start_ticks=$(cpu_ticks)
start_ns=$(date +%s%N)
rss_sum=0 rss_max=0 samples=0
for _ in $(seq "$measured"); do
  sleep 1
  rss=$(field_kib VmRSS)
  rss_sum=$((rss_sum + rss))
  [ "$rss" -gt "$rss_max" ] && rss_max=$rss
  samples=$((samples + 1))
done
end_ticks=$(cpu_ticks)
end_ns=$(date +%s%N)
anon=$(field_kib RssAnon)
file=$(field_kib RssFile)
awk -v t=$((end_ticks - start_ticks)) -v hz="$tick" -v ns=$((end_ns - start_ns)) \
    -v avg=$((rss_sum / samples)) -v max="$rss_max" -v anon="$anon" -v file="$file" 'BEGIN {
  printf "cpu=%.2f%% rss_avg=%.1fMiB rss_max=%.1fMiB anon=%.1fMiB file=%.1fMiB\n",
         100 * t / hz / (ns / 1e9), avg / 1024, max / 1024, anon / 1024, file / 1024
}'
