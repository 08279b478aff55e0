#!/usr/bin/env bash
# Builds every preset that runs on this machine and runs every test:
#   scripts/test.sh             all presets
#   scripts/test.sh linux64 asan  only these
# The presets run side by side: at most two build at a time (each with every
# core), and each runs its tests as soon as it is built.  Each preset's
# output goes to build/logs/PRESET.log; a line per preset says how it ended,
# and the end of the log of a preset that failed is printed.  Exits 0 when
# every test ran and passed, 77 when every test that ran passed but some
# were skipped (listed at the end, with why), 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

all=(win32 win64 asan tsan linux32 fuzz linux64)   # the slowest to test first
if [ $# -gt 0 ]; then
  presets=("$@")
  for p in "${presets[@]}"; do
    [[ " ${all[*]} " == *" $p "* ]] || { echo "test.sh: unknown preset '$p' (presets: ${all[*]})" >&2; exit 2; }
  done
else
  presets=("${all[@]}")
fi

scripts/setup.sh

logs=build/logs
mkdir -p "$logs"
started=$SECONDS
build_slots=2

# Holds one of the build slots (a lock file) on descriptor 9 until the
# caller closes it.
take_build_slot() {
  local i
  while true; do
    for ((i = 1; i <= build_slots; i++)); do
      exec 9>"$logs/.build-slot-$i"
      if flock -n 9; then
        return
      fi
      exec 9>&-
    done
    sleep 1
  done
}

seconds() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

# One preset: configure, build, test, all into its log; its status file
# holds the step that failed, or "passed", and the times.
run_preset() {
  local preset=$1 log=$logs/$1.log status=$logs/$1.status start built
  {
    echo "=== configure $preset"
    take_build_slot
    start=$SECONDS
    cmake --preset "$preset" || { echo "configure" >"$status"; exit 1; }
    # The Windows presets' wine prefix is made while the build runs.
    local prefix=""
    if [[ $preset == win* ]]; then
      cmake/wine_run.sh --prepare "build/$preset" &
      prefix=$!
    fi
    echo "=== build $preset"
    cmake --build --preset "$preset" || { echo "build" >"$status"; exit 1; }
    exec 9>&-
    if [ -n "$prefix" ]; then
      wait "$prefix" || { echo "wine prefix" >"$status"; exit 1; }
    fi
    built=$SECONDS
    echo "=== test $preset"
    rm -f "build/$preset/Testing/Temporary/LastTest.log"
    ctest --preset "$preset" || { echo "tests" >"$status"; exit 1; }
    echo "passed (configure and build $(seconds $((built - start))) from $(seconds $((start - started))), tests $(seconds $((SECONDS - built))))" >"$status"
  } >"$log" 2>&1
}

declare -A pid_of
for p in "${presets[@]}"; do
  rm -f "$logs/$p.status"
  run_preset "$p" &
  pid_of[$p]=$!
done

# Tests that could not run here are listed as skipped by ctest; their
# reasons are collected from the test log and shown again at the end.
failed=()
skipped=()
for p in "${presets[@]}"; do
  wait "${pid_of[$p]}" || true
  result=$(cat "$logs/$p.status" 2>/dev/null || echo "setup")
  if [[ $result == passed* ]]; then
    summary=$(grep -Eo "tests passed, [0-9]+ tests failed out of [0-9]+" "$logs/$p.log" | tail -1 || true)
    echo "=== $p: $result; ${summary:-no tests}"
    test_log=build/$p/Testing/Temporary/LastTest.log
    if [ -f "$test_log" ]; then
      while IFS= read -r reason; do
        skipped+=("preset $p: $reason")
      done < <(grep -ho "the 32-bit Windows run was skipped: .*" "$test_log" | sort -u)
    fi
  else
    failed+=("$p")
    echo "=== $p: FAILED at $result; end of $logs/$p.log:"
    tail -n 60 "$logs/$p.log" | sed 's/^/    /'
  fi
done

echo "=== ${#presets[@]} presets in $(seconds $((SECONDS - started)))"
echo "presets: $((${#presets[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "=== failed: ${failed[*]} (logs in $logs/)"
  exit 1
fi
if [ ${#skipped[@]} -gt 0 ]; then
  echo "=== every check that ran passed, but some were skipped:"
  printf '    %s\n' "${skipped[@]}"
  exit 77
fi
echo "=== all checks passed"
