#!/usr/bin/env bash
# Installs the C++ library into a temporary prefix and builds against it,
# as someone else would: tests/consumer (a program with its own Kernel,
# Design and Options beside <gmsmooth/gmsmooth.h>, linked without the MEX
# sources) and the examples, through find_package(gmsmooth); then runs them.
# Also checks what is installed: the public headers only, which include
# standard headers and each other only, and a library without the MEX-shaped
# call.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-consumer
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
work=$(mktemp -d "${TMPDIR:-/tmp}/gm-consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGM_BUILD_TESTS=OFF -DGM_BUILD_EXAMPLES=OFF \
  -DGM_BUILD_OCTAVE=OFF -DGM_BUILD_MATLAB=OFF -DGM_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target gmsmooth -j"$jobs" >/dev/null
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "test-consumer: $*" >&2; exit 1; }
headers=$(cd "$prefix/include" && find . -type f | sort)
[ "$headers" = "$(cd include && find . -type f -name '*.h' | sort)" ] ||
  fail "installed headers differ from include/: $headers"
if grep -h '^#include' "$prefix"/include/gmsmooth/*.h | grep -Ev '^#include (<[a-z_]+>|"gmsmooth/[a-z_]+\.h")$'; then
  fail "a public header includes more than standard headers"
fi
lib=$(find "$prefix" -name libgmsmooth.a)
[ -n "$lib" ] || fail "no libgmsmooth.a installed"
if ar t "$lib" | grep -E 'gmcore|mexgateway'; then fail "the library holds the MEX-shaped call"; fi

for project in tests/consumer examples; do
  dir=$work/$(basename "$project")
  cmake -S "$project" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$dir" -j"$jobs" >/dev/null
done
"$work/consumer/consumer"
(cd "$work/examples" && ctest --output-on-failure >/dev/null) || fail "an example failed"
echo "test-consumer: ok"
