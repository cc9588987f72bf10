#!/usr/bin/env bash
# The whole test suite, from a fresh machine: installs what is missing,
# builds every tree and runs the native tests, the Windows tests under Wine
# and the bounded fuzz runs. Exits non-zero when anything fails.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${ZAV_BUILD_ROOT:-$root/build}
jobs=${ZAV_JOBS:-$(nproc)}

"$root/scripts/install-deps.sh" || exit 1
"$root/scripts/build.sh" || exit 1

status=0

echo "== native tests"
ctest --test-dir "$out/native" --output-on-failure -j "$jobs" || status=1

echo "== release tree: the host's video files, one under valgrind"
# The host the main job runs hands buffers to libswscale, which only an
# uninstrumented build with valgrind can watch.
ctest --test-dir "$out/release" --output-on-failure -j "$jobs" || status=1

echo "== Windows tests under Wine"
. "$root/scripts/wine-env.sh"
if wine_env_start "$out/windows"; then
    # Under heavy parallel load Wine now and then lets a test process die
    # while it exits, after all its checks passed: only such a test is run
    # once more. Any other failure fails the run.
    "$root/scripts/ctest-rerun-clean-exits.py" "$out/windows" -j "$jobs" -LE dxvk || status=1
else
    status=1
fi
wine_env_stop

echo "== Windows tests of D3D mode 2 under Wine with DXVK"
# Wine's own Direct3D 11 makes no NV12 render targets; DXVK does. Only the
# tests of mode 2 and of Direct3D 11 run here (labels dxvk and d3d11).
export ZAV_WINE_D3D11=dxvk
if wine_env_start "$out/windows"; then
    "$root/scripts/ctest-rerun-clean-exits.py" "$out/windows" -j "$jobs" -L 'dxvk|d3d11' || status=1
else
    status=1
fi
wine_env_stop
unset ZAV_WINE_D3D11

echo "== the release as a user meets it"
"$root/scripts/check-release.sh" || status=1
"$root/scripts/check-release-d3d11.sh" || status=1

if [ -f "$out/fuzz/CTestTestfile.cmake" ]; then
    echo "== bounded fuzz runs"
    ctest --test-dir "$out/fuzz" --output-on-failure -j "$jobs" || status=1
fi

if [ $status -ne 0 ]; then
    echo "SOME TESTS FAILED"
fi
exit $status
