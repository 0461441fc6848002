#!/usr/bin/env bash
# Builds gmsmooth and runs every test: the C++ core tests and the Octave tests
# through CTest, then every scripts/test-*.sh: the C++ tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, under ThreadSanitizer and
# under valgrind memcheck, the compile-and-link check of the MEX entry's
# MATLAB branch, the fuzzers for a bounded time, the C++ library installed
# into a temporary prefix with a program and the examples built against it
# (scripts/test-consumer.sh), the HTML reference built with warnings as
# errors and its examples run as doctests (scripts/test-docs.sh), and the
# Python package built into a fresh venv with its pytest suite
# (scripts/test-python.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

for extra in scripts/test-*.sh; do
  [ -e "$extra" ] || continue
  echo "== $extra"
  bash "$extra"
done
