// Direct kernel smoother: reproduction of polynomials, constant data,
// single-cell windows, bandwidth bounds and independence from point order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "smoother/smoother.h"
#include "testutil.h"

using testutil::midpoints;
using testutil::uniform;

namespace {

std::vector<double> smooth(const std::vector<double>& t, const std::vector<double>& y,
                           const std::vector<double>& s, double bw, int nue, int korder,
                           const std::vector<double>& tt) {
  std::vector<double> est(tt.size(), -99.0);
  const int n = static_cast<int>(t.size());
  const int ntt = static_cast<int>(tt.size());
  const int locbw = 0;
  kerndirect(t.data(), y.data(), n, bw, nue, korder, locbw, s.data(), tt.data(), ntt,
             est.data());
  return est;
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
  const std::vector<double> tt = {1.9995, 2.0, 2.04, 2.5, 3.3, 4.85, 4.9, 5.0};
  for (const auto& p : testutil::pairs()) {
    const int deg = p.nue + 1;
    const double fact = std::tgamma(deg + 1.0);  // (nue + 1)!
    const auto y = testutil::apply(t, [&](double x) { return std::pow(x, deg) - 3.0 * x; });
    const auto est = smooth(t, y, s, bw, p.nue, p.korder, tt);
    for (size_t i = 0; i < tt.size(); ++i) {
      const double want = fact * tt[i] - (p.nue == 0 ? 3.0 * tt[i] : p.nue == 1 ? 3.0 : 0.0);
      const double tol = 1e-3 * std::pow(4.0, p.nue) * std::max(1.0, std::fabs(want));
      EXPECT_NEAR(est[i], want, tol) << "pair (" << p.nue << "," << p.korder << ") at " << tt[i];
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
  const std::vector<double> tt = {t.front() - 0.01, t.front(), 0.05, 0.5, 0.93, t.back()};
  for (const auto& p : testutil::pairs()) {
    const auto est = smooth(t, y, s, 0.2, p.nue, p.korder, tt);
    for (size_t i = 0; i < tt.size(); ++i) {
      if (p.nue == 0)
        EXPECT_NEAR(est[i], 4.25, 1e-11) << p.korder << " at " << tt[i];
      else
        EXPECT_NEAR(est[i], 0.0, 1e-8 * std::pow(10.0, p.nue)) << p.nue << " at " << tt[i];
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
  const std::vector<double> tt = {3.0, 5.5, 9.0, 13.9};
  const auto est0 = smooth(t, y, s, 1e-6, 0, 2, tt);
  EXPECT_EQ(est0, (std::vector<double>{3.0, 3.0, 7.0, 7.0}));
  // For the slope, bmin = 149.5 * 0.6 / 4 * 2 = 44.85 keeps windows of width
  // 89.7 inside a wide last cell, interior and at the right boundary.
  const std::vector<double> tw = {0.0, 1.0, 2.0, 100.0};
  const std::vector<double> sw = {-0.5, 0.5, 1.5, 6.0, 194.0};
  EXPECT_EQ(smooth(tw, y, sw, 1e-6, 1, 3, {100.0, 150.0, 190.0}), (std::vector<double>(3, 0.0)));
  EXPECT_EQ(smooth(tw, y, sw, 1e-6, 0, 2, {100.0, 190.0}), (std::vector<double>(2, 7.0)));
}

TEST(Direct, BandwidthBounds) {
  const auto t = uniform(21, 0.0, 0.05);  // design range extended: [-0.025, 1.025]
  const auto s = midpoints(t);
  std::mt19937 gen(3);
  std::normal_distribution<double> noise(0.0, 1.0);
  auto y = t;
  for (auto& v : y) v = noise(gen);
  const std::vector<double> tt = {0.0, 0.3, 0.55, 1.0};
  // Above half the sequence range the bandwidth is lowered to it.
  EXPECT_EQ(smooth(t, y, s, 100.0, 0, 2, tt), smooth(t, y, s, 0.525, 0, 2, tt));
  // Below bmin = range * 0.6 / 21 * (korder - 1) (a tenth of it for korder 2)
  // it is raised to bmin.
  const double range = (1.5 * t[20] - 0.5 * t[19]) - (1.5 * t[0] - 0.5 * t[1]);
  const double bmin4 = range * 0.6 / 21 * 3;
  EXPECT_EQ(smooth(t, y, s, 1e-9, 0, 4, tt), smooth(t, y, s, bmin4, 0, 4, tt));
  const double bmin2 = range * 0.6 / 21 * 1 * 0.1;
  EXPECT_EQ(smooth(t, y, s, 0.0, 0, 2, tt), smooth(t, y, s, bmin2, 0, 2, tt));
  // When bmin exceeds bmax (three points, kernel order 6) bmin wins.
  const std::vector<double> t3 = {0.0, 1.0, 2.0};
  const auto s3 = midpoints(t3);
  const std::vector<double> y3 = {1.0, -1.0, 2.0};
  const double bmin6 = 3.0 * 0.6 / 3 * 5;  // 3.0 > bmax = 1.5
  EXPECT_EQ(smooth(t3, y3, s3, 0.5, 0, 6, {0.4, 1.6}), smooth(t3, y3, s3, bmin6, 0, 6, {0.4, 1.6}));
}

TEST(Direct, EstimatesDoNotDependOnOrderOrCompanyOfOutputPoints) {
  const auto t = uniform(200, 0.0, 0.01);
  const auto s = midpoints(t);
  auto y = testutil::apply(t, [](double x) { return std::sin(6 * x) + std::cos(17 * x); });
  std::vector<double> tt;
  for (int i = 0; i < 50; ++i) tt.push_back(-0.05 + i * 0.0427);
  std::vector<double> shuffled = tt;
  std::mt19937 gen(11);
  std::shuffle(shuffled.begin(), shuffled.end(), gen);
  for (const auto& p : testutil::pairs()) {
    const auto sorted_est = smooth(t, y, s, 0.08, p.nue, p.korder, tt);
    const auto shuffled_est = smooth(t, y, s, 0.08, p.nue, p.korder, shuffled);
    for (size_t i = 0; i < shuffled.size(); ++i) {
      const size_t k = std::find(tt.begin(), tt.end(), shuffled[i]) - tt.begin();
      EXPECT_EQ(shuffled_est[i], sorted_est[k]);
      EXPECT_EQ(smooth(t, y, s, 0.08, p.nue, p.korder, {shuffled[i]})[0], sorted_est[k]);
    }
  }
}

TEST(Direct, LocalBandwidthIsReadFromEstimates) {
  const auto t = uniform(50, 0.0, 0.02);
  const auto s = midpoints(t);
  const auto y = testutil::apply(t, [](double x) { return x * x * x; });
  const std::vector<double> tt = {0.2, 0.5, 0.9};
  std::vector<double> est = {0.05, 0.1, 0.15};
  const int n = 50, ntt = 3, nue = 0, korder = 2, locbw = 1;
  const double bw = 0.3;
  kerndirect(t.data(), y.data(), n, bw, nue, korder, locbw, s.data(), tt.data(), ntt, est.data());
  EXPECT_EQ(est[0], smooth(t, y, s, 0.05, 0, 2, {0.2})[0]);
  EXPECT_EQ(est[1], smooth(t, y, s, 0.1, 0, 2, {0.5})[0]);
  EXPECT_EQ(est[2], smooth(t, y, s, 0.15, 0, 2, {0.9})[0]);
}

TEST(Direct, NoOutputPointsLeavesEstimatesUntouched) {
  const auto t = uniform(5);
  const auto s = midpoints(t);
  const std::vector<double> y = {1, 2, 3, 4, 5};
  double est = 42.0;
  const double tt = 1.0;
  const int n = 5, ntt = 0, nue = 0, korder = 2, locbw = 0;
  const double bw = 1.0;
  kernsmooth(t.data(), y.data(), n, bw, nue, korder, locbw, s.data(), &tt, ntt, &est);
  EXPECT_EQ(est, 42.0);
}

}  // namespace

namespace {

// A bandwidth that is not a number makes every weight NaN in both methods.
TEST(Direct, BandwidthThatIsNotANumberGivesNaN) {
  const auto t = uniform(500, 0.0, 0.002);
  const auto s = midpoints(t);
  const auto y = testutil::apply(t, [](double x) { return std::cos(3 * x); });
  const std::vector<double> tt = {-0.1, 0.0, 0.4, 0.99, 1.2};
  std::vector<double> est(tt.size(), 0.0);
  const int n = 500, ntt = 5, nue = 1, korder = 3, locbw = 0;
  const double bw = NAN;
  for (auto method : {kerndirect, kernupdate, kernsmooth}) {
    std::fill(est.begin(), est.end(), 0.0);
    method(t.data(), y.data(), n, bw, nue, korder, locbw, s.data(), tt.data(), ntt, est.data());
    for (const double e : est) EXPECT_TRUE(std::isnan(e));
  }
}

}  // namespace
