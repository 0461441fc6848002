// Tests of the updating method: its estimates against moments summed
// directly for each window and against the direct method, for every
// supported pair, design and order of output points; and the choice
// between the two methods.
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
#include "smoother/momtree.h"
#include "smoother/smoother.h"
#include "testutil.h"

namespace {

// Design points, observations and interpolation sequence of one curve.
struct Sample {
  std::vector<double> t, obs, sseq;
  int n() const { return static_cast<int>(t.size()); }
  Design design() const { return testutil::design(t, sseq); }
};

// Interpolation sequence of midpoints, extended by half a spacing at the ends.
Sample withdata(std::vector<double> t, unsigned seed) {
  Sample d;
  d.t = std::move(t);
  d.sseq = testutil::midpoints(d.t);
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise(0.0, 0.2);
  for (double ti : d.t) d.obs.push_back(std::sin(4.0 * ti) + 0.5 * ti * ti + noise(gen));
  return d;
}

Sample uniformdesign(int n) {
  std::vector<double> t(n);
  for (int i = 0; i < n; ++i) t[i] = (i + 0.5) / n;
  return withdata(t, 1);
}

// Random points, denser on the left.
Sample randomdesign(int n) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> t(n);
  for (double& v : t) v = std::pow(u(gen), 1.5);
  std::sort(t.begin(), t.end());
  return withdata(t, 2);
}

// Uniform points, each repeated three times: sequences with equal points
// and cells of zero width.
Sample tieddesign(int n) {
  std::vector<double> t(n);
  for (int i = 0; i < n; ++i) t[i] = static_cast<double>(i / 3) / (n / 3);
  return withdata(t, 3);
}

// Points in 25 tight clusters (standard deviation 0.004) with one point in
// 20 spread evenly: cells of every width, from a tiny fraction of a spacing
// to wide gaps between the clusters.
Sample clustereddesign(int n) {
  std::mt19937 gen(9);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> z(0.0, 0.004);
  std::vector<double> centres(25);
  for (double& c : centres) c = 0.02 + 0.96 * u(gen);
  std::vector<double> t(n);
  for (int i = 0; i < n; ++i) {
    t[i] = (i % 20 == 0) ? u(gen) : std::clamp(centres[i % 25] + z(gen), 0.0, 1.0);
  }
  std::sort(t.begin(), t.end());
  return withdata(t, 4);
}

struct Window {
  double lo, hi, hh, q;
  int ibound;  // 0 interior, 1 left boundary, -1 right boundary
};

