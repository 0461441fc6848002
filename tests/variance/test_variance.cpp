// Residual variance from pseudo-residuals and the fit measure, against values
// worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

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

TEST(Resvar, StraightLineThroughNearTiesBesideWideGaps) {
  // A crowd of points a nanosecond apart between two lone points: the end
  // points are extrapolated from two neighbours 1e-9 apart, with a weight
  // of -5e8 on one of them. A straight line still has no pseudo-residual
  // beyond the rounding of the data (of order 1e-16 against a range of 1),
  // and a line plus a unit step at the crowd gives a variance of the order
  // of the step, not of the weight.
  for (const int crowd : {50, 10000}) {
    std::vector<double> t = {0.0};
    for (int i = 1; i <= crowd; ++i) t.push_back(0.5 + 1e-9 * i);
    t.push_back(1.0);
    const auto line = testutil::apply(t, [](double x) { return 1.0 + x; });
    const auto r = run(t, line);
    EXPECT_LT(r.rv.var, 1e-20) << crowd;
    auto step = line;
    for (int i = crowd / 2 + 1; i <= crowd + 1; ++i) step[i] += 1.0;
    const auto s = run(t, step);
    EXPECT_GT(s.rv.var, 0.0) << crowd;
    EXPECT_LT(s.rv.var, 1.0) << crowd;
  }
}

TEST(Resvar, NoFitMeasureWhenMeanSquareIsNotANumber) {
  const auto r = run({0, 1, 2, 3}, {1.0, NAN, 2.0, 3.0});
  EXPECT_FALSE(r.rv.has_fit);
  EXPECT_TRUE(std::isnan(r.rv.var));
}

// Groups of tied design points away from the ends: the variance is the
// average, over every arrangement of the observations within each group, of
// the mean squared pseudo-residual that the arrangement gives; so it does
// not depend on the order of the members.
TEST(Resvar, TiesAverageOverTheArrangementsOfEachGroup) {
  const std::vector<double> t = {0, 1, 2, 2, 2, 3, 4, 4, 5, 6};
  const std::vector<double> y = {0.3, -0.2, 1.1, 0.4, -0.7, 0.9, 0.2, -1.3, 0.5, 0.1};
  // Every arrangement: permute positions 2..4 and 6..7.
  std::vector<int> g1 = {2, 3, 4};
  double sum = 0.0;
  int count = 0;
  std::vector<double> pres(t.size());
  do {
    for (int swap = 0; swap < 2; ++swap) {
      std::vector<double> ya = y;
      for (int k = 0; k < 3; ++k) ya[2 + k] = y[g1[k]];
      if (swap) std::swap(ya[6], ya[7]);
      // The plain pseudo-residuals of this arrangement, squared.
      resvar(t.data(), ya.data(), 10, pres.data());
      double ms = 0.0;
      for (double p : pres) ms += p * p;
      sum += ms / 10;
      ++count;
    }
  } while (std::next_permutation(g1.begin(), g1.end()));
  ASSERT_EQ(count, 12);
  EXPECT_NEAR(resvar(t.data(), y.data(), 10).var, sum / count, 1e-14);
  // A permuted input gives the same estimate and fit measure.
  std::vector<double> yp = y;
  std::swap(yp[2], yp[4]);
  std::swap(yp[6], yp[7]);
  const ResidualVariance a = resvar(t.data(), y.data(), 10);
  const ResidualVariance b = resvar(t.data(), yp.data(), 10);
  EXPECT_NEAR(a.var, b.var, 1e-15);
  EXPECT_NEAR(a.fit, b.fit, 1e-15);
}

