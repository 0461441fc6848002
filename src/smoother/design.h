// A design: the points at which a curve is observed and the interpolation
// sequence whose cells the observations own.
#pragma once

#include "smoother/kernel.h"

// Design points t[0..n-1] (non-decreasing, t[0] < t[n-1]) and the
// interpolation sequence s[0..n] (non-decreasing, s[0] < s[n]); cell j
// (1..n) is [s[j - 1], s[j]] and carries observation j - 1. n >= 2.
struct Design {
  const double* t = nullptr;
  const double* s = nullptr;
  int n = 0;
};

// The design range extended by half a spacing at each end:
// (1.5 t[n-1] - 0.5 t[n-2]) - (1.5 t[0] - 0.5 t[1]).
inline double extended_range(const Design& d) {
  const double* t = d.t;
  const int n = d.n;
  return (1.5 * t[n - 1] - 0.5 * t[n - 2]) - (1.5 * t[0] - 0.5 * t[1]);
}

// The smoother's bandwidth bounds for kernel k: lo a multiple of the mean
// extended spacing (range * 0.6 / n * (korder - 1), a tenth of that for
// korder 2), hi half the range of the sequence. Every method clamps every
// bandwidth to them with clamp_bandwidth.
struct Bounds {
  double lo = 0.0;
  double hi = 0.0;
};

// Where a bandwidth lies against its bounds: inside them, or moved to (or
// ended at) the lower or the upper one.
enum class Bound { None, Lower, Upper };

inline Bounds smoother_bounds(const Design& d, const Kernel& k) {
  Bounds b;
  b.lo = extended_range(d) * 0.6 / d.n * (k.korder - 1);
  if (k.korder == 2) b.lo = b.lo * 0.1;
  b.hi = 0.5 * (d.s[d.n] - d.s[0]);
  return b;
}

// The bandwidth that a smoothing with the bounds b uses for bw:
// min(max(bw, lo), hi). The upper bound comes last and wins when the bounds
// cross (few points with a high kernel order), so that a window, 2h wide,
// never reaches beyond the sequence and keeps all of its kernel's mass. NaN
// stays NaN. The one clamp of the direct, updating and tree methods and of
// the sums of squared weights, and the bandwidth the estimator reports.
inline double clamp_bandwidth(const Bounds& b, double bw) {
  double h = bw;
  if (h < b.lo) h = b.lo;
  if (h > b.hi) h = b.hi;
  return h;
}

inline double clamp_bandwidth(const Design& d, const Kernel& k, double bw) {
  return clamp_bandwidth(smoother_bounds(d, k), bw);
}
