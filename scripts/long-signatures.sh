#!/usr/bin/env bash
# Lists the functions of the library and its front ends (src, mex,
# include, python/src) that take more than 6 parameters, one a line:
# file:line, the count, the name. Each declaration and definition is
# listed where it stands. Uses clang-query over a compile database that it
# configures in a fresh directory (removed at the end), and the Python
# binding with pybind11's and Python's headers.
#
#   scripts/long-signatures.sh [MIN]      (MIN: least count listed, default 7)
set -euo pipefail
repo=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
least=${1:-7}
command -v clang-query >/dev/null || { echo "long-signatures: clang-query not found" >&2; exit 2; }
db=$(mktemp -d "${TMPDIR:-/tmp}/long-signatures.XXXXXX")
trap 'rm -rf "$db"' EXIT
cmake -S "$repo" -B "$db" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DGM_BUILD_OCTAVE=OFF -DGM_BUILD_MATLAB=OFF \
  -DGM_FUZZ=OFF -DGM_SANITIZE=OFF >/dev/null
args=(-c "set output diag")
for n in $(seq "$least" 24); do
  args+=(-c "match functionDecl(isExpansionInFileMatching(\"$repo/(src|mex|include|python)/\"), unless(isImplicit()), parameterCountIs($n)).bind(\"n$n\")")
done
pyinc=$(/usr/bin/python3 -c "import sysconfig; print(sysconfig.get_paths()['include'])")
{
  for f in "$repo"/src/*/*.cpp "$repo"/mex/*.cpp; do
    clang-query -p "$db" "${args[@]}" "$f" 2>/dev/null || true
  done
  clang-query "${args[@]}" "$repo/python/src/binding.cpp" -- -std=c++17 -I"$repo/include" -I"$repo/src" \
    -I/usr/include/pybind11 -I"$pyinc" 2>/dev/null || true
} | sed -n "s#^$repo/\([^:]*\):\([0-9]*\):[0-9]*: note: \"n\([0-9]*\)\" binds here#\1 \2 \3#p" | sort -u |
  while read -r f l n; do
    name=$(sed -n "${l},$((l + 3))p" "$repo/$f" | tr '\n' ' ' | sed 's/(.*//; s/.*[ *&]//')
    printf '%-34s %2d  %s\n' "$f:$l" "$n" "$name"
  done
