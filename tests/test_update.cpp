// Tests of the updating method: its estimates against moments summed
// directly for each window and against the direct method, for every
// supported pair, design and order of output points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "moment_ref.h"
#include "smoother/moments.h"
#include "smoother/smoother.h"

namespace {

struct Pair {
  int nue, korder;
};
const Pair kPairs[] = {{0, 2}, {0, 4}, {0, 6}, {1, 3}, {1, 5}, {2, 4}, {2, 6}, {3, 5}, {4, 6}};

struct Design {
  std::vector<double> t, obs, sseq;
  int n() const { return static_cast<int>(t.size()); }
};

// Interpolation sequence of midpoints, extended by half a spacing at the ends.
Design withdata(std::vector<double> t, unsigned seed) {
  Design d;
  d.t = std::move(t);
  const int n = d.n();
  d.sseq.resize(n + 1);
  d.sseq[0] = 1.5 * d.t[0] - 0.5 * d.t[1];
  d.sseq[n] = 1.5 * d.t[n - 1] - 0.5 * d.t[n - 2];
  for (int i = 1; i < n; ++i) d.sseq[i] = (d.t[i - 1] + d.t[i]) * 0.5;
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise(0.0, 0.2);
  for (double ti : d.t) d.obs.push_back(std::sin(4.0 * ti) + 0.5 * ti * ti + noise(gen));
  return d;
}

Design uniformdesign(int n) {
  std::vector<double> t(n);
  for (int i = 0; i < n; ++i) t[i] = (i + 0.5) / n;
  return withdata(t, 1);
}

// Random points, denser on the left.
Design randomdesign(int n) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> t(n);
  for (double& v : t) v = std::pow(u(gen), 1.5);
  std::sort(t.begin(), t.end());
  return withdata(t, 2);
}

// Uniform points, each repeated three times: sequences with equal points
// and cells of zero width.
Design tieddesign(int n) {
  std::vector<double> t(n);
  for (int i = 0; i < n; ++i) t[i] = static_cast<double>(i / 3) / (n / 3);
  return withdata(t, 3);
}

struct Window {
  double lo, hi, hh, q;
  int ibound;
};

// The window of the updating method for the clamped bandwidth h.
Window window(const Design& d, double h, double x) {
  const int n = d.n();
  Window w{x - h, h + x, h, 1.0, 0};
  if (d.sseq[0] + h > x) {
    w.lo = d.sseq[0];
    w.hi = 2.0 * h + d.sseq[0];
    w.hh = w.hi - x;
    w.q = (x - d.sseq[0]) / w.hh;
    w.ibound = 1;
  }
  if (h + x > d.sseq[n]) {
    w.lo = d.sseq[n] - 2.0 * h;
    w.hi = d.sseq[n];
    w.hh = x - w.lo;
    w.q = (d.sseq[n] - x) / w.hh;
    w.ibound = -1;
  }
  return w;
}

// Reference values at one output point, all from the moment vector summed
// directly over the window's cell parts (closed-form Legendre polynomials,
// long double):
//  binding:    the estimate that momestimate gives from that vector, i.e. with
//              the module's single-precision constants;
//  exact:      the estimate from the same vector with the exact fractions;
//  constbound: a bound on |binding - exact| from the constants' errors;
//  scale:      the sum of the magnitudes of the terms, for rounding slack;
//  ncells:     the number of cells that meet the window.
struct Ref {
  double binding, exact, constbound, scale;
  int ncells;
};

