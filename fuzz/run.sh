#!/usr/bin/env bash
# Runs one fuzz target from its seed corpus for SECONDS (default 600) on JOBS
# processes (default 1); new inputs go to BUILD/corpus/TARGET, findings
# (crash-*, timeout-*) to BUILD/findings/TARGET.
#
#   fuzz/run.sh yaf|vuf|field [SECONDS] [JOBS] [BUILD]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
target="$1"
seconds="${2:-600}"
jobs="${3:-1}"
build="${4:-$root/build-fuzz}"
corpus="$build/corpus/$target"
findings="$build/findings/$target"
mkdir -p "$corpus" "$findings"
cd "$findings"
exec "$build/fuzz_$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -max_len=131072 \
  -jobs="$jobs" -workers="$jobs" -artifact_prefix="$findings/" -print_final_stats=1 \
  "$corpus" "$build/seeds/$target"
