#!/usr/bin/env bash
# Speed and memory of zelk at scale, against two yardsticks of the same input.
#
#   bench/run_bench.sh [--scenario large|history|compute|demo|all] [--runs N]
#                      [--work DIR] [--build DIR] [--save-checksums]
#
# Scenarios (simulations written by tools/yafgen into the work folder, default
# /dev/shm/zelk-bench where there is a /dev/shm, else /tmp/zelk-bench, and
# kept there for the next run):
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
# The yardsticks, built from bench/ into the build folder:
#   floor    bench_floor: walks the record framing once (64 KB window, a
#            record that overruns it passed over by position), reads the whole
#            file once in 1 MB preads, and writes as many bytes as zelk's
#            outputs (files, standard output and error) hold in 256 KB writes.
#   legacy   bench_legacy (gfortran): reads every record of the file twice
#            with unformatted sequential READs into arrays of the record's
#            shape, computing nothing. Left out, with a message, where the
#            build has no Fortran compiler.
# N pairs of each are timed, alternating: zelk, floor, zelk, legacy, ...; the
# script prints the median of the per-pair ratios zelk / yardstick, of the
# wall times and of the CPU times (user + system, all threads), the peak
# resident memory of zelk, and the sizes of the input and of the outputs. The
# demo runs zelk alone (memory only). The targets are those of
# bench/targets.txt.
#
# Every output is checksummed: each output file (the run date and time in its
# first line blanked out), standard output and standard error (the work
# folder in them written as WORK), and the exit status. The first run of a
# scenario keeps the checksums in the work folder; later runs compare against
# them, so a change that alters one byte of output shows as CHANGED.
# --save-checksums replaces the kept ones.
#
# Exit status 0 when every target holds, every checksum matches and the
# yardsticks read the file as its framing holds it; 1 otherwise; 2 for a bad
# command line. Not part of the test suite: runs take minutes and gigabytes.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then work="/dev/shm/zelk-bench"; else work="/tmp/zelk-bench"; fi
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
if [ -n "$runs" ] && ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then echo "--runs takes a count of at least 1" >&2; exit 2; fi
if [ ! -x /usr/bin/time ]; then
  echo "/usr/bin/time is missing (Debian package 'time')" >&2
  exit 2
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELK_TESTS=OFF -DZELK_BENCH=ON >/dev/null
targets=(zelk yafgen bench_floor)
if grep -q '^CMAKE_Fortran_COMPILER:[A-Z]*=.*/' "$build/CMakeCache.txt"; then targets+=(bench_legacy); fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null
zelk="$build/src/zelk"
yafgen="$build/tools/yafgen"
floor="$build/bench/bench_floor"
legacy="$build/bench/bench_legacy"
if [ ! -x "$legacy" ]; then
  echo "bench_legacy is not built (no Fortran compiler; Debian package gfortran): zelk / legacy is not measured"
  legacy=""
fi
mkdir -p "$work"
work="$(cd "$work" && pwd)"
echo "work folder $work ($(df -Pk "$work" | awk 'NR == 2 {printf "%.1f GB free", $4 / 1048576}')), $(nproc) cores," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"

