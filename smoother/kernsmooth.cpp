// Smoother entry: chooses the direct or the updating method.
#include <cmath>

#include "smoother/smoother.h"

Method choose_method(const Design& d, double bw, const Kernel& k, int npoints) {
  // The caller's bandwidth in mean design spacings, against a limit that
  // grows with the number of design points per output point: the updating
  // method pays once per cell, the direct method once per cell and window.
  const int n = d.n;
  const double ratio = ((n - 1) * bw) / (d.t[n - 1] - d.t[0]);
  const double root = std::sqrt(static_cast<double>(n) / static_cast<double>(npoints));
  const double limit = (root > 1.0 ? root : 1.0) * (k.korder + 5);
  // Also the updating method when either value is not a number.
  return ratio < limit ? Method::Direct : Method::Updating;
}

void kernsmooth(const Design& d, const double* y, double bw, const Kernel& k,
                const Points& x, double* out) {
  if (choose_method(d, bw, k, x.n) == Method::Direct) {
    kerndirect(d, y, bw, k, x, out);
  } else {
    kernupdate(d, y, bw, k, x, out);
  }
}
