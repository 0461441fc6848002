// Smoother entry: chooses the direct or the updating method.
#include <algorithm>
#include <cmath>
#include <limits>

#include "smoother/smoother.h"

namespace {

// How fast the break-even bandwidth of the two methods, in mean design
// spacings, grows with the design points per output point, by kernel
// order: the updating method's cost per design point grows with the number
// of moments and with how often it sums afresh (every two bandwidths for
// order 2, one for order 3, half of one from order 4), the direct method's
// with the powers in the primitive. Orders 7 and 8 (the plug-in's pilots)
// take the value measured for 5 and 6.
double breakeven_slope(int korder) {
  if (korder <= 2) return 2.25;
  if (korder == 3) return 4.5;
  if (korder == 4) return 5.5;
  return 8.0;
}

// The bandwidth in mean design spacings (NaN when either is not a number).
double in_spacings(const Design& d, double bw) {
  return ((d.n - 1) * bw) / (d.t[d.n - 1] - d.t[0]);
}

}  // namespace

Method choose_method(const Design& d, double bw, const Kernel& k, double npoints) {
  // The caller's bandwidth in mean design spacings, r, against the measured
  // break-even of the two methods. The direct method sums about 2 r cell
  // weights per output point. The updating method passes every cell in and
  // out once and sums afresh every half a bandwidth to two, some three to
  // six cell terms per design point in all, plus a carry per output point;
  // when the points lie farther apart than that it sums every window
  // afresh. Timed on uniform designs, n = 10^4 to 10^6 and n / 2500 to n
  // ascending points, the break-even lay within 18% of slope * n / npoints
  // + 20 spacings for (0,2), (1,3), (2,4), (1,5) and (0,6): at n = 10^6
  // with 400 points 6100, 11700, 13300, 20400 and 20400 spacings, 20 to 30
  // with a point per design point; with four per design point 12 to 20.
  // Short designs break even earlier: at n = 100 with 400 points near 15
  // spacings for (0,2) to (3,5), at n = 200 near 13 to 20, at n = 400 near
  // 20 to 24; the constant term grows from 14 at n = 100 to 20 at 400.
  const int n = d.n;
  const double ratio = in_spacings(d, bw);
  const double perpoint = static_cast<double>(n) / npoints;
  const double base = std::min(20.0, 12.0 + n / 50.0);
  const double limit = breakeven_slope(k.korder) * perpoint + base;
  // Also the updating method when either value is not a number.
  return ratio < limit ? Method::Direct : Method::Updating;
}

bool prefer_tree(const Design& d, double bw, double npoints) {
  return d.n >= 64.0 * npoints && in_spacings(d, bw) >= 128.0;
}

namespace {

// The number of points x would hold at their own density over the whole
// design: x.n times n over the design spacings that their windows reach,
// from the least point less bw to the greatest plus bw (at least one, at
// most n). Points over a part of the range (a chunk of a larger set) cost
// the updating method only the cells they pass; points that are not
// finite are left out, and without a finite one the count is x.n.
double equivalent_points(const Design& d, double bw, const Points& x) {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (int i = 0; i < x.n; ++i) {
    if (!std::isfinite(x.x[i])) continue;
    lo = std::min(lo, x.x[i]);
    hi = std::max(hi, x.x[i]);
  }
  const int n = d.n;
  double spanned = (n - 1) * ((hi - lo + 2.0 * bw) / (d.t[n - 1] - d.t[0]));
  if (!(lo <= hi) || !(spanned < n)) return x.n;
  if (spanned < 1.0) spanned = 1.0;
  return x.n * (static_cast<double>(n) / spanned);
}

}  // namespace

void kernsmooth_polled(const Design& d, const double* y, double bw, const Kernel& k,
                       const Points& x, const PassOut& to) {
  if (choose_method(d, bw, k, equivalent_points(d, bw, x)) == Method::Direct) {
    kerndirect(d, y, bw, k, x, to.out);
  } else {
    kernupdate_polled(d, y, bw, k, x, to);
  }
}

void kernsmooth(const Design& d, const double* y, double bw, const Kernel& k,
                const Points& x, double* out) {
  kernsmooth_polled(d, y, bw, k, x, out);
}
