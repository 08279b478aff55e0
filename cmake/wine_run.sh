#!/usr/bin/env bash
# Runs a Windows program of a cross build under wine: quiet, headless, in a
# wine prefix of its own.  Used as the cross-compiling emulator, so ctest
# calls it as: wine_run.sh PROGRAM.exe ARGS...  (wine_run.sh --check-32-bit
# only tells whether 32-bit programs can run; see below.)
#
# The prefix is WINEPREFIX when that is set, otherwise "wineprefix" in the
# build folder that holds the program (the nearest folder above it with a
# CMakeCache.txt).  The first run creates it, under a lock, so that tests
# started in parallel wait for one initialisation instead of racing.
#
# The prefix is always a 64-bit one, set up by wine64.  A 32-bit program
# (PE machine i386) runs in it through wine's 32-bit loader, which is a
# 32-bit x86 Linux program: it needs wine32 and a kernel that runs such
# programs, natively or through binfmt_misc and qemu-i386 (scripts/setup.sh
# registers that).  Where either is missing, the run prints a line with
# "the 32-bit Windows run was skipped" and the reason, and exits with 77,
# which the tests count as skipped, never as passed.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: wine_run.sh PROGRAM.exe [ARGS...]" >&2
  exit 2
fi
skip() {
  echo "wine_run: the 32-bit Windows run was skipped: $*" >&2
  exit 77
}
# The machine field of the PE header: 014c for i386, 8664 for x86-64.
pe_machine() {
  local at
  at=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ') || return 0
  [ -n "$at" ] && od -An -tx2 -j$((at + 4)) -N2 "$1" 2>/dev/null | tr -d ' '
}
# Whether 32-bit Windows programs can run here; if not, skip with why.
check_32_bit() {
  wine32=${TINTAXIS_WINE32:-/usr/lib/wine/wine}
  if [ ! -x "$wine32" ]; then
    skip "$wine32, wine's 32-bit loader, is not installed (the wine32:i386 package: scripts/setup.sh installs it)"
  fi
  if ! timeout 120 "$wine32" --version >/dev/null 2>&1; then
    skip "this kernel cannot run 32-bit x86 programs such as $wine32, and binfmt_misc hands them to no" \
         "emulator (scripts/setup.sh registers /usr/bin/qemu-i386 for them when it runs as root)"
  fi
}
# wine_run.sh --check-32-bit: only that check (exit 0, or 77 with why).
if [ "$1" = --check-32-bit ]; then
  check_32_bit
  exit 0
fi
if [ "$(pe_machine "$1")" = 014c ]; then
  check_32_bit
fi
# Under qemu-i386 the 32-bit loader needs the whole 4 GB address space
# reserved up front; without it wine cannot map its shared user data.
# Only qemu reads this; native runs ignore it.
export QEMU_RESERVED_VA=${QEMU_RESERVED_VA:-0xffff0000}
wine=${TINTAXIS_WINE:-/usr/lib/wine/wine64}
wineserver=${TINTAXIS_WINESERVER:-/usr/lib/wine/wineserver64}
if [ ! -x "$wine" ]; then
  echo "wine_run: $wine not found (install the wine64 package: scripts/setup.sh)" >&2
  exit 2
fi
# wine_run.sh --prepare BUILD_FOLDER only creates that folder's prefix:
# scripts/test.sh does it while the build runs, so that the tests need not
# wait for it.
# wine_run.sh --stop BUILD_FOLDER ends that prefix's wineserver and every
# wine process still running in it: scripts/test.sh does it after the tests,
# so that no process of a crashed or hung run outlives the test command.
if [ "$1" = --stop ]; then
  if [ $# -ne 2 ]; then
    echo "usage: wine_run.sh --stop BUILD_FOLDER" >&2
    exit 2
  fi
  WINEPREFIX=${WINEPREFIX:-$(cd "$2" && pwd)/wineprefix}
  if [ -d "$WINEPREFIX" ]; then
    WINEPREFIX=$WINEPREFIX "$wineserver" -k 2>/dev/null || true
  fi
  exit 0
fi
prepare_only=""
if [ "$1" = --prepare ]; then
  if [ $# -ne 2 ] || [ ! -f "$2/CMakeCache.txt" ]; then
    echo "usage: wine_run.sh --prepare BUILD_FOLDER (a configured build folder)" >&2
    exit 2
  fi
  WINEPREFIX=${WINEPREFIX:-$(cd "$2" && pwd)/wineprefix}
  prepare_only=1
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
    # Bounded, so that a wine that hangs under the emulator is an error here,
    # not a test run that never ends.
    if ! timeout 900 "$wine" wineboot --init >"$WINEPREFIX.log" 2>&1 ||
       ! timeout 300 "$wineserver" -w; then
      echo "wine_run: creating the wine prefix $WINEPREFIX failed:" >&2
      cat "$WINEPREFIX.log" >&2
      exit 2
    fi
    touch "$WINEPREFIX/.initialised"
  fi
  exec 9>&-
fi
if [ -n "$prepare_only" ]; then
  exit 0
fi
exec "$wine" "$@"
