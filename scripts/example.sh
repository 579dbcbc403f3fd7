#!/usr/bin/env bash
# Builds the five programs, their manual pages and the example's files (what
# `cmake --install build/release --prefix DIR` installs), draws the
# example's textures into room.wad and its preview into room.bmp (the name
# qvxc derives from room.map), and compiles the bundled example map into
# build/example/room.qvx. It installs only what the build needs
# (scripts/setup.sh --build-only), not the tests' tools.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --build-only
cmake --preset release >/dev/null
cmake --build --preset release --target qvxc qvxcheck qvxinfo qvxprep qvxwad man example -j "$(nproc)"
bin="$PWD/build/release/bin"
mkdir -p build/example
"$bin/qvxwad" examples/room.wadsrc build/example/room.wad
python3 examples/room_preview.py build/example/room.bmp
cp examples/room.map build/example/
cd build/example
echo "\$ qvxc room.map room.qvx"
status=0
"$bin/qvxc" room.map room.qvx || status=$?
echo "qvxc exit status: $status"
if [[ $status -eq 0 ]]; then
  echo "wrote build/example/room.qvx ($(stat -c %s room.qvx) bytes)"
fi
exit "$status"
