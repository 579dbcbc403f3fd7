#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing,
# and the viewer page's npm packages (tools/qvxinfo/web).
#
#   setup.sh               everything: the build, every test, the fuzzers and
#                          the Windows build (CI runs this)
#   setup.sh --build-only  what building the five programs, their manual
#                          pages and the example, and installing them, need
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_only=0
case "${1:-}" in
  "") ;;
  --build-only) build_only=1 ;;
  *)
    echo "setup.sh: unknown option $1 (usage: setup.sh [--build-only])" >&2
    exit 2
    ;;
esac
# The build: configuring it looks for GoogleTest; libstb-dev is the PNG
# encoder of qvxinfo --gltf; python3 draws the example's preview; pandoc
# writes the manual pages.
needed=(cmake g++ make libgtest-dev python3 libstb-dev pandoc)
# The tests and the rest: groff renders the manual pages to check them;
# clang and its libFuzzer runtime build the fuzz targets (scripts/fuzz.sh).
# The Windows build: the mingw-w64 cross compiler (posix threads),
# GoogleTest's sources to build for it, and Wine to run its programs and
# tests.
if ((!build_only)); then
  needed+=(groff-base clang libclang-rt-14-dev g++-mingw-w64-x86-64-posix googletest wine wine64)
fi
missing=()
for pkg in "${needed[@]}"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
# node and npm bring three.js for qvxinfo --html and the glTF validator for
# its tests; Chromium draws the page in the browser tests, so a build alone
# goes without it. Any install of them will do (node may come from elsewhere
# than Debian, npm with it).
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
((build_only)) || command -v chromium >/dev/null 2>&1 || missing+=(chromium)
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
# three.js, esbuild and the validator at the versions package-lock.json
# pins (esbuild needs no install script: its API finds its own binary).
# Without them everything builds; qvxinfo --html then says that it is
# unavailable and the browser tests are skipped.
web="$root/tools/qvxinfo/web"
if [[ ! -d "$web/node_modules" ]]; then
  echo "Installing the viewer page's npm packages in tools/qvxinfo/web"
  if ! (cd "$web" && npm ci --no-audit --no-fund --ignore-scripts); then
    echo "setup.sh: warning: npm ci failed in tools/qvxinfo/web: qvxinfo --html will be unavailable" >&2
  fi
fi
