// Direct kernel smoother: reproduction of polynomials, constant data,
// single-cell windows, bandwidth bounds and independence from point order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "smoother/smoother.h"
#include "testutil.h"

using testutil::midpoints;
using testutil::uniform;

namespace {

std::vector<double> smooth(const std::vector<double>& t, const std::vector<double>& y,
                           const std::vector<double>& s, double bw, const Kernel& k,
                           const std::vector<double>& x) {
  std::vector<double> out(x.size(), -99.0);
  kerndirect(testutil::design(t, s), y.data(), bw, k, {x.data(), static_cast<int>(x.size())},
             out.data());
  return out;
}

// The moment conditions make the estimate of the nue-th derivative of a
// polynomial of degree nue + 1 exact up to the discretisation: the data are
// constant on each cell while the kernel is not, which costs a term of order
// (spacing / bandwidth)^2, times the kernel's size at the boundary, which
// grows steeply with the derivative order. On a fine design the estimate must
// agree to that order at interior and boundary points, and when
// extrapolating; a wrong kernel coefficient is off by order one.
TEST(Direct, ReproducesPolynomialsOfDegreeNuePlusOne) {
  const double bw = 0.45;
  const int n = 6001;
  const auto t = uniform(n, 2.0, 3.0 / (n - 1));
  const auto s = midpoints(t);
  const std::vector<double> x = {1.9995, 2.0, 2.04, 2.5, 3.3, 4.85, 4.9, 5.0};
  for (const Kernel& k : supported_kernels()) {
    if (k.korder > 6) continue;  // the pilots: see the next test
    const int deg = k.nue + 1;
    const double fact = std::tgamma(deg + 1.0);  // (nue + 1)!
    const auto y = testutil::apply(t, [&](double v) { return std::pow(v, deg) - 3.0 * v; });
    const auto est = smooth(t, y, s, bw, k, x);
    for (size_t i = 0; i < x.size(); ++i) {
      const double want = fact * x[i] - (k.nue == 0 ? 3.0 * x[i] : k.nue == 1 ? 3.0 : 0.0);
      const double tol = 1e-3 * std::pow(4.0, k.nue) * std::max(1.0, std::fabs(want));
      EXPECT_NEAR(est[i], want, tol) << k << " at " << x[i];
    }
  }
}

// The pilots of the plug-in rule, (5,7) and (6,8): their boundary kernels
// are so large (some 1e8 near the end of the data) that the discretisation
// term, which grows with the curve's slope at the end times the kernel
// there, needs a finer design and a polynomial whose slope at the ends is
// moderate, (x - 3.5)^(nue + 1). Then every estimate must agree to 1 %
// of the derivative's size, where a wrong coefficient is off by order one.
TEST(Direct, PilotKernelsReproducePolynomialsOfDegreeNuePlusOne) {
  const double bw = 0.45;
  const int n = 40001;
  const auto t = uniform(n, 2.0, 3.0 / (n - 1));
  const auto s = midpoints(t);
  const std::vector<double> x = {1.9995, 2.0, 2.04, 2.5, 3.3, 4.85, 4.9, 5.0};
  for (const Kernel& k : {Kernel{5, 7}, Kernel{6, 8}}) {
    const int deg = k.nue + 1;
    const double fact = std::tgamma(deg + 1.0);  // (nue + 1)!
    const auto y = testutil::apply(t, [&](double v) { return std::pow(v - 3.5, deg); });
    const auto est = smooth(t, y, s, bw, k, x);
    for (size_t i = 0; i < x.size(); ++i) {
      const double want = fact * (x[i] - 3.5);
      EXPECT_NEAR(est[i], want, 1e-2 * fact * 1.5) << k << " at " << x[i];
    }
  }
}

TEST(Direct, ConstantDataOnAnIrregularDesign) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  std::vector<double> t(60);
  for (auto& v : t) v = unif(gen);
  std::sort(t.begin(), t.end());
  const auto s = midpoints(t);
  const std::vector<double> y(t.size(), 4.25);
  const std::vector<double> x = {t.front() - 0.01, t.front(), 0.05, 0.5, 0.93, t.back()};
  for (const Kernel& k : supported_kernels()) {
    const auto est = smooth(t, y, s, 0.2, k, x);
    // The weights of a derivative sum to 0 up to the rounding of their
    // primitive's terms; the boundary primitives of the pilots of orders 7
    // and 8 have coefficients of up to 1e11, which leaves some 1e-5 of the
    // estimate's scale y / h^nue.
    const double tol = k.nue <= 4 ? 1e-8 * std::pow(10.0, k.nue) : 2e-5 * 4.25 / std::pow(0.2, k.nue);
    for (size_t i = 0; i < x.size(); ++i) {
      if (k.nue == 0)
        EXPECT_NEAR(est[i], 4.25, 1e-11) << k << " at " << x[i];
      else
        EXPECT_NEAR(est[i], 0.0, tol) << k << " at " << x[i];
    }
  }
}