status=0
median() { sort -g | awk '{v[NR] = $1} END {printf "%.3f\n", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
mib() { awk -v b="$1" 'BEGIN {printf "%.1f MB", b / 1048576}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", (b > 0) ? a / b : 0}'; }

# The target of a scenario in bench/targets.txt: column 2 floor, 3 legacy,
# 4 peak memory in MB; "-" where there is none.
target() { awk -v s="$1" -v c="$2" '!/^#/ && $1 == s {print $c; found = 1} END {if (!found) print "-"}' "$root/bench/targets.txt"; }

# The end of a figure's line: its target (what follows "<="), and whether
# the figure $1 meets target $2 ("-": none), $3 the unit.
verdict() {
  if [ "$2" = - ]; then
    echo " (no target)"
  elif awk -v f="$1" -v t="$2" 'BEGIN {exit !(f > t)}'; then
    echo " (target <= $2$3): TARGET MISSED"
    status=1
  else
    echo " (target <= $2$3): met"
  fi
}

# Runs a command in folder $1, its standard output and error into $2 and $3,
# under /usr/bin/time for its peak memory; sets wall and cpu (user + system)
# in seconds, rss in kB and rc, the exit status.
measure() {
  local dir="$1" out="$2" err="$3"
  shift 3
  local TIMEFORMAT='%3R %3U %3S' times
  rc=0
  times=$({ time (cd "$dir" && /usr/bin/time -f '%M' -o "$dir/rss.txt" "$@" >"$out" 2>"$err"); } 2>&1) || rc=$?
  wall=$(echo "$times" | tail -1 | awk '{print $1}')
  cpu=$(echo "$times" | tail -1 | awk '{print $2 + $3}')
  rss=$(tail -1 "$dir/rss.txt")
}

# A yardstick's run: it must end with status 0 and find the file's records
# as the floor's walk of the framing does.
yardstick_ok() {
  local name="$1" out="$2" framing="$3"
  if [ "$rc" != 0 ]; then
    echo "   YARDSTICK FAILED: $name ended with status $rc: $(tail -3 "${out%.txt}.err")"
    status=1
  elif [ -n "$framing" ] && { [ "$(wc -l <"$out")" != 2 ] || [ "$(sed 's/^pass [12]: //' "$out" | sort -u)" != "$framing" ]; }; then
    echo "   YARDSTICK FAILED: $name read $(tr '\n' ' ' <"$out")where the framing holds $framing in each of two passes"
    status=1
  fi
}

# One scenario: name, pairs, generator arguments ("" for the demo), control
# file, history bytes per increment row, rows kept.
bench() {
  local name="$1" n="$2" genargs="$3" vuf="$4" rowbytes="$5" rows="$6"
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
  echo "== $name: $n run(s), load average $(cut -d' ' -f1-3 /proc/loadavg)"

  local yards=0
  [ "$name" != demo ] && yards=1
  local -a zw=() zc=() fw=() fc=() lw=() lc=() rf=() rfc=() rl=() rlc=() rssk=()
  local i outputs outbytes="" framing="" zstatus="" line
  zelk_run() {
    rm -f "$dir/$name".zelk.* "$dir/FatalZelkError.log"
    measure "$dir" "$dir/stdout.txt" "$dir/stderr.txt" "$zelk" "$name"
    zstatus=$rc
    rssk+=("$rss")
  }
  for ((i = 1; i <= n; i++)); do
    zelk_run
    line="   $([ "$yards" = 1 ] && echo pair || echo run) $i: zelk $wall s (cpu $cpu s)"
    zw+=("$wall"); zc+=("$cpu")
    if [ "$yards" = 1 ]; then
      if [ -z "$outbytes" ]; then
        outputs=$(ls "$dir/$name".zelk.*)
        # shellcheck disable=SC2086
        outbytes=$(cat $outputs "$dir/stdout.txt" "$dir/stderr.txt" | wc -c)
      fi
      measure "$dir" "$dir/floor.txt" "$dir/floor.err" "$floor" "$dir/$name.yaf" "$dir/floor.out" "$outbytes"
      rm -f "$dir/floor.out"
      if [ -z "$framing" ] && [ "$rc" = 0 ]; then framing=$(cat "$dir/floor.txt"); fi
      yardstick_ok floor "$dir/floor.txt" ""
      fw+=("$wall"); fc+=("$cpu")
      rf+=("$(ratio "${zw[-1]}" "$wall")"); rfc+=("$(ratio "${zc[-1]}" "$cpu")")
      line+=" / floor $wall s (cpu $cpu s) = ${rf[-1]} (cpu ${rfc[-1]})"
      if [ -n "$legacy" ]; then
        zelk_run
        zw+=("$wall"); zc+=("$cpu")
        line+="; zelk $wall s (cpu $cpu s)"
        measure "$dir" "$dir/legacy.txt" "$dir/legacy.err" "$legacy" "$dir/$name.yaf"
        yardstick_ok legacy "$dir/legacy.txt" "$framing"
        lw+=("$wall"); lc+=("$cpu")
        rl+=("$(ratio "${zw[-1]}" "$wall")"); rlc+=("$(ratio "${zc[-1]}" "$cpu")")
        line+=" / legacy $wall s (cpu $cpu s) = ${rl[-1]} (cpu ${rlc[-1]})"
      fi
    fi
    echo "$line"
  done
  outputs=$(ls "$dir/$name".zelk.*)

  local insize outsize peak histmb med errlines err63
  insize=$(stat -c %s "$dir/$name.yaf")
  # shellcheck disable=SC2086
  outsize=$(cat $outputs | wc -c)
  peak=$(printf '%s\n' "${rssk[@]}" | sort -n | tail -1)
  histmb=$(awk -v b="$rowbytes" -v r="$rows" 'BEGIN {printf "%.1f", b * r / 1048576}')
  errlines=$(wc -l <"$dir/stderr.txt")
  err63=$(grep -c 'error (63)' "$dir/stderr.txt" || true)
  echo "   $(tail -1 "$dir/stdout.txt" | tr -d '\r'), exit status $zstatus; standard error $errlines lines, $err63 of them error 63"
  echo "   input  $(mib "$insize") ($insize bytes)"
  echo "   output $(mib "$outsize") ($outsize bytes) in $(echo "$outputs" | wc -w) files"
  line="   medians: zelk $(printf '%s\n' "${zw[@]}" | median) s (cpu $(printf '%s\n' "${zc[@]}" | median) s)"
  [ ${#fw[@]} = 0 ] || line+=", floor $(printf '%s\n' "${fw[@]}" | median) s (cpu $(printf '%s\n' "${fc[@]}" | median) s)"
  [ ${#lw[@]} = 0 ] || line+=", legacy $(printf '%s\n' "${lw[@]}" | median) s (cpu $(printf '%s\n' "${lc[@]}" | median) s)"
  echo "$line"
  judge() {  # label, ratios (wall), ratios (cpu), target column
    local label="$1" walls="$2" cpus="$3"
    [ -n "$walls" ] || return 0
    # shellcheck disable=SC2086
    med=$(printf '%s\n' $walls | median)
    # shellcheck disable=SC2086
    printf '   zelk / %s: median %s wall, %s cpu' "$label" "$med" "$(printf '%s\n' $cpus | median)"
    verdict "$med" "$(target "$name" "$4")" " wall"
  }
  judge floor "${rf[*]:-}" "${rfc[*]:-}" 2
  judge legacy "${rl[*]:-}" "${rlc[*]:-}" 3
  printf '   peak RSS %s' "$(mib $((peak * 1024)))"
  [ "$rows" = 0 ] || printf ' (history rows %s MB)' "$histmb"
  verdict "$(awk -v p="$peak" 'BEGIN {print p / 1024}')" "$(target "$name" 4)" " MB"

  # Checksums of the last run's outputs: the files with the run date and
  # time blanked out, standard output and error with the work folder written
  # as WORK, and the exit status.
  local sums="$dir/checksums.new" kept="$work/$name.sha256" f
  : >"$sums"
  for f in $outputs; do
    printf '%s  %s\n' "$({ head -n 1 "$f" | sed -E 's#Run on [0-9/]{8} at [0-9:]{8}#Run on DATE#'
                          tail -n +2 "$f"; } | sha256sum | cut -d' ' -f1)" "$(basename "$f")" >>"$sums"
  done
  for f in output error; do
    printf '%s  %s\n' "$(sed "s#$dir/#WORK/#g" "$dir/std${f:0:3}.txt" | sha256sum | cut -d' ' -f1)" "(standard $f)" >>"$sums"
  done
  echo "exit status $zstatus" >>"$sums"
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
case "$scenario" in large | all) bench large "${runs:-5}" "$large_args --increments 2000" "$root/bench/large.vuf" "$row" 2000 ;; esac
case "$scenario" in compute | all) bench compute "${runs:-5}" "$large_args --increments 2000" "$root/bench/compute.vuf" "$row" 2000 ;; esac
case "$scenario" in history | all) bench history "${runs:-1}" "$large_args --increments 25000" "$root/bench/history.vuf" "$row" 25000 ;; esac
case "$scenario" in demo | all) bench demo "${runs:-3}" "" "$root/demo/demo.vuf" 0 0 ;; esac
exit "$status"