Ref reference(const Design& d, const Pair& p, double h, double x) {
  const int n = d.n();
  const int kp1 = p.korder + 1;
  const Window w = window(d, h, x);
  std::vector<long double> m(kp1, 0.0L);
  Ref ref{0, 0, 0, 0, 0};
  for (int i = 1; i <= n; ++i) {
    const double a = std::max(w.lo, d.sseq[i - 1]);
    const double b = std::min(w.hi, d.sseq[i]);
    if (a < b) {
      momref::addpart(m, d.obs[i - 1], a, b, x, w.hh, kp1);
      ++ref.ncells;
    }
  }
  double md[7] = {0, 0, 0, 0, 0, 0, 0};
  for (int k = 0; k < kp1; ++k) md[k] = static_cast<double>(m[k]);
  double cb[7] = {0, 0, 0, 0, 0, 0, 0};
  if (w.ibound != 0) coefboundary(p.nue, p.korder, w.q, w.ibound, cb);
  double legtab[49];
  int tabset = 0;
  double bind = 0.0;
  momestimate(md, p.nue, p.korder, w.ibound, bind, cb, tabset, legtab);

  long double exact = 0, bound = 0, scale = 0;
  if (w.ibound == 0) {
    long double we[7];
    momref::interiorweights(p.nue, p.korder, we);
    for (int k = 1; k <= kp1; ++k) {
      double unit[7] = {0, 0, 0, 0, 0, 0, 0};
      unit[k - 1] = 1.0;
      double wb = 0.0;
      momestimate(unit, p.nue, p.korder, 0, wb, cb, tabset, legtab);
      exact += we[k - 1] * m[k - 1];
      bound += std::fabs(wb - we[k - 1]) * std::fabs(m[k - 1]);
      scale += std::fabs(we[k - 1] * m[k - 1]);
    }
  } else {
    for (int mm = 1; mm <= kp1; ++mm) {
      for (int j = 1; j <= mm; ++j) {
        const long double le = (j == 1 && mm == 1) ? 1.0L : momref::powercoef(j, mm);
        const long double lb = (j == 1 && mm == 1) ? 1.0L : legtab[(j - 1) * 7 + (mm - 1)];
        if (le == 0) continue;
        exact += cb[mm - 1] * le * m[j - 1];
        bound += std::fabs(cb[mm - 1] * (lb - le) * m[j - 1]);
        scale += std::fabs(cb[mm - 1] * le * m[j - 1]);
      }
    }
  }
  const long double div = std::pow(static_cast<long double>(w.hh), p.nue);
  ref.binding = bind / static_cast<double>(div);
  ref.exact = static_cast<double>(exact / div);
  ref.constbound = static_cast<double>(bound / div);
  ref.scale = static_cast<double>(scale / div);
  return ref;
}

// Output points across the data and beyond both ends, with the points
// where the interior window starts exactly at sseq(0) or ends at sseq(n).
std::vector<double> outputpoints(const Design& d, double h) {
  std::vector<double> tt;
  const double a = d.sseq[0] - 0.06, b = d.sseq[d.n()] + 0.06;
  for (int i = 0; i < 131; ++i) tt.push_back(a + (b - a) * i / 130.0);
  tt.push_back(d.sseq[0] + h);
  tt.push_back(std::nextafter(d.sseq[0] + h, -1.0));
  tt.push_back(d.sseq[d.n()] - h);
  std::sort(tt.begin(), tt.end());
  return tt;
}

enum class Order { kAscending, kDescending, kShuffled };

std::vector<int> permutation(int m, Order order) {
  std::vector<int> p(m);
  std::iota(p.begin(), p.end(), 0);
  if (order == Order::kDescending) std::reverse(p.begin(), p.end());
  if (order == Order::kShuffled) std::shuffle(p.begin(), p.end(), std::mt19937(11));
  return p;
}

std::vector<double> runupdate(const Design& d, const Pair& p, double bw,
                              const std::vector<double>& tt) {
  std::vector<double> est(tt.size(), 0.0);
  const int n = d.n(), ntt = static_cast<int>(tt.size()), locbw = 0;
  kernupdate(d.t.data(), d.obs.data(), n, bw, p.nue, p.korder, locbw, d.sseq.data(),
             tt.data(), ntt, est.data());
  return est;
}