// The window of the updating method for the clamped bandwidth h.
Window window(const Sample& d, double h, double x) {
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

// The interior weight of moment j as momestimate applies it.
double interiorweight(const Kernel& k, int j) {
  Moments unit{};
  unit[j - 1] = 1.0;
  double w = 0.0;
  momestimate(unit, k, nullptr, w);
  return w;
}

// The coefficient of P_j in u^m as momestimate applies it to boundary
// estimates: the estimate from the unit moment j and the unit primitive m.
double expansion(int j, int m) {
  Moments unit{};
  unit[j - 1] = 1.0;
  Primitive cb{};
  cb[m - 1] = 1.0;
  double e = 0.0;
  momestimate(unit, {6, 8}, &cb, e);
  return e;
}

// Reference values at one output point, all from the moment vector summed
// directly over the window's cell parts (closed-form Legendre polynomials,
// long double):
//  binding:    the estimate that momestimate gives from that vector, i.e. with
//              the module's constants (each exact fraction rounded once);
//  exact:      the estimate from the same vector with the exact fractions;
//  constbound: a bound on |binding - exact| from the constants' errors;
//  scale:      the sum of the magnitudes of the terms, for rounding slack;
//  ncells:     the number of cells that meet the window.
struct Ref {
  double binding, exact, constbound, scale;
  int ncells;
};

Ref reference(const Sample& d, const Kernel& k, double h, double x) {
  const int n = d.n();
  const int kp1 = k.korder + 1;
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
  Moments md{};
  for (int j = 0; j < kp1; ++j) md[j] = static_cast<double>(m[j]);
  Primitive cb{};
  if (w.ibound != 0) cb = boundary_primitive(k, w.q, w.ibound > 0 ? Side::Left : Side::Right);
  double bind = 0.0;
  momestimate(md, k, w.ibound != 0 ? &cb : nullptr, bind);

  long double exact = 0, bound = 0, scale = 0;
  if (w.ibound == 0) {
    long double we[kMaxTerms];
    momref::interiorweights(k.nue, k.korder, we);
    for (int j = 1; j <= kp1; ++j) {
      exact += we[j - 1] * m[j - 1];
      bound += std::fabs(interiorweight(k, j) - we[j - 1]) * std::fabs(m[j - 1]);
      scale += std::fabs(we[j - 1] * m[j - 1]);
    }
  } else {
    for (int mm = 1; mm <= kp1; ++mm) {
      for (int j = 1; j <= mm; ++j) {
        const long double le = momref::powercoef(j, mm);
        if (le == 0) continue;
        const long double lb = expansion(j, mm);
        exact += cb[mm - 1] * le * m[j - 1];
        bound += std::fabs(cb[mm - 1] * (lb - le) * m[j - 1]);
        scale += std::fabs(cb[mm - 1] * le * m[j - 1]);
      }
    }
  }
  const long double div = std::pow(static_cast<long double>(w.hh), k.nue);
  ref.binding = bind / static_cast<double>(div);
  ref.exact = static_cast<double>(exact / div);
  ref.constbound = static_cast<double>(bound / div);
  ref.scale = static_cast<double>(scale / div);
  return ref;
}

// Output points across the data and beyond both ends, with the points
// where the interior window starts exactly at sseq(0) or ends at sseq(n).
std::vector<double> outputpoints(const Sample& d, double h) {
  std::vector<double> x;
  const double a = d.sseq[0] - 0.06, b = d.sseq[d.n()] + 0.06;
  for (int i = 0; i < 131; ++i) x.push_back(a + (b - a) * i / 130.0);
  x.push_back(d.sseq[0] + h);
  x.push_back(std::nextafter(d.sseq[0] + h, -1.0));
  x.push_back(d.sseq[d.n()] - h);
  std::sort(x.begin(), x.end());
  return x;
}

enum class Order { kAscending, kDescending, kShuffled };

std::vector<int> permutation(int m, Order order) {
  std::vector<int> p(m);
  std::iota(p.begin(), p.end(), 0);
  if (order == Order::kDescending) std::reverse(p.begin(), p.end());
  if (order == Order::kShuffled) std::shuffle(p.begin(), p.end(), std::mt19937(11));
  return p;
}

using MethodFn = void (*)(const Design&, const double*, double, const Kernel&, const Points&,
                          double*);

std::vector<double> run(MethodFn method, const Sample& d, const Kernel& k, double bw,
                        const std::vector<double>& x) {
  std::vector<double> est(x.size(), 0.0);
  method(d.design(), d.obs.data(), bw, k, {x.data(), static_cast<int>(x.size())}, est.data());
  return est;
}

std::vector<double> runupdate(const Sample& d, const Kernel& k, double bw,
                              const std::vector<double>& x) {
  return run(kernupdate, d, k, bw, x);
}

std::vector<double> rundirect(const Sample& d, const Kernel& k, double bw,
                              const std::vector<double>& x) {
  return run(kerndirect, d, k, bw, x);
}

// A tree of the cells of d carrying y with kp1 moments, its parts summed
// last first, as threads may sum them.
void buildtree(MomentTree& tree, const Design& d, const double* y, int kp1) {
  tree.reset(d, y, kp1);
  for (int p = tree.parts() - 1; p >= 0; --p) tree.sum_part(p);
  tree.finish();
}

// The tree method through the smoother's signature, on a tree of all the
// moments (a kernel uses the first korder + 1).
void kerntreewhole(const Design& d, const double* y, double bw, const Kernel& k,
                   const Points& x, double* out) {
  MomentTree tree;
  buildtree(tree, d, y, kMaxTerms);
  kerntree(tree, bw, k, x, out);
}

// Rounding slack, relative to the size of the terms of an estimate.
// exactslack: the direct method's kernel sums, against exact fractions applied
// to moments summed in long double, lose a few digits to cancellation.
// bookkeeping: the kept moments are summed in the frame of the last fresh
// sum, half a bandwidth to two from the point's (by kernel order), and
// carried to it once; the rounding of the Legendre values there (|u| up to
// 3) grows through that shift, which leaves some 1e-13 of the terms.
// treeslack: the tree's estimates against the direct method's, relative
// to agreementscale (see the test of every bandwidth and data level).
double treeslack(const Kernel& k) {
  return k.korder <= 4 ? 2e-14 : k.korder <= 6 ? 1e-11 : k.korder == 7 ? 1e-9 : 3e-8;
}
// The pilots of orders 7 and 8 take shifts whose coefficients grow like
// the distance to the power korder, and boundary primitives with
// coefficients of up to 1e12: 1e-10 of the terms.
double exactslack(const Kernel& k) { return k.korder <= 6 ? 1e-12 : 1e-10; }
double bookkeeping(const Kernel& k) { return k.korder <= 6 ? 1e-12 : 1e-10; }

// For every pair, design and order of output points:
//  (1) the exact-fraction estimate from the directly summed moments is the
//      direct method's kernel estimate: moments describe the kernel sums;
//  (2) the updating estimate equals the binding-constant estimate from the
//      directly summed moments to rounding: the moments that the method
//      carries from point to point are the window's moments;
//  (3) the updating and the direct estimates differ by no more than the
//      constants' precision allows at that point;
//  (4) the order of the output points does not matter.
// The points beyond the ends have boundary windows whose scale grows with
// the distance (up to 2.9 times the bandwidth): the moments of the window
// at that end are carried to each such point's centre and scale.
TEST(KernUpdate, AgreesWithMomentsSummedPerWindowAndWithDirectMethod) {
  const std::vector<std::pair<std::string, Sample>> designs = {
      {"uniform", uniformdesign(400)}, {"random", randomdesign(400)}, {"tied", tieddesign(402)}};
  const double bw = 0.07;
  for (const auto& [dname, d] : designs) {
    const std::vector<double> asc = outputpoints(d, bw);
    for (const Kernel& k : supported_kernels()) {
      std::vector<double> ascest;
      for (Order order : {Order::kAscending, Order::kDescending, Order::kShuffled}) {
        const std::vector<int> perm = permutation(static_cast<int>(asc.size()), order);
        std::vector<double> x;
        for (int i : perm) x.push_back(asc[i]);
        const std::vector<double> upd = runupdate(d, k, bw, x);
        const std::vector<double> dir = rundirect(d, k, bw, x);
        if (order == Order::kAscending) ascest = upd;
        for (std::size_t i = 0; i < x.size(); ++i) {
          const Ref ref = reference(d, k, bw, x[i]);
          const std::string where = dname + " (" + std::to_string(k.nue) + "," +
                                    std::to_string(k.korder) + ") order " +
                                    std::to_string(static_cast<int>(order)) + " x " +
                                    std::to_string(x[i]);
          if (ref.ncells > 1) {
            ASSERT_NEAR(dir[i], ref.exact, exactslack(k) * ref.scale) << "(1) " << where;
            ASSERT_NEAR(upd[i], ref.binding, bookkeeping(k) * ref.scale) << "(2) " << where;
          }
          ASSERT_NEAR(upd[i], dir[i], ref.constbound + bookkeeping(k) * ref.scale) << "(3) " << where;
          ASSERT_NEAR(upd[i], ascest[perm[i]], bookkeeping(k) * ref.scale) << "(4) " << where;
        }
      }
    }
  }
}

// The size of the power terms of a primitive c at the ends ua, ub of a
// window's u-range: sum over j of |c_j| (|ua|^j + |ub|^j). The estimate is
// formed from differences of these terms, so their size, and not that of
// the result, sets its rounding error.
double termsize(const Primitive& c, double ua, double ub) {
  double total = 0.0;
  for (int j = 1; j <= kMaxTerms; ++j) total += std::fabs(c[j - 1]) * (std::pow(std::fabs(ua), j) + std::pow(std::fabs(ub), j));
  return total;
}

// The scale against which the two methods must agree at x: the data's size
// max|y| over the kernel's natural size hh^nue, and for a boundary window
// the factor by which its kernel's terms exceed those of the interior kernel
// (800 at the end of the data for (2, 4), and without bound for points far
// outside, where the boundary ratio q nears -1).
double agreementscale(const Sample& d, const Kernel& k, double h, double x, double ymax) {
  const Window w = window(d, h, x);
  double factor = 1.0;
  if (w.ibound != 0) {
    const Side side = w.ibound > 0 ? Side::Left : Side::Right;
    const double ua = w.ibound > 0 ? -1.0 : -w.q, ub = w.ibound > 0 ? w.q : 1.0;
    factor = std::max(1.0, termsize(boundary_primitive(k, w.q, side), ua, ub) /
                               termsize(interior_primitive(k), -1.0, 1.0));
  }
  return ymax / std::pow(w.hh, k.nue) * factor;
}

// The updating and the tree methods against the direct method, for every
// pair, on equispaced, random and clustered designs, with data near 0 and
// data offset to 10^3, at bandwidths from a few spacings to 0.45 of the
// range: every updating estimate within 1e-12 of the scale above for
// kernel orders up to 4, 1e-9 for orders 5 and 6, 1e-8 for the pilot of
// order 7 and 1e-7 for that of order 8; every tree estimate, summed from
// at most two blocks of cells and a few carried unions, within 2e-14,
// 1e-11, 1e-9 and 3e-8. (Measured: (5,7) 1.1e-9 and 2.2e-10, (6,8) 3.0e-8
// and 9.2e-9, against the direct method, whose own boundary sums with
// coefficients of up to 1e12 round about as much.) The points run in ascending order through the
// data and beyond both ends, so the moments are kept through long runs of
// updates and through the boundary regions, then again in random order
// (a jump of more than a window sums afresh, a smaller one updates) with
// points far outside the data among them.
TEST(KernUpdate, AgreesWithTheDirectMethodAtEveryBandwidthAndDataLevel) {
  const int n = 2000;
  const std::vector<std::pair<std::string, Sample>> designs = {
      {"uniform", uniformdesign(n)}, {"random", randomdesign(n)}, {"clustered", clustereddesign(n)}};
  for (const auto& [dname, base] : designs) {
    const double range = base.sseq[n] - base.sseq[0];
    std::vector<double> asc;
    for (int i = 0; i <= 1200; ++i) asc.push_back(base.sseq[0] - 0.04 * range + 1.08 * range * i / 1200);
    std::vector<double> x = asc;
    std::shuffle(asc.begin() + 600, asc.end(), std::mt19937(13));
    x.insert(x.end(), asc.begin() + 600, asc.end());
    // Points far outside among the shuffled ones, each followed by others.
    const double far[] = {-100.0, -3.0, 2.5, 1e4};
    for (int f = 0; f < 4; ++f) x.insert(x.begin() + 1300 + 150 * f, base.sseq[0] + far[f] * range);
    for (const double level : {0.0, 1e3}) {
      Sample d = base;
      for (double& y : d.obs) y += level;
      double ymax = 0.0;
      for (double y : d.obs) ymax = std::max(ymax, std::fabs(y));
      for (const Kernel& k : supported_kernels()) {
        const double tol = k.korder <= 4 ? 1e-12 : k.korder <= 6 ? 1e-9 : k.korder == 7 ? 1e-8 : 1e-7;
        const double treetol = treeslack(k);
        for (const double frac : {3.0 / n, 0.01, 0.1, 0.3, 0.45}) {
          const double bw = frac * range;
          const Bounds b = smoother_bounds(d.design(), k);
          const double h = std::min(std::max(bw, b.lo), b.hi);
          const std::vector<double> upd = runupdate(d, k, bw, x);
          const std::vector<double> tree = run(kerntreewhole, d, k, bw, x);
          const std::vector<double> dir = rundirect(d, k, bw, x);
          for (std::size_t i = 0; i < x.size(); ++i) {
            const double scale = agreementscale(d, k, h, x[i], ymax);
            ASSERT_NEAR(upd[i], dir[i], tol * scale)
                << dname << " level " << level << " " << k << " bw " << bw << " x " << x[i]
                << " (point " << i << ")";
            ASSERT_NEAR(tree[i], dir[i], treetol * scale)
                << "tree: " << dname << " level " << level << " " << k << " bw " << bw
                << " x " << x[i] << " (point " << i << ")";
          }
        }
      }
    }
  }
}

// Designs of 3 to 6 points, where the lower bandwidth bound exceeds the
// upper one for the higher kernel orders (0.6 (korder - 1) / n of the
// range against half of it): every method clamps a bandwidth to
// min(max(bw, lo), hi), so a window never reaches beyond the sequence.
// Constant data then give the constant, and 0 for a derivative (the whole
// kernel's mass lies on the cells); linear and quadratic data give the
// exact-fraction estimate from the moments of the window's cell parts;
// and so the estimate does not depend on the method. Bandwidths below,
// between and above the bounds, points across the data and beyond it.
// With the lower bound last, the four points gave (2,4) estimates
// of -7.5 by the direct method and -9.6 by the updating one.
TEST(KernSmooth, OneClampKeepsTheMomentConditionsOnTinyDesigns) {
  const std::vector<std::vector<double>> designs = {{0.1, 0.25, 0.9},
                                                    {0.4683, 0.7415, 0.7910, 0.9557},
                                                    {0.0, 0.1, 0.15, 0.6, 1.0},
                                                    {1.0, 2.0, 4.0, 4.5, 7.0, 10.0}};
  const std::vector<std::pair<const char*, MethodFn>> methods = {
      {"direct", kerndirect}, {"updating", kernupdate}, {"tree", kerntreewhole}};
  for (const std::vector<double>& t : designs) {
    Sample d;
    d.t = t;
    d.sseq = testutil::midpoints(t);
    const double range = d.sseq[d.n()] - d.sseq[0];
    std::vector<double> x = t;
    for (int i = 0; i <= 10; ++i) x.push_back(d.sseq[0] - 0.1 * range + 1.2 * range * i / 10.0);
    for (const Kernel& k : supported_kernels()) {
      const Bounds b = smoother_bounds(d.design(), k);
      for (const double bw : {1e-6 * range, 0.5 * std::min(b.lo, b.hi), 0.5 * (b.lo + b.hi),
                              5.0 * range}) {
        const double h = std::min(std::max(bw, b.lo), b.hi);
        for (const int degree : {0, 1, 2}) {
          d.obs = testutil::apply(t, [degree](double v) {
            return degree == 0 ? 3.0 : degree == 1 ? 2.0 - v : v * v;
          });
          for (const auto& [mname, method] : methods) {
            const std::vector<double> est = run(method, d, k, bw, x);
            double ymax = 0.0;
            for (double y : d.obs) ymax = std::max(ymax, std::fabs(y));
            for (std::size_t i = 0; i < x.size(); ++i) {
              const Ref ref = reference(d, k, h, x[i]);
              const double tol =
                  ref.constbound +
                  exactslack(k) * std::max(ref.scale, agreementscale(d, k, h, x[i], ymax));
              const std::string where = std::string(mname) + " n " + std::to_string(d.n()) +
                                        " degree " + std::to_string(degree) + " bw " +
                                        std::to_string(bw) + " x " + std::to_string(x[i]);
              if (degree == 0) {
                EXPECT_NEAR(est[i], k.nue == 0 ? 3.0 : 0.0, tol) << k << " " << where;
              }
              if (ref.ncells > 1) {
                EXPECT_NEAR(est[i], ref.exact, tol) << k << " " << where;
              }
            }
          }
        }
      }
    }
  }
}

// Sum of the magnitudes of the interior weights of a kernel.
double weightsum(const Kernel& k) {
  double sum = 0.0;
  for (int j = 1; j <= kMaxTerms; ++j) sum += std::fabs(interiorweight(k, j));
  return sum;
}

// Constant data: every interior window holds the moments y * (2, 0, 2, 0,
// ...), whatever the cells, so the estimates are y times the values
// that the interior weights give for them (the worked values of
// MomEstimate.FullWindowOfOnesGivesTheWorkedValues).
TEST(KernUpdate, ConstantDataGivesTheFullWindowValuesInside) {
  Sample d = randomdesign(500);
  const double y = 2.5;
  std::fill(d.obs.begin(), d.obs.end(), y);
  const double h = 0.06;
  std::vector<double> x;
  const double inner = d.sseq[d.n()] - d.sseq[0] - 2 * h;
  for (int i = 1; i < 200; ++i) x.push_back(d.sseq[0] + h + inner * i / 200.0);
  std::shuffle(x.begin() + 100, x.end(), std::mt19937(5));
  const Moments ones = {2, 0, 2, 0, 2, 0, 2, 0, 2};
  for (const Kernel& k : supported_kernels()) {
    double full = 0.0;
    momestimate(ones, k, nullptr, full);
    const std::vector<double> est = runupdate(d, k, h, x);
    const double expected = y * full / std::pow(h, k.nue);
    // The terms of the estimate add up to y * 2 * (sum of |weights|) / h^nue.
    const double slack = bookkeeping(k) * y * 2 * weightsum(k) / std::pow(h, k.nue);
    for (std::size_t i = 0; i < x.size(); ++i) {
      ASSERT_NEAR(est[i], expected, std::max(slack, 1e-15 * std::fabs(expected)))
          << k << " x " << x[i];
    }
  }
}

// A jump down by more than a window: the cells below the old full cells do
// not end inside the new window. A point far outside the data: its window
// scale is huge, and the next point's scale far smaller. Both need the
// moments summed afresh.
TEST(KernUpdate, JumpsAndFarPointsGiveTheSameEstimatesAsSinglePoints) {
  const Sample d = uniformdesign(200);
  const double bw = 0.05;
  const std::vector<double> x = {0.7,  0.2, 0.75, 0.25, 0.26, 0.9, 0.02,
                                 0.98, 0.5, -100, 0.03, 0.06, 100, 0.96};
  for (const Kernel& k : supported_kernels()) {
    const std::vector<double> est = runupdate(d, k, bw, x);
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double single = runupdate(d, k, bw, {x[i]})[0];
      const Ref ref = reference(d, k, bw, x[i]);
      EXPECT_NEAR(est[i], single, bookkeeping(k) * ref.scale) << k << " x " << x[i];
    }
  }
}

