#!/usr/bin/env bash
# Builds every preset that runs on this machine and runs every test.  Exits
# 0 when every test ran and passed, 77 when every test that ran passed but
# some were skipped (listed at the end, with why), 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# Tests that could not run here are listed as skipped by ctest; their
# reasons are collected from the test log and shown again at the end.
skipped=()
run_preset() {
  local preset=$1 log=build/$1/Testing/Temporary/LastTest.log
  echo "=== preset $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  rm -f "$log"
  ctest --preset "$preset"
  if [ -f "$log" ]; then
    local reason
    while IFS= read -r reason; do
      skipped+=("preset $preset: $reason")
    done < <(grep -ho "the 32-bit Windows run was skipped: .*" "$log" | sort -u)
  fi
}

# shaderhost validate on each build of a preset, its check lines in the log;
# with a runner first (qemu-i386) when the preset's programs need one.
validate_preset() {
  local preset=$1; shift
  local dir=build/$preset build
  for build in "$dir"/plugins/*/*.cdl "$dir"/plugins/*/*.cdl64 "$dir"/plugins/*/*.xdl64; do
    [ -f "$build" ] || continue
    echo "=== validate $build"
    "$@" "$dir/host/shaderhost" validate "$build"
  done
}

run_preset linux64
validate_preset linux64
run_preset linux32
validate_preset linux32 qemu-i386
run_preset win64   # the Windows DLLs, host and suite under wine64, checked as files too
run_preset win32   # the 32-bit Windows DLL checked as a file, and its one-thread tests under wine and qemu-i386
run_preset asan   # the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer
run_preset tsan   # the parallel-render and other many-thread tests under ThreadSanitizer
run_preset fuzz   # every fuzz target for TINTAXIS_FUZZ_SECONDS (30 s) from its seed corpus
if [ ${#skipped[@]} -gt 0 ]; then
  echo "=== every check that ran passed, but some were skipped:"
  printf '    %s\n' "${skipped[@]}"
  exit 77
fi
echo "=== all checks passed"
