#!/bin/sh
# One bounded fuzz run: run_fuzzer.sh FUZZER WORK SEEDS SECONDS. The run
# adds what it finds to a fresh copy of the seeds, never to the committed
# ones. ZAV_FUZZ_SECONDS in the environment, read when the run starts,
# overrides SECONDS: ZAV_FUZZ_SECONDS=10 bash scripts/test.sh.
set -eu
fuzzer=$1 work=$2 seeds=$3
seconds=${ZAV_FUZZ_SECONDS:-$4}
case $seconds in
    ''|*[!0-9]*) echo "ZAV_FUZZ_SECONDS=$seconds is not a whole number of seconds" >&2; exit 2 ;;
esac
rm -rf "$work"
mkdir -p "$work"
cp "$seeds"/* "$work"/
exec "$fuzzer" -max_total_time="$seconds" "$work"