// Ascending interior points: the moments are summed afresh at the first
// point and then at the first point farther from the last sum than half a
// bandwidth (kernel orders 4 to 6), one bandwidth (order 3) or two (order
// 2), whatever the number of points in between (a step of 0.0003 or of
// 0.00003 with the bandwidth 0.1): those estimates are those of a call for
// the point alone.
TEST(KernUpdate, SumsAfreshOnceTheWindowHasTravelledFromTheLastSum) {
  const Sample d = randomdesign(400);
  const double bw = 0.1;
  struct Run {
    double step;
    std::vector<int> korders;
    std::vector<int> fresh;
  };
  const Run runs[] = {{0.0003, {2}, {0, 667, 1334}},
                      {0.0003, {3}, {0, 334, 668, 1002}},
                      {0.0003, {4, 5, 6}, {0, 167, 334, 501}},
                      {0.00003, {2}, {0, 6667}},
                      {0.00003, {3}, {0, 3334, 6668}},
                      {0.00003, {4, 6}, {0, 1667, 3334}}};
  for (const Run& r : runs) {
    std::vector<double> x;
    for (int i = 0; i <= r.fresh.back() + 10; ++i) x.push_back(0.3 + r.step * i);
    for (const Kernel& k : supported_kernels()) {
      if (std::find(r.korders.begin(), r.korders.end(), k.korder) == r.korders.end()) continue;
      const std::vector<double> est = runupdate(d, k, bw, x);
      for (int j : r.fresh) {
        EXPECT_EQ(est[j], runupdate(d, k, bw, {x[j]})[0]) << k << " step " << r.step << " j " << j;
      }
    }
  }
}

