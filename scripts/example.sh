#!/usr/bin/env bash
# Builds qvxc and compiles the bundled example map into build/example/room.qvx.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
mkdir -p build/example
cp examples/room.map examples/*.wad build/example/ 2>/dev/null || cp examples/room.map build/example/
cd build/example
../release/bin/qvxc room.map room.qvx
echo "qvxc exit status: $?; wrote build/example/room.qvx ($(stat -c %s room.qvx) bytes)"