std::vector<double> rundirect(const Design& d, const Pair& p, double bw,
                              const std::vector<double>& tt) {
  std::vector<double> est(tt.size(), 0.0);
  const int n = d.n(), ntt = static_cast<int>(tt.size()), locbw = 0;
  kerndirect(d.t.data(), d.obs.data(), n, bw, p.nue, p.korder, locbw, d.sseq.data(),
             tt.data(), ntt, est.data());
  return est;
}

// Rounding slack, relative to the size of the terms of an estimate.
// kExact: the direct method's kernel sums, against exact fractions applied
// to moments summed in long double, lose a few digits to cancellation.
// kBookkeeping: the carried moments keep the rounding residue of every cell
// removed since the last build; it is carried within a few half-widths of
// the window (P_7(3) is about 5e4) and through at most a 2.5-fold scale
// reduction, which makes it of order 1e-11 of the terms.
constexpr double kExact = 1e-12;
constexpr double kBookkeeping = 1e-10;

// For every pair, design and order of output points:
//  (1) the exact-fraction estimate from the directly summed moments is the
//      direct method's kernel estimate: moments describe the kernel sums;
//  (2) the updating estimate equals the binding-constant estimate from the
//      directly summed moments to rounding: the moments that the method
//      carries from point to point are the window's moments;
//  (3) the updating and the direct estimates differ by no more than the
//      constants' precision allows at that point;
//  (4) the order of the output points does not matter.
TEST(KernUpdate, AgreesWithMomentsSummedPerWindowAndWithDirectMethod) {
  const std::vector<std::pair<std::string, Design>> designs = {
      {"uniform", uniformdesign(400)}, {"random", randomdesign(400)}, {"tied", tieddesign(402)}};
  const double bw = 0.07;
  for (const auto& [dname, d] : designs) {
    const std::vector<double> asc = outputpoints(d, bw);
    for (const Pair& p : kPairs) {
      std::vector<double> ascest;
      for (Order order : {Order::kAscending, Order::kDescending, Order::kShuffled}) {
        const std::vector<int> perm = permutation(static_cast<int>(asc.size()), order);
        std::vector<double> tt;
        for (int i : perm) tt.push_back(asc[i]);
        const std::vector<double> upd = runupdate(d, p, bw, tt);
        const std::vector<double> dir = rundirect(d, p, bw, tt);
        if (order == Order::kAscending) ascest = upd;
        for (std::size_t i = 0; i < tt.size(); ++i) {
          const Ref ref = reference(d, p, bw, tt[i]);
          const std::string where = dname + " (" + std::to_string(p.nue) + "," +
                                    std::to_string(p.korder) + ") order " +
                                    std::to_string(static_cast<int>(order)) + " x " +
                                    std::to_string(tt[i]);
          if (ref.ncells > 1) {
            ASSERT_NEAR(dir[i], ref.exact, kExact * ref.scale) << "(1) " << where;
            ASSERT_NEAR(upd[i], ref.binding, kBookkeeping * ref.scale) << "(2) " << where;
          }
          ASSERT_NEAR(upd[i], dir[i], ref.constbound + kBookkeeping * ref.scale) << "(3) " << where;
          ASSERT_NEAR(upd[i], ascest[perm[i]], kBookkeeping * ref.scale) << "(4) " << where;
        }
      }
    }
  }
}

// Sum of the magnitudes of the interior weights of a pair.
double weightsum(const Pair& p) {
  double sum = 0.0, cb[7] = {0, 0, 0, 0, 0, 0, 0}, legtab[49];
  int tabset = 0;
  for (int k = 0; k < 7; ++k) {
    double unit[7] = {0, 0, 0, 0, 0, 0, 0};
    unit[k] = 1.0;
    double w = 0.0;
    momestimate(unit, p.nue, p.korder, 0, w, cb, tabset, legtab);
    sum += std::fabs(w);
  }
  return sum;
}

