#!/usr/bin/env bash
# Builds and runs every test: the release build, then the sanitizer build,
# then each fuzz target for a minute (scripts/fuzz.sh; any finding fails).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
for preset in release debug; do
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
echo "=== fuzz ==="
bash scripts/fuzz.sh --seconds 60
