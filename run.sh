#!/usr/bin/env bash
# Installs what is missing, builds the game as a player gets it (optimised, no
# sanitizers, in its own build folder) and runs it. ./test.sh keeps the sanitized build.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps
build=build-game
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORRIN_SANITIZE=OFF \
  -DZORRIN_BUILD_TESTS=OFF -DZORRIN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target zorrin zorrin_assets
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display; running the game headless for 5 seconds (300 frames)."
  set -- --headless --frames 300
fi
# The player sees the mediation library's own ads over its simulated plugin (an Android
# device profile), unless the command line names another ad backend or profile.
ads=(--ads mediation --profile mediation/sim/profiles/android-test.json)
for arg in "$@"; do
  case "$arg" in --ads|--ads=*|--profile|--profile=*) ads=() ;; esac
done
exec "$build/bin/zorrin" "${ads[@]}" "$@"
