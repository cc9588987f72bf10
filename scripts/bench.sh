#!/usr/bin/env bash
# Builds the release tree and runs the benchmarks of the per-frame path:
# the frame turn (32 and 24 bits) and the Annex B conversion beside memcpy
# and libyuv. Writes the Markdown table of medians and ratios to
# out/bench.md (or $1) and prints it. Extra arguments after the first go to
# the benchmark program (e.g. --benchmark_filter=copy32).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${ZAV_BUILD_ROOT:-$root/build}
table=${1:-$root/out/bench.md}
shift || true

if ! "$root/scripts/build.sh" release; then
    # The benchmark needs only its own target; say so and build just that.
    echo "warning: the release tree did not build in full; building zav_bench alone" >&2
    cmake --build "$out/release" --target zav_bench
fi
mkdir -p "$(dirname "$table")"
# Repetitions interleaved at random, so that a slow spell of the machine
# spreads over all implementations instead of striking one.
"$out/release/bench/zav_bench" \
    --benchmark_repetitions=7 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_min_time=0.2 \
    --benchmark_report_aggregates_only=true \
    --markdown_out="$table" "$@" >"$table.log"
cat "$table"