// A window that lies inside one cell gives that cell's value, or exactly 0
// for a derivative, without kernel evaluation.
TEST(Direct, WindowInsideOneCell) {
  const std::vector<double> t = {0.0, 1.0, 2.0, 10.0};
  const std::vector<double> s = {-0.5, 0.5, 1.5, 6.0, 14.0};
  const std::vector<double> y = {1.0, 2.0, 3.0, 7.0};
  // The tiny bandwidth is raised to bmin = 10.5 * 0.6 / 4 * 1 * 0.1 = 0.1575.
  const std::vector<double> x = {3.0, 5.5, 9.0, 13.9};
  EXPECT_EQ(smooth(t, y, s, 1e-6, {0, 2}, x), (std::vector<double>{3.0, 3.0, 7.0, 7.0}));
  // For the slope, bmin = 149.5 * 0.6 / 4 * 2 = 44.85 keeps windows of width
  // 89.7 inside a wide last cell, interior and at the right boundary.
  const std::vector<double> tw = {0.0, 1.0, 2.0, 100.0};
  const std::vector<double> sw = {-0.5, 0.5, 1.5, 6.0, 194.0};
  EXPECT_EQ(smooth(tw, y, sw, 1e-6, {1, 3}, {100.0, 150.0, 190.0}), (std::vector<double>(3, 0.0)));
  EXPECT_EQ(smooth(tw, y, sw, 1e-6, {0, 2}, {100.0, 190.0}), (std::vector<double>(2, 7.0)));
}

TEST(Direct, BandwidthBounds) {
  const auto t = uniform(21, 0.0, 0.05);  // design range extended: [-0.025, 1.025]
  const auto s = midpoints(t);
  std::mt19937 gen(3);
  std::normal_distribution<double> noise(0.0, 1.0);
  auto y = t;
  for (auto& v : y) v = noise(gen);
  const std::vector<double> x = {0.0, 0.3, 0.55, 1.0};
  // Above half the sequence range the bandwidth is lowered to it.
  EXPECT_EQ(smooth(t, y, s, 100.0, {0, 2}, x), smooth(t, y, s, 0.525, {0, 2}, x));
  // Below bmin = range * 0.6 / 21 * (korder - 1) (a tenth of it for korder 2)
  // it is raised to bmin.
  const double range = (1.5 * t[20] - 0.5 * t[19]) - (1.5 * t[0] - 0.5 * t[1]);
  const double bmin4 = range * 0.6 / 21 * 3;
  EXPECT_EQ(smooth(t, y, s, 1e-9, {0, 4}, x), smooth(t, y, s, bmin4, {0, 4}, x));
  const double bmin2 = range * 0.6 / 21 * 1 * 0.1;
  EXPECT_EQ(smooth(t, y, s, 0.0, {0, 2}, x), smooth(t, y, s, bmin2, {0, 2}, x));
  // When bmin exceeds bmax (three points, kernel order 6) bmax wins: the
  // window stays within the sequence.
  const std::vector<double> t3 = {0.0, 1.0, 2.0};
  const auto s3 = midpoints(t3);
  const std::vector<double> y3 = {1.0, -1.0, 2.0};
  const double bmax3 = 1.5;  // below bmin = 3.0 * 0.6 / 3 * 5 = 3.0
  EXPECT_EQ(smooth(t3, y3, s3, 0.5, {0, 6}, {0.4, 1.6}),
            smooth(t3, y3, s3, bmax3, {0, 6}, {0.4, 1.6}));
}

// Each estimate is that of its point alone, bit for bit, whatever points
// come before or beside it and in any order: on a uniform and a random
// design, for windows of a few cells to most of the range (points are
// summed two at a time where both windows are interior), and for the sums
// of squared weights, which share the cell loop.
TEST(Direct, EstimatesDoNotDependOnOrderOrCompanyOfOutputPoints) {
  std::mt19937 gen(11);
  auto random = uniform(200, 0.0, 0.01);
  std::uniform_real_distribution<double> jitter(-0.004, 0.004);
  for (double& v : random) v += jitter(gen);
  std::sort(random.begin(), random.end());
  std::vector<double> x;
  for (int i = 0; i < 50; ++i) x.push_back(-0.05 + i * 0.0427);
  x.push_back(x[7]);  // a repeat
  std::vector<double> shuffled = x;
  std::shuffle(shuffled.begin(), shuffled.end(), gen);
  for (const auto& t : {uniform(200, 0.0, 0.01), random}) {
    const auto s = midpoints(t);
    const auto y = testutil::apply(t, [](double v) { return std::sin(6 * v) + std::cos(17 * v); });
    const Design d = testutil::design(t, s);
    for (const double bw : {0.013, 0.08, 0.6}) {
      for (const Kernel& k : supported_kernels()) {
        const auto sorted_est = smooth(t, y, s, bw, k, x);
        const auto shuffled_est = smooth(t, y, s, bw, k, shuffled);
        std::vector<double> sq(x.size()), sq_shuffled(x.size());
        kernsumsq(d, nullptr, bw, k, {x.data(), static_cast<int>(x.size())}, sq.data());
        kernsumsq(d, nullptr, bw, k, {shuffled.data(), static_cast<int>(x.size())},
                  sq_shuffled.data());
        for (size_t i = 0; i < shuffled.size(); ++i) {
          const size_t j = std::find(x.begin(), x.end(), shuffled[i]) - x.begin();
          EXPECT_EQ(shuffled_est[i], sorted_est[j]) << k << " bw " << bw;
          EXPECT_EQ(smooth(t, y, s, bw, k, {shuffled[i]})[0], sorted_est[j]) << k << " bw " << bw;
          EXPECT_EQ(sq_shuffled[i], sq[j]) << k << " bw " << bw;
        }
      }
    }
  }
}

