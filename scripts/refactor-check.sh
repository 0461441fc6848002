#!/usr/bin/env bash
# Compares the numerical core of two revisions bit for bit: builds the core
# library (gmcore) of each, links the corpus driver of the current working
# tree (scripts/refactor_check/driver.cpp) against each, runs both over the
# same corpus of calls and compares their outputs: every message, error text,
# estimate and bandwidth, as exact bit patterns.
#
#   scripts/refactor-check.sh REV_A REV_B
#
# REV_A and REV_B are git revisions; either may be the word WORKTREE for the
# repository's working tree as it is now, uncommitted changes included, or
# the path of a file that holds a driver's output saved earlier (then nothing
# is built for that side). A saved output compares revisions whose
# interfaces no single run_call fits: record the old one with the driver as
# it was, adapt run_call, compare the saved output with the new revision.
# Prints "identical: N calls" and exits 0 when the outputs agree; otherwise
# prints the first differing lines, with the inputs of the call they belong
# to, and exits 1. Exits 2 when a build or a run fails. With RC_KORDER=1
# in the environment a revision that takes name-value options gets
# 'korder', nue + 2 on every call of 3 to 5 inputs (the driver's
# with_korder): against one without options, the bits of the default order.
#
# Revisions are checked out in temporary worktrees under a fresh directory
# in ${TMPDIR:-/tmp}, removed at the end (set KEEP=1 to keep that directory,
# with both outputs, out-a.txt and out-b.txt).
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 REV_A REV_B   (either may be WORKTREE or a saved output file)" >&2
  exit 2
fi

# A saved output, by absolute path (the script works from the repository).
saved() { [ "$1" != WORKTREE ] && [ -f "$1" ]; }
rev_a=$1
rev_b=$2
if saved "$rev_a"; then rev_a=$(realpath "$rev_a"); fi
if saved "$rev_b"; then rev_b=$(realpath "$rev_b"); fi
saved "$rev_a" && saved "$rev_b" && { echo "refactor-check: one side must be built" >&2; exit 2; }

repo=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
cd "$repo"
jobs=$(nproc 2>/dev/null || echo 2)
work=$(mktemp -d "${TMPDIR:-/tmp}/rc-check.XXXXXX")
worktrees=()

cleanup() {
  local wt
  for wt in "${worktrees[@]+"${worktrees[@]}"}"; do
    git -C "$repo" worktree remove --force "$wt" >/dev/null 2>&1 ||
      echo "refactor-check: could not remove the worktree $wt" >&2
  done
  if [ "${KEEP:-0}" = 1 ]; then
    echo "kept $work" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "refactor-check: $*" >&2
  exit 2
}

# The driver, the fuzz decoding it includes and the seed inputs, as they are
# in the working tree now: both builds use this one copy.
mkdir -p "$work/driver/scripts/refactor_check" "$work/driver/fuzz"
cp scripts/refactor_check/driver.cpp "$work/driver/scripts/refactor_check/"
cp fuzz/fuzzbytes.h "$work/driver/fuzz/"
cp -r fuzz/corpus/fuzz_gateway "$work/seeds"

# Lays out the sources of revision $1 in directory $2.
checkout() {
  local rev=$1 dest=$2
  if [ "$rev" = WORKTREE ]; then
    # Tracked and untracked (not ignored) files that exist now.
    mkdir -p "$dest"
    git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do if [ -e "$f" ]; then printf '%s\0' "$f"; fi; done |
      tar --null -T - -cf - | tar -xf - -C "$dest"
  else
    local commit
    commit=$(git rev-parse --verify --quiet "$rev^{commit}") || fail "no such revision: $rev"
    git worktree add --detach --quiet "$dest" "$commit" || fail "cannot check out $rev"
    worktrees+=("$dest")
  fi
}

