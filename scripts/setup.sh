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
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The 32-bit Windows run (preset win32) needs wine's 32-bit loader (wine32,
# an i386 package) and a kernel that runs 32-bit x86 Linux programs: natively,
# or by handing them to qemu-i386 through binfmt_misc.  The F flag opens the
# emulator now, so the registration also works for programs that see another
# root.  All of it needs root; where it cannot be done, the preset reports its
# run as skipped and says why (cmake/wine_run.sh).
win32_loader=/usr/lib/wine/wine
i386_magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
i386_mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
setup_win32_run() {
  if [ -n "$SUDO" ] && ! sudo -n true 2>/dev/null; then
    echo "setup: not root: the 32-bit Windows run (preset win32) is left as it is"
    return 0
  fi
  if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
    echo "setup: installing wine32:i386"
    dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq wine32:i386 >/dev/null || return 0
  fi
  timeout 120 "$win32_loader" --version >/dev/null 2>&1 && return 0
  local binfmt=/proc/sys/fs/binfmt_misc
  if [ ! -e $binfmt/register ] && ! $SUDO mount -t binfmt_misc binfmt_misc $binfmt 2>/dev/null; then
    echo "setup: binfmt_misc is not available: the 32-bit Windows run (preset win32) cannot be set up"
    return 0
  fi
  # An entry of that name that does not work is replaced.
  [ -e $binfmt/qemu-i386 ] && { echo -1 | $SUDO tee $binfmt/qemu-i386 >/dev/null || true; }
  echo "setup: registering 32-bit x86 programs with /usr/bin/qemu-i386 in binfmt_misc"
  printf '%s' ":qemu-i386:M::$i386_magic:$i386_mask:/usr/bin/qemu-i386:F" | $SUDO tee $binfmt/register >/dev/null || true
  timeout 120 "$win32_loader" --version >/dev/null 2>&1 ||
    echo "setup: 32-bit x86 programs still do not run: the 32-bit Windows run (preset win32) will be skipped"
}
setup_win32_run
