#!/usr/bin/env bash
# Builds every preset that runs on this machine and runs every test:
#   scripts/test.sh             all presets
#   scripts/test.sh linux64 asan  only these
# The presets run side by side: at most two build at a time (each with every
# core), and each runs its tests as soon as it is built.  Each preset's
# output goes to build/logs/PRESET.log; a line per preset says how it ended,
# and the end of the log of a preset that failed is printed.  Exits 0 when
# every test ran and passed, 77 when every test that ran passed but some
# were skipped (listed at the end, with why), 1 otherwise.  Every test has
# a time limit (CMakePresets.json), and a preset still running 70 minutes
# after this script started (TINTAXIS_TEST_MINUTES) is ended and fails.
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
# The presets ask for 8 jobs; a machine with fewer cores builds and tests
# with as many jobs as it has, so that the presets side by side do not
# crowd out the emulated Windows runs.
cores=$(nproc 2>/dev/null || echo 8)
build_jobs="" test_jobs=""
if [ "$cores" -lt 8 ]; then
  build_jobs="--parallel $cores"
  test_jobs="--parallel $cores"
fi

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
    cmake --build --preset "$preset" $build_jobs || { echo "build" >"$status"; exit 1; }
    exec 9>&-
    if [ -n "$prefix" ]; then
      wait "$prefix" || { echo "wine prefix" >"$status"; exit 1; }
    fi
    built=$SECONDS
    echo "=== test $preset"
    rm -f "build/$preset/Testing/Temporary/LastTest.log"
    local tested=0
    ctest --preset "$preset" $test_jobs || tested=$?
    # No wine process of a crashed or hung test outlives the tests.
    if [[ $preset == win* ]]; then
      cmake/wine_run.sh --stop "build/$preset" || true
    fi
    [ "$tested" -eq 0 ] || { echo "tests" >"$status"; exit 1; }
    echo "passed (configure and build $(seconds $((built - start))) from $(seconds $((start - started))), tests $(seconds $((SECONDS - built))))" >"$status"
  } >"$log" 2>&1
}

# Each preset runs in a process group of its own (job control), so that one
# still running at the time limit can be ended with everything it started.
# The limit keeps a hung test from outliving the run: the preset fails, and
# the end of its log shows where it was.
limit_minutes=${TINTAXIS_TEST_MINUTES:-70}  # from the start of this script, set-up included
set -m
declare -A pid_of
for p in "${presets[@]}"; do
  rm -f "$logs/$p.status"
  run_preset "$p" &
  pid_of[$p]=$!
done
set +m
declare -A reported
while true; do
  running=()
  for p in "${presets[@]}"; do
    if kill -0 "${pid_of[$p]}" 2>/dev/null; then
      running+=("$p")
    elif [ -z "${reported[$p]:-}" ]; then
      reported[$p]=1
      echo "--- $p ended at $(seconds $SECONDS)"
    fi
  done
  [ ${#running[@]} -eq 0 ] && break
  if [ "$SECONDS" -ge $((limit_minutes * 60)) ]; then
    for p in "${running[@]}"; do
      kill -TERM -- "-${pid_of[$p]}" 2>/dev/null || true
    done
    sleep 5
    for p in "${running[@]}"; do
      kill -KILL -- "-${pid_of[$p]}" 2>/dev/null || true
      if [[ $p == win* ]]; then
        cmake/wine_run.sh --stop "build/$p" || true
      fi
      echo "the time limit of $limit_minutes minutes (TINTAXIS_TEST_MINUTES)" >"$logs/$p.status"
    done
    break
  fi
  sleep 2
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