// Constant data: every interior window holds the moments y * (2, 0, 2, 0,
// 2, 0, 2), whatever the cells, so the estimates are y times the values
// that the interior weights give for them.
TEST(KernUpdate, ConstantDataGivesTheFullWindowValuesInside) {
  Design d = randomdesign(500);
  const double y = 2.5;
  std::fill(d.obs.begin(), d.obs.end(), y);
  const double h = 0.06;
  std::vector<double> tt;
  for (int i = 1; i < 200; ++i) tt.push_back(d.sseq[0] + h + (d.sseq[d.n()] - d.sseq[0] - 2 * h) * i / 200.0);
  std::shuffle(tt.begin() + 100, tt.end(), std::mt19937(5));
  const double full[9] = {1.0000000447034836, 1.0, 0.9999999701976776, 0, 0, 0, 0, 0,
                          7.62939453125e-06};
  for (int ip = 0; ip < 9; ++ip) {
    const Pair& p = kPairs[ip];
    const std::vector<double> est = runupdate(d, p, h, tt);
    const double expected = y * full[ip] / std::pow(h, p.nue);
    // The terms of the estimate add up to y * 2 * (sum of |weights|) / h^nue.
    const double slack = kBookkeeping * y * 2 * weightsum(p) / std::pow(h, p.nue);
    for (std::size_t i = 0; i < tt.size(); ++i) {
      ASSERT_NEAR(est[i], expected, std::max(slack, 1e-15 * std::fabs(expected)))
          << p.nue << "," << p.korder << " x " << tt[i];
    }
  }
}

// A jump down by more than a window: the cells below the old full cells do
// not end inside the new window. A point far outside the data: its window
// scale is huge, and the next point's scale far smaller. Both need the
// moments summed afresh.
TEST(KernUpdate, JumpsAndFarPointsGiveTheSameEstimatesAsSinglePoints) {
  const Design d = uniformdesign(200);
  const double bw = 0.05;
  const std::vector<double> tt = {0.7,  0.2,    0.75, 0.25, 0.26, 0.9, 0.02,
                                  0.98, 0.5,    -100, 0.03, 0.06, 100, 0.96};
  for (const Pair& p : kPairs) {
    const std::vector<double> est = runupdate(d, p, bw, tt);
    for (std::size_t i = 0; i < tt.size(); ++i) {
      const double single = runupdate(d, p, bw, {tt[i]})[0];
      const Ref ref = reference(d, p, bw, tt[i]);
      EXPECT_NEAR(est[i], single, kBookkeeping * ref.scale)
          << p.nue << "," << p.korder << " x " << tt[i];
    }
  }
}

