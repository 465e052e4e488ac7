#!/usr/bin/env bash
# Installs the build tools where they are missing (tools/need-tools.sh),
# builds zelk and the demo generator, writes the demo simulation (demo.yaf)
# next to a copy of demo.vuf in the run folder, and runs `zelk demo` there.
#
#   demo/run-demo.sh [RUN_FOLDER]     (default: demo/out)
#
# The exit status is zelk's own, or 1 when build tools are missing and this
# is not run as root (the apt-get line to run is on standard error).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
out="${1:-$root/demo/out}"

"$root/tools/need-tools.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target zelk yafgen >/dev/null
mkdir -p "$out"
cp "$root/demo/demo.vuf" "$out/demo.vuf"
"$build/tools/yafgen" "$out/demo.yaf"
cd "$out"
"$build/src/zelk" demo
