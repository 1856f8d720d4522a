#!/usr/bin/env bash
# Installs, from Debian's packages, only what the build and the tests need and the
# machine lacks. Safe to run again: with everything present it installs nothing.
set -euo pipefail

packages=(
  g++-mingw-w64-i686 wine wine32:i386 fonts-wine xvfb xauth
  make cmake ninja-build g++ clang libclang-rt-14-dev
  lld llvm libwine-dev:i386 python3
  dpkg-dev lintian zip unzip
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-x
  googletest libgtest-dev libbenchmark-dev libstb-dev
  python3-gi gir1.2-gstreamer-1.0 gir1.2-gst-plugins-base-1.0 xdotool
)

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi

fail() { echo "setup: $*" >&2; exit 1; }

installed() {
  dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null | grep -qx installed
}

command -v dpkg >/dev/null || fail "this set-up needs a Debian system (dpkg not found)"

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture (for wine32)"
  "${sudo[@]}" dpkg --add-architecture i386 || fail "cannot add the i386 architecture"
fi

missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: everything needed is installed"
  exit 0
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq || fail "apt-get update failed"
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null \
  || fail "apt-get install failed for: ${missing[*]}"

for p in "${missing[@]}"; do installed "$p" || fail "$p is still missing after apt-get install"; done
echo "setup: done"
