// Residual variance from pseudo-residuals and the fit measure, against values
// worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "testutil.h"
#include "variance/variance.h"

namespace {

constexpr double kGuard = -99.0;

struct Run {
  std::vector<double> pres;  // n pseudo-residuals and one guard element
  ResidualVariance rv;
};

// One call with pseudo-residuals; checks that exactly n of them are written
// and that a call without them gives the same variance and fit measure.
Run run(const std::vector<double>& t, const std::vector<double>& y) {
  const int n = static_cast<int>(t.size());
  Run r{std::vector<double>(t.size() + 1, kGuard), {}};
  r.rv = resvar(t.data(), y.data(), n, r.pres.data());
  EXPECT_EQ(r.pres[n], kGuard) << "written past n";
  r.pres.pop_back();
  const ResidualVariance bare = resvar(t.data(), y.data(), n);
  EXPECT_TRUE(bare.var == r.rv.var || (std::isnan(bare.var) && std::isnan(r.rv.var)));
  EXPECT_EQ(bare.has_fit, r.rv.has_fit);
  EXPECT_EQ(bare.fit, r.rv.fit);
  return r;
}

TEST(Resvar, ThreePointsWorkedExample) {
  // Each pseudo-residual is the deviation of one point from the line through
  // the other two: pres = (-2, 2, -2)/sqrt(6), var = 2/3, M = Q = 0.5, and
  // fit = 1 - (2/3)/0.25 = -5/3.
  const auto r = run({1, 2, 3}, {0, 1, 0});
  const double p = 2.0 / std::sqrt(6.0);
  EXPECT_NEAR(r.pres[0], -p, 1e-15);
  EXPECT_NEAR(r.pres[1], p, 1e-15);
  EXPECT_NEAR(r.pres[2], -p, 1e-15);
  EXPECT_NEAR(r.rv.var, 2.0 / 3.0, 1e-15);
  EXPECT_TRUE(r.rv.has_fit);
  EXPECT_NEAR(r.rv.fit, -5.0 / 3.0, 1e-14);
}

TEST(Resvar, EquallySpacedFormulas) {
  const auto t = testutil::uniform(7, 3.0, 0.5);
  const std::vector<double> y = {1.0, -2.0, 0.5, 4.0, 3.0, -1.0, 2.5};
  const auto r = run(t, y);
  double sum = 0;
  for (int i = 1; i < 6; ++i) {
    const double want = (y[i] - (y[i - 1] + y[i + 1]) / 2) / std::sqrt(1.5);
    EXPECT_NEAR(r.pres[i], want, 1e-14);
    sum += want * want;
  }
  const double first = (y[0] - 2 * y[1] + y[2]) / std::sqrt(6.0);
  const double last = (y[6] - 2 * y[5] + y[4]) / std::sqrt(6.0);
  EXPECT_NEAR(r.pres[0], first, 1e-14);
  EXPECT_NEAR(r.pres[6], last, 1e-14);
  EXPECT_NEAR(r.rv.var, (sum + first * first + last * last) / 7, 1e-14);
}

TEST(Resvar, TiedDesignPoints) {
  // t(1) = t(2) < t(3): the first point's lambda is 0, pres(1) = (y1 - y2)/sqrt(2).
  // t(4) = t(5) = t(6): lambda 0.5 for point 5. Point 4 equals its right
  // neighbour only (lambda 0), point 6 its left neighbour only (lambda 1).
  const std::vector<double> t = {1.0, 1.0, 2.0, 3.0, 3.0, 3.0, 4.0};
  const std::vector<double> y = {2.0, 5.0, -1.0, 3.0, 7.0, 1.0, 4.0};
  const auto r = run(t, y);
  const double s2 = std::sqrt(2.0);
  EXPECT_NEAR(r.pres[0], (y[0] - y[1]) / s2, 1e-15);
  EXPECT_NEAR(r.pres[3], (y[3] - y[4]) / s2, 1e-15);
  EXPECT_NEAR(r.pres[4], (y[4] - (y[3] + y[5]) / 2) / std::sqrt(1.5), 1e-15);
  EXPECT_NEAR(r.pres[5], (y[5] - y[4]) / s2, 1e-15);
}

TEST(Resvar, StraightLineAndZeroData) {
  const auto t = testutil::uniform(12, -1.0, 0.3);
  const auto line = testutil::apply(t, [](double x) { return 2.0 - 3.0 * x; });
  const auto r = run(t, line);
  EXPECT_NEAR(r.rv.var, 0.0, 1e-28);
  EXPECT_TRUE(r.rv.has_fit);
  EXPECT_NEAR(r.rv.fit, 1.0, 1e-14);
  // Q = 0: the fit measure is 0, not 1 - 0/0.
  const auto z = run(t, std::vector<double>(12, 0.0));
  EXPECT_EQ(z.rv.var, 0.0);
  EXPECT_TRUE(z.rv.has_fit);
  EXPECT_EQ(z.rv.fit, 0.0);
}

TEST(Resvar, NoFitMeasureWhenMeanSquareIsNotANumber) {
  const auto r = run({0, 1, 2, 3}, {1.0, NAN, 2.0, 3.0});
  EXPECT_FALSE(r.rv.has_fit);
  EXPECT_TRUE(std::isnan(r.rv.var));
}

}  // namespace
