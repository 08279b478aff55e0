#!/usr/bin/env bash
# Installs the Debian packages the builds and tests need, when they are missing.
set -euo pipefail
packages=(cmake ninja-build g++ libgtest-dev googletest libbenchmark-dev libpng-dev
          g++-multilib qemu-user libstb-dev)  # libstb-dev: stb_perlin, the benchmarks' noise anchor
# Further packages a check needs are appended by name below this line.
packages+=(clang libclang-rt-14-dev)  # preset fuzz: clang, its sanitizer and libFuzzer run times
packages+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64)  # presets win64, win32
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