// locbw = 1: the bandwidth of point j is est[j] on entry. Bandwidths that
// change from point to point also exercise the rescaling of the moments,
// and a window that shrinks strictly inside a wide cell leaves it at both
// ends at once.
TEST(KernUpdate, LocalBandwidthsAreReadFromTheEstimates) {
  // Cells of width 1/300 on [0, 1] except one wide cell [0.4, 0.6], which
  // carries the value 3.
  Design d;
  for (int i = 0; i <= 300; ++i) {
    if (i <= 120 || i >= 180) d.sseq.push_back(i / 300.0);
  }
  const int n = static_cast<int>(d.sseq.size()) - 1;
  for (int i = 0; i < n; ++i) {
    d.t.push_back(0.5 * (d.sseq[i] + d.sseq[i + 1]));
    d.obs.push_back(i == 120 ? 3.0 : std::cos(3 * d.t.back()));
  }
  std::vector<double> tt, hs;
  for (int j = 0; j < 60; ++j) {
    tt.push_back(0.1 + 0.013 * j);
    hs.push_back(0.05 + 0.03 * std::sin(0.7 * j));
  }
  // Same centre: the window covers the wide cell, then shrinks (by less
  // than 2.5) to lie strictly inside it; then it covers it again, and a
  // window lies inside it off-centre, then cuts it.
  tt.insert(tt.end(), {0.5, 0.5, 0.5, 0.46, 0.45});
  hs.insert(hs.end(), {0.11, 0.045, 0.12, 0.03, 0.08});
  // A window that moves on while it narrows (again by less than 2.5):
  // [0.02, 0.18], [0.14, 0.30], [0.227, 0.293]; the cells removed on the
  // way lie more than seven half-widths below the last centre.
  tt.insert(tt.end(), {0.1, 0.22, 0.26, 0.27});
  hs.insert(hs.end(), {0.08, 0.08, 0.033, 0.033});
  const int ntt = static_cast<int>(tt.size());
  for (const Pair& p : kPairs) {
    std::vector<double> est = hs;
    const int locbw = 1;
    const double bw = 0.2;
    kernupdate(d.t.data(), d.obs.data(), n, bw, p.nue, p.korder, locbw, d.sseq.data(),
               tt.data(), ntt, est.data());
    for (int j = 0; j < ntt; ++j) {
      const Ref ref = reference(d, p, hs[j], tt[j]);
      const std::string where = std::to_string(p.nue) + "," + std::to_string(p.korder) +
                                " x " + std::to_string(tt[j]) + " h " + std::to_string(hs[j]);
      if (ref.ncells > 1) {
        EXPECT_NEAR(est[j], ref.binding, kBookkeeping * ref.scale) << where;
      } else {
        EXPECT_EQ(est[j], p.nue == 0 ? 3.0 : 0.0) << where;
      }
    }
    // Any other value of locbw uses bw for every point.
    std::vector<double> other = hs;
    const int two = 2;
    kernupdate(d.t.data(), d.obs.data(), n, bw, p.nue, p.korder, two, d.sseq.data(),
               tt.data(), ntt, other.data());
    std::vector<double> global(ntt, 0.0);
    const int zero = 0;
    kernupdate(d.t.data(), d.obs.data(), n, bw, p.nue, p.korder, zero, d.sseq.data(),
               tt.data(), ntt, global.data());
    for (int j = 0; j < ntt; ++j) EXPECT_EQ(other[j], global[j]) << j;
  }
}

// With nothing else calling for it, the moments are summed afresh at
// points 1, 102, 203, ...: those estimates are those of a call for the
// point alone.
TEST(KernUpdate, SumsAfreshAfterEveryHundredUpdatedPoints) {
  const Design d = randomdesign(400);
  std::vector<double> tt;
  for (int i = 0; i < 250; ++i) tt.push_back(0.3 + 0.0002 * i);
  for (const Pair& p : kPairs) {
    const std::vector<double> est = runupdate(d, p, 0.1, tt);
    for (int j : {0, 101, 202}) {
      EXPECT_EQ(est[j], runupdate(d, p, 0.1, {tt[j]})[0]) << p.nue << "," << p.korder << " j " << j;
    }
  }
}

TEST(KernUpdate, EqualConsecutivePointsRepeatTheEstimate) {
  const Design d = randomdesign(300);
  const std::vector<double> tt = {0.3, 0.3, 0.3, 0.01, 0.01, 0.99, 0.99};
  for (const Pair& p : kPairs) {
    const std::vector<double> est = runupdate(d, p, 0.08, tt);
    EXPECT_EQ(est[1], est[0]);
    EXPECT_EQ(est[2], est[0]);
    EXPECT_EQ(est[4], est[3]);
    EXPECT_EQ(est[6], est[5]);
  }
}

