#!/usr/bin/env bash
# Runs a Windows program under Wine with a Wine prefix of its own:
#
#   cmake/wine-run.sh PREFIX PROGRAM.exe [ARGUMENT...]
#
# The cross build's emulator (cmake/mingw-w64-x86_64.cmake): CTest, test
# discovery and build steps run the .exe files through it. PREFIX (the build's
# own, build/windows/wine) is created on first use, once even when several
# runs start together. Standard streams, the working folder and the exit
# status pass through; Wine's own messages are silenced.
set -euo pipefail
if (($# < 2)); then
  echo "wine-run: usage: wine-run.sh PREFIX PROGRAM [ARGUMENT...]" >&2
  exit 2
fi
prefix="$1"
shift
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No Mono or Gecko installers and no desktop menu entries in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
if [[ ! -f "$prefix/system.reg" ]]; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [[ ! -f "$prefix/system.reg" ]]; then
    echo "wine-run: creating the Wine prefix $prefix (once)" >&2
    wineboot --init >/dev/null 2>&1 || true
    wineserver --wait
    [[ -f "$prefix/system.reg" ]] || { echo "wine-run: wineboot did not create $prefix" >&2; exit 2; }
  fi
  exec 9>&-
fi
exec wine "$@"
