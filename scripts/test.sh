#!/usr/bin/env bash
# Builds every preset that runs on this machine and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

run_preset() {
  local preset=$1
  echo "=== preset $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
}

run_preset linux64
run_preset linux32
echo "=== all checks passed"