// An output point that is not a number gets NaN whatever point came before
// it: its estimate depends on that point alone. After a point whose window
// starts in the last cell (a wide last cell, as in WindowInsideOneCell) the
// search for the first cell has nothing to compare and stays in that cell.
TEST(Direct, PointThatIsNotANumberGivesNaNAfterAnyPoint) {
  const std::vector<double> t = {0.0, 1.0, 2.0, 100.0};
  const std::vector<double> s = {-0.5, 0.5, 1.5, 6.0, 194.0};
  const std::vector<double> y = {1.0, 2.0, 3.0, 7.0};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Kernel& k : {Kernel{0, 2}, Kernel{1, 3}}) {
    for (const double before : {1.0, 150.0}) {
      const auto est = smooth(t, y, s, 1e-6, k, {before, nan});
      EXPECT_TRUE(std::isnan(est[1])) << k << " after " << before << ": " << est[1];
    }
  }
}

TEST(Direct, NoOutputPointsLeavesEstimatesUntouched) {
  const auto t = uniform(5);
  const auto s = midpoints(t);
  const std::vector<double> y = {1, 2, 3, 4, 5};
  const double x = 1.0;
  for (const int count : {0, -1}) {
    double est = 42.0;
    kernsmooth(testutil::design(t, s), y.data(), 1.0, {0, 2}, {&x, count}, &est);
    EXPECT_EQ(est, 42.0) << count;
  }
}

// A bandwidth that is not a number makes every weight NaN in both methods.
TEST(Direct, BandwidthThatIsNotANumberGivesNaN) {
  const auto t = uniform(500, 0.0, 0.002);
  const auto s = midpoints(t);
  const auto y = testutil::apply(t, [](double v) { return std::cos(3 * v); });
  const std::vector<double> x = {-0.1, 0.0, 0.4, 0.99, 1.2};
  std::vector<double> est(x.size(), 0.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (auto method : {kerndirect, kernupdate, kernsmooth}) {
    std::fill(est.begin(), est.end(), 0.0);
    method(testutil::design(t, s), y.data(), nan, {1, 3}, {x.data(), 5}, est.data());
    for (const double e : est) EXPECT_TRUE(std::isnan(e));
  }
}

}  // namespace

// One cell's weight in the estimate at a point, in O(1): the entry of the
// point's weight vector, inside the data and where the window crosses
// either end (the boundary kernel), for the curve's kernels of order 2
// and 4; 0 outside the window; and over all cells the weights sum to 1
// (the kernel's moment of order 0).
TEST(Direct, OneCellsWeightIsItsEntryOfThePointsWeights) {
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> t(200);
  for (double& v : t) v = unit(gen);
  std::sort(t.begin(), t.end());
  const auto s = midpoints(t);
  const Design d = testutil::design(t, s);
  std::vector<double> w;
  for (const int korder : {2, 4}) {
    const Kernel k{0, korder};
    for (const double h : {0.03, 0.2, 0.45}) {
      for (const int i : {0, 3, 60, 100, 180, 199}) {
        const double x = t[i];
        const int first = kernweights(d, h, k, x, w);
        double scale = 0.0;
        for (const double v : w) scale = std::max(scale, std::fabs(v));
        double sum = 0.0;
        for (int j = 0; j < d.n; ++j) {
          const int at = j - first;
          const double want = at >= 0 && at < static_cast<int>(w.size()) ? w[at] : 0.0;
          const double got = kernweight_at(d, h, k, x, j);
          ASSERT_NEAR(got, want, 1e-12 * scale) << "order " << korder << " h " << h << " point " << i << " cell " << j;
          sum += got;
        }
        EXPECT_NEAR(sum, 1.0, 1e-12) << "order " << korder << " h " << h << " point " << i;
      }
    }
  }
}
