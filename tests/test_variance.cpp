// Residual variance from pseudo-residuals, the fit measure and the constant
// variance function, against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "testutil.h"
#include "variance/variance.h"

namespace {

struct Result {
  std::vector<double> pres;
  double fitm;
  double var;
};

Result run(const std::vector<double>& t, const std::vector<double>& y, double fitm0 = -99.0) {
  Result r{std::vector<double>(t.size(), -99.0), fitm0, -99.0};
  const int n = static_cast<int>(t.size());
  resvar(t.data(), y.data(), n, r.pres.data(), r.fitm, r.var);
  return r;
}

TEST(Resvar, ThreePointsWorkedExample) {
  // Each pseudo-residual is the deviation of one point from the line through
  // the other two: pres = (-2, 2, -2)/sqrt(6), var = 2/3, M = Q = 0.5, and
  // fitm = 1 - (2/3)/0.25 = -5/3.
  const auto r = run({1, 2, 3}, {0, 1, 0});
  const double p = 2.0 / std::sqrt(6.0);
  EXPECT_NEAR(r.pres[0], -p, 1e-15);
  EXPECT_NEAR(r.pres[1], p, 1e-15);
  EXPECT_NEAR(r.pres[2], -p, 1e-15);
  EXPECT_NEAR(r.var, 2.0 / 3.0, 1e-15);
  EXPECT_NEAR(r.fitm, -5.0 / 3.0, 1e-14);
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
  EXPECT_NEAR(r.var, (sum + first * first + last * last) / 7, 1e-14);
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
  EXPECT_NEAR(r.var, 0.0, 1e-28);
  EXPECT_NEAR(r.fitm, 1.0, 1e-14);
  const auto z = run(t, std::vector<double>(12, 0.0));
  EXPECT_EQ(z.var, 0.0);
  EXPECT_EQ(z.fitm, 0.0);
}

TEST(Resvar, FitMeasureKeptWhenMeanSquareIsNotANumber) {
  const auto r = run({0, 1, 2, 3}, {1.0, NAN, 2.0, 3.0}, 0.25);
  EXPECT_EQ(r.fitm, 0.25);
  EXPECT_TRUE(std::isnan(r.var));
}

TEST(Fillvar, FillsExactlyNEntries) {
  std::vector<double> v(5, -1.0);
  fillvar(v.data(), 3, 0.5);
  EXPECT_EQ(v, (std::vector<double>{0.5, 0.5, 0.5, -1.0, -1.0}));
  fillvar(v.data(), 0, 9.0);
  EXPECT_EQ(v, (std::vector<double>{0.5, 0.5, 0.5, -1.0, -1.0}));
}

}  // namespace
