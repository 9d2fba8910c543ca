#!/usr/bin/env bash
# Smoke test of an installed Blastgrid: packaging/smoke-test.sh [ROOT]
# ROOT is / for the installed package (the default), or the directory a
# package was unpacked into or `cmake --install --prefix ROOT/usr` wrote.
#   - every file is in its place: programs in /usr/games, data in
#     /usr/share/games/blastgrid, theme, desktop entry, icon, manual pages;
#   - the service unit passes systemd-analyze verify;
#   - the manual pages render without warnings;
#   - the installed server starts on loopback and answers a join request with
#     a slot, and takes the leave;
#   - the installed client, started by the launcher under SDL's dummy drivers,
#     loads its assets and joins (the server prints "joined game."), in the
#     default look and in the frost theme, and leaves when it is told to end;
#   - the launcher resolves a relative theme directory against the caller's
#     directory.
set -euo pipefail

root=${1:-/}
root=${root%/}
usr=$root/usr
games=$usr/games
data=$usr/share/games/blastgrid
work=$(mktemp -d "${TMPDIR:-/tmp}/blastgrid-smoke.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "smoke test FAILED: $*" >&2; exit 1; }
step() { echo "== $*"; }

# Waits up to $2 seconds (in tenths) for the regular expression $3 in file $1.
wait_for_line() {
  local file=$1 tenths=$(( $2 * 10 )) pattern=$3
  for ((i = 0; i < tenths; i++)); do
    grep -q -- "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

step "files"
for f in "$games"/blastgridserver "$games"/blastgridclient "$games"/blastgridbot "$games"/blastgrid; do
  [ -x "$f" ] || fail "missing program $f"
done
for f in Blastgrid.bmp Arial_10.bmp Blastgrid.scn Blastgrid0.wav Blastgrid1.wav Blastgrid2.wav \
         Blastgrid3.wav Blastgrid.mid Blastgrid.sf2 themes/frost/Blastgrid.bmp themes/frost/Blastgrid.scn \
         themes/frost/Blastgrid.mid themes/frost/Blastgrid.sf2; do
  [ -s "$data/$f" ] || fail "missing data file $data/$f"
done
for f in "$usr"/share/applications/blastgrid.desktop "$usr"/share/pixmaps/blastgrid.png \
         "$usr"/lib/systemd/system/blastgridserver.service \
         "$usr"/lib/systemd/system/blastgridserver@.service \
         "$usr"/lib/systemd/system/blastgrid-announce@.service \
         "$usr"/share/doc/blastgrid/copyright "$usr"/share/doc/blastgrid/changelog.gz \
         "$usr"/share/doc/blastgrid/examples/blastgridserver.default; do
  [ -s "$f" ] || fail "missing $f"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$usr"/share/applications/blastgrid.desktop || fail "desktop entry"
fi

step "service unit"
unit=$usr/lib/systemd/system/blastgridserver.service
grep -q "^ExecStart=[^ ]*/games/blastgridserver -eternal " "$unit" || fail "the unit does not start blastgridserver -eternal"
if command -v systemd-analyze >/dev/null; then
  # Checked against the server in ROOT, wherever that is.
  mkdir -p "$work/unit"
  sed "s|^ExecStart=[^ ]*/blastgridserver |ExecStart=$games/blastgridserver |" "$unit" >"$work/unit/blastgridserver.service"
  # The manual page it names is checked below, wherever ROOT put it.
  out=$(systemd-analyze verify --man=no "$work/unit/blastgridserver.service" 2>&1) || fail "systemd-analyze verify: $out"
  [ -z "$out" ] || fail "systemd-analyze verify: $out"
  # The arena per port and its announcer, checked as the instance for port 2000.
  for template in blastgridserver@.service blastgrid-announce@.service; do
    sed "s|^ExecStart=[^ ]*/games/|ExecStart=$games/|" "$usr/lib/systemd/system/$template" >"$work/unit/$template"
  done
  ln -s blastgridserver@.service "$work/unit/blastgridserver@2000.service"
  ln -s blastgrid-announce@.service "$work/unit/blastgrid-announce@2000.service"
  out=$(cd "$work/unit" && systemd-analyze verify --man=no blastgridserver@2000.service blastgrid-announce@2000.service 2>&1) ||
    fail "systemd-analyze verify (arena per port): $out"
  [ -z "$out" ] || fail "systemd-analyze verify (arena per port): $out"
fi

step "manual pages"
man6=$usr/share/man/man6
if [ ! -e "$man6/blastgridserver.6.gz" ] && [ "$root" = "" ] &&
   grep -qs 'path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
  echo "dpkg leaves out manual pages on this machine (path-exclude); not checked here"
else
  for page in blastgrid blastgridserver blastgridclient blastgridbot blastgridreplay blastgridweb; do
    [ -s "$man6/$page.6.gz" ] || fail "missing manual page $page(6)"
    out=$(zcat "$man6/$page.6.gz" | groff -man -Tutf8 -ww 2>&1 >/dev/null) || fail "manual page $page(6) does not render"
    [ -z "$out" ] || fail "manual page $page(6) renders with warnings: $out"
    text=$(zcat "$man6/$page.6.gz" | groff -man -Tutf8 -P-cbou 2>/dev/null)
    [[ $text == *"EXIT STATUS"* ]] || fail "manual page $page(6) is empty"
  done
  if command -v man >/dev/null; then
    text=$(MANPAGER=cat MANWIDTH=80 man -l "$man6/blastgridserver.6.gz" 2>/dev/null)
    [[ $text == *eternal* ]] || fail "man -l blastgridserver.6.gz"
  fi
fi

port=$(( 20000 + RANDOM % 20000 ))
client_port=$(( port + 1 ))

step "server on 127.0.0.1:$port"
"$games"/blastgridserver -h 127.0.0.1 -p "$port" -eternal >"$work/server.log" 2>&1 &
pids+=($!)
wait_for_line "$work/server.log" 5 "running" || { cat "$work/server.log"; fail "server did not start"; }

# A join request from bash's own UDP socket: [4, 5, 5, "probe"]; the first
# datagram back is the JoinReply [4, slot]. Then the leave [4, slot].
exec 3<>"/dev/udp/127.0.0.1/$port"
printf '\004\005\005probe' >&3
reply=$(timeout 3 dd bs=48 count=1 status=none <&3 | od -An -tu1 | tr -s ' ') || true
read -r command slot _ <<<"$reply" || true
if ! { [ "${command:-}" = 4 ] && [ "${slot:-9}" -le 4 ]; }; then
  fail "no JoinReply from the server (got '$reply')"
fi
printf '%b' "\\0004\\000$slot" >&3
exec 3>&-
wait_for_line "$work/server.log" 3 "probe (127.0.0.1:[0-9]*) joined game." || fail "server did not log the join"
wait_for_line "$work/server.log" 3 "probe (127.0.0.1:[0-9]*) left game." || fail "server did not log the leave"
echo "server answered the join with slot $slot"

# The client through the launcher, from an unrelated directory.
run_client() {
  local name=$1; shift
  local log=$work/client-$name.log
  (cd "$work" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
     exec "$games"/blastgrid -h 127.0.0.1 -s "$port" -p "$client_port" -n "$name" "$@") >"$log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  if ! wait_for_line "$work/server.log" 15 "$name (.*) joined game."; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || status=$?
    cat "$log"
    fail "client '$name' did not join (exit status ${status:-none})"
  fi
  # SDL turns the termination signal into a window close: the client says
  # goodbye (the server logs the leave) and ends after its farewell screen.
  kill -TERM "$pid"
  wait_for_line "$work/server.log" 10 "$name (.*) left game." || fail "client '$name' did not leave"
  local status=0
  for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "client '$name' did not end"
  wait "$pid" || status=$?
  [ "$status" = 0 ] || fail "client '$name' ended with status $status"
  echo "client '$name' joined, left and ended with status 0"
}

step "client through the launcher"
run_client smoke -m
step "client in the frost theme"
run_client frost -t themes/frost -m

# A relative -t is resolved against the directory the launcher was started
# in: a theme there whose scenery file is malformed must be the one the
# client reads, and it ends the client with status -800 (224 to the shell).
step "launcher resolves a relative theme directory"
mkdir -p "$work/mytheme"
cp "$data/Blastgrid.bmp" "$work/mytheme/"
printf 'A' >"$work/mytheme/Blastgrid.scn"
status=0
(cd "$work" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
   timeout 10 "$games"/blastgrid -h 127.0.0.1 -s "$port" -p "$client_port" -n mine -q -t mytheme) \
   >"$work/client-mine.log" 2>&1 || status=$?
[ "$status" = 224 ] || fail "client with -t mytheme ended with status $status, not 224 (-800)"
echo "the client read ./mytheme from the caller's directory"
echo "smoke test passed"
