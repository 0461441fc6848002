// Sums of squared kernel weights: the variance factor of an estimate.
#include <cmath>
#include <limits>

#include "smoother/powers.h"
#include "smoother/smoother.h"

namespace {

// The window of the point x: it starts at lo, has the scale hh and the
// primitive coef (interior, or boundary where it crosses an end).
struct Span {
  double lo = 0.0;
  double hh = 0.0;
  bool interior = true;
  bool left = false;  // the window starts at the left end of the sequence
  Primitive coef{};
};

Span span_at(const Design& d, const Kernel& k, double x, double h) {
  const double* s = d.s;
  Span w;
  w.lo = x - h;
  w.hh = h;
  w.coef = interior_primitive(k);
  if (w.lo < s[0]) {
    w.lo = s[0];
    w.hh = (2.0 * h + s[0]) - x;
    w.coef = boundary_primitive(k, (x - s[0]) / w.hh, Side::Left);
    w.interior = false;
    w.left = true;
  }
  if (x + h > s[d.n]) {
    w.lo = s[d.n] - 2.0 * h;
    w.hh = x - w.lo;
    w.coef = boundary_primitive(k, (s[d.n] - x) / w.hh, Side::Right);
    w.interior = false;
    w.left = false;
  }
  return w;
}

// The first cell j (1..n) with s[j] > lo, or n when there is none.
int first_cell(const double* s, int n, double lo) {
  int a = 0;
  int b = n;
  while (b - a > 1) {
    const int mid = a + (b - a) / 2;
    if (s[mid] > lo) {
      b = mid;
    } else {
      a = mid;
    }
  }
  return b;
}

// sum_j f[j] w_j^2 over the cells that meet window w of the point x, each
// weight formed as the direct method forms it: the primitive's powers at
// the cell's two ends, differenced power by power.
double sumsq_at(const Design& d, const double* f, const Kernel& k, double x, const Span& w) {
  const int kp1 = k.korder + 1;
  const double* s = d.s;
  int j = first_cell(s, d.n, w.lo);
  if (x + w.hh <= s[j] || j == d.n) {
    // The window lies within one cell, whose value is the estimate.
    return (k.nue == 0) ? (f ? f[j - 1] : 1.0) : 0.0;
  }
  // Interior primitives hold every second power only.
  const int k0 = (w.interior && k.nue % 2 == 1) ? 2 : 1;
  const int kstep = w.interior ? 2 : 1;
  double p[7] = {1, 1, 1, 1, 1, 1, 1};
  if (w.left) {
    const double z = (x - w.lo) / w.hh;
    p[0] = z;
    for (int m = 1; m < kp1; ++m) p[m] = z * p[m - 1];
  }
  double sum = 0.0;
  for (; j <= d.n; ++j) {
    double u = (x - s[j]) / w.hh;
    const bool last = u < -1.0;
    if (last) u = -1.0;
    const double ustep = (kstep == 2) ? u * u : u;
    double uk = (k0 == 2) ? u * u : u;
    double weight = 0.0;
    for (int m = k0; m <= kp1; m += kstep) {
      weight = weight + w.coef[m - 1] * (p[m - 1] - uk);
      p[m - 1] = uk;
      uk = uk * ustep;
    }
    sum = sum + (f ? f[j - 1] : 1.0) * (weight * weight);
    if (last) break;
  }
  if (k.nue > 0) {
    const double scale = powi(w.hh, k.nue);
    sum = sum / (scale * scale);
  }
  return sum;
}

}  // namespace

void kernsumsq(const Design& d, const double* f, double h, const Kernel& k, const Points& x,
               double* out) {
  for (int i = 0; i < x.n; ++i) {
    const double xi = x.x[i];
    const Span w = span_at(d, k, xi, h);
    if (std::isnan(w.lo) || std::isnan(w.hh)) {
      out[i] = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    out[i] = sumsq_at(d, f, k, xi, w);
  }
}
