#!/usr/bin/env bash
# Installs every Debian package that the builds, the tests and the main job
# need. Safe to run again; it installs only what is missing.
set -euo pipefail

packages=(
    cmake ninja-build pkg-config g++ clang libclang-rt-14-dev
    g++-mingw-w64-i686-posix wine wine32:i386 fonts-wine xvfb x11-apps imagemagick
    googletest libmfx-dev libmfx1 libbenchmark-dev libyuv-dev libva-dev libdrm-dev
    libx264-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg valgrind unzip python3
    # The 64-bit Wine, for the release check's 64-bit Windows. The wrappers
    # keep the 32-bit loader for win32 prefixes; their server becomes
    # wineserver64, which serves them as wineserver32 did.
    wine64
    # The DXVK environment's root (scripts/dxvk-root.sh) and its sandbox.
    mmdebstrap bubblewrap
)

if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
else
    SUDO=
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
    need_update=1
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q "${missing[@]}"
elif [ -n "${need_update:-}" ]; then
    $SUDO apt-get update -q
fi

# The second Windows environment, for D3D mode 2: Debian 13's Wine, DXVK
# and Mesa in a root of their own under the build root; the host's Wine and
# Mesa stay as they are.
repo=$(cd "$(dirname "$0")/.." && pwd)
"$repo/scripts/dxvk-root.sh" "${ZAV_DXVK_ROOT:-${ZAV_BUILD_ROOT:-$repo/build}/dxvk-root}"
