#!/usr/bin/env bash
# Builds zelk and the demo generator, writes the demo simulation (demo.yaf)
# next to a copy of demo.vuf in the run folder, and runs `zelk demo` there.
#
#   demo/run-demo.sh [RUN_FOLDER]     (default: demo/out)
#
# The exit status is zelk's own.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
out="${1:-$root/demo/out}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target zelk yafgen >/dev/null
mkdir -p "$out"
cp "$root/demo/demo.vuf" "$out/demo.vuf"
"$build/tools/yafgen" "$out/demo.yaf"
cd "$out"
"$build/src/zelk" demo
