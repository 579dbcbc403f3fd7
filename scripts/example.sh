#!/usr/bin/env bash
# Builds qvxc and qvxwad, draws the example's textures into room.wad and its
# preview into room.bmp (the name qvxc derives from room.map), and compiles
# the bundled example map into build/example/room.qvx.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target qvxc qvxwad -j "$(nproc)"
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
