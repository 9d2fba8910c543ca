#!/usr/bin/env bash
# The server core's instructions per datagram, counted by callgrind: steady
# where timings on a busy machine are not. server_bench --count handles
# 100,000 player datagrams 20 ms apart in an idle match of five, plain, then
# as many in one that is recorded and watched by four spectators, whose
# inputs (one each per 100 ms, as clients send them) come in between.
# Prints the plain figure, the recorded and watched one, and what recording
# and spectators add per handled datagram, the spectators' own included,
# against the goal of 5% of the plain figure.
# Usage: bench/server_count.sh [BUILD_DIR]   (default build; a Release or
# RelWithDebInfo build)
set -euo pipefail
build=${1:-build}
if ! command -v valgrind >/dev/null; then
  echo "bench/server_count.sh: valgrind not found (apt-get install valgrind)" >&2
  exit 2
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
counted=$(valgrind --tool=callgrind --callgrind-out-file="$out" "$build/bench/server_bench" --count 2>/dev/null)
# "counted: 100000 player datagrams, then as many with 4 spectators' 80000"
read -r players spectators < <(echo "$counted" | awk '{print $2, $NF}')
callgrind_annotate --inclusive=yes "$out" | awk -v players="$players" -v spectators="$spectators" '
  !/=>/ && /Count<NullSink>/ { n = $1; gsub(",", "", n); if (n + 0 > plain) plain = n + 0 }
  !/=>/ && /Count<\(anonymous namespace\)::WatchedSink>/ {
    n = $1; gsub(",", "", n); if (n + 0 > watched) watched = n + 0 }
  END {
    if (plain == 0 || watched == 0) { print "bench/server_count.sh: no counts found"; exit 1 }
    base = plain / players
    added = (watched - plain) / (players + spectators)
    printf "plain:                %.1f instructions per player datagram\n", base
    printf "recorded and watched: %.1f per player datagram (+%.1f%%), with %d spectator inputs\n",
      watched / players, 100 * (watched / players - base) / base, spectators
    printf "added per handled datagram, %d players'"'"' and spectators'"'"': %.1f, %.2f%% of plain (goal 5%%)\n",
      players + spectators, added, 100 * added / base
  }'
