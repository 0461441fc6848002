// The direct method's machinery, shared by the estimate and the sums of
// squared weights: the window of a point, the first cell it meets, and the
// sum over its cells of what an accumulator makes of each cell's weight.
// Internal to the smoother.
#pragma once

#include <cmath>
#include <limits>

#include "smoother/powers.h"
#include "smoother/smoother.h"

#if defined(__GNUC__) || defined(__clang__)
// Two windows side by side in one register pair: the same operations on
// each lane as on a single window, so the same bits.
#define GM_DIRECT_PAIRS 1
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#endif

namespace direct {

#ifdef GM_DIRECT_PAIRS
typedef double Pair __attribute__((vector_size(16)));
#endif

// One output point's window: it starts at lo and has the scale hh; the
// boundary kernel's primitive replaces the interior one when it crosses an
// end of the sequence.
struct Window {
  double lo = 0.0;
  double hh = 0.0;
  int side = 0;  // 0 interior, +1 left boundary, -1 right boundary
  const Primitive* coef = nullptr;  // the primitive in use
};

// The window of the point x; where it crosses an end of the sequence, the
// boundary primitive goes to *boundary (when not null). The primitive is
// kept out of the window, which every point makes, so that the window
// stays small.
inline Window window(const Design& d, const Kernel& k, double x, double h, Primitive* boundary) {
  const double* s = d.s;
  Window w;
  w.lo = x - h;
  w.hh = h;
  if (w.lo < s[0]) {
    w.lo = s[0];
    w.hh = (2.0 * h + s[0]) - x;
    if (boundary) *boundary = boundary_primitive(k, (x - s[0]) / w.hh, Side::Left);
    w.side = 1;
  }
  if (x + h > s[d.n]) {
    w.lo = s[d.n] - 2.0 * h;
    w.hh = x - w.lo;
    if (boundary) *boundary = boundary_primitive(k, (s[d.n] - x) / w.hh, Side::Right);
    w.side = -1;
  }
  return w;
}

// -1 where u < -1 (the window ends in the cell), else u, NaN kept; and
// whether the window ends there (a bit per lane for a pair).
inline double clamp_end(double u) { return (-1.0 > u) ? -1.0 : u; }
inline bool ends(double u) { return u < -1.0; }

#ifdef GM_DIRECT_PAIRS
#ifdef __SSE2__
// maxpd(a, b) is a > b ? a : b lane by lane, and movmskpd gathers the signs
// of a comparison's lanes.
inline Pair clamp_end(Pair u) { return _mm_max_pd(_mm_set1_pd(-1.0), u); }
inline int ends(Pair u) { return _mm_movemask_pd(_mm_cmplt_pd(u, _mm_set1_pd(-1.0))); }
#else
inline Pair clamp_end(Pair u) { return Pair{clamp_end(u[0]), clamp_end(u[1])}; }
inline int ends(Pair u) { return (ends(u[0]) ? 1 : 0) | (ends(u[1]) ? 2 : 0); }
#endif
#endif

// What a window (V = double) or two side by side (V = Pair) have summed
// over their cells so far: p[j-1] = u^j at the lower end of the next cell
// (j = 1..KP1), and the accumulator's sum. Sized by KP1, so that the
// compiler keeps it in registers.
template <class V, int KP1>
struct Sums {
  V p[KP1];
  V sum;
};

// Sums at the start of an interior window: u = 1 at its lower end.
template <int KP1>
inline Sums<double, KP1> interior_start() {
  Sums<double, KP1> st;
  for (double& p : st.p) p = 1.0;
  st.sum = 0.0;
  return st;
}

// Sums at the start of a window of scale hh at x from lo: those of an
// interior window, or u = (x - lo) / hh where a left boundary moved it.
template <int KP1>
inline Sums<double, KP1> start(const Window& w, double x) {
  Sums<double, KP1> st = interior_start<KP1>();
  if (w.side > 0) {
    const double z = (x - w.lo) / w.hh;
    st.p[0] = z;
    for (int j = 1; j < KP1; ++j) st.p[j] = z * st.p[j - 1];
  }
  return st;
}

// Adds cell jj to the sums of the window(s) at x with scale hh: the cell's
// weight is the primitive's difference between the ends of its part inside
// the window, u = (x - s) / hh clamped to -1 at the window's upper end.
// Returns (per lane) whether the window ends in this cell. KP1 = korder + 1;
// interior primitives hold only every second power (odd ones for even nue,
// odd KP1; even ones for odd nue), boundary primitives all of them.
template <int KP1, bool Interior, class V, class Acc>
inline auto addcell(const Design& d, const Acc& acc, const Primitive& coef, V x, V hh, int jj,
                    Sums<V, KP1>& st) {
  constexpr int k0 = (Interior && KP1 % 2 == 0) ? 2 : 1;
  constexpr int kstep = Interior ? 2 : 1;
  V u = (x - d.s[jj]) / hh;
  const auto last = ends(u);
  u = clamp_end(u);
  const V ustep = (kstep == 2) ? u * u : u;
  V uk = u;
  if (k0 == 2) uk = u * u;
  // The first term starts the sum: the same bits as adding it to 0.0 but
  // for the sign of a zero weight, which no accumulator keeps (a square
  // drops it, and an estimate's sum, never -0.0, is left unchanged by
  // either zero).
  V weight = coef[k0 - 1] * (st.p[k0 - 1] - uk);
  st.p[k0 - 1] = uk;
  uk = uk * ustep;
  for (int j = k0 + kstep; j <= KP1; j += kstep) {
    weight = weight + coef[j - 1] * (st.p[j - 1] - uk);
    st.p[j - 1] = uk;
    uk = uk * ustep;
  }
  acc.add(st.sum, jj, weight);
  return last;
}

// The sum over the cells from jcell (the first with a part of positive
// length inside the window) up of acc.add(sum, cell, weight), then
// acc.finish(sum, hh); Interior when w uses the interior primitive.
template <int KP1, bool Interior, class Acc>
double kernpoint(const Design& d, const Acc& acc, double x, const Window& w, int jcell) {
  Sums<double, KP1> st = start<KP1>(w, x);
  for (int jj = jcell; jj <= d.n; ++jj) {
    if (addcell<KP1, Interior>(d, acc, *w.coef, x, w.hh, jj, st)) break;
  }
  return acc.finish(st.sum, w.hh);
}

#ifdef GM_DIRECT_PAIRS
// kernpoint for two interior windows of scale h at x[0] and x[1] from
// their first cells j[0] and j[1], into out0 and out1: the cells before
// the later start for the earlier window alone, then the cells of both
// side by side until one of them ends, then the rest of the other alone.
template <int KP1, class Acc>
void kernpair(const Design& d, const Acc& acc, const Primitive& coef, double h, const double x[2],
              const int j[2], double& out0, double& out1) {
  const int a = j[1] < j[0] ? 1 : 0;  // the window that starts first
  const int b = 1 - a;
  Sums<double, KP1> st[2] = {interior_start<KP1>(), interior_start<KP1>()};
  bool done[2] = {false, false};
  // Adds cell jj to window w alone.
  const auto alone = [&](int w, int jj) {
    return addcell<KP1, true>(d, acc, coef, x[w], h, jj, st[w]);
  };
  int jj = j[a];
  for (; jj < j[b] && !done[a]; ++jj) done[a] = alone(a, jj);
  if (done[a]) {
    jj = j[b];
  } else {
    Sums<Pair, KP1> both;
    for (int k = 0; k < KP1; ++k) both.p[k] = Pair{st[a].p[k], st[b].p[k]};
    both.sum = Pair{st[a].sum, st[b].sum};
    const Pair xs{x[a], x[b]};
    const Pair hs{h, h};
    const Acc local = acc;  // its fields stay in registers
    while (jj <= d.n) {
      const int last = addcell<KP1, true>(d, local, coef, xs, hs, jj, both);
      ++jj;
      if (last) {
        done[a] = (last & 1) != 0;
        done[b] = (last & 2) != 0;
        break;
      }
    }
    for (int k = 0; k < KP1; ++k) {
      st[a].p[k] = both.p[k][0];
      st[b].p[k] = both.p[k][1];
    }
    st[a].sum = both.sum[0];
    st[b].sum = both.sum[1];
  }
  for (const int w : {a, b}) {
    for (; jj <= d.n && !done[w]; ++jj) done[w] = alone(w, jj);
  }
  out0 = acc.finish(st[0].sum, h);
  out1 = acc.finish(st[1].sum, h);
}
#endif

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
  Primitive bound;  // the boundary primitive of the current point, when it has one
  int jcell = 1;
#ifdef GM_DIRECT_PAIRS
  // An interior point that waits for the next one to be summed beside it.
  int waiting = -1;
  int waitcell = 0;
#endif
  for (int i = 0; i < x.n; ++i) {
    const double xi = x.x[i];
    Window w = window(d, k, xi, h, &bound);
    w.coef = (w.side == 0) ? &inner : &bound;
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
    } else if (w.side != 0) {
      out[i] = kernpoint<KP1, false>(d, acc, xi, w, jcell);
    } else {
#ifdef GM_DIRECT_PAIRS
      if (waiting < 0) {
        waiting = i;
        waitcell = jcell;
        continue;
      }
      const double xs[2] = {x.x[waiting], xi};
      const int js[2] = {waitcell, jcell};
      kernpair<KP1>(d, acc, inner, h, xs, js, out[waiting], out[i]);
      waiting = -1;
#else
      out[i] = kernpoint<KP1, true>(d, acc, xi, w, jcell);
#endif
    }
  }
#ifdef GM_DIRECT_PAIRS
  if (waiting >= 0) {
    Window w = window(d, k, x.x[waiting], h, nullptr);
    w.coef = &inner;
    out[waiting] = kernpoint<KP1, true>(d, acc, x.x[waiting], w, waitcell);
  }
#endif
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
    case 8: directpoints<8>(d, acc, h, k, x, out); break;
    case 9: directpoints<9>(d, acc, h, k, x, out); break;
    default:
      // No kernel of that order.
      for (int i = 0; i < x.n; ++i) out[i] = std::numeric_limits<double>::quiet_NaN();
      break;
  }
}

}  // namespace direct
