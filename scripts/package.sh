#!/usr/bin/env bash
# Makes the Windows release: builds the windows tree (the DLL that the tests
# run against is the DLL that ships) and writes, with CPack's ZIP generator,
#   dist/Zav-<version>-win32.zip          Zav.dll, zav-host.exe, include/zav/zav.h,
#                                         INSTALL.txt and SHA256SUMS
#   dist/Zav-<version>-win32.zip.sha256   the archive's own checksum
# The version is the CMake project version. Prints the archive's path last.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${ZAV_BUILD_ROOT:-$root/build}
dist=${ZAV_DIST_DIR:-$root/dist}
tree=$out/windows

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" windows >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt")
[ -n "$version" ] || { echo "package: no project version in $tree/CMakeCache.txt" >&2; exit 1; }
name=Zav-$version-win32

# The same commit gives the same archive, byte for byte: every file in it
# carries the commit's time (CPack reads SOURCE_DATE_EPOCH), and the DLL and
# the host are linked without a time stamp of their own.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)
    [ -n "$SOURCE_DATE_EPOCH" ] || SOURCE_DATE_EPOCH=$(stat -c %Y "$root/CMakeLists.txt")
fi
export SOURCE_DATE_EPOCH

# CPack stages into its own folder; only the finished files go to dist/.
staging=$tree/cpack
rm -rf "$staging"
cpack --config "$tree/CPackConfig.cmake" -B "$staging" >"$tree/package.log" 2>&1 \
    || { cat "$tree/package.log" >&2; echo "package: cpack failed" >&2; exit 1; }

mkdir -p "$dist"
rm -f "$dist/$name.zip" "$dist/$name.zip.sha256"
cp "$staging/$name.zip" "$staging/$name.zip.sha256" "$dist/"
echo "$dist/$name.zip"
