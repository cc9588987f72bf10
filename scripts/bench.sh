#!/usr/bin/env bash
# Builds the release tree and runs the benchmarks of the per-frame path:
# the frame turn (32 and 24 bits) and the Annex B conversion beside memcpy
# and libyuv, then the whole Encode export against the scripted fake SDK;
# then the frame turn of the 32-bit Windows build under Wine, where mingw-w64
# and Wine are installed. Writes the Markdown tables of medians and ratios to
# out/bench.md (or $1) and prints them; under each table, which variant the
# automatic choice took and why, and CopyFrameToSurface beside the fastest
# variant and memcpy. Further arguments go to the native benchmark programs
# (e.g. --benchmark_filter=copy32). ZAV_BENCH_CPU=N pins every run to CPU N,
# which steadies the figures on a shared machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${ZAV_BUILD_ROOT:-$root/build}
table=${1:-$root/out/bench.md}
shift || true
jobs=${ZAV_JOBS:-$(nproc)}
pin=()
[ -z "${ZAV_BENCH_CPU:-}" ] || pin=(taskset -c "$ZAV_BENCH_CPU")

if ! "$root/scripts/build.sh" release; then
    # The benchmarks need only their own targets; say so and build just those.
    echo "warning: the release tree did not build in full; building the benchmarks alone" >&2
    cmake --build "$out/release" --target zav_bench zav_encode_bench
fi
mkdir -p "$(dirname "$table")"

# Repetitions interleaved at random, so that a slow spell of the machine
# spreads over all implementations instead of striking one.
run() {
    "${pin[@]}" "$out/release/bench/$1" \
        --benchmark_repetitions=7 \
        --benchmark_enable_random_interleaving=true \
        --benchmark_min_time=0.2 \
        --benchmark_report_aggregates_only=true \
        --markdown_out="$2" "${@:3}" >"$2.log"
}
run zav_bench "$table.kernels" "$@"
run zav_encode_bench "$table.encode" "$@"

# The shipped module is 32-bit: its kernels and its choice, timed in that
# build under Wine (Wine's own memcpy is the yardstick there).
win32=no
if command -v i686-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
    cmake -S "$root" -B "$out/windows-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DZAV_TESTS=OFF -DZAV_BENCH=ON >/dev/null
    cmake --build "$out/windows-bench" --target zav_frame_copy_timer_bench -j "$jobs" >/dev/null
    . "$root/scripts/wine-env.sh"
    wine_env_start "$out/windows-bench" >/dev/null
    status=0
    "${pin[@]}" wine "$out/windows-bench/bench/zav_frame_copy_timer_bench.exe" >"$table.win32" || status=$?
    wine_env_stop >/dev/null 2>&1 || true
    [ "$status" = 0 ] || { echo "the 32-bit frame-turn benchmark failed under Wine" >&2; exit 1; }
    win32=yes
fi

{
    echo "Machine: $(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n1), $(nproc) CPUs" \
         "${ZAV_BENCH_CPU:+(pinned to CPU $ZAV_BENCH_CPU)}"
    echo
    echo "## Per-frame kernels"
    echo
    cat "$table.kernels"
    echo
    echo "## Encode export against the scripted fake SDK"
    echo
    cat "$table.encode"
    if [ "$win32" = yes ]; then
        echo
        echo "## Frame turn of the 32-bit Windows build under Wine"
        echo
        cat "$table.win32"
    fi
} >"$table"
rm -f "$table.kernels" "$table.encode" "$table.win32"
cat "$table"
