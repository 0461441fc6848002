#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for a
# bounded time from the committed seed corpus. Fails on any crash, sanitizer
# report, leak, out-of-memory or timeout, and keeps the failing input under
# build-fuzz/artifacts/ with the fuzzer's log beside it.
#   GM_FUZZ_SECONDS  time per target (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${GM_FUZZ_SECONDS:-60}
build=build-fuzz
targets=(fuzz_gateway fuzz_kernsmooth fuzz_resvar)

CC=clang CXX=clang++ cmake -S . -B "$build" -DGM_FUZZ=ON -DGM_BUILD_OCTAVE=OFF \
  -DGM_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null

rm -rf "$build/corpus-run" "$build/artifacts"
mkdir -p "$build/artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# The targets run side by side, one core each. New inputs go to a scratch
# corpus so that the committed seeds stay as they are. The estimator's
# warnings on standard output are dropped; libFuzzer reports on stderr.
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus-run/$t"
  "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
    "$build/corpus-run/$t" "fuzz/corpus/$t" >/dev/null 2>"$build/artifacts/$t.log" &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  rc=0
  wait "${pids[$i]}" || rc=$?
  log="$build/artifacts/$t.log"
  # A report that did not end the run (none should) fails it as well.
  if [ "$rc" -ne 0 ] || grep -qE "runtime error:|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|property broken" "$log"; then
    echo "FAIL $t (exit $rc); log: $log"
    grep -E "ERROR|runtime error|property broken|SUMMARY|Test unit written" "$log" | head -20
    failed=1
  else
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    slowest=$(sed -n 's/^stat::slowest_unit_time_sec: *//p' "$log")
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
    echo "ok   $t: $runs inputs in ${seconds}s, slowest ${slowest}s, peak rss ${rss} MB"
  fi
done
exit "$failed"
