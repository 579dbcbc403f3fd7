#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
# clang and its libFuzzer runtime build the fuzz targets (scripts/fuzz.sh).
# The Windows build: the mingw-w64 cross compiler (posix threads), GoogleTest's
# sources to build for it, and Wine to run its programs and tests.
needed=(cmake g++ make libgtest-dev python3 clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix googletest wine wine64)
missing=()
for pkg in "${needed[@]}"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
