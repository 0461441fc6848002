// Functional weights, residual variance, functional sum and the smoothed
// interpolation sequence.
//
// wdat columns: 1 data weights (rows 1..n); 2 pseudo-residuals, then the
// output points of the sequence smoothing (rows 0..n); 3 the uniform
// design's sequence (rows 0..n); 4 the variance at each design point
// (rows 1..n); 5 the uniform design i/(n + 1) (rows 0..n).
// wgrid columns: 1 grid points, 2 grid weights.
#include <algorithm>
#include <cmath>

#include "estimator/zstate.h"
#include "smoother/powers.h"
#include "smoother/smoother.h"
#include "variance/variance.h"

namespace {

// Rises from 0 at v = 0 to 1 at v = 1 with flat first and second derivatives
// at both ends.
double taper(const double& v) { return ((10.0 - 15.0 * v) + (v * v) * 6.0) * v * v * v; }

// Puts s[0..n] into ascending order as repeated exchange passes would: a
// value that is not a number is never exchanged, so each stretch between two
// of them is sorted on its own.
void order_sequence(double* s, const int& n) {
  double* first = s;
  double* const end = s + n + 1;
  while (first != end) {
    double* stop = std::find_if(first, end, [](double v) { return std::isnan(v); });
    if (!std::is_sorted(first, stop)) std::stable_sort(first, stop);
    first = (stop == end) ? end : stop + 1;
  }
}

}  // namespace

void zweights(ZState& z) {
  const double* t = z.t;
  double* w1 = z.wcol(1);
  z.ilo = 1;
  z.ihi = z.n;
  for (int i = 1; i <= z.n; ++i) {
    w1[i] = (z.fleft < t[i - 1] && t[i - 1] < z.fright) ? 1.0 : 0.0;
    if (t[i - 1] < z.fleft) z.ilo = i + 1;
    if (t[i - 1] <= z.fright) z.ihi = i;
  }
  z.nfun = z.ihi - z.ilo + 1;

  double* grid = z.gcol(1);
  double* gw = z.gcol(2);
  for (int j = 1; j <= z.m1; ++j) {
    gw[j - 1] = 1.0;
    grid[j - 1] = ((z.fright - z.fleft) * (j - 1)) / (z.m1 - 1) + z.fleft;
  }

  // Tapers over one thirteenth of the interval at each end.
  const double width = z.fright - z.fleft;
  for (int i = z.ilo; i <= z.ihi; ++i) {
    const double v = ((t[i - 1] - z.fleft) * 13.0) / width;
    if (v > 1.0) break;
    w1[i] = taper(v);
  }
  for (int i = z.ihi; i >= z.ilo; --i) {
    const double v = ((z.fright - t[i - 1]) * 13.0) / width;
    if (v > 1.0) break;
    w1[i] = taper(v);
  }
  for (int j = 1; j <= z.m1; ++j) {
    const double v = ((grid[j - 1] - z.fleft) * 13.0) / width;
    if (v > 1.0) break;
    gw[j - 1] = taper(v);
  }
  for (int j = z.m1; j >= 1; --j) {
    const double v = ((z.fright - grid[j - 1]) * 13.0) / width;
    if (v > 1.0) break;
    gw[j - 1] = taper(v);
  }

  z.sigin = z.sigma2;
  if (z.hetero != 0) {
    zvarfun(z);
    return;
  }
  if (z.sigma2 <= 0.0) {
    if (z.nfun >= 3) {
      resvar(t + (z.ilo - 1), z.obs + (z.ilo - 1), z.nfun, z.wcol(2) + z.ilo,
             z.fitm, z.sigma2);
    } else {
      // Too few design points in the interval for pseudo-residuals: use all.
      resvar(t, z.obs, z.n, z.wcol(2) + 1, z.fitm, z.sigma2);
    }
  }
  fillvar(z.wcol(4) + 1, z.n, z.sigma2);
}

void zfunctional(ZState& z) {
  const int n = z.n;
  double* s = z.sseq;
  const double* w1 = z.wcol(1);
  const double* w4 = z.wcol(4);
  z.vsum = 0.0;
  for (int i = z.ilo; i <= z.ihi; ++i) {
    const double d = s[i] - s[i - 1];
    z.vsum = z.vsum + d * d * n * w4[i] * w1[i];
  }
  if (z.seqmade != 1 || z.keepmid != 0) return;

  // Smooth the design points as a function of their rank: the smooth at the
  // midpoints of the uniform design becomes the new sequence.
  double* w2 = z.wcol(2);
  double* w3 = z.wcol(3);
  double* w5 = z.wcol(5);
  const double np1 = static_cast<double>(n) + 1.0;
  for (int i = 0; i <= n; ++i) {
    w5[i] = static_cast<double>(i) / np1;
    w2[i] = (static_cast<double>(i) + 0.5) / np1;
    w3[i] = w2[i];
  }
  const double k = z.korder;
  const double q = z.vsum / (z.sright - z.sleft);
  const double e1 = k / (6.0 * k + 3.0);
  const double e2 = -((3.0 * k + 1.0) / (6.0 * k + 3.0));
  const double bseq = (powdd(static_cast<double>(n), e2) * powdd(q, e1)) * 0.5;
  static constexpr int kNue = 0;
  static constexpr int kOrder = 2;
  const int npts = n + 1;
  kernsmooth(w5 + 1, z.t, n, bseq, kNue, kOrder, kLocbw, w3, w2, npts, s);

  // The smooth may come out with descending pairs near the ends; order it and
  // form the functional sum on the ordered sequence.
  order_sequence(s, n);
  z.vsum = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double d = s[i] - s[i - 1];
    z.vsum = z.vsum + d * d * n * w1[i] * w4[i];
  }
}
