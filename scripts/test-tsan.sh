#!/usr/bin/env bash
# Builds the C++ test suite with ThreadSanitizer in build-tsan and runs it
# through CTest, the threaded driver (tests/batch/test_threads.cpp) among it. Any
# report fails the test that produced it: the runtime halts at the first one
# and the test binary exits with status 66, which CTest counts as a failure.
#   GM_JOBS  parallel build and test jobs (default: every core)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-tsan
jobs=${GM_JOBS:-$(nproc)}

cmake -S . -B "$build" -DGM_TSAN=ON -DGM_BUILD_OCTAVE=OFF -DGM_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null

export TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1
(cd "$build" && ctest --output-on-failure -j"$jobs")
