// Tests of the standard errors: the sum of squared weights equals the sum of
// the squares of the weights that smoothing unit vectors gives.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "estimator/estimator.h"
#include "smoother/smoother.h"
#include "testutil.h"

namespace {

// Sum over i of the squared estimate of the unit vector e_i: the estimate
// of e_i at x is the weight of observation i there.
std::vector<double> squares_of_unit_weights(
    int n, const std::vector<double>& x,
    const std::function<void(const std::vector<double>& y, std::vector<double>& out)>& smooth) {
  std::vector<double> sum(x.size(), 0.0), e(n, 0.0), out(x.size());
  for (int i = 0; i < n; ++i) {
    e[i] = 1.0;
    smooth(e, out);
    for (size_t j = 0; j < x.size(); ++j) sum[j] += out[j] * out[j];
    e[i] = 0.0;
  }
  return sum;
}

// Points inside, near both ends (boundary kernels) and outside the data.
const std::vector<double> kPoints = {-0.05, 0.0, 0.03, 0.2, 0.5, 0.77, 0.99, 1.0, 1.04};

// To rounding for kernel orders up to 4; the updating method holds kernel
// order 6 to 1e-9 of the direct one.
TEST(SumOfSquaredWeights, EqualsTheSquaresOfTheUnitWeightsForBothMethods) {
  std::mt19937 gen(4);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  // Narrow windows are summed cell by cell; wide ones (here some 500 cells)
  // carry second moments inside and use the shared window at the ends.
  const int n = 700;
  std::vector<double> t(n);
  for (double& v : t) v = u(gen);
  std::sort(t.begin(), t.end());
  t.front() = 0.0;
  t.back() = 1.0;
  const std::vector<double> s = testutil::midpoints(t);
  const Design d{t.data(), s.data(), n};
  for (const Kernel& k : supported_kernels()) {
    // A narrow and a wide window: the direct and the updating method.
    for (const double bw : {0.06, 0.35}) {
      const Bounds b = smoother_bounds(d, k);
      const double h = std::min(std::max(bw, b.lo), b.hi);
      for (const auto method : {kerndirect, kernupdate}) {
        const auto want = squares_of_unit_weights(n, kPoints, [&](const std::vector<double>& y,
                                                                  std::vector<double>& out) {
          method(d, y.data(), bw, k, {kPoints.data(), static_cast<int>(kPoints.size())}, out.data());
        });
        std::vector<double> got(kPoints.size());
        kernsumsq(d, nullptr, h, k, {kPoints.data(), static_cast<int>(kPoints.size())}, got.data());
        const double tol = k.korder <= 4 ? 1e-12 : 1e-9;
        for (size_t j = 0; j < kPoints.size(); ++j) {
          EXPECT_NEAR(got[j], want[j], tol * want[j]) << k << " bw " << bw << " x " << kPoints[j];
        }
      }
    }
  }
}

// Windows of many cells: along ascending points the second moments of the
// cells are carried from point to point; they give the sums that points in
// another order (which sum every cell of every window) give.
TEST(SumOfSquaredWeights, CarriedAlongAscendingPointsEqualsTheCellByCellSums) {
  std::mt19937 gen(6);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const int n = 3000;
  std::vector<double> t(n);
  for (double& v : t) v = u(gen) * u(gen);  // denser near 0
  std::sort(t.begin(), t.end());
  const std::vector<double> s = testutil::midpoints(t);
  std::vector<double> f(n);
  for (double& v : f) v = 1.0 / (1 + static_cast<int>(u(gen) * 3));
  std::vector<double> x;
  for (int j = 0; j <= 400; ++j) x.push_back(-0.05 + 1.1 * j / 400.0);
  std::vector<double> down(x.rbegin(), x.rend());
  const Design d{t.data(), s.data(), n};
  for (const Kernel& k : supported_kernels()) {
    for (const double h : {0.05, 0.2, 0.45}) {
      std::vector<double> carried(x.size()), summed(x.size());
      kernsumsq(d, f.data(), h, k, {x.data(), static_cast<int>(x.size())}, carried.data());
      kernsumsq(d, f.data(), h, k, {down.data(), static_cast<int>(down.size())}, summed.data());
      for (size_t j = 0; j < x.size(); ++j) {
        const double want = summed[x.size() - 1 - j];
        // The shifts of the pilots of orders 7 and 8 round a little more.
        const double tol = k.korder <= 6 ? 1e-12 : 1e-11;
        EXPECT_NEAR(carried[j], want, tol * want) << k << " h " << h << " x " << x[j];
      }
    }
  }
}

// A long sum asks its stop check throughout: after every point whose
// window it sums whole (points in random order), and at least once per
// 2^16 cells of the other work (the many narrow windows of points at every
// design point; for ascending points, the shared windows at the two ends,
// summed cell by cell, and the fresh sums in between). A check that
// never says stop changes no bit; told to stop at the k-th check, the sum
// returns false at once and asks no more.
TEST(SumOfSquaredWeights, LongSumsAskTheStopCheckThroughoutAndStopAtTheFirstYes) {
  const int n = 1 << 19;
  const auto t = testutil::uniform(n, 0.0, 1.0 / (n - 1));
  const std::vector<double> s = testutil::midpoints(t);
  const Design d{t.data(), s.data(), n};
  const Kernel k{2, 4};
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(0.35, 0.65);
  std::vector<double> random(60), ascending;
  for (double& v : random) v = u(gen);
  for (int j = 0; j < 400; ++j) ascending.push_back(j / 399.0);
  struct Case {
    const char* name;
    double h;
    const std::vector<double>& x;
    double polls;  // the least number of checks
  };
  const double wide = 0.3 * 2.0 * n;  // cells of a window of half-width 0.3
  const Case cases[] = {
      {"random order, wide windows", 0.3, random, static_cast<double>(random.size())},
      {"every design point, narrow windows", 100.0 / n, t, n * 190.0 / 65536},
      {"ascending, wide windows", 0.3, ascending, 2 * wide / 65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Points x{c.x.data(), static_cast<int>(c.x.size())};
    std::vector<double> plain(x.n), got(x.n);
    ASSERT_TRUE(kernsumsq(d, nullptr, c.h, k, x, plain.data()));
    long polls = 0;
    ASSERT_TRUE(kernsumsq(d, nullptr, c.h, k, x, {got.data(), [&] {
                            ++polls;
                            return false;
                          }}));
    EXPECT_EQ(got, plain);
    EXPECT_GE(polls, static_cast<long>(c.polls));
    for (const long stop_at : {1L, polls / 2, polls}) {
      long seen = 0;
      EXPECT_FALSE(kernsumsq(d, nullptr, c.h, k, x, {got.data(), [&] { return ++seen >= stop_at; }}));
      EXPECT_EQ(seen, stop_at);
    }
  }
}

// Through the estimator, with groups of tied design points: each member
// enters as its group's mean, so the weight of observation i is its share
// of the group's weight, and the squared standard error over the variance
// is the sum of the squares of those shares.
TEST(StandardErrors, AreTheSpreadOfTheEstimateActuallyReturned) {
  std::mt19937 gen(9);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> e(0.0, 0.2);
  const int n = 90;
  std::vector<double> t(n);
  for (double& v : t) v = std::round(u(gen) * 40) / 40;  // ties
  std::sort(t.begin(), t.end());
  std::vector<double> y(n);
  for (int i = 0; i < n; ++i) y[i] = std::sin(5 * t[i]) + e(gen);
  for (int nue = 0; nue <= 2; ++nue) {
    for (const bool given : {false, true}) {
      Options o;
      o.nue = nue;
      o.korder = nue + 2;
      if (given) o.bandwidth = 0.3;
      Workspace ws;
      std::vector<double> est(kPoints.size()), se(kPoints.size());
      const Points x{kPoints.data(), static_cast<int>(kPoints.size())};
      const Result r = zederi({t.data(), y.data(), n}, x, o, ws, Reporter(), est.data());
      ASSERT_FALSE(r.failure);
      ASSERT_TRUE(zstderr({t.data(), y.data(), n}, x, r, ws, Reporter(), se.data()));
      const Design d{t.data(), ws.seq.data(), n};
      const Kernel k{nue, r.korder};
      const auto want = squares_of_unit_weights(n, kPoints, [&](const std::vector<double>& unit,
                                                                std::vector<double>& out) {
        // The unit vector as the estimator smooths it: by group means.
        std::vector<double> ys(n);
        for (int i = 0; i < n; ++i) {
          int a = i, b = i;
          while (a > 0 && t[a - 1] == t[i]) --a;
          while (b < n - 1 && t[b + 1] == t[i]) ++b;
          double sum = 0.0;
          for (int j = a; j <= b; ++j) sum += unit[j];
          ys[i] = sum / (b - a + 1);
        }
        kernsmooth(d, ys.data(), r.bandwidth, k, x, out.data());
      });
      for (size_t j = 0; j < kPoints.size(); ++j) {
        EXPECT_NEAR(se[j] * se[j] / r.variance, want[j], 1e-12 * want[j])
            << "nue " << nue << " given " << given << " x " << kPoints[j];
      }
    }
  }
}

// Long curves whose windows hold thousands of cells, through the
// estimator: the sums that the chunks share (the ends' windows, summed in
// parts, and the blocks that the carried windows start from) give at every
// point, the ends and every design point included, the sum of the squared
// weights of each observation, worked out here from the estimate's cell
// weights: observation i enters through its group's mean, so its weight is
// the group's summed cell weights over its size.
TEST(StandardErrors, OfLongCurvesAreTheSquaredWeightsOfEachObservation) {
  struct Case {
    const char* name;
    int n;
    int nue;
    double bw;
    bool ties;
    bool every_point;  // output at every design point, else 400 from end to end
  };
  const Case cases[] = {
      {"every design point, uneven", 4000, 2, 0.2, false, true},
      {"ends in several parts", 1 << 18, 1, 0.3, false, false},
      {"pairs of ties", 6000, 0, 0.1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 gen(12);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> t(c.n), y(c.n);
    for (int i = 0; i < c.n; ++i) t[i] = (i + 0.5) / c.n;
    if (!c.ties) {
      for (double& v : t) v = v * (0.5 + 0.5 * v);  // denser near 0
    } else {
      for (int i = 1; i < c.n; i += 2) t[i] = t[i - 1];
    }
    for (int i = 0; i < c.n; ++i) y[i] = std::sin(4 * t[i]) + 0.2 * (u(gen) - 0.5);
    std::vector<double> tt = t;
    if (!c.every_point) tt = testutil::uniform(400, t[0], (t[c.n - 1] - t[0]) / 399);
    Options o;
    o.nue = c.nue;
    o.korder = c.nue + 2;
    o.bandwidth = c.bw;
    Workspace ws;
    const Points x{tt.data(), static_cast<int>(tt.size())};
    std::vector<double> est(tt.size()), se(tt.size());
    const Result r = zederi({t.data(), y.data(), c.n}, x, o, ws, Reporter(), est.data());
    ASSERT_FALSE(r.failure);
    ASSERT_TRUE(zstderr({t.data(), y.data(), c.n}, x, r, ws, Reporter(), se.data()));
    const Design d{t.data(), ws.seq.data(), c.n};
    const Kernel k{c.nue, r.korder};
    std::vector<double> w;
    for (std::size_t j = 0; j < tt.size(); ++j) {
      const int first = kernweights(d, r.bandwidth, k, tt[j], w);
      long double want = 0.0L, group = 0.0L;
      for (std::size_t i = 0; i < w.size(); ++i) {
        const int obs = first + static_cast<int>(i);
        group += w[i];
        if (obs + 1 < c.n && t[obs + 1] == t[obs] && i + 1 < w.size()) continue;
        // A group cut by the window's end has its other member's weight 0.
        const int size = (obs > 0 && t[obs - 1] == t[obs]) || (obs + 1 < c.n && t[obs + 1] == t[obs]) ? 2 : 1;
        want += group * group / size;
        group = 0.0L;
      }
      const double got = se[j] * se[j] / r.variance;
      ASSERT_NEAR(got, static_cast<double>(want), 1e-12 * static_cast<double>(want)) << "x " << tt[j];
    }
  }
}

}  // namespace
