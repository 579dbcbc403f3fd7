#!/usr/bin/env bash
# Runs a Windows program under Wine with a Wine prefix of its own:
#
#   cmake/wine-run.sh PREFIX PROGRAM.exe [ARGUMENT...]
#
# The cross build's emulator (cmake/mingw-w64-x86_64.cmake): CTest, test
# discovery and build steps run the .exe files through it. PREFIX (the build's
# own, build/windows/wine) is created on first use, once even when several
# runs start together. Standard streams, the working folder and the exit
# status pass through; Wine's own messages are silenced. Arguments and names
# reach the program as UTF-8 whatever the caller's locale.
set -euo pipefail
if (($# < 2)); then
  echo "wine-run: usage: wine-run.sh PREFIX PROGRAM [ARGUMENT...]" >&2
  exit 2
fi
prefix="$1"
shift
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export LC_ALL=C.UTF-8
# No Mono or Gecko installers and no desktop menu entries in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
if [[ ! -f "$prefix/system.reg" ]]; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [[ ! -f "$prefix/system.reg" ]]; then
    echo "wine-run: creating the Wine prefix $prefix (once)" >&2
    wineboot --init </dev/null >/dev/null 2>&1 || true
    wineserver --wait
    [[ -f "$prefix/system.reg" ]] || { echo "wine-run: wineboot did not create $prefix" >&2; exit 2; }
  fi
  exec 9>&-
fi

# Wine starts its server and services (seconds) whenever a program starts
# while no other Windows program runs, and stops them when the last one ends.
# Started by a run, they would also hold on to the run's standard output and
# error, so that a caller waiting for their end (CTest) waits for Wine's. So
# one Windows program waits in the background (find.exe reading a pipe nobody
# writes to), started with nothing of the caller's: it keeps the server and
# the services for the runs that follow, and ends, with all it started, once
# no run has started for 30 seconds.
touch "$prefix.used"
if flock -n "$prefix.keepalive" true; then
  rm -f "$prefix.ready"
  setsid bash -c '
    exec 8>"$1.keepalive"
    flock -n 8 || exit 0
    sleep 100000 | wine find.exe keep-alive 8>&- &
    wine cmd.exe /c exit 8>&-
    touch "$1.ready"
    while sleep 5; do
      (($(date +%s) - $(stat -c %Y "$1.used") < 30)) || break
    done
    rm -f "$1.ready"
    kill 0
  ' wine-keepalive "$prefix" </dev/null >/dev/null 2>&1 &
fi
for ((waited = 0; waited < 600; ++waited)); do
  [[ -f "$prefix.ready" ]] && break
  sleep 0.1
done
exec wine "$@"
