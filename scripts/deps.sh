#!/usr/bin/env bash
# Installs the Debian packages that gmsmooth needs to build and test, when they
# are missing: with apt-get when run as root, otherwise it says what to install.
#
#   scripts/deps.sh            everything: C++, Octave, Python, docs, tests
#   scripts/deps.sh python     only the Python package, its tests and its docs
#
# Further package names on the command line are installed the same way (the
# benchmark comparison passes R and KernSmooth).
set -euo pipefail

# The Python package: its build (meson-python, pybind11, and pkgconf, through
# which meson finds pybind11; the others bring it only by pybind11-dev's
# Recommends, libeigen3-dev, which an apt set to leave those out skips),
# NumPy, xarray and Dask, a venv that sees them, pytest, and Sphinx with
# numpydoc for the reference in doc/reference.
python_packages=(build-essential python3-dev python3-venv python3-pip pybind11-dev pkgconf
                 python3-mesonpy meson ninja-build
                 python3-numpy python3-xarray python3-dask python3-distributed python3-pytest
                 python3-sphinx python3-numpydoc)

if [ "${1:-}" = python ]; then
  shift
  packages=("${python_packages[@]}" "$@")
else
  packages=(build-essential cmake octave liboctave-dev libgtest-dev
            libbenchmark-dev gnuplot-nox fonts-freefont-otf clang libclang-rt-dev valgrind
            "${python_packages[@]}" python3-matplotlib "$@")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${missing[@]}"
else
  echo "gmsmooth needs these Debian packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
