#!/usr/bin/env bash
# Builds the HTML reference in doc/reference (Sphinx with numpydoc, from the
# docstrings of the package installed into build/docs-venv, the help texts in
# mex/inst/ and the headers in include/gmsmooth) into build/doc/html with warnings
# as errors, and runs its examples, the docstrings' included, as doctests.
set -euo pipefail
cd "$(dirname "$0")/.."
venv=build/docs-venv
rm -rf "$venv" build/doc
bash scripts/install-python.sh "$venv"
py=$venv/bin/python
# -E -a: read every page afresh; -n: a reference to nothing is a warning too.
"$py" -m sphinx -W --keep-going -n -q -E -a -b html -d build/doc/doctrees doc/reference build/doc/html
"$py" -m sphinx -W --keep-going -n -q -b doctest -d build/doc/doctrees doc/reference build/doc/doctest
echo "reference: build/doc/html/index.html"
