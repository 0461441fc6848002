// One huge observation among ordinary ones: it must reach only the
// estimates whose window holds its cell. Every method that carries or
// combines sums over cells (the updating method's running moments, the
// moment tree's block sums) and the gateway's centring of the data are
// checked at the points whose window misses the value, against the direct
// method (or the call) on the data without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "plancall.h"
#include "smoother/momtree.h"
#include "smoother/smoother.h"
#include "testutil.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

enum class Way { Direct, Updating, Tree, Chosen };

std::string way_name(Way w) {
  switch (w) {
    case Way::Direct: return "Direct";
    case Way::Updating: return "Updating";
    case Way::Tree: return "Tree";
    default: return "Chosen";
  }
}

// The method's name in test names and messages.
void PrintTo(Way w, std::ostream* os) { *os << way_name(w); }

void smooth(Way way, const Design& d, const std::vector<double>& y, double bw, const Kernel& k,
            const std::vector<double>& x, std::vector<double>& out) {
  out.assign(x.size(), 0.0);
  const Points pts{x.data(), static_cast<int>(x.size())};
  if (way == Way::Direct) kerndirect(d, y.data(), bw, k, pts, out.data());
  if (way == Way::Updating) kernupdate(d, y.data(), bw, k, pts, out.data());
  if (way == Way::Chosen) kernsmooth(d, y.data(), bw, k, pts, out.data());
  if (way == Way::Tree) {
    MomentTree tree;
    tree.reset(d, y.data(), k.korder + 1);
    for (int p = 0; p < tree.parts(); ++p) tree.sum_part(p);
    ASSERT_TRUE(tree.finish());
    kerntree(tree, bw, k, pts, out.data());
  }
}

// True when the window of x (2h wide, moved inside at the ends of the
// sequence s[0..n]) meets the cell [s[j], s[j + 1]].
bool window_meets(const std::vector<double>& s, double x, double h, int j) {
  const int n = static_cast<int>(s.size()) - 1;
  double lo = x - h;
  double hi = x + h;
  if (lo < s[0]) lo = s[0], hi = s[0] + 2.0 * h;
  if (hi > s[n]) lo = s[n] - 2.0 * h, hi = s[n];
  return lo <= s[j + 1] && hi >= s[j];
}

// The estimates of the nue-th derivative of the curve (t, y) at tt with
// the bandwidth bw, through the whole call (the plan).
std::vector<double> gateway_estimates(const std::vector<double>& t, const std::vector<double>& y,
                                      const std::vector<double>& tt, double nue, double bw) {
  const plancall::Outcome o = plancall::smooth({&t, 1, &y, 1, &tt, static_cast<int>(nue), {bw}});
  EXPECT_FALSE(o.err) << o.err.text;
  return o.err ? std::vector<double>{} : o.data.at(kOutEst);
}

class SpikeInSmoother : public testing::TestWithParam<Way> {};

