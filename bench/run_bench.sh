#!/usr/bin/env bash
# Speed and memory of zelk at scale, against the I/O floor of the same work.
#
#   bench/run_bench.sh [--scenario large|history|compute|demo|all] [--runs N]
#                      [--work DIR] [--build DIR] [--save-checksums]
#
# Scenarios (simulations written by tools/yafgen into the work folder, default
# /tmp/zelk-bench, and kept there for the next run):
#   large    3000 nodes (all named), 10000 branches (every second one
#            reported), 1000 feeders, 20 motor alternators, SVCs and metering
#            points, 200 transformers of types A, C and N, 400 train slots
#            with 200 trains in the simulation at each increment, 2000
#            increments; control file bench/large.vuf asks for every report.
#   history  the same network over 25000 increments with windows of 500
#            (bench/history.vuf): the end-of-run sections at full history size.
#   compute  the simulation of large with the cards of bench/large.vuf but
#            voltage thresholds seldom crossed (bench/compute.vuf): few output
#            bytes for the work, so the time is the program's own.
#   demo     the demo simulation with demo/demo.vuf (peak memory only).
#
# Each run times zelk and the I/O floor alternately: the floor is one
# sequential read of the .yaf (cat FILE > /dev/null) plus one sequential write
# of the bytes zelk wrote (its output files concatenated into one new file).
# It prints the median of the per-run ratios zelk / floor, the peak resident
# memory of zelk (/usr/bin/time -v), the history rows the run fills, and the
# sizes of the input and of the outputs.
#
# Every output file is checksummed (the run date and time in the first line
# blanked out). The first run of a scenario keeps the checksums in the work
# folder; later runs compare against them, so an optimisation that changes a
# byte of output shows as CHANGED. --save-checksums replaces the kept ones.
#
# Targets: wall time at most 3.0 x the floor; peak memory at most 64 MB beyond
# the history rows (large, history), at most 32 MB (demo). Exit status 0 when
# every target holds and every checksum matches, 1 otherwise, 2 for a bad
# command line. Not part of the test suite: runs take minutes and gigabytes.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"
work="/tmp/zelk-bench"
scenario="large"
runs=""
save=0
while [ $# -gt 0 ]; do
  case "$1" in
    --scenario) scenario="${2:?}"; shift 2 ;;
    --runs) runs="${2:?}"; shift 2 ;;
    --work) work="${2:?}"; shift 2 ;;
    --build) build="${2:?}"; shift 2 ;;
    --save-checksums) save=1; shift ;;
    *) echo "usage: $0 [--scenario large|history|compute|demo|all] [--runs N] [--work DIR] [--build DIR] [--save-checksums]" >&2
       exit 2 ;;
  esac
done
case "$scenario" in large|history|compute|demo|all) ;; *) echo "unknown scenario $scenario" >&2; exit 2 ;; esac
if [ ! -x /usr/bin/time ]; then
  echo "/usr/bin/time is missing (Debian package 'time')" >&2
  exit 2
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELK_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target zelk yafgen >/dev/null
zelk="$build/src/zelk"
yafgen="$build/tools/yafgen"
mkdir -p "$work"