# Builds the core of revision $1 and the driver against it, as $work/$2/driver.
build() {
  local rev=$1 side=$2
  local src="$work/$side/src" bld="$work/$side/build"
  mkdir -p "$work/$side"
  checkout "$rev" "$src"
  echo "== building $rev" >&2
  cmake -S "$src" -B "$bld" -DCMAKE_BUILD_TYPE=Release -DGM_BUILD_OCTAVE=OFF \
    -DGM_BUILD_BENCH=OFF -DGM_BUILD_MATLAB=OFF -DGM_FUZZ=OFF -DGM_SANITIZE=OFF \
    >"$work/$side/cmake.log" 2>&1 || { cat "$work/$side/cmake.log" >&2; fail "configuring $rev failed"; }
  cmake --build "$bld" --target gmcore -j"$jobs" >"$work/$side/build.log" 2>&1 ||
    { cat "$work/$side/build.log" >&2; fail "building $rev failed"; }
  # The compiler and the libraries the project found; the project's own
  # flags (CMakeLists.txt) with those of a Release build.
  local cxx f2c
  cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$bld/CMakeCache.txt")
  # Revisions before the core's own message writer link libf2c.
  f2c=$(sed -n 's/^F2C_LIBRARY:[A-Z]*=//p' "$bld/CMakeCache.txt")
  [ -f "$bld/libgmcore.a" ] || fail "$rev: no libgmcore.a"
  "$cxx" -std=c++17 -O3 -DNDEBUG -ffp-contract=off -Wall -Wextra -I"$src/src" -I"$src" \
    "$work/driver/scripts/refactor_check/driver.cpp" "$bld/libgmcore.a" ${f2c:+"$f2c"} -lm \
    -o "$work/$side/driver" 2>"$work/$side/driver.log" ||
    { cat "$work/$side/driver.log" >&2; fail "the driver does not build against $rev (adapt run_call)"; }
}

# Builds and runs side $2 for revision $1, or takes its saved output.
side_of() {
  if saved "$1"; then
    cp "$1" "$work/out-$2.txt"
  else
    build "$1" "$2"
  fi
}
side_of "$rev_a" a
side_of "$rev_b" b

echo "== running the corpus" >&2
pids=()
for side in a b; do
  if [ -x "$work/$side/driver" ]; then
    "$work/$side/driver" "$work/seeds" >"$work/out-$side.txt" 2>"$work/$side/run.log" &
    pids+=("$side:$!")
  fi
done
for entry in "${pids[@]}"; do
  side=${entry%%:*}
  status=0
  wait "${entry#*:}" || status=$?
  [ "$status" -eq 0 ] || { cat "$work/$side/run.log" >&2; fail "the driver of side $side exited with status $status"; }
done
# Any built driver describes a call: the corpus is the same for both.
describer="$work/a/driver"
[ -x "$describer" ] || describer="$work/b/driver"

calls=$(grep -c '^== call ' "$work/out-a.txt" || true)
if cmp -s "$work/out-a.txt" "$work/out-b.txt"; then
  # A run that stopped early (a fatal message ends the process) would lack
  # its closing line; both agreeing on that is not a pass either.
  tail -n 1 "$work/out-a.txt" | grep -q '^== end: ' || fail "the runs stopped before the end of the corpus"
  echo "identical: $calls calls"
  exit 0
fi

# The first difference: its line number and the call it belongs to, the
# first differing lines (diff's notation: < REV_A, > REV_B) and the inputs
# of that call.
first=$(cmp "$work/out-a.txt" "$work/out-b.txt" 2>&1 | sed -n 's/.* line \([0-9]*\).*/\1/p' || true)
[ -n "$first" ] || first=1
call=$(head -n "$first" "$work/out-a.txt" | grep '^== call ' | tail -n 1 | sed 's/^== call //' || true)
ndiff=$(diff "$work/out-a.txt" "$work/out-b.txt" | grep -c '^[<>]' || true)
echo "outputs differ from line $first${call:+ (call $call)}; $ndiff lines differ in all (< $rev_a, > $rev_b):"
diff "$work/out-a.txt" "$work/out-b.txt" | head -n 16 | cut -c1-240 || true
if [ -n "$call" ]; then
  echo "inputs of call $call (driver CORPUS_DIR --call $call):"
  "$describer" "$work/seeds" --call "$call" | grep '^#' | cut -c1-240
fi
exit 1
