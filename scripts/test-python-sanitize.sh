#!/usr/bin/env bash
# Builds the Python package's extension (the binding and the core) with
# AddressSanitizer and UndefinedBehaviorSanitizer in build/python-asan and
# runs the pytest suite against it in Debian's interpreter, with the
# sanitizers' runtimes preloaded: a read or write outside an array that the
# binding views, or undefined behaviour, fails the run. Leaks are not
# looked for (the interpreter keeps much of its memory to the end), and an
# allocation too large for the sanitizer's allocator fails as it does
# without it (the test of results that do not fit in memory). The cluster
# tests are left to scripts/test-python.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=build/python-asan
rm -rf "$build"
meson setup "$build" -Dbuildtype=debugoptimized -Db_sanitize=address,undefined -Db_lundef=false >/dev/null
ninja -C "$build" >/dev/null
pkg="$build/pkg/gmsmooth"
mkdir -p "$pkg"
cp python/gmsmooth/*.py python/gmsmooth/py.typed "$pkg/"
cp "$build"/_core*.so "$pkg/"

export LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)"
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export PYTHONPATH="$root/$pkg/.."
export GMSMOOTH_TEST_MEX_DIR="$root/build/octave"
cd "$build"
/usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/python/tests" -k "not local_cluster and not worker_killed" "$@"