// The curve, a sine at 500 points, with one value replaced by 1e8
// up to 1e300 at a position in the middle, off the middle or next to an
// end; 1000 ascending output points over the whole sequence. Before the
// updating method summed afresh once the cells it had passed outweighed
// those it kept, the running moments kept the value's rounding after it
// had left: estimates far from it were off by 1.1e-9 (1e8, position 2,
// nue 0) and by 0.07 to 8 times h^-nue (1e16) at the positions below.
TEST_P(SpikeInSmoother, EstimatesWhoseWindowMissesTheValueDoNotSeeIt) {
  const Way way = GetParam();
  const int n = 500;
  std::vector<double> t(n);
  for (int i = 0; i < n; ++i) t[i] = i / (n - 1.0);
  const std::vector<double> s = testutil::midpoints(t);
  const Design d = testutil::design(t, s);
  const std::vector<double> clean = testutil::apply(t, [](double v) { return std::sin(2 * kPi * v); });
  std::vector<double> x(1000);
  for (int i = 0; i < 1000; ++i) x[i] = s[0] + (s[n] - s[0]) * i / 999.0;
  const double bw = 0.05;
  for (int nue = 0; nue <= 2; ++nue) {
    const Kernel k{nue, nue + 2};
    std::vector<double> ref;
    smooth(Way::Direct, d, clean, bw, k, x, ref);
    for (const int pos : {0, 2, 166, 249, 434, 441, n - 3, n - 1}) {
      for (const double spike : {1e8, 1e12, 1e16, 1e300}) {
        SCOPED_TRACE("nue " + std::to_string(nue) + ", y[" + std::to_string(pos) + "] = " +
                     std::to_string(spike));
        std::vector<double> y = clean;
        y[pos] = spike;
        std::vector<double> est;
        smooth(way, d, y, bw, k, x, est);
        // The data are at most 1: rounding of the window's values, over h^nue.
        const double tol = 1e-11 / std::pow(bw, nue);
        int checked = 0;
        for (size_t i = 0; i < x.size(); ++i) {
          if (window_meets(s, x[i], bw, pos)) continue;
          ++checked;
          ASSERT_NEAR(est[i], ref[i], tol) << "at x = " << x[i];
        }
        EXPECT_GT(checked, 700);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllMethods, SpikeInSmoother,
                         testing::Values(Way::Direct, Way::Updating, Way::Tree, Way::Chosen),
                         [](const testing::TestParamInfo<Way>& p) { return way_name(p.param); });

// Curve estimates through the gateway: the sine at 500 points, with an
// offset, one value replaced by a huge one, a given bandwidth of 0.05 and
// 351 output points away from the value and the ends (the sequence of cells
// near the ends is smoothed with a bandwidth set by the whole curve's
// noise, so estimates there may move with any change of the data). The data
// used to be centred on the middle of their range, which such a value puts
// near half of it: every other value then rounded to a unit of that
// magnitude, and the estimate at 0.1 of the curve came out 0 for
// 1e16 (0.58200), 0.58209 for 1e12, off by 6e-9 for 1e8; with the running
// moments' fault, estimates away from the value were off by up to 2e-7
// (1e8) and 16 (1e16).
TEST(SpikeInGateway, EstimatesAwayFromTheValueRoundWithTheirOwnData) {
  const int n = 500;
  std::vector<double> t(n);
  for (int i = 0; i < n; ++i) t[i] = i / (n - 1.0);
  std::vector<double> tt(501);
  for (int j = 0; j <= 500; ++j) tt[j] = j / 500.0;
  const double bw = 0.05;
  for (const double offset : {0.0, 1000.0}) {
    const std::vector<double> clean =
        testutil::apply(t, [offset](double v) { return offset + std::sin(2 * kPi * v); });
    for (int nue = 0; nue <= 2; ++nue) {
      const std::vector<double> ref = gateway_estimates(t, clean, tt, nue, bw);
      for (const int pos : {166, 249, 2}) {
        for (const double spike : {1e8, 1e12, 1e16, 1e300}) {
          SCOPED_TRACE("offset " + std::to_string(offset) + ", nue " + std::to_string(nue) +
                       ", y[" + std::to_string(pos) + "] = " + std::to_string(spike));
          std::vector<double> y = clean;
          y[pos] = spike;
          const std::vector<double> est = gateway_estimates(t, y, tt, nue, bw);
          // Rounding of values of the offset's size, over h^nue.
          const double tol = 1e-12 * (1.0 + offset) / std::pow(bw, nue);
          for (size_t j = 0; j < tt.size(); ++j) {
            if (tt[j] < 0.15 || tt[j] > 0.85 || std::fabs(tt[j] - t[pos]) <= bw + 0.002) continue;
            ASSERT_NEAR(est[j], ref[j], tol) << "at tt = " << tt[j];
          }
        }
      }
    }
  }
}

// A value added outside the middle 80 % of the design (where the residual
// variance is estimated), at a given bandwidth: every estimate, those at
// both ends included, moves by the value times its weight in that estimate
// and by nothing else; estimates whose window misses it stay as they were,
// to rounding. The smoothing of the cells takes its bandwidth from a
// noise-to-signal ratio; its spread used to come from all observations, so
// that such a value drove the ratio to 0 and the cells near the ends onto
// the end design points: for any size from about 1e8 on, the first
// derivative at t = 1 of sin(6t) + noise at 2000 equally spaced points
// (bandwidth 0.01) moved by 2.7 (se 12.7), the curve by 3e-3, and on a
// random design estimates everywhere by up to 1.5 se.
TEST(SpikeInGateway, FarValueEntersOnlyThroughItsWeight) {
  const int n = 2000;
  const double bw = 0.01;
  std::mt19937_64 gen(28);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 0.1);
  std::vector<double> tt(401);
  for (int j = 0; j <= 400; ++j) tt[j] = j / 400.0;
  for (const bool random : {false, true}) {
    std::vector<double> t(n);
    for (int i = 0; i < n; ++i) t[i] = random ? unif(gen) : i / (n - 1.0);
    std::sort(t.begin(), t.end());
    std::vector<double> clean(n);
    for (int i = 0; i < n; ++i) clean[i] = std::sin(6.0 * t[i]) + noise(gen);
    const double lo = 1.5 * t[0] - 0.5 * t[1];
    const double hi = 1.5 * t[n - 1] - 0.5 * t[n - 2];
    for (int nue = 0; nue <= 2; ++nue) {
      const std::vector<double> ref = gateway_estimates(t, clean, tt, nue, bw);
      // Rounding of values near 1, over h^nue.
      const double tol = 1e-12 / std::pow(bw, nue);
      // Next to both ends, and just outside 10 % and 90 % of the range.
      for (const double where : {0.002, 0.03, 0.09, 0.93, 0.999}) {
        const int pos = static_cast<int>(std::lower_bound(t.begin(), t.end(), where) - t.begin());
        std::vector<double> y = clean;
        y[pos] += 1.0;
        const std::vector<double> weight = gateway_estimates(t, y, tt, nue, bw);
        for (const double size : {1e4, 1e8, 1e12, 1e100}) {
          SCOPED_TRACE((random ? "random design, nue " : "equal spacing, nue ") +
                       std::to_string(nue) + ", y at t = " + std::to_string(t[pos]) + " + " +
                       std::to_string(size));
          y = clean;
          y[pos] += size;
          const std::vector<double> est = gateway_estimates(t, y, tt, nue, bw);
          for (size_t j = 0; j < tt.size(); ++j) {
            // The window, moved inside the sequence at its ends; a margin
            // for the smoothed cells, which need not end at the midpoints.
            const double a = std::min(std::max(tt[j] - bw, lo), hi - 2.0 * bw);
            const bool misses = t[pos] < a - 0.5 * bw || t[pos] > a + 2.5 * bw;
            if (misses) {
              ASSERT_NEAR(est[j], ref[j], tol) << "at tt = " << tt[j];
            } else {
              ASSERT_NEAR((est[j] - ref[j]) / size, weight[j] - ref[j], tol) << "at tt = " << tt[j];
            }
          }
        }
      }
    }
  }
}

}  // namespace
