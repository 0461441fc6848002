#!/usr/bin/env python3
"""Derivatives with kernel order nue + 4 against nue + 2: the plug-in
bandwidth (pilots (5, 7) and (6, 8)) and the best fixed bandwidth.

    /usr/bin/python3 bench/sim/kernel_order/pilot_quality.py [BUILD_DIR] [NREP]

Runs build/bench/gm_korder_values (BUILD_DIR defaults to build) on two
smooth curves on [0, 1] (a logistic 1 / (1 + exp(-(t - 0.5) / 0.1)) and
sin(2 pi t) + t), noise 2 % and 10 % of the curve's range, equispaced and
uniform random designs, n = 100, 1000 and 10^4, NREP replicates (default
40, 20 and 10 by n), nue 1 and 2. Each sample is estimated with kernel
order nue + 2 and nue + 4, with the plug-in bandwidth and with 25 fixed
bandwidths (0.01 to 0.5, log-spaced); the error is the ASE over 161
points of the middle 80 % (interior) and over 201 points of [0, 1]
(whole range). The best fixed bandwidth is the one of least mean ASE over
the replicates of a setting (an oracle, the same for every replicate).

Prints per nue, n, curve, noise and design the mean interior ASE of
order nue + 2 with its plug-in (p2) and best fixed bandwidth (b2), the
ratios p4 / p2, b4 / b2, p2 / b2 and p4 / b4, and the same ratios over
the whole range; then the medians over the settings per nue and n.
"""
import math
import os
import subprocess
import sys
import time

import numpy as np

BUILD = sys.argv[1] if len(sys.argv) > 1 else 'build'
NREP = int(sys.argv[2]) if len(sys.argv) > 2 else None
DRIVER = os.path.join(BUILD, 'bench', 'gm_korder_values')
FIXED = np.exp(np.linspace(math.log(0.01), math.log(0.5), 25))
INNER = np.linspace(0.1, 0.9, 161)
WHOLE = np.linspace(0.0, 1.0, 201)
TT = np.concatenate([INNER, WHOLE])


def logistic(t, nue):
    e = np.exp(-(t - 0.5) / 0.1)
    f = 1.0 / (1.0 + e)
    if nue == 0:
        return f
    d1 = f * (1 - f) / 0.1
    if nue == 1:
        return d1
    return d1 * (1 - 2 * f) / 0.1


def sine(t, nue):
    w = 2 * math.pi
    return [np.sin(w * t) + t, w * np.cos(w * t) + 1, -w * w * np.sin(w * t)][nue]


def value_range(curve):
    v = curve(np.linspace(0.0, 1.0, 10001), 0)
    return float(v.max() - v.min())


CURVES = {'logistic': (logistic, value_range(logistic)), 'sine': (sine, value_range(sine))}


def design(kind, n, rng):
    if kind == 'equi':
        return (np.arange(n) + 0.5) / n
    return np.sort(rng.uniform(0.0, 1.0, n))


def job_text(n, nue, k, t, y):
    hs = np.concatenate([[0.0], FIXED])
    lines = ['%d %d %d %d %d' % (n, nue, k, TT.size, hs.size)]
    for v in (t, y, TT, hs):
        lines.append(' '.join('%.17g' % x for x in v))
    return '\n'.join(lines) + '\n'


