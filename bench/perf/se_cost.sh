#!/usr/bin/env bash
# Before/after timings of the standard errors and info on one long curve:
# two gm_se_cost builds run interleaved (A B A B ...), each call in a
# process of its own pinned to the first THREADS cores, and the medians
# and their ratio B/A printed per setting, with the load average.
#
#   bench/perf/se_cost.sh A_BINARY B_BINARY [ROUNDS]
#
# Settings: n = 10^6 and 10^7, nue 0, 1 and 2, nout 2 (plain), 3 (se) and
# 4 (se and info), 400 output points, 1 and 15 threads (SE_THREADS to
# change). Columns: n nue nout threads, A's and B's median seconds, B/A,
# A's and B's median CPU seconds.
set -euo pipefail
a=$1
b=$2
rounds=${3:-5}
threads=${SE_THREADS:-"1 15"}
echo "# load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "n\tnue\tnout\tthreads\tA_s\tB_s\tB/A\tA_cpu\tB_cpu\n"
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
for n in 1000000 10000000; do
  for nue in 0 1 2; do
    for nout in 2 3 4; do
      for th in $threads; do
        ta=() tb=() ca=() cb=()
        for ((r = 0; r < rounds; ++r)); do
          for side in a b; do
            bin=$a; [ $side = b ] && bin=$b
            line=$(GMSMOOTH_NUM_THREADS=$th taskset -c 0-$((th - 1)) "$bin" $n $nue $nout 400 1)
            set -- $line
            if [ $side = a ]; then ta+=("$1"); ca+=("$2"); else tb+=("$1"); cb+=("$2"); fi
          done
        done
        ma=$(printf "%s\n" "${ta[@]}" | median)
        mb=$(printf "%s\n" "${tb[@]}" | median)
        printf "%s\t%s\t%s\t%s\t%.4f\t%.4f\t%.3f\t%.4f\t%.4f\n" $n $nue $nout $th $ma $mb \
          "$(echo "$mb / $ma" | bc -l)" "$(printf "%s\n" "${ca[@]}" | median)" "$(printf "%s\n" "${cb[@]}" | median)"
      done
    done
  done
done
echo "# load: $(cut -d' ' -f1-3 /proc/loadavg)"
