// Bandwidth bounds of the kernel smoother, shared by both methods.
#pragma once

// bmin: a multiple of the mean spacing of the design extended by half a
// spacing at each end, (range * 0.6 / n * (korder - 1)), a tenth of that for
// korder 2; bmax: half the range of the sequence. Reads t[0], t[1], t[n-2],
// t[n-1], sseq[0] and sseq[n].
inline void bandwidth_bounds(const double* t, const int& n, const int& korder,
                             const double* sseq, double& bmin, double& bmax) {
  const double range = (1.5 * t[n - 1] - 0.5 * t[n - 2]) - (1.5 * t[0] - 0.5 * t[1]);
  bmin = range * 0.6 / n * (korder - 1);
  if (korder == 2) bmin = bmin * 0.1;
  bmax = 0.5 * (sseq[n] - sseq[0]);
}
