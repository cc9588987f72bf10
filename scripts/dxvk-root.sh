#!/usr/bin/env bash
# Makes the root file system of the second Windows environment: Debian 13's
# Wine with DXVK (a Direct3D 11 on Vulkan) over Mesa 25's lavapipe, which
# makes the NV12 render targets that Wine's own Direct3D refuses.
#
#   scripts/dxvk-root.sh ROOT
#
# The host's own Wine and Mesa stay as they are: the default environment
# keeps running on them. The programs in ROOT run through bubblewrap
# (scripts/wine-env.sh), so nothing is ever mounted on the host and removing
# ROOT is safe at any time. Safe to run again: an up-to-date ROOT is kept.
set -euo pipefail

root=${1:?usage: dxvk-root.sh ROOT}
suite=trixie
packages=(
    wine wine32:i386 dxvk-wine32:i386
    mesa-vulkan-drivers:i386 libgl1-mesa-dri:i386
    # Without these Wine's DXGI finds no adapter and Direct3D 9Ex fails.
    libgl1:i386 libegl1:i386 libxcomposite1:i386 libxcursor1:i386 libxfixes3:i386
    libxi6:i386 libxinerama1:i386 libxrandr2:i386 libxrender1:i386 libxxf86vm1:i386
)
stamp="$suite ${packages[*]}"

if [ -f "$root/.zav-stamp" ] && [ "$(cat "$root/.zav-stamp")" = "$stamp" ]; then
    exit 0
fi

# The same archive that the host's apt is configured with, so a machine
# that reaches only its own mirror can build this too.
mirror=$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 'Created-By: Packages' |
    awk -v want="$(. /etc/os-release; echo "$VERSION_CODENAME")" '$1 == want { print $2; exit }')
if [ -z "$mirror" ]; then
    echo "dxvk-root: apt has no Debian archive configured for this release" >&2
    exit 1
fi

list=$(IFS=,; echo "${packages[*]}")
rm -rf "$root.new"
mkdir -p "$(dirname "$root")"
mmdebstrap --quiet --variant=minbase --architectures=amd64,i386 \
    --include="$list" --aptopt='APT::Install-Recommends "false"' \
    "$suite" "$root.new" "deb $mirror $suite main"
# The environment binds the host's build and source trees at their own paths.
mkdir -p "$root.new/tmp/.X11-unix"
echo "$stamp" >"$root.new/.zav-stamp"
rm -rf "$root"
mv "$root.new" "$root"
