// Residual variance and fit measure from local pseudo-residuals.
#include "variance/variance.h"

#include <cmath>

namespace {

// Deviation of y0 from the line through ya and yb, weighted lam and 1 - lam,
// scaled to the variance of one observation error.
double pseudo(double y0, double ya, double yb, double lam) {
  return (y0 - lam * ya - (1.0 - lam) * yb) /
         std::sqrt((1.0 - lam) * (1.0 - lam) + lam * lam + 1.0);
}

}  // namespace

ResidualVariance resvar(const double* t, const double* y, int n, double* pres) {
  ResidualVariance r;
  double var = 0.0;
  // Trapezoidal weights: w(1) = t2 - t1, w(i) = t(i+1) - t(i-1), w(n) = tn -
  // t(n-1); point 1's term first, point n's last.
  double w = t[1] - t[0];
  double sm = w * y[0];
  double sq = w * (y[0] * y[0]);
  for (int i = 1; i < n - 1; ++i) {
    const double d = t[i + 1] - t[i - 1];
    const double lam = (d == 0.0) ? 0.5 : (t[i + 1] - t[i]) / d;
    const double p = pseudo(y[i], y[i - 1], y[i + 1], lam);
    if (pres) pres[i] = p;
    var = var + p * p;
    sm = sm + d * y[i];
    sq = sq + d * (y[i] * y[i]);
  }
  w = t[n - 1] - t[n - 2];
  sm = sm + w * y[n - 1];
  sq = sq + w * (y[n - 1] * y[n - 1]);

  // The end points are extrapolated from their two inner neighbours.
  double d = t[2] - t[1];
  double lam = (d == 0.0) ? 0.5 : (t[0] - t[1]) / d;
  const double p0 = pseudo(y[0], y[2], y[1], lam);
  d = t[n - 2] - t[n - 3];
  lam = (d == 0.0) ? 0.5 : (t[n - 2] - t[n - 1]) / d;
  const double pn = pseudo(y[n - 1], y[n - 3], y[n - 2], lam);
  if (pres) {
    pres[0] = p0;
    pres[n - 1] = pn;
  }
  r.var = (p0 * p0 + pn * pn + var) / n;

  const double hfac = 1.0 / (2.0 * (t[n - 1] - t[0]));
  const double mean = hfac * sm;
  const double msq = hfac * sq;
  if (msq == 0.0) {
    r.has_fit = true;
    r.fit = 0.0;
  } else if (msq > 0.0) {
    r.has_fit = true;
    r.fit = 1.0 - r.var / (msq - mean * mean);
  }
  return r;
}
