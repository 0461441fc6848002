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

const int kGroupSizes[] = {1000, 10000, 100000};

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

}  // namespace
