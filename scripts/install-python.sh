#!/usr/bin/env bash
# Builds the Python package gmsmooth and installs it into the virtual
# environment VENV (made when missing, with Debian's /usr/bin/python3 and
# --system-site-packages, so that it sees Debian's NumPy, xarray, Dask and the
# build backend), offline:
#
#   scripts/install-python.sh VENV
#
# pip builds without build isolation from a copy of the sources in a
# temporary directory: Debian's meson-python (0.12) writes
# .mesonpy-native-file.ini into the directory it builds, so a build from the
# checkout itself would leave that file there.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 VENV" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
venv=$1
# Debian's interpreter, which has the build backend and pybind11 (a python3
# earlier on PATH, such as a pyenv build, has neither: "No module named
# 'mesonpy'").
py=/usr/bin/python3
[ -x "$py" ] || py=$(command -v python3)
[ -x "$venv/bin/python" ] || "$py" -m venv --system-site-packages "$venv"

src=$(mktemp -d "${TMPDIR:-/tmp}/gmsmooth-src.XXXXXX")
trap 'rm -rf "$src"' EXIT
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # The working tree's files (committed or not), without ignored ones.
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
     xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
     tar --null -T - -cf -) | tar -C "$src" -xf -
else
  tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$src" -xf -
fi
"$venv/bin/pip" install --no-build-isolation --no-index --quiet "$src"
