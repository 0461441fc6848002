// Smoother entry: chooses the direct or the updating method.
#include <cmath>

#include "smoother/smoother.h"

Method choose_method(const Design& d, double bw, const Kernel& k, int npoints) {
  // The caller's bandwidth in mean design spacings, r, against the measured
  // break-even of the two methods. The direct method sums about 2 r cell
  // weights per output point. The updating method passes every cell in and
  // out once and sums about four windows' worth of cells afresh per sweep
  // (a sum every half bandwidth), some six cell terms per design point,
  // plus a carry per output point; when the points lie more than half a
  // bandwidth apart it sums every window afresh. Timed on uniform designs,
  // n = 10^4 to 10^6 and n / 2500 to 4 n ascending points, the break-even
  // lay within 15% of (korder + 2) n / npoints + 20 spacings for the pairs
  // (0,2), (1,3), (2,4) and (0,6).
  const int n = d.n;
  const double ratio = ((n - 1) * bw) / (d.t[n - 1] - d.t[0]);
  const double perpoint = static_cast<double>(n) / static_cast<double>(npoints);
  const double limit = (k.korder + 2) * perpoint + 20.0;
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
