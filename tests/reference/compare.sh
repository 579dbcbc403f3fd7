#!/usr/bin/env bash
# Compiles the bundled example and every corpus map with qvxc and with the
# Python reference compiler and prints one line per map: identical, or the
# first place where they differ. CTest runs it as part of the corpus tests.
#
#   tests/reference/compare.sh [BIN_DIR [SHARED_DIR]]
#
# BIN_DIR defaults to build/release/bin, SHARED_DIR to ../shared beside the
# source tree; without its corpus only the example is compared.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
bin_dir="${1:-$source_dir/build/release/bin}"
shared_dir="${2:-$source_dir/../shared}"
for tool in qvxc qvxprep qvxwad; do
  if [[ ! -x $bin_dir/$tool ]]; then
    echo "no $tool in $bin_dir: build it first (cmake --preset release && cmake --build --preset release)" >&2
    exit 2
  fi
done
exec python3 "$here/compare.py" "$bin_dir" "$source_dir" "$shared_dir"