// Windows inside one cell take that cell's value (0 for derivatives), at
// the right boundary too; the points after them are summed correctly.
TEST(KernUpdate, WindowInsideOneCellTakesItsValue) {
  // Cells of width 0.01 on [0, 0.5], one cell [0.5, 0.9], one [0.9, 1.6].
  std::vector<double> s;
  for (int i = 0; i <= 50; ++i) s.push_back(i * 0.01);
  s.push_back(0.9);
  s.push_back(1.6);
  const int n = static_cast<int>(s.size()) - 1;
  Design d;
  d.sseq = s;
  for (int i = 0; i < n; ++i) {
    d.t.push_back(0.5 * (s[i] + s[i + 1]));
    d.obs.push_back(1.0 + d.t.back());
  }
  const double bw = 0.1;
  const std::vector<double> tt = {0.3, 0.7, 0.31, 1.55, 0.2, 1.5, 0.35};
  for (const Pair& p : kPairs) {
    const std::vector<double> est = runupdate(d, p, bw, tt);
    const double inner = p.nue == 0 ? d.obs[n - 2] : 0.0;
    const double last = p.nue == 0 ? d.obs[n - 1] : 0.0;
    EXPECT_EQ(est[1], inner) << p.nue << "," << p.korder;
    EXPECT_EQ(est[3], last) << p.nue << "," << p.korder;
    EXPECT_EQ(est[5], last) << p.nue << "," << p.korder;
    for (int i : {0, 2, 4, 6}) {
      const Ref ref = reference(d, p, bw, tt[i]);
      EXPECT_NEAR(est[i], ref.binding, kBookkeeping * ref.scale) << p.nue << "," << p.korder << " x " << tt[i];
    }
  }
}

// Points, bandwidths or data that are not finite give non-finite estimates
// where their windows reach, and leave every other estimate as it would be
// without them.
TEST(KernUpdate, NonFiniteValuesStayLocal) {
  const Design d = uniformdesign(300);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> base;
  for (int i = 0; i < 80; ++i) base.push_back(-0.02 + 1.04 * i / 79.0);
  std::vector<double> tt;
  std::vector<int> where;  // index into base, or -1 for an inserted value
  for (std::size_t i = 0; i < base.size(); ++i) {
    tt.push_back(base[i]);
    where.push_back(static_cast<int>(i));
    if (i % 9 == 4) {
      tt.push_back(i % 2 ? nan : (i % 4 == 0 ? inf : -inf));
      where.push_back(-1);
    }
  }
  const int ntt = static_cast<int>(tt.size());
  for (const Pair& p : kPairs) {
    const std::vector<double> clean = runupdate(d, p, 0.06, base);
    const std::vector<double> mixed = runupdate(d, p, 0.06, tt);
    // Not-a-number bandwidths through locbw at the same places.
    std::vector<double> local(ntt, 0.06);
    for (int j = 0; j < ntt; ++j) {
      if (where[j] < 0) local[j] = nan;
    }
    std::vector<double> ttl(ntt);
    for (int j = 0; j < ntt; ++j) ttl[j] = where[j] < 0 ? 0.5 : tt[j];
    const int one = 1;
    kernupdate(d.t.data(), d.obs.data(), d.n(), 0.06, p.nue, p.korder, one, d.sseq.data(),
               ttl.data(), ntt, local.data());
    for (int j = 0; j < ntt; ++j) {
      if (where[j] < 0) {
        EXPECT_FALSE(std::isfinite(mixed[j])) << j;
        EXPECT_TRUE(std::isnan(local[j])) << j;
        continue;
      }
      const double ref = clean[where[j]];
      const double tol = kBookkeeping * reference(d, p, 0.06, base[where[j]]).scale;
      EXPECT_NEAR(mixed[j], ref, tol) << p.nue << "," << p.korder << " x " << tt[j];
      EXPECT_NEAR(local[j], ref, tol) << p.nue << "," << p.korder << " x " << tt[j];
    }
  }

  // One observation that is not a number spoils only the windows that meet
  // its cell.
  Design bad = d;
  bad.obs[150] = nan;
  const Pair p{0, 2};
  const std::vector<double> est = runupdate(bad, p, 0.06, base);
  const std::vector<double> ok = runupdate(d, p, 0.06, base);
  for (std::size_t i = 0; i < base.size(); ++i) {
    const Window w = window(d, 0.06, base[i]);
    const bool meets = w.lo < d.sseq[151] && w.hi > d.sseq[150];
    if (meets) {
      EXPECT_TRUE(std::isnan(est[i])) << base[i];
    } else {
      EXPECT_NEAR(est[i], ok[i], 1e-12) << base[i];
    }
  }
}

