#!/usr/bin/env bash
# Builds and runs every test: the release build, then the sanitizer build,
# then each fuzz target for a minute (scripts/fuzz.sh; any finding fails),
# then the Windows build: its tests under Wine, and its output compared with
# the Linux build's (scripts/sameness.sh --windows). Each stage ends with the
# time it took.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
stage_start=$SECONDS
stage_end() { echo "=== $1: $((SECONDS - stage_start)) s ==="; stage_start=$SECONDS; }
for preset in release debug; do
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
  stage_end "$preset"
done
echo "=== fuzz ==="
bash scripts/fuzz.sh --seconds 60
stage_end fuzz
echo "=== windows ==="
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"
stage_end "windows build and tests"
bash scripts/sameness.sh --windows --seeds 300
stage_end "windows sameness"
