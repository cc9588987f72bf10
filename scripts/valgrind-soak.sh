#!/usr/bin/env bash
# A shorter soak under valgrind memcheck: libzav.so, the host side and the
# stand-in runtime built without sanitizers (tree "valgrind" under build/ or
# $ZAV_BUILD_ROOT), then recordings through the SDK's dispatcher with every
# error, and every definite or indirect leak, failing the run.
#   scripts/valgrind-soak.sh [RECORDINGS [FRAMES]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${ZAV_BUILD_ROOT:-$root/build}/valgrind
recordings=${1:-20}
frames=${2:-150}

cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAV_SANITIZE=OFF >/dev/null
cmake --build "$out" --target zav_soak -j "$(nproc)"

work="$out/soak-work"
mkdir -p "$work"
export INTEL_MEDIA_RUNTIME=MSDK
export LD_LIBRARY_PATH="$out/swruntime${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
start=$(date +%s)
valgrind --tool=memcheck --error-exitcode=3 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
    "$out/tests/e2e/soak/zav_soak" --module "$out/module/libzav.so" --folder "$work" \
    --recordings "$recordings" --frames "$frames"
echo "valgrind soak: $recordings recordings of $frames frames in $(( $(date +%s) - start )) s, no errors"