// Every point within a bandwidth of an end of the sequence, or beyond it,
// has the same window, the one at that end: its moments are summed once and
// carried to each point's frame, so in any order and however far out the
// points lie, every estimate is that of a call for the point alone.
TEST(KernUpdate, BoundaryPointsShareTheWindowAtTheirEnd) {
  const Sample d = uniformdesign(300);
  const double bw = 0.08;
  const double lo = d.sseq[0], hi = d.sseq[d.n()];
  const std::vector<std::vector<double>> runs = {
      {lo + 0.05, lo - 3.0, lo + 0.01, lo + 0.079, lo - 1e3, lo, lo + 0.03},
      {hi - 0.002, hi + 50.0, hi - 0.07, hi, hi + 0.2, hi - 0.04}};
  for (const std::vector<double>& x : runs) {
    for (const Kernel& k : supported_kernels()) {
      const std::vector<double> est = runupdate(d, k, bw, x);
      for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(est[i], runupdate(d, k, bw, {x[i]})[0]) << k << " x " << x[i];
      }
    }
  }
}

TEST(KernUpdate, EqualConsecutivePointsRepeatTheEstimate) {
  const Sample d = randomdesign(300);
  const std::vector<double> x = {0.3, 0.3, 0.3, 0.01, 0.01, 0.99, 0.99};
  for (const Kernel& k : supported_kernels()) {
    const std::vector<double> est = runupdate(d, k, 0.08, x);
    EXPECT_EQ(est[1], est[0]) << k;
    EXPECT_EQ(est[2], est[0]) << k;
    EXPECT_EQ(est[4], est[3]) << k;
    EXPECT_EQ(est[6], est[5]) << k;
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
  Sample d;
  d.sseq = s;
  for (int i = 0; i < n; ++i) {
    d.t.push_back(0.5 * (s[i] + s[i + 1]));
    d.obs.push_back(1.0 + d.t.back());
  }
  const double bw = 0.1;
  const std::vector<double> x = {0.3, 0.7, 0.31, 1.55, 0.2, 1.5, 0.35};
  for (const Kernel& k : supported_kernels()) {
    const std::vector<double> est = runupdate(d, k, bw, x);
    const double inner = k.nue == 0 ? d.obs[n - 2] : 0.0;
    const double last = k.nue == 0 ? d.obs[n - 1] : 0.0;
    EXPECT_EQ(est[1], inner) << k;
    EXPECT_EQ(est[3], last) << k;
    EXPECT_EQ(est[5], last) << k;
    // The higher orders' lower bound exceeds bw on these 52 cells.
    const double h = clamp_bandwidth(d.design(), k, bw);
    for (int i : {0, 2, 4, 6}) {
      const Ref ref = reference(d, k, h, x[i]);
      EXPECT_NEAR(est[i], ref.binding, bookkeeping(k) * ref.scale) << k << " x " << x[i];
    }
  }
}

// Points or data that are not finite give non-finite estimates where their
// windows reach, and leave every other estimate as it would be without
// them, in both methods.
TEST(KernUpdate, NonFiniteValuesStayLocal) {
  const Sample d = uniformdesign(300);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> base;
  for (int i = 0; i < 80; ++i) base.push_back(-0.02 + 1.04 * i / 79.0);
  std::vector<double> x;
  std::vector<int> where;  // index into base, or -1 for an inserted value
  for (std::size_t i = 0; i < base.size(); ++i) {
    x.push_back(base[i]);
    where.push_back(static_cast<int>(i));
    if (i % 9 == 4) {
      x.push_back(i % 2 ? nan : (i % 4 == 0 ? inf : -inf));
      where.push_back(-1);
    }
  }
  for (const Kernel& k : supported_kernels()) {
    const std::vector<double> clean = runupdate(d, k, 0.06, base);
    const std::vector<double> mixed = runupdate(d, k, 0.06, x);
    const std::vector<double> dclean = rundirect(d, k, 0.06, base);
    const std::vector<double> dmixed = rundirect(d, k, 0.06, x);
    for (std::size_t j = 0; j < x.size(); ++j) {
      if (where[j] < 0) {
        EXPECT_FALSE(std::isfinite(mixed[j])) << k << " " << x[j];
        EXPECT_FALSE(std::isfinite(dmixed[j])) << k << " direct " << x[j];
        continue;
      }
      const double tol = bookkeeping(k) * reference(d, k, 0.06, base[where[j]]).scale;
      EXPECT_NEAR(mixed[j], clean[where[j]], tol) << k << " x " << x[j];
      EXPECT_EQ(dmixed[j], dclean[where[j]]) << k << " direct x " << x[j];
    }
  }

  // One observation that is not a number spoils only the windows that meet
  // its cell.
  Sample bad = d;
  bad.obs[150] = nan;
  for (MethodFn method : {kernupdate, kerntreewhole, kerndirect}) {
    const std::vector<double> est = run(method, bad, {0, 2}, 0.06, base);
    const std::vector<double> ok = run(method, d, {0, 2}, 0.06, base);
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
}

// The updating method asks its stop check throughout a long pass: at
// least once per 2^16 cells of a fresh sum of a wide window (the first
// alone is 0.6 n cells here), and once per 8192 points or fewer when the
// window walks from design point to design point. A check that never says
// stop changes no bit; told to stop at the k-th check, the pass ends there
// and asks no more.
TEST(KernUpdate, LongPassesAskTheStopCheckThroughoutAndStopAtTheFirstYes) {
  const int n = 1 << 20;
  const auto t = testutil::uniform(n, 0.0, 1.0 / (n - 1));
  const auto s = testutil::midpoints(t);
  const auto y = testutil::apply(t, [](double v) { return std::sin(4 * v); });
  const Design d = testutil::design(t, s);
  std::vector<double> few;
  for (int j = 0; j < 400; ++j) few.push_back(j / 399.0);
  struct Case {
    const char* name;
    double bw;
    const std::vector<double>& x;
    double polls;  // the least number of checks
  };
  const Case cases[] = {
      {"400 points, wide window", 0.3, few, 0.6 * n / 65536},
      {"every design point", 0.01, t, n / 8192.0},
  };
  for (const Kernel k : {Kernel{0, 2}, Kernel{2, 4}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + testutil::kernel_name(k));
      const Points x{c.x.data(), static_cast<int>(c.x.size())};
      std::vector<double> plain(x.n), got(x.n);
      kernupdate(d, y.data(), c.bw, k, x, plain.data());
      long polls = 0;
      kernupdate_polled(d, y.data(), c.bw, k, x, {got.data(), [&] {
                          ++polls;
                          return false;
                        }});
      EXPECT_EQ(got, plain);
      EXPECT_GE(polls, static_cast<long>(c.polls));
      for (const long stop_at : {1L, polls / 2, polls}) {
        long seen = 0;
        kernupdate_polled(d, y.data(), c.bw, k, x, {got.data(), [&] { return ++seen >= stop_at; }});
        EXPECT_EQ(seen, stop_at);
      }
    }
  }
}

// The tree method on a design of several parts: an estimate depends on its
// own point alone, bit for bit, in any order of the points and with a tree
// of more moments than the kernel needs (windows inside one cell, boundary
// and far points included), and agrees with the direct method as in the
// test above.
TEST(KernTree, EachEstimateDependsOnItsPointAlone) {
  const Sample d = randomdesign(5000);
  std::vector<double> x = outputpoints(d, 0.05);
  for (const double far : {-50.0, 0.5 * (d.sseq[2500] + d.sseq[2501]), 60.0}) x.push_back(far);
  std::shuffle(x.begin(), x.end(), std::mt19937(5));
  double ymax = 0.0;
  for (double y : d.obs) ymax = std::max(ymax, std::fabs(y));
  for (const Kernel& k : supported_kernels()) {
    MomentTree own;
    buildtree(own, d.design(), d.obs.data(), k.korder + 1);
    ASSERT_TRUE(own.usable());
    for (const double bw : {0.00008, 0.05, 0.4}) {
      const std::vector<double> all = run(kerntreewhole, d, k, bw, x);
      const std::vector<double> dir = rundirect(d, k, bw, x);
      const Bounds b = smoother_bounds(d.design(), k);
      const double h = std::min(std::max(bw, b.lo), b.hi);
      for (std::size_t i = 0; i < x.size(); ++i) {
        double single = 0.0;
        kerntree(own, bw, k, {&x[i], 1}, &single);
        ASSERT_EQ(all[i], single) << k << " bw " << bw << " x " << x[i];
        const double tol = treeslack(k) * agreementscale(d, k, h, x[i], ymax);
        ASSERT_NEAR(all[i], dir[i], tol) << k << " bw " << bw << " x " << x[i];
      }
    }
  }
}

TEST(KernUpdate, NoOutputPointsLeaveEstimatesUntouched) {
  const Sample d = uniformdesign(50);
  const double x[1] = {0.5};
  for (const int count : {0, -1}) {
    double est[1] = {-3.0};
    kernupdate(d.design(), d.obs.data(), 0.2, {0, 2}, {x, count}, est);
    EXPECT_EQ(est[0], -3.0) << count;
  }
}

}  // namespace