def main():
    nrep = {100: 40, 1000: 20, 10000: 10}
    settings = []
    jobs = []
    for n in (100, 1000, 10000):
        reps = NREP or nrep[n]
        for cname, (curve, crange) in CURVES.items():
            for noise in (0.02, 0.10):
                for kind in ('equi', 'random'):
                    rng = np.random.default_rng([n, len(cname), int(noise * 100), len(kind)])
                    samples = []
                    for _ in range(reps):
                        t = design(kind, n, rng)
                        y = curve(t, 0) + rng.normal(0.0, noise * crange, n)
                        samples.append((t, y))
                    settings.append((n, cname, noise, kind, samples))
    text = []
    for (n, cname, noise, kind, samples) in settings:
        for nue in (1, 2):
            for k in (nue + 2, nue + 4):
                for t, y in samples:
                    text.append(job_text(n, nue, k, t, y))
    start = time.time()
    out = subprocess.run([DRIVER], input=''.join(text), capture_output=True, text=True,
                         check=True).stdout.split('\n')
    elapsed = time.time() - start
    rows = iter(out)
    table = []
    for (n, cname, noise, kind, samples) in settings:
        curve = CURVES[cname][0]
        for nue in (1, 2):
            truth_in = curve(INNER, nue)
            truth_all = curve(WHOLE, nue)
            res = {}
            for k in (nue + 2, nue + 4):
                ase_in = np.zeros((len(samples), 1 + FIXED.size))
                ase_all = np.zeros_like(ase_in)
                bw = np.zeros(len(samples))
                for r in range(len(samples)):
                    for h in range(1 + FIXED.size):
                        v = np.array([float(x) for x in next(rows).split()])
                        if h == 0:
                            bw[r] = v[0]
                        est = v[1:]
                        ase_in[r, h] = np.mean((est[:INNER.size] - truth_in) ** 2)
                        ase_all[r, h] = np.mean((est[INNER.size:] - truth_all) ** 2)
                res[k] = (ase_in, ase_all, bw)
            table.append((nue, n, cname, noise, kind, res))
    print('mean ASE, interior (middle 80 %) | ratios interior | ratios whole range | '
          'median plug-in bandwidth over the best fixed one (interior), orders nue + 2, nue + 4')
    head = '%3s %6s %-8s %5s %-6s | %9s %9s | %6s %6s %6s %6s | %6s %6s %6s %6s | %5s %5s'
    print(head % ('nue', 'n', 'curve', 'noise', 'design', 'p2', 'b2', 'p4/p2', 'b4/b2',
                  'p2/b2', 'p4/b4', 'p4/p2', 'b4/b2', 'p2/b2', 'p4/b4', 'h2', 'h4'))
    summary = {}
    for (nue, n, cname, noise, kind, res) in table:
        vals = []
        for part in (0, 1):
            a2, a4 = res[nue + 2][part], res[nue + 4][part]
            p2, p4 = np.mean(a2[:, 0]), np.mean(a4[:, 0])
            b2, b4 = np.min(np.mean(a2[:, 1:], axis=0)), np.min(np.mean(a4[:, 1:], axis=0))
            vals.append((p2, b2, p4 / p2, b4 / b2, p2 / b2, p4 / b4))
        hr = []
        for k in (nue + 2, nue + 4):
            best = FIXED[np.argmin(np.mean(res[k][0][:, 1:], axis=0))]
            hr.append(np.median(res[k][2]) / best)
        print('%3d %6d %-8s %5.2f %-6s | %9.3g %9.3g | %6.2f %6.2f %6.2f %6.2f | %6.2f %6.2f %6.2f %6.2f'
              ' | %5.2f %5.2f'
              % ((nue, n, cname, noise, kind) + vals[0][:2] + vals[0][2:] + vals[1][2:] + tuple(hr)))
        summary.setdefault((nue, n), []).append(vals[0][2:] + vals[1][2:])
    print('\nmedians over the 8 settings of nue and n')
    print('%3s %6s | %6s %6s %6s %6s | %6s %6s %6s %6s' % ('nue', 'n', 'p4/p2', 'b4/b2', 'p2/b2',
                                                          'p4/b4', 'p4/p2', 'b4/b2', 'p2/b2', 'p4/b4'))
    for (nue, n), v in sorted(summary.items()):
        m = np.median(np.array(v), axis=0)
        print('%3d %6d | %6.2f %6.2f %6.2f %6.2f | %6.2f %6.2f %6.2f %6.2f' % ((nue, n) + tuple(m)))
    print('\nrun time %.1f s' % elapsed)


if __name__ == '__main__':
    main()
