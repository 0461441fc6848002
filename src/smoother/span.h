// The window of an output point as the moment methods see it, and the
// moments of one cell part in a point's frame. Internal to the smoother.
#pragma once

#include "smoother/design.h"
#include "smoother/moments.h"

namespace span {

// One output point's window [lo, hi] with the point's frame, the centre xc
// of the window (a fresh sum keeps the moments in the frame (xc, h)), and
// the boundary kernel's primitive when the window is moved inside an end
// of the sequence.
struct Span {
  double lo = 0.0;
  double hi = 0.0;
  double xc = 0.0;
  Frame f;
  bool boundary = false;
  Primitive coef;  // set and read only for a boundary window (no fill per point)
};

inline Span window(const Design& d, const Kernel& k, double x, double h) {
  const double* s = d.s;
  Span w;
  w.f.x = x;
  if (s[0] + h > x) {
    w.lo = s[0];
    w.hi = 2.0 * h + s[0];
    w.xc = s[0] + h;
    w.f.hh = w.hi - x;
    w.boundary = true;
    w.coef = boundary_primitive(k, (x - s[0]) / w.f.hh, Side::Left);
  }
  if (h + x > s[d.n]) {
    w.lo = s[d.n] - 2.0 * h;
    w.hi = s[d.n];
    w.xc = s[d.n] - h;
    w.f.hh = x - w.lo;
    w.boundary = true;
    w.coef = boundary_primitive(k, (s[d.n] - x) / w.f.hh, Side::Right);
  }
  if (!w.boundary) {
    w.f.hh = h;
    w.lo = x - h;
    w.hi = h + x;
    w.xc = x;
  }
  return w;
}

// Adds the part [s1, s2] of a cell carrying y in the frame f, whose inverse
// scale inv = 1 / f.hh the caller has formed (once for both cut cells).
template <int KP1>
inline void addpart(Moments& mom, double s1, double s2, double y, const Frame& f,
                    double inv) {
  double p1[KP1];
  double p2[KP1];
  legendre_values<KP1>((f.x - s1) * inv, p1);
  legendre_values<KP1>((f.x - s2) * inv, p2);
  GM_UNROLL_MOMENTS
  for (int j = 0; j < KP1; ++j) mom[j] = mom[j] + (p1[j] - p2[j]) * y;
}

// The same, forming 1 / f.hh itself.
template <int KP1>
inline void addpart(Moments& mom, double s1, double s2, double y, const Frame& f) {
  addpart<KP1>(mom, s1, s2, y, f, 1.0 / f.hh);
}

}  // namespace span