// The trapezoid-weighted spread of the data: worked by hand without and with
// a group of ties (whose members contribute the group's mean and variance).
TEST(TrapezoidVariance, WorkedExamples) {
  // Weights 1, 2, 1 over a range of 2: mean 0.5, variance 0.25.
  const std::vector<double> t3 = {0, 1, 2}, y3 = {0, 1, 0};
  EXPECT_DOUBLE_EQ(trapezoid_variance(t3.data(), y3.data(), 3), 0.25);
  // Weights 1, 1, 1, 1; the group's mean 1 and variance 1: mean 0.5,
  // variance (0.25 + 1.25 + 1.25 + 0.25) / 4.
  const std::vector<double> t4 = {0, 1, 1, 2}, y4 = {0, 0, 2, 0};
  EXPECT_DOUBLE_EQ(trapezoid_variance(t4.data(), y4.data(), 4), 0.75);
  const std::vector<double> y4r = {0, 2, 0, 0};
  EXPECT_DOUBLE_EQ(trapezoid_variance(t4.data(), y4r.data(), 4), 0.75);
  // Constant data have no spread, whatever their level.
  const std::vector<double> c = {7e8, 7e8, 7e8, 7e8};
  EXPECT_EQ(trapezoid_variance(t4.data(), c.data(), 4), 0.0);
}

}  // namespace

namespace {

// A runner that runs each call's tasks in reverse order, and one that
// stops its first call of several tasks halfway.
bool reversed(int count, const std::function<void(int)>& task) {
  for (int i = count - 1; i >= 0; --i) task(i);
  return true;
}

bool stop_midway(int count, const std::function<void(int)>& task) {
  if (count < 2) {
    task(0);
    return true;
  }
  for (int i = 0; i < count / 2; ++i) task(i);
  return false;
}

}  // namespace

// Designs longer than the blocks and stretches in which the sums are
// formed, without ties and with a tie every 50 points: any runner gives
// the same bits as none, a stop gives no result, and without ties the
// variance is the mean square of the pseudo-residuals of the definition.
TEST(Resvar, LongDesignsGiveTheSameSumsOnAnyRunner) {
  const int n = (1 << 20) + 1000;
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  std::vector<double> t(n), y(n);
  for (double& v : t) v = unif(gen);
  std::sort(t.begin(), t.end());
  for (int i = 0; i < n; ++i) y[i] = std::sin(6.0 * t[i]) + 0.1 * (unif(gen) - 0.5);
  std::vector<double> tied = t;
  for (int i = 50; i < n; i += 50) tied[i] = tied[i - 1];

  for (const auto* design : {&t, &tied}) {
    const double* td = design->data();
    std::vector<double> p1(n), p2(n);
    const ResidualVariance a = resvar(td, y.data(), n, p1.data());
    const ResidualVariance b = resvar(td, y.data(), n, p2.data(), reversed);
    EXPECT_EQ(a.var, b.var);
    EXPECT_EQ(a.fit, b.fit);
    EXPECT_TRUE(p1 == p2);
    EXPECT_EQ(trapezoid_variance(td, y.data(), n), trapezoid_variance(td, y.data(), n, reversed));
    const ResidualVariance stopped = resvar(td, y.data(), n, nullptr, stop_midway);
    EXPECT_EQ(stopped.var, 0.0);
    EXPECT_FALSE(stopped.has_fit);
    EXPECT_TRUE(std::isnan(trapezoid_variance(td, y.data(), n, stop_midway)));
  }

  double sum = 0.0, sm = 0.0, sq = 0.0;
  for (int i = 0; i < n; ++i) {
    const double w = t[std::min(i + 1, n - 1)] - t[std::max(i - 1, 0)];
    sm += w * y[i];
    sq += w * y[i] * y[i];
    const int a = i == 0 ? 2 : (i == n - 1 ? n - 3 : i - 1);
    const int b = i == 0 ? 1 : (i == n - 1 ? n - 2 : i + 1);
    const double lam = (t[b] - t[i]) / (t[b] - t[a]);
    const double e = (y[i] - lam * y[a] - (1.0 - lam) * y[b]) /
                     std::sqrt(lam * lam + (1.0 - lam) * (1.0 - lam) + 1.0);
    sum += e * e;
  }
  const double h = 1.0 / (2.0 * (t[n - 1] - t[0]));
  const double spread = h * sq - (h * sm) * (h * sm);
  const ResidualVariance rv = resvar(t.data(), y.data(), n);
  EXPECT_NEAR(rv.var, sum / n, 1e-12 * sum / n);
  EXPECT_NEAR(rv.fit, 1.0 - (sum / n) / spread, 1e-10);
  EXPECT_NEAR(trapezoid_variance(t.data(), y.data(), n), spread, 1e-10 * spread);
}
