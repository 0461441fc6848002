// Residual variance and fit measure from local pseudo-residuals.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "variance/runs.h"
#include "variance/stretches.h"
#include "variance/variance.h"

namespace {

// Deviation of y0 from the line through ya and yb, weighted lam and 1 - lam,
// scaled to the variance of one observation error.
double pseudo(double y0, double ya, double yb, double lam) {
  return (y0 - lam * ya - (1.0 - lam) * yb) /
         std::sqrt((1.0 - lam) * (1.0 - lam) + lam * lam + 1.0);
}

// A pseudo-residual as the line through two neighbours gives it, and its
// square averaged over the arrangements of the groups of ties involved.
struct Pseudo {
  double plain = 0.0;
  double square = 0.0;
};

// The pseudo-residual of point i against the neighbours a (weight lam) and
// b (weight 1 - lam).
Pseudo squared(RunCursor& runs, const double* y, int i, int a, int b, double lam) {
  Pseudo r;
  r.plain = pseudo(y[i], y[a], y[b], lam);
  const Run own = runs.at(i);
  // A member of a group is compared with members of its group only.
  if (own.size() > 1) {
    r.square = own.dev / (own.size() - 1);
    return r;
  }
  const Run ra = runs.at(a);
  const Run rb = runs.at(b);
  if (ra.size() == 1 && rb.size() == 1) {
    r.square = r.plain * r.plain;
    return r;
  }
  const double p = pseudo(y[i], ra.mean, rb.mean, lam);
  const double norm = (1.0 - lam) * (1.0 - lam) + lam * lam + 1.0;
  r.square = p * p + (lam * lam * ra.var + (1.0 - lam) * (1.0 - lam) * rb.var) / norm;
  return r;
}

}  // namespace

bool has_ties(const double* t, int n) {
  for (int i = 0; i + 1 < n; ++i) {
    if (t[i] == t[i + 1]) return true;
  }
  return false;
}

// True when a block of terms a..b-1 meets a group of ties: the runs of
// its points and of their neighbours hold more than one point. Elsewhere
// every run is one point and the terms need no run lookups (they are the
// same either way).
bool ties_near(const double* t, int n, int a, int b) {
  const int from = std::max(0, a - 2);
  const int to = std::min(n, b + 2);
  return has_ties(t + from, to - from);
}

ResidualVariance resvar(const double* t, const double* y, int n, double* pres,
                        const TaskRunner& run) {
  RunCursor runs(t, y, n);
  ResidualVariance r;
  // Trapezoidal weights: w(1) = t2 - t1, w(i) = t(i+1) - t(i-1), w(n) = tn -
  // t(n-1); point 1's term first, point n's last. A member of a group of
  // ties contributes the group's mean of y and of y^2.
  const double w0 = t[1] - t[0];
  // The sums: of the squared pseudo-residuals, of w y and of w y^2.
  std::array<double, 3> acc{0.0, w0 * runs.at(0).mean, w0 * runs.at(0).msq};
  const auto terms = [t, y, n, pres](int a, int b, double* sum) {
    if (!ties_near(t, n, a, b)) {
      // Every run is one point: no run lookups.
      for (int i = a; i < b; ++i) {
        const double d = t[i + 1] - t[i - 1];
        const double plain = pseudo(y[i], y[i - 1], y[i + 1], (t[i + 1] - t[i]) / d);
        if (pres) pres[i] = plain;
        sum[0] = sum[0] + plain * plain;
        sum[1] = sum[1] + d * y[i];
        sum[2] = sum[2] + d * (y[i] * y[i]);
      }
      return;
    }
    RunCursor cur(t, y, n);
    for (int i = a; i < b; ++i) {
      const double d = t[i + 1] - t[i - 1];
      const double lam = (d == 0.0) ? 0.5 : (t[i + 1] - t[i]) / d;
      const Pseudo ps = squared(cur, y, i, i - 1, i + 1, lam);
      if (pres) pres[i] = ps.plain;
      const Run own = cur.at(i);
      sum[0] = sum[0] + ps.square;
      sum[1] = sum[1] + d * own.mean;
      sum[2] = sum[2] + d * own.msq;
    }
  };
  if (!block_sums<3>(1, n - 1, run, acc, terms)) return r;
  const double var = acc[0];
  double sm = acc[1];
  double sq = acc[2];
  const double w = t[n - 1] - t[n - 2];
  sm = sm + w * runs.at(n - 1).mean;
  sq = sq + w * runs.at(n - 1).msq;

  // The end points are extrapolated from their two inner neighbours.
  double d = t[2] - t[1];
  double lam = (d == 0.0) ? 0.5 : (t[0] - t[1]) / d;
  const Pseudo p0 = squared(runs, y, 0, 2, 1, lam);
  if (pres) pres[0] = p0.plain;
  d = t[n - 2] - t[n - 3];
  lam = (d == 0.0) ? 0.5 : (t[n - 2] - t[n - 1]) / d;
  const Pseudo pn = squared(runs, y, n - 1, n - 3, n - 2, lam);
  if (pres) pres[n - 1] = pn.plain;
  r.var = (p0.square + pn.square + var) / n;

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

double trapezoid_variance(const double* t, const double* y, int n, const TaskRunner& run) {
  const auto weight = [t, n](int i) {
    if (i == 0) return t[1] - t[0];
    if (i == n - 1) return t[n - 1] - t[n - 2];
    return t[i + 1] - t[i - 1];
  };
  const double hfac = 1.0 / (2.0 * (t[n - 1] - t[0]));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each member of a group of ties contributes its group's mean (and mean
  // squared deviation); a block without ties near it has runs of one
  // point, of variance 0.
  std::array<double, 1> sm{0.0};
  const auto meansum = [&weight, t, y, n](int a, int b, double* sum) {
    if (!ties_near(t, n, a, b)) {
      for (int i = a; i < b; ++i) sum[0] = sum[0] + weight(i) * y[i];
      return;
    }
    RunCursor cur(t, y, n);
    for (int i = a; i < b; ++i) sum[0] = sum[0] + weight(i) * cur.at(i).mean;
  };
  if (!block_sums<1>(0, n, run, sm, meansum)) return nan;
  const double mean = hfac * sm[0];
  std::array<double, 1> dev{0.0};
  const auto devsum = [&weight, t, y, n, mean](int a, int b, double* sum) {
    if (!ties_near(t, n, a, b)) {
      for (int i = a; i < b; ++i) {
        const double e = y[i] - mean;
        sum[0] = sum[0] + weight(i) * (e * e);
      }
      return;
    }
    RunCursor cur(t, y, n);
    for (int i = a; i < b; ++i) {
      const Run own = cur.at(i);
      const double e = own.mean - mean;
      sum[0] = sum[0] + weight(i) * (e * e + own.var);
    }
  };
  if (!block_sums<1>(0, n, run, dev, devsum)) return nan;
  return hfac * dev[0];
}
