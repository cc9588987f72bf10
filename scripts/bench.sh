#!/usr/bin/env bash
# Builds the release tree and runs the benchmarks of the per-frame path:
# the frame turn (32 and 24 bits) and the Annex B conversion beside memcpy
# and libyuv, then the whole Encode export against the scripted fake SDK.
# Writes the Markdown table of medians and ratios to out/bench.md (or $1)
# and prints it. Further arguments go to both benchmark programs (e.g.
# --benchmark_filter=copy32).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${ZAV_BUILD_ROOT:-$root/build}
table=${1:-$root/out/bench.md}
shift || true

if ! "$root/scripts/build.sh" release; then
    # The benchmarks need only their own targets; say so and build just those.
    echo "warning: the release tree did not build in full; building the benchmarks alone" >&2
    cmake --build "$out/release" --target zav_bench zav_encode_bench
fi
mkdir -p "$(dirname "$table")"

# Repetitions interleaved at random, so that a slow spell of the machine
# spreads over all implementations instead of striking one.
run() {
    "$out/release/bench/$1" \
        --benchmark_repetitions=7 \
        --benchmark_enable_random_interleaving=true \
        --benchmark_min_time=0.2 \
        --benchmark_report_aggregates_only=true \
        --markdown_out="$2" "${@:3}" >"$2.log"
}
run zav_bench "$table.kernels" "$@"
run zav_encode_bench "$table.encode" "$@"
{
    echo "## Per-frame kernels"
    echo
    cat "$table.kernels"
    echo
    echo "## Encode export against the scripted fake SDK"
    echo
    cat "$table.encode"
} >"$table"
rm -f "$table.kernels" "$table.encode"
cat "$table"
