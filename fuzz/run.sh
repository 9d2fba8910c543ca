#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan and UBSan) into build-fuzz
# and runs each for the given number of seconds, one after another.
#
#   fuzz/run.sh [SECONDS] [TARGET...]     SECONDS defaults to 30; all targets by default
#
# Each target starts from the committed seeds in fuzz/corpus/<target> plus
# what earlier runs found, kept in build-fuzz/fuzz-corpus/<target>; the
# committed corpus is never written. A crash, a broken invariant or a leak
# leaves its input in build-fuzz/fuzz-artifacts/ and makes the script end
# with status 1 after all targets have run.
set -euo pipefail

seconds=${1:-30}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BLASTGRID_FUZZ_BUILD:-$root/build-fuzz}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_server fuzz_client_records fuzz_scenery fuzz_font fuzz_webbridge fuzz_bot_datagrams fuzz_recording fuzz_settings fuzz_services)
fi

if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: fuzz/run.sh [SECONDS] [TARGET...]" >&2
  exit 2
fi
if ! command -v clang++ >/dev/null; then
  echo "fuzz/run.sh: clang++ not found (apt-get install clang libclang-rt-14-dev)" >&2
  exit 2
fi

# The largest input each target is given: a long game for the server, a
# 700 x 16 image for the font.
max_len() {
  case $1 in
    fuzz_server) echo 4096 ;;
    fuzz_font) echo 24000 ;;
    *) echo 1024 ;;
  esac
}

# The fuzz preset of CMakePresets.json, in the chosen build directory.
(cd "$root" && cmake --preset fuzz -B "$build" >/dev/null)
cmake --build "$build" -j"${BLASTGRID_FUZZ_BUILD_JOBS:-2}" --target "${targets[@]}"

mkdir -p "$build/fuzz-artifacts"
failed=()
for target in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$target"
  mkdir -p "$corpus"
  cp -n "$root/fuzz/corpus/$target/"* "$corpus/" 2>/dev/null || true
  log="$build/fuzz-artifacts/$target.log"
  echo "== $target: ${seconds}s (log: $log)"
  # SDL's dummy drivers: the client targets open no window and no device.
  if SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    "$build/fuzz/$target" "$corpus" \
      -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=20 \
      -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$target-" \
      >"$log" 2>&1; then
    grep -E "^(#[0-9]+[[:space:]]+DONE|Done [0-9]+ runs|stat::number_of_executed_units)" "$log" || true
  else
    echo "!! $target failed; the input is in $build/fuzz-artifacts/, the end of the log:"
    tail -n 40 "$log"
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]}"
  exit 1
fi
echo "all fuzz targets ran clean for ${seconds}s each"
