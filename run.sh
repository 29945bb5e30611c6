#!/usr/bin/env bash
# Installs what is missing, builds and runs the game.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps
cmake -S . -B build -G Ninja -DZORRIN_SANITIZE=ON >/dev/null
cmake --build build -j "$(nproc)" --target zorrin
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display; running the game headless for 5 seconds (300 frames)."
  set -- --headless --frames 300
fi
exec build/bin/zorrin "$@"