namespace {

// kernsmooth takes the updating method when ((n - 1) * bw) / (t(n) - t(1))
// reaches c * n / npoints + min(20, 12 + n / 50) (c = 2.25, 4.5, 5.5, 8
// for kernel orders 2, 3, 4, 5 and 6), the direct method below it.
// Integer design points make the ratio equal bw exactly. kernsmooth's
// estimates are told to come from the method named by their results: the
// two methods' rounding, and for n = 5 with korder 6 the bounds bmin >
// bmax, which the two methods apply in opposite orders.
TEST(KernSmooth, ChoosesTheUpdatingMethodFromTheLimitOn) {
  struct Case {
    int n, npoints;
    Kernel k;
    double limit;
  };
  const Case cases[] = {{400, 16, {0, 2}, 76.25},    // 2.25 * 25 + 20
                        {100, 400, {0, 2}, 14.5625},  // 2.25 / 4 + 14
                        {5, 5, {0, 6}, 8.0 + (12.0 + 5 / 50.0)},
                        {400, 16, {1, 3}, 132.5},     // 4.5 * 25 + 20
                        {400, 16, {2, 4}, 157.5}};    // 5.5 * 25 + 20
  for (const Case& c : cases) {
    std::vector<double> t(c.n);
    for (int i = 0; i < c.n; ++i) t[i] = i;
    const Sample d = withdata(t, 4);
    std::vector<double> x(c.npoints);
    for (int j = 0; j < c.npoints; ++j) x[j] = (c.n - 1) * (j + 0.5) / c.npoints;
    for (double bw : {c.limit, std::nextafter(c.limit, 0.0)}) {
      const bool updating = bw == c.limit;
      EXPECT_EQ(choose_method(d.design(), bw, c.k, c.npoints),
                updating ? Method::Updating : Method::Direct)
          << "n " << c.n << " bw " << bw;
      const std::vector<double> est = run(kernsmooth, d, c.k, bw, x);
      const std::vector<double> upd = runupdate(d, c.k, bw, x);
      const std::vector<double> dir = rundirect(d, c.k, bw, x);
      const std::vector<double>& chosen = updating ? upd : dir;
      const std::vector<double>& other = updating ? dir : upd;
      bool distinct = false;
      for (int j = 0; j < c.npoints; ++j) {
        EXPECT_EQ(est[j], chosen[j]) << "n " << c.n << " bw " << bw << " j " << j;
        distinct = distinct || chosen[j] != other[j];
      }
      EXPECT_TRUE(distinct) << "n " << c.n << ": the methods must differ to tell them apart";
    }
  }

  // A bandwidth that is not a number also picks the updating method, with
  // few output points or many.
  const Sample d = uniformdesign(300);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(choose_method(d.design(), nan, {0, 2}, 3), Method::Updating);
  EXPECT_EQ(choose_method(d.design(), nan, {1, 3}, 3000), Method::Updating);
}

// kernsmooth judges its points by their density over the cells their
// windows reach: ten points over a quarter of a 400-point design, with
// windows of 60 spacings, reach 142.5 spacings, as if 28 points covered
// the design (limit 2.25 * 400 / 28.07 + 20 = 52 spacings: updating); the
// same ten spread over the whole design keep the count 10 (limit 110:
// direct). So the chunks of a pass choose as the whole pass would.
TEST(KernSmooth, JudgesPointsOverPartOfTheRangeByTheirDensity) {
  std::vector<double> t(400);
  for (int i = 0; i < 400; ++i) t[i] = i;
  const Sample d = withdata(t, 4);
  const Kernel k{0, 2};
  const double bw = 60.0;
  ASSERT_EQ(choose_method(d.design(), bw, k, 10), Method::Direct);
  struct Case {
    double first, step;
    bool updating;
  };
  for (const Case& c : {Case{100.0, 2.5, true}, Case{20.0, 40.0, false}}) {
    std::vector<double> x;
    for (int j = 0; j < 10; ++j) x.push_back(c.first + c.step * j);
    const std::vector<double> est = run(kernsmooth, d, k, bw, x);
    const std::vector<double> upd = runupdate(d, k, bw, x);
    const std::vector<double> dir = rundirect(d, k, bw, x);
    EXPECT_EQ(est, c.updating ? upd : dir) << "step " << c.step;
    EXPECT_NE(upd, dir) << "step " << c.step << ": the methods must differ to tell them apart";
  }
}

}  // namespace
