// The direct method's machinery, shared by the estimate and the sums of
// squared weights: the window of a point, the first cell it meets, and the
// sum over its cells of what an accumulator makes of each cell's weight.
// Internal to the smoother.
#pragma once

#include <cmath>
#include <limits>

#include "smoother/powers.h"
#include "smoother/smoother.h"

namespace direct {


// One output point's window: it starts at lo and has the scale hh; the
// boundary kernel's primitive replaces the interior one when it crosses an
// end of the sequence.
struct Window {
  double lo = 0.0;
  double hh = 0.0;
  int side = 0;  // 0 interior, +1 left boundary, -1 right boundary
  Primitive boundary;  // set and read only when side != 0 (no fill per point)
  const Primitive* coef = nullptr;  // the primitive in use
};

inline Window window(const Design& d, const Kernel& k, double x, double h) {
  const double* s = d.s;
  Window w;
  w.lo = x - h;
  w.hh = h;
  if (w.lo < s[0]) {
    w.lo = s[0];
    w.hh = (2.0 * h + s[0]) - x;
    w.boundary = boundary_primitive(k, (x - s[0]) / w.hh, Side::Left);
    w.side = 1;
  }
  if (x + h > s[d.n]) {
    w.lo = s[d.n] - 2.0 * h;
    w.hh = x - w.lo;
    w.boundary = boundary_primitive(k, (s[d.n] - x) / w.hh, Side::Right);
    w.side = -1;
  }
  return w;
}

// The sum over the cells from jcell (the first with a part of positive
// length inside the window) up of acc.add(sum, cell, weight), each weight
// the primitive's difference between the ends of the cell's part inside the
// window of x, then acc.finish(sum, hh); KP1 = korder + 1, and Interior when
// w uses the interior primitive. Interior primitives hold only every second
// power: odd ones for even nue (odd KP1), even ones for odd nue. Boundary
// primitives use all of them.
template <int KP1, bool Interior, class Acc>
double kernpoint(const Design& d, const Acc& acc, double x, const Window& w, int jcell) {
  constexpr int k0 = (Interior && KP1 % 2 == 0) ? 2 : 1;
  constexpr int kstep = Interior ? 2 : 1;
  const Primitive& coef = *w.coef;
  // p[j-1] = u^j at the lower end of the current cell.
  double p[7] = {1, 1, 1, 1, 1, 1, 1};
  if (w.side > 0) {
    const double z = (x - w.lo) / w.hh;
    p[0] = z;
    for (int j = 1; j < KP1; ++j) p[j] = z * p[j - 1];
  }
  double estx = 0.0;
  for (int jj = jcell; jj <= d.n; ++jj) {
    double u = (x - d.s[jj]) / w.hh;
    const bool last = u < -1.0;
    if (last) u = -1.0;
    const double ustep = (kstep == 2) ? u * u : u;
    double uk = u;
    if (k0 == 2) uk = u * u;
    // The first term starts the sum: the same bits as adding it to 0.0 but
    // for the sign of a zero weight, which no accumulator keeps (a square
    // drops it, and an estimate's sum, never -0.0, is left unchanged by
    // either zero).
    double weight = coef[k0 - 1] * (p[k0 - 1] - uk);
    p[k0 - 1] = uk;
    uk = uk * ustep;
    for (int j = k0 + kstep; j <= KP1; j += kstep) {
      weight = weight + coef[j - 1] * (p[j - 1] - uk);
      p[j - 1] = uk;
      uk = uk * ustep;
    }
    acc.add(estx, jj, weight);
    if (last) break;
  }
  return acc.finish(estx, w.hh);
}

// The first cell with a part of positive length above lo: the smallest j in
// 1..n with s[j] > lo, or n when there is none. The search gallops from the
// previous point's cell j, so ascending points cost O(1) each and any order
// O(log n). When lo is not a number no comparison holds and the cell stays
// where it was.
inline int first_cell(const double* s, int n, double lo, int j) {
  int a = 0;  // an index with s[a] <= lo, or 0
  int b = 0;  // an index with s[b] > lo, or n
  if (s[j] <= lo) {
    a = j;
    for (int step = 1;; step *= 2) {
      b = (n - a > step) ? a + step : n;
      if (b == n || s[b] > lo) break;
      a = b;
    }
  } else if (s[j] > lo) {
    b = j;
    for (int step = 1;; step *= 2) {
      a = (b > step) ? b - step : 0;
      if (a == 0 || s[a] <= lo) break;
      b = a;
    }
  } else {
    return j;
  }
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

// The direct method for KP1 = korder + 1 moments: for every point, the sum
// over the cells of its window that acc forms, acc.one(cell) when the window
// lies within one cell.
template <int KP1, class Acc>
void directpoints(const Design& d, const Acc& acc, double h, const Kernel& k,
                  const Points& x, double* out) {
  const Primitive inner = interior_primitive(k);
  int jcell = 1;
  for (int i = 0; i < x.n; ++i) {
    const double xi = x.x[i];
    Window w = window(d, k, xi, h);
    w.coef = (w.side == 0) ? &inner : &w.boundary;
    if (std::isnan(w.lo) || std::isnan(w.hh)) {
      // A bandwidth or output point that is not a number makes every cell
      // weight NaN; no need to run through the rest of the design.
      out[i] = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    jcell = first_cell(d.s, d.n, w.lo, jcell);
    if (xi + w.hh <= d.s[jcell] || jcell == d.n) {
      // The window lies within one cell.
      out[i] = acc.one(jcell);
    } else if (w.side == 0) {
      out[i] = kernpoint<KP1, true>(d, acc, xi, w, jcell);
    } else {
      out[i] = kernpoint<KP1, false>(d, acc, xi, w, jcell);
    }
  }
}


// Runs directpoints for k's number of moments, NaN for an unsupported one.
template <class Acc>
void dispatch(const Design& d, const Acc& acc, double h, const Kernel& k, const Points& x,
              double* out) {
  switch (k.korder + 1) {
    case 3: directpoints<3>(d, acc, h, k, x, out); break;
    case 4: directpoints<4>(d, acc, h, k, x, out); break;
    case 5: directpoints<5>(d, acc, h, k, x, out); break;
    case 6: directpoints<6>(d, acc, h, k, x, out); break;
    case 7: directpoints<7>(d, acc, h, k, x, out); break;
    default:
      // No kernel of that order.
      for (int i = 0; i < x.n; ++i) out[i] = std::numeric_limits<double>::quiet_NaN();
      break;
  }
}

}  // namespace direct
