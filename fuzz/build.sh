#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, address and undefined-behaviour
# sanitizers) into BUILD (default build-fuzz) and writes the seed corpora
# into BUILD/seeds/{yaf,vuf,field}.
#
#   fuzz/build.sh [BUILD]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-fuzz}"
CXX=clang++ cmake -S "$root/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_yaf fuzz_vuf fuzz_field make_seeds yafgen
rm -rf "$build/seeds"
"$build/tools/yafgen" "$build/demo.yaf" >/dev/null
"$build/make_seeds" "$build/seeds" "$build/demo.yaf"
echo "fuzz targets and seeds in $build"
