// Large groups of tied design points: a group is one cell of the
// smoothings, carrying the group's mean, however many members it has, so
// the estimates are those of a design with one point per group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include "estimator/estimator.h"

namespace {

// One estimator call with the gateway's options: kernel order nue + 2,
// functional interval from 10% to 90% of the design range.
struct Fit {
  std::vector<double> est;
  Result r;
};

Fit fit(const std::vector<double>& t, const std::vector<double>& y, const std::vector<double>& tt,
        int nue, std::optional<double> bw) {
  const int n = static_cast<int>(t.size());
  Options o;
  o.nue = nue;
  o.korder = nue + 2;
  o.bandwidth = bw;
  o.functional = Interval{t[0] + (t[n - 1] - t[0]) * 0.1, t[0] + (t[n - 1] - t[0]) * 0.9};
  Workspace ws;
  Fit f;
  f.est.assign(tt.size(), 0.0);
  f.r = zederi({t.data(), y.data(), n}, {tt.data(), static_cast<int>(tt.size())}, o, ws,
               Reporter(), f.est.data());
  return f;
}

// The design points base with point i repeated size(i) times.
template <class Size>
std::vector<double> grouped(const std::vector<double>& base, Size size) {
  std::vector<double> t;
  for (size_t i = 0; i < base.size(); ++i) t.insert(t.end(), size(i), base[i]);
  return t;
}

// The group-mean data: one point per group with the group's mean.
void group_means(const std::vector<double>& t, const std::vector<double>& y,
                 std::vector<double>& tm, std::vector<double>& ym) {
  tm.clear();
  ym.clear();
  for (size_t first = 0; first < t.size();) {
    size_t last = first;
    double sum = 0.0;
    while (last < t.size() && t[last] == t[first]) sum += y[last++];
    tm.push_back(t[first]);
    ym.push_back(sum / (last - first));
    first = last;
  }
}

const int kGroupSizes[] = {1000, 10000, 100000};

// The reported case: one group of G points at 0.5 between single points at
// 0 and 1, data 1 + t with noise. The smoothed sequence had drawn the end
// points into the group (ranked one by one, the group filled the smoothing
// windows), so the sequence no longer spanned the design and estimates
// between the group and the ends came from boundary kernels far outside
// their range: -51 at 0.25 for G = 10^4 with the given bandwidth 1e-3, and
// the plug-in chose its lower bound 9e-5. The group's cell [0.25, 0.75]
// holds the group alone.
TEST(ZederiTies, OneLargeGroupBetweenTwoPoints) {
  const std::vector<double> tt = {0.0, 0.1, 0.25, 0.4, 0.45, 0.5, 0.55, 0.6, 0.75, 0.9, 1.0};
  for (const int g : kGroupSizes) {
    const auto t = grouped({0.0, 0.5, 1.0}, [g](size_t i) { return i == 1 ? g : 1; });
    std::mt19937 gen(2);
    std::normal_distribution<double> e(0.0, 0.1);
    std::vector<double> y(t.size());
    for (size_t i = 0; i < t.size(); ++i) y[i] = 1.0 + t[i] + e(gen);
    std::vector<double> tm, ym;
    group_means(t, y, tm, ym);
    const auto [lo, hi] = std::minmax_element(y.begin(), y.end());
    for (int nue = 0; nue <= 2; ++nue) {
      for (const std::optional<double> bw : {std::optional<double>(1e-3), std::optional<double>()}) {
        SCOPED_TRACE(testing::Message() << "G = " << g << ", nue = " << nue << ", bandwidth "
                                        << (bw ? "1e-3" : "chosen"));
        const Fit f = fit(t, y, tt, nue, bw);
        // Three distinct points determine the curve and, with a given
        // bandwidth, the first derivative; the others are refused.
        const int need = distinct_points_needed({nue, nue + 2}, !bw);
        if (need > 3) {
          ASSERT_EQ(f.r.failure, Condition::TooFewDistinct);
          EXPECT_EQ(f.r.distinct_needed, need);
          continue;
        }
        ASSERT_FALSE(f.r.failure);
        const double h = f.r.bandwidth;
        int inside = 0;
        for (size_t j = 0; j < tt.size(); ++j) {
          ASSERT_TRUE(std::isfinite(f.est[j])) << "at " << tt[j];
          // A window within the design: the order-2 curve kernel is not
          // negative there, so the estimate averages the data.
          if (nue == 0 && tt[j] - h >= 0.0 && tt[j] + h <= 1.0) {
            ++inside;
            EXPECT_GE(f.est[j], *lo) << "at " << tt[j];
            EXPECT_LE(f.est[j], *hi) << "at " << tt[j];
          }
          // A window within the group's cell sees its mean alone.
          if (bw && std::abs(tt[j] - 0.5) < 0.2) {
            const double want = nue == 0 ? ym[1] : 0.0;
            EXPECT_NEAR(f.est[j], want, 1e-12 * std::pow(h, -nue)) << "at " << tt[j];
          }
        }
        if (nue == 0) {
          EXPECT_GE(inside, 3);
        }
      }
    }
  }
}

// Data exactly linear (curve and first derivative) or quadratic (second
// derivative) on 41 equally spaced points with groups of G at 0, 0.5 and
// 0.825. A group's mean is the polynomial's value at its point, so the
// estimates are those of the 41 points alone, to rounding. At the points
// 0.3 ... 0.7 the windows are interior: the curve of a line comes out
// exact (the cells lie symmetric about the output points, which are
// design points), the derivatives to the cells' discretisation, of order
// (spacing / bandwidth)^2 of the derivative.
TEST(ZederiTies, PolynomialDataThroughGroupsOfTies) {
  std::vector<double> base(41);
  for (int i = 0; i <= 40; ++i) base[i] = i / 40.0;
  const std::vector<double> tt = {0.3, 0.5, 0.55, 0.7};
  const double bw = 0.2;
  const double cells = (0.025 / bw) * (0.025 / bw);
  for (const int g : kGroupSizes) {
    const auto t = grouped(base, [g](size_t i) { return (i == 0 || i == 20 || i == 33) ? g : 1; });
    for (int nue = 0; nue <= 2; ++nue) {
      SCOPED_TRACE(testing::Message() << "G = " << g << ", nue = " << nue);
      const auto p = [nue](double x) { return nue < 2 ? 2.0 + 3.0 * x : 1.0 + x * x; };
      std::vector<double> y(t.size()), yb(base.size());
      std::transform(t.begin(), t.end(), y.begin(), p);
      std::transform(base.begin(), base.end(), yb.begin(), p);
      const Fit f = fit(t, y, tt, nue, bw);
      const Fit b = fit(base, yb, tt, nue, bw);
      ASSERT_FALSE(f.r.failure);
      for (size_t j = 0; j < tt.size(); ++j) {
        const double want = nue == 0 ? p(tt[j]) : (nue == 1 ? 3.0 : 2.0);
        const double tol = nue == 0 ? 1e-11 : cells * want;
        EXPECT_NEAR(f.est[j], want, tol) << "at " << tt[j];
        EXPECT_NEAR(f.est[j], b.est[j], 1e-10 * want) << "at " << tt[j];
      }
    }
  }
}

// Groups at the ends of the design, outside the interval on which the
// plug-in rule measures variance and curvature: the rule sees the same
// cells with the same values there as for the group-mean data, so it
// chooses their bandwidth, whatever the groups' sizes.
TEST(ZederiTies, GroupsOutsideTheFunctionalIntervalKeepTheBandwidth) {
  std::vector<double> base(101);
  for (int i = 0; i <= 100; ++i) base[i] = i / 100.0;
  const std::vector<double> tt = {0.2, 0.5, 0.8};
  for (const int g : kGroupSizes) {
    const auto t = grouped(base, [g](size_t i) { return (i == 0 || i == 100) ? g : 1; });
    std::mt19937 gen(5);
    std::normal_distribution<double> e(0.0, 0.1);
    std::vector<double> y(t.size());
    for (size_t i = 0; i < t.size(); ++i) y[i] = std::sin(3.0 * t[i]) + e(gen);
    std::vector<double> tm, ym;
    group_means(t, y, tm, ym);
    for (int nue = 0; nue <= 2; ++nue) {
      SCOPED_TRACE(testing::Message() << "G = " << g << ", nue = " << nue);
      const Fit f = fit(t, y, tt, nue, std::nullopt);
      const Fit m = fit(tm, ym, tt, nue, std::nullopt);
      ASSERT_FALSE(f.r.failure);
      EXPECT_NEAR(f.r.bandwidth, m.r.bandwidth, 0.01 * m.r.bandwidth);
    }
  }
}

}  // namespace
