#!/usr/bin/env bash
# Configures and builds the trees under build/ (or $ZAV_BUILD_ROOT):
#   native   Linux module and tests, AddressSanitizer + UndefinedBehaviorSanitizer
#   windows  Zav.dll (32-bit, mingw-w64) and its tests, run under Wine
#   release  optimised Linux module, host, stand-in runtime and benchmarks
#   fuzz     libFuzzer targets (clang)
# Pass names to build only some of them: scripts/build.sh native windows
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${ZAV_BUILD_ROOT:-$root/build}
trees=("$@")
[ ${#trees[@]} -gt 0 ] || trees=(native windows release fuzz)
jobs=${ZAV_JOBS:-$(nproc)}

configure() {
    local dir=$1; shift
    cmake -S "$root" -B "$out/$dir" -G Ninja "$@" >/dev/null
}

for t in "${trees[@]}"; do
    case $t in
        native)  configure native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAV_SANITIZE=ON ;;
        windows) configure windows -DCMAKE_BUILD_TYPE=Release \
                     -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" ;;
        release) configure release -DCMAKE_BUILD_TYPE=Release -DZAV_TESTS=OFF -DZAV_FILE_TESTS=ON -DZAV_BENCH=ON ;;
        fuzz)    configure fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
                     -DCMAKE_CXX_COMPILER=clang++ -DZAV_TESTS=OFF -DZAV_E2E=OFF -DZAV_FUZZ=ON ;;
        *) echo "unknown build tree: $t" >&2; exit 2 ;;
    esac
    echo "== building $t"
    cmake --build "$out/$t" -j "$jobs"
done
