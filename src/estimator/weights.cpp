// Weights of the design points and of the grid on the functional interval,
// and the residual variance from the points of the interval.
#include <algorithm>

#include "estimator/stages.h"
#include "variance/variance.h"

namespace {

// Tapers the weights w[0..count-1] of the points x[0..count-1] (ascending)
// from one end of the interval, scanning up (Up) or down from it, while the
// scaled distance from that end, dist(x) * 13 / width, is at most 1: one
// thirteenth of the interval at each end.
template <bool Up, class Dist>
void taper_end(const double* x, double* w, int count, double width, Dist dist) {
  for (int j = 0; j < count; ++j) {
    const int i = Up ? j : count - 1 - j;
    const double v = (dist(x[i]) * 13.0) / width;
    if (v > 1.0) break;
    w[i] = taper(v);
  }
}

}  // namespace

void zweights(Stage& s, Workspace& ws) {
  const double* t = s.c.t;
  const int n = s.c.n;
  const double fleft = s.fun.left;
  const double fright = s.fun.right;
  // The design points are ascending: ilo follows the last point left of
  // the interval, ihi is the last point not right of it (n - 1 when every
  // point is).
  s.ilo = static_cast<int>(std::lower_bound(t, t + n, fleft) - t);
  const int past = static_cast<int>(std::upper_bound(t, t + n, fright) - t);
  s.ihi = past > 0 ? past - 1 : n - 1;
  s.nfun = s.ihi - s.ilo + 1;
  // The tapers reach a thirteenth of the interval in from each end; a point
  // a little farther in (by far more than the rounding of the scaled
  // distance) has weight 1 without the division.
  const double reach = ((fright - fleft) / 13.0) * (1.0 + 1e-9);
  s.flat_lo = fleft + reach;
  s.flat_hi = fright - reach;

  const int m1 = static_cast<int>(ws.grid.size());
  double* grid = ws.grid.data();
  double* gw = ws.gridw.data();
  for (int j = 1; j <= m1; ++j) {
    gw[j - 1] = 1.0;
    grid[j - 1] = ((fright - fleft) * (j - 1)) / (m1 - 1) + fleft;
  }

  const double width = fright - fleft;
  const auto from_left = [fleft](double x) { return x - fleft; };
  const auto from_right = [fright](double x) { return fright - x; };
  taper_end<true>(grid, gw, m1, width, from_left);
  taper_end<false>(grid, gw, m1, width, from_right);

  s.sigin = s.sigma2;
  // Too few design points in the interval for pseudo-residuals: use all.
  s.vlo = s.nfun >= 3 ? s.ilo : 0;
  s.vhi = s.nfun >= 3 ? s.ihi : n - 1;
  const TaskRunner run = stage_runner(s);
  if (!s.known) {
    const ResidualVariance rv = resvar(t + s.vlo, s.c.y + s.vlo, s.vhi - s.vlo + 1, nullptr, run);
    if (s.stopped) return;
    s.sigma2 = rv.var;
    if (rv.has_fit) s.fitm = rv.fit;
  }
  // The spread of the same observations as the residual variance: the
  // sequence smoothing's noise-to-signal ratio then rests on one set of
  // points, and an observation outside them (a huge one beyond the
  // interval) changes neither term. Over all points, such a value would
  // drive the spread up and the ratio towards 0, and so the smoothing of
  // the cells to its lower bound, where the ends of the sequence sit on
  // the end design points, the same for any size from about 1e8 on.
  const bool spread_here = t[s.vhi] > t[s.vlo];
  const int first = spread_here ? s.vlo : 0;
  const int count = spread_here ? s.vhi - s.vlo + 1 : n;
  s.vary = trapezoid_variance(t + first, s.c.y + first, count, run);
}
