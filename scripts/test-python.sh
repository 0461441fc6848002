#!/usr/bin/env bash
# Builds the Python package gmsmooth into a fresh virtual environment in
# build/python-venv (one that sees Debian's packages: NumPy, xarray, Dask,
# pytest) and runs its pytest suite. Offline: pip builds with meson-python
# from Debian's packages, without build isolation. The Octave comparison
# uses build/octave/gmsmooth.mex when the CMake build has made it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# Debian's interpreter, whose packages the venv sees (a python3 earlier on
# PATH, such as a pyenv build, does not have them).
py=/usr/bin/python3
[ -x "$py" ] || py=$(command -v python3)
venv=build/python-venv
rm -rf "$venv"
"$py" -m venv --system-site-packages "$venv"
"$venv/bin/pip" install --no-build-isolation --no-index --quiet "$root"
mexdir="$root/build/octave"
export GMSMOOTH_TEST_MEX_DIR="$mexdir"
# Run from outside the source tree, so that the installed package is tested.
cd "$venv"
"$root/$venv/bin/python" -m pytest -q -p no:cacheprovider "$root/python/tests" "$@"