TEST(KernUpdate, NoOutputPointsLeaveEstimatesUntouched) {
  const Design d = uniformdesign(50);
  double tt[1] = {0.5};
  double est[1] = {-3.0};
  const int zero = 0, locbw = 0, nue = 0, korder = 2;
  kernupdate(d.t.data(), d.obs.data(), d.n(), 0.2, nue, korder, locbw, d.sseq.data(), tt,
             zero, est);
  EXPECT_EQ(est[0], -3.0);
}

}  // namespace

namespace {

// kernsmooth takes the updating method when ((n - 1) * bw) / (t(n) - t(1))
// reaches max(1, sqrt(n / ntt)) * (korder + 5), the direct method below it.
// Integer design points make the ratio equal bw exactly. The two methods
// are told apart by their results: the updating method's single-precision
// constants, and for n = 5 with korder 6 the bounds bmin > bmax, which the
// two methods apply in opposite orders.
TEST(KernSmooth, ChoosesTheUpdatingMethodFromTheLimitOn) {
  struct Case {
    int n, ntt, nue, korder;
    double limit;
  };
  const Case cases[] = {{400, 4, 0, 2, 70.0},   // sqrt(100) * 7
                        {100, 400, 0, 2, 7.0},  // sqrt(1/4) < 1: 1 * 7
                        {5, 5, 0, 6, 11.0},     // 1 * 11
                        {400, 4, 1, 3, 80.0}};  // sqrt(100) * 8
  for (const Case& c : cases) {
    std::vector<double> t(c.n);
    for (int i = 0; i < c.n; ++i) t[i] = i;
    Design d = withdata(t, 4);
    std::vector<double> tt(c.ntt);
    for (int j = 0; j < c.ntt; ++j) tt[j] = (c.n - 1) * (j + 0.5) / c.ntt;
    const Pair p{c.nue, c.korder};
    for (double bw : {c.limit, std::nextafter(c.limit, 0.0)}) {
      std::vector<double> est(c.ntt, 0.0);
      const int locbw = 0;
      kernsmooth(d.t.data(), d.obs.data(), c.n, bw, c.nue, c.korder, locbw, d.sseq.data(),
                 tt.data(), c.ntt, est.data());
      const std::vector<double> upd = runupdate(d, p, bw, tt);
      const std::vector<double> dir = rundirect(d, p, bw, tt);
      const std::vector<double>& chosen = bw == c.limit ? upd : dir;
      const std::vector<double>& other = bw == c.limit ? dir : upd;
      bool distinct = false;
      for (int j = 0; j < c.ntt; ++j) {
        EXPECT_EQ(est[j], chosen[j]) << "n " << c.n << " bw " << bw << " j " << j;
        distinct = distinct || chosen[j] != other[j];
      }
      EXPECT_TRUE(distinct) << "n " << c.n << ": the methods must differ to tell them apart";
    }
  }

  // A ratio that is not a number also picks the updating method; with
  // locbw = 1 both methods still give finite estimates from est[j].
  const Design d = uniformdesign(300);
  const std::vector<double> tt = {0.2, 0.5, 0.8};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int ntt = 3, locbw = 1, nue = 0, korder = 2;
  std::vector<double> viaentry(3, 0.1), upd(3, 0.1), dir(3, 0.1);
  kernsmooth(d.t.data(), d.obs.data(), d.n(), nan, nue, korder, locbw, d.sseq.data(), tt.data(),
             ntt, viaentry.data());
  kernupdate(d.t.data(), d.obs.data(), d.n(), nan, nue, korder, locbw, d.sseq.data(), tt.data(),
             ntt, upd.data());
  kerndirect(d.t.data(), d.obs.data(), d.n(), nan, nue, korder, locbw, d.sseq.data(), tt.data(),
             ntt, dir.data());
  for (int j = 0; j < ntt; ++j) {
    ASSERT_TRUE(std::isfinite(upd[j]));
    EXPECT_EQ(viaentry[j], upd[j]) << j;
    EXPECT_NE(viaentry[j], dir[j]) << j;
  }
}

}  // namespace
