"""A noisy growth curve with a spurt: its smooth and its first derivative
with its pointwise 95 % band (gmsmooth.band: the t quantile of info.dof
times se and the bandwidth's spread bwse in quadrature), both bandwidths
chosen by gmsmooth.

    python growth_derivative.py [figure.png]
"""

import sys

import numpy as np

import gmsmooth

t = np.linspace(0.0, 20.0, 300)
truth = 150.0 / (1.0 + np.exp(-(t - 12.0))) + 3.0 * t
y = truth + 2.0 * np.random.default_rng(42).standard_normal(t.size)
x = np.linspace(0.0, 20.0, 201)

curve = gmsmooth.smooth(t, y, x)
rate = gmsmooth.smooth(t, y, x, deriv=1, se=True, info=True)
k = int(np.argmax(rate.estimate))
print(f"bandwidths: curve {curve.bandwidth:.3f}, derivative {rate.bandwidth:.3f}")
print(f"peak growth rate {rate.estimate[k]:.1f} +- {rate.se[k]:.1f} (se), +- {rate.bwse[k]:.1f} (bandwidth's "
      f"spread) at t = {x[k]:.1f} (truth 40.5 at 12)")

if len(sys.argv) > 1:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    dtruth = 150.0 * np.exp(-(x - 12.0)) / (1.0 + np.exp(-(x - 12.0))) ** 2 + 3.0
    fig, (top, bottom) = plt.subplots(2, 1, figsize=(9, 7), sharex=True)
    top.plot(t, y, ".", color="0.6", label="data")
    top.plot(t, truth, "k--", label="truth")
    top.plot(x, curve.estimate, "b-", lw=1.5, label=f"smooth, bandwidth {curve.bandwidth:.2f}")
    top.set_ylabel("size")
    top.set_title("gmsmooth from Python: a noisy growth curve with a spurt")
    top.legend(loc="upper left")
    lower, upper, q = gmsmooth.band(rate)
    bottom.fill_between(x, lower, upper, color=(1, 0.8, 0.8), label=f"estimate -+ {q:.3f} sqrt(se² + bwse²)")
    bottom.plot(x, dtruth, "k--", label="truth")
    bottom.plot(x, rate.estimate, "r-", lw=1.5, label=f"derivative, bandwidth {rate.bandwidth:.2f}")
    bottom.set_xlabel("t")
    bottom.set_ylabel("growth rate")
    bottom.legend(loc="upper left")
    fig.tight_layout()
    fig.savefig(sys.argv[1], dpi=80)
