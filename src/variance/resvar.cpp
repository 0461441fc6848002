// Residual variance and fit measure from local pseudo-residuals.
#include <algorithm>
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

// Points per block of terms, and per task within a block: the terms of a
// block are formed side by side, then summed in increasing index on the
// calling thread, so the sums are the same for any number of threads.
constexpr int kBlock = 1 << 15;
constexpr int kPiece = 2048;

// Forms term(i, cursor) for i = first..last-1 into out[i - first] through
// run, in pieces that each have a cursor of their own; then hands every
// term to sum in increasing i. False when run was stopped.
template <class Term, class Sum>
bool blocks(const double* t, const double* y, int n, int first, int last, const TaskRunner& run,
            Term term, Sum sum) {
  std::vector<double> buf(static_cast<std::size_t>(std::min(kBlock, std::max(last - first, 1))) * 3);
  for (int b = first; b < last; b += kBlock) {
    const int e = std::min(last, b + kBlock);
    const int pieces = (e - b + kPiece - 1) / kPiece;
    const auto piece = [&](int p) {
      RunCursor runs(t, y, n);
      const int lo = b + p * kPiece;
      const int hi = std::min(e, lo + kPiece);
      for (int i = lo; i < hi; ++i) term(i, runs, &buf[static_cast<std::size_t>(i - b) * 3]);
    };
    if (run && pieces > 1) {
      if (!run(pieces, piece)) return false;
    } else {
      for (int p = 0; p < pieces; ++p) piece(p);
    }
    for (int i = b; i < e; ++i) sum(&buf[static_cast<std::size_t>(i - b) * 3]);
  }
  return true;
}


}  // namespace

bool has_ties(const double* t, int n) {
  for (int i = 0; i + 1 < n; ++i) {
    if (t[i] == t[i + 1]) return true;
  }
  return false;
}

ResidualVariance resvar(const double* t, const double* y, int n, double* pres,
                        const TaskRunner& run) {
  RunCursor runs(t, y, n);
  ResidualVariance r;
  double var = 0.0;
  // Trapezoidal weights: w(1) = t2 - t1, w(i) = t(i+1) - t(i-1), w(n) = tn -
  // t(n-1); point 1's term first, point n's last. A member of a group of
  // ties contributes the group's mean of y and of y^2.
  double w = t[1] - t[0];
  double sm = w * runs.at(0).mean;
  double sq = w * runs.at(0).msq;
  const auto term = [t, y, pres](int i, RunCursor& cur, double* out) {
    const double d = t[i + 1] - t[i - 1];
    const double lam = (d == 0.0) ? 0.5 : (t[i + 1] - t[i]) / d;
    const Pseudo ps = squared(cur, y, i, i - 1, i + 1, lam);
    if (pres) pres[i] = ps.plain;
    const Run own = cur.at(i);
    out[0] = ps.square;
    out[1] = d * own.mean;
    out[2] = d * own.msq;
  };
  const auto add = [&](const double* v) {
    var = var + v[0];
    sm = sm + v[1];
    sq = sq + v[2];
  };
  // Without ties every run is one point: the same terms, summed in the
  // same order as they are formed, with no buffer and no run lookups.
  const auto in_turn = [&](int a, int b) {
    for (int i = a; i < b; ++i) {
      const double d = t[i + 1] - t[i - 1];
      const double plain = pseudo(y[i], y[i - 1], y[i + 1], (t[i + 1] - t[i]) / d);
      if (pres) pres[i] = plain;
      var = var + plain * plain;
      sm = sm + d * y[i];
      sq = sq + d * (y[i] * y[i]);
    }
  };
  const bool tied = has_ties(t, n);
  if (tied ? !blocks(t, y, n, 1, n - 1, run, term, add) : !in_order(1, n - 1, run, in_turn)) {
    return r;
  }
  w = t[n - 1] - t[n - 2];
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
  if (!has_ties(t, n)) {
    // Every run is one point (variance 0): the terms below, summed as they
    // are formed.
    double sm = 0.0;
    const auto meansum = [&](int a, int b) {
      for (int i = a; i < b; ++i) sm = sm + weight(i) * y[i];
    };
    if (!in_order(0, n, run, meansum)) return nan;
    const double mean = hfac * sm;
    double dev = 0.0;
    const auto devsum = [&](int a, int b) {
      for (int i = a; i < b; ++i) {
        const double e = y[i] - mean;
        dev = dev + weight(i) * (e * e);
      }
    };
    return in_order(0, n, run, devsum) ? hfac * dev : nan;
  }
  double sm = 0.0;
  const auto meanterm = [&weight](int i, RunCursor& cur, double* out) {
    out[0] = weight(i) * cur.at(i).mean;
  };
  const auto addmean = [&sm](const double* v) { sm = sm + v[0]; };
  if (!blocks(t, y, n, 0, n, run, meanterm, addmean)) return nan;
  const double mean = hfac * sm;
  double dev = 0.0;
  const auto devterm = [&weight, mean](int i, RunCursor& cur, double* out) {
    const Run own = cur.at(i);
    const double e = own.mean - mean;
    out[0] = weight(i) * (e * e + own.var);
  };
  const auto adddev = [&dev](const double* v) { dev = dev + v[0]; };
  if (!blocks(t, y, n, 0, n, run, devterm, adddev)) return nan;
  return hfac * dev;
}
