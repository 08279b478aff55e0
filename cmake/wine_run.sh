#!/usr/bin/env bash
# Runs a Windows program of a cross build under wine64: quiet, headless, in a
# wine prefix of its own.  Used as the cross-compiling emulator, so ctest
# calls it as: wine_run.sh PROGRAM.exe ARGS...
#
# The prefix is WINEPREFIX when that is set, otherwise "wineprefix" in the
# build folder that holds the program (the nearest folder above it with a
# CMakeCache.txt).  The first run creates it, under a lock, so that tests
# started in parallel wait for one initialisation instead of racing.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: wine_run.sh PROGRAM.exe [ARGS...]" >&2
  exit 2
fi
wine=${TINTAXIS_WINE:-/usr/lib/wine/wine64}
wineserver=${TINTAXIS_WINESERVER:-/usr/lib/wine/wineserver64}
if [ ! -x "$wine" ]; then
  echo "wine_run: $wine not found (install the wine64 package: scripts/setup.sh)" >&2
  exit 2
fi
if [ -z "${WINEPREFIX:-}" ]; then
  dir=$(cd "$(dirname "$1")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do
    dir=$(dirname "$dir")
  done
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    echo "wine_run: no build folder above $1: set WINEPREFIX" >&2
    exit 2
  fi
  WINEPREFIX=$dir/wineprefix
fi
export WINEPREFIX
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# No installer of Mono or Gecko, no menu entries, no window: console
# programs need no display.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

if [ ! -f "$WINEPREFIX/.initialised" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.initialised" ]; then
    if ! "$wine" wineboot --init >"$WINEPREFIX.log" 2>&1 || ! "$wineserver" -w; then
      echo "wine_run: creating the wine prefix $WINEPREFIX failed:" >&2
      cat "$WINEPREFIX.log" >&2
      exit 2
    fi
    touch "$WINEPREFIX/.initialised"
  fi
  exec 9>&-
fi
exec "$wine" "$@"
