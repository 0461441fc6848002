#!/usr/bin/env bash
# Runs the C++ tests of the normal build (build/tests/gm_tests) under valgrind
# memcheck: any invalid read or write, use of an uninitialised value or
# definite or possible leak fails. The death tests are left out: they fork a
# child that ends the process on purpose, which memcheck would report as the
# child's own run. So are the threaded driver's stop tests
# (tests/batch/test_threads.cpp): some 60 calls on up to 15 threads, which memcheck
# runs one at a time, over 5 minutes here, through the code that the
# driver's other tests take through memcheck already; their races are
# ThreadSanitizer's to find (scripts/test-tsan.sh).
#   GM_BUILD_DIR  the build to check (default build, as scripts/test.sh makes it)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${GM_BUILD_DIR:-build}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target gm_tests >/dev/null

log="$build/valgrind-gm_tests.log"
if valgrind --tool=memcheck --error-exitcode=1 --leak-check=full \
     --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes \
     --log-file="$log" "$build/tests/gm_tests" --gtest_filter='-*Death*:*ThreadedDriver.Stop*' >"$build/valgrind-gm_tests.out"; then
  grep -E "ERROR SUMMARY|in use at exit" "$log"
  tail -n 3 "$build/valgrind-gm_tests.out"
else
  echo "FAIL gm_tests under valgrind memcheck; log: $log"
  grep -E "ERROR SUMMARY|FAILED" "$build/valgrind-gm_tests.out" "$log" | head -20
  exit 1
fi
