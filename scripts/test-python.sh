#!/usr/bin/env bash
# Builds the Python package gmsmooth into a fresh virtual environment in
# build/python-venv (one that sees Debian's packages: NumPy, xarray, Dask,
# pytest) with scripts/install-python.sh and runs its pytest suite; then
# checks that the build left nothing in the source tree outside build/.
# Offline: pip builds with meson-python from Debian's packages, without build
# isolation. The Octave comparison uses build/octave/gmsmooth.mex when the
# CMake build has made it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# What git sees outside build/, ignored files included.
tree_state() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git status --porcelain --ignored --untracked-files=all | grep -Ev '^.. "?build/' || true
  fi
}
before=$(tree_state)
venv=build/python-venv
rm -rf "$venv"
bash scripts/install-python.sh "$venv"
after=$(tree_state)
if [ "$before" != "$after" ]; then
  echo "The Python build changed the source tree:" >&2
  diff <(echo "$before") <(echo "$after") >&2 || true
  exit 1
fi
mexdir="$root/build/octave"
export GMSMOOTH_TEST_MEX_DIR="$mexdir"
# Run from outside the source tree, so that the installed package is tested.
cd "$venv"
"$root/$venv/bin/python" -m pytest -q -p no:cacheprovider "$root/python/tests" "$@"
