#!/usr/bin/env bash
# Builds gmsmooth and runs its demo in Octave: a noisy curve with a known
# truth, its smooth and its first derivative, printed and drawn.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DGM_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target gmsmooth_mex >/dev/null
octave-cli --no-gui --no-history --norc --quiet --eval \
  "addpath('build/octave'); gmsmooth_demo_growth('build/gmsmooth_demo.png')"
