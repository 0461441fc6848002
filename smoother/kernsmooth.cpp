// Smoother entry: hands its arguments to the direct or the updating method.
#include <cmath>

#include "smoother/smoother.h"

void kernsmooth(const double* t, const double* obs, const int& n,
                const double& bw, const int& nue, const int& korder,
                const int& locbw, const double* sseq, const double* tt,
                const int& ntt, double* est) {
  // The caller's bandwidth in mean design spacings, against a limit that
  // grows with the number of design points per output point: the updating
  // method pays once per cell, the direct method once per cell and window.
  const double ratio = ((n - 1) * bw) / (t[n - 1] - t[0]);
  const double root = std::sqrt(static_cast<double>(n) / static_cast<double>(ntt));
  const double limit = (root > 1.0 ? root : 1.0) * (korder + 5);
  if (ratio < limit) {
    kerndirect(t, obs, n, bw, nue, korder, locbw, sseq, tt, ntt, est);
  } else {
    // Also when either value is not a number.
    kernupdate(t, obs, n, bw, nue, korder, locbw, sseq, tt, ntt, est);
  }
}