status=0
now() { date +%s.%N; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
mib() { awk -v b="$1" 'BEGIN {printf "%.1f MB", b / 1048576}'; }

# One scenario: name, runs, generator arguments ("" for the demo), control
# file, history bytes per increment row, rows kept, memory allowance (MB
# beyond the rows).
bench() {
  local name="$1" n="$2" genargs="$3" vuf="$4" rowbytes="$5" rows="$6" allowance="$7"
  local dir="$work/$name"
  mkdir -p "$dir"
  local stamp="$dir/generated-with"
  if [ ! -f "$dir/$name.yaf" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$genargs" ]; then
    rm -f "$dir/$name.yaf" "$stamp"
    # A simulation another scenario wrote with the same arguments is linked
    # (removed first above, so that writing one never rewrites the other).
    local other odir
    for other in "$work"/*/generated-with; do
      odir="$(dirname "$other")"
      if [ "$other" != "$stamp" ] && [ "$(cat "$other" 2>/dev/null)" = "$genargs" ] &&
         [ -f "$odir/$(basename "$odir").yaf" ]; then
        ln "$odir/$(basename "$odir").yaf" "$dir/$name.yaf" 2>/dev/null ||
          cp "$odir/$(basename "$odir").yaf" "$dir/$name.yaf"
        echo "$genargs" >"$stamp"
        break
      fi
    done
  fi
  if [ ! -f "$dir/$name.yaf" ]; then
    echo "== $name: writing the simulation"
    # shellcheck disable=SC2086
    "$yafgen" $genargs "$dir/$name.yaf" >/dev/null
    echo "$genargs" >"$stamp"
  fi
  cp "$vuf" "$dir/$name.vuf"
  local -a ratios=() zelks=() floors=() rss=()
  local i t0 t1 tz tf outputs
  for ((i = 1; i <= n; i++)); do
    rm -f "$dir/$name".zelk.* "$dir/floor.out" "$dir/FatalZelkError.log"
    (cd "$dir" && /usr/bin/time -v -o "$dir/time.txt" "$zelk" "$name" >"$dir/stdout.txt" 2>"$dir/stderr.txt")
    tz=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (k = 1; k <= n; k++) s = s * 60 + p[k]; print s}' "$dir/time.txt")
    rss+=("$(awk -F': ' '/Maximum resident set size/ {print $2}' "$dir/time.txt")")
    outputs=$(ls "$dir/$name".zelk.*)
    t0=$(now)
    cat "$dir/$name.yaf" >/dev/null
    # shellcheck disable=SC2086
    cat $outputs >"$dir/floor.out"
    t1=$(now)
    tf=$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}')
    rm -f "$dir/floor.out"
    zelks+=("$tz")
    floors+=("$tf")
    ratios+=("$(awk -v z="$tz" -v f="$tf" 'BEGIN {print z / f}')")
    printf '   run %d: zelk %.2f s, floor %.2f s, ratio %.2f, peak RSS %s\n' "$i" "$tz" "$tf" "${ratios[-1]}" \
      "$(mib $((rss[-1] * 1024)))"
  done

  local insize outsize peak histmb limitmb ratio
  insize=$(stat -c %s "$dir/$name.yaf")
  # shellcheck disable=SC2086
  outsize=$(cat $outputs | wc -c)
  peak=$(printf '%s\n' "${rss[@]}" | sort -n | tail -1)
  histmb=$(awk -v b="$rowbytes" -v r="$rows" 'BEGIN {printf "%.1f", b * r / 1048576}')
  limitmb=$(awk -v h="$histmb" -v a="$allowance" 'BEGIN {print h + a}')
  ratio=$(printf '%s\n' "${ratios[@]}" | median)
  echo "== $name: $(tail -1 "$dir/stdout.txt")"
  echo "   input  $(mib "$insize") ($insize bytes)"
  echo "   output $(mib "$outsize") ($outsize bytes) in $(echo "$outputs" | wc -w) files"
  printf '   zelk median %.2f s, floor median %.2f s, median ratio %.2f (target <= 3.0)\n' \
    "$(printf '%s\n' "${zelks[@]}" | median)" "$(printf '%s\n' "${floors[@]}" | median)" "$ratio"
  echo "   peak RSS $(mib $((peak * 1024))); history rows $histmb MB; limit $limitmb MB"
  if [ "$name" != demo ] && awk -v r="$ratio" 'BEGIN {exit !(r > 3.0)}'; then
    echo "   TARGET MISSED: wall time"
    status=1
  fi
  if awk -v p="$peak" -v l="$limitmb" 'BEGIN {exit !(p / 1024 > l)}'; then
    echo "   TARGET MISSED: peak memory"
    status=1
  fi

  # Checksums of the last run's outputs, the run date and time blanked out.
  local sums="$dir/checksums.new" kept="$work/$name.sha256" f
  : >"$sums"
  for f in $outputs; do
    printf '%s  %s\n' "$({ head -n 1 "$f" | sed -E 's#Run on [0-9/]{8} at [0-9:]{8}#Run on DATE#'
                          tail -n +2 "$f"; } | sha256sum | cut -d' ' -f1)" "$(basename "$f")" >>"$sums"
  done
  if [ "$save" = 1 ] || [ ! -f "$kept" ]; then
    mv "$sums" "$kept"
    echo "   checksums kept in $kept"
  elif cmp -s "$sums" "$kept"; then
    echo "   checksums: identical to $kept"
  else
    echo "   checksums: CHANGED against $kept:"
    diff "$kept" "$sums" | sed 's/^/     /' || true
    status=1
  fi
}

# History bytes per row: FDSTORE 2 directions x (NFEED + the persistent
# combinations) floats, FCMBSUM the combinations of both directions as complex
# values, BRSTORE the monitored branch ends as floats.
large_args="--size large --nodes 3000 --branches 10000 --feeders 1000 --trains 400 --present 200 --unreported-every 2 --alternators 20"
row=$((2 * (1000 + 10) * 4 + 20 * 8 + 10 * 4))
case "$scenario" in large | all) bench large "${runs:-5}" "$large_args --increments 2000" "$root/bench/large.vuf" "$row" 2000 64 ;; esac
case "$scenario" in compute | all) bench compute "${runs:-5}" "$large_args --increments 2000" "$root/bench/compute.vuf" "$row" 2000 64 ;; esac
case "$scenario" in history | all) bench history "${runs:-1}" "$large_args --increments 25000" "$root/bench/history.vuf" "$row" 25000 64 ;; esac
case "$scenario" in demo | all) bench demo "${runs:-3}" "" "$root/demo/demo.vuf" 0 0 32 ;; esac
exit "$status"
