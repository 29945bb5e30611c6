#!/usr/bin/env bash
# Installs what is missing, builds (sanitizers on) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps
jobs=$(nproc)
# The benchmarks build and run in the optimised tree; sanitized timings mean nothing.
cmake -S . -B build -G Ninja -DZORRIN_SANITIZE=ON -DZORRIN_WERROR=ON -DZORRIN_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300 "$@"
if [ -x scripts/fuzz ]; then ./scripts/fuzz --brief; fi
