#!/usr/bin/env bash
# Builds the C++ test suite with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan and runs it through CTest. Any report ends the test that
# produced it with a failure: undefined behaviour halts (the build does not
# recover from it), and leaks are reported when a test binary exits.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-asan

cmake -S . -B "$build" -DGM_SANITIZE=ON -DGM_BUILD_OCTAVE=OFF -DGM_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
(cd "$build" && ctest --output-on-failure -j"$(nproc)")
