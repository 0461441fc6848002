// The estimator: checks, corrections and reports, the interpolation
// sequence, weights, plug-in bounds and constants, and the refinement's
// decisions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "estimator/estimator.h"
#include "estimator/stages.h"
#include "smoother/smoother.h"
#include "testutil.h"
#include "variance/variance.h"

namespace {

constexpr double kUnwritten = -99.0;

using Reports = std::vector<std::pair<Condition, int>>;

// One estimator call with the options the gateway sets unless a test changes
// them: kernel order nue + 2, plug-in bandwidth, functional interval from 10%
// to 90% of the design range, 400 grid points.
struct Call {
  std::vector<double> t, y, tt;
  Options o;
  Workspace ws;
  std::vector<double> est;
  std::vector<double> bwse;  // asked for when not empty
  Reports reports;
  Result r;

  Call(std::vector<double> t_, std::vector<double> y_, std::vector<double> tt_)
      : t(std::move(t_)), y(std::move(y_)), tt(std::move(tt_)) {
    const size_t n = t.size();
    o.functional = Interval{t[0] + (t[n - 1] - t[0]) * 0.1, t[0] + (t[n - 1] - t[0]) * 0.9};
  }
  void run() {
    est.assign(tt.size(), kUnwritten);
    reports.clear();
    const Reporter rep = [this](const Report& x) { reports.push_back({x.what, x.value}); };
    r = zederi({t.data(), y.data(), static_cast<int>(t.size())},
               {tt.data(), static_cast<int>(tt.size())}, o, ws, rep,
               {est.data(), bwse.empty() ? nullptr : bwse.data()});
  }
};

// A noisy sine on [0, 1] with n points.
Call noisy(int n, std::vector<double> tt = {0.2, 0.4, 0.6, 0.8}, unsigned seed = 5) {
  const auto t = testutil::uniform(n, 0.0, 1.0 / (n - 1));
  std::mt19937 gen(seed);
  std::normal_distribution<double> e(0.0, 0.1);
  auto y = testutil::apply(t, [&](double x) { return std::sin(2 * M_PI * x) + e(gen); });
  return Call(t, y, std::move(tt));
}

bool all_finite(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

TEST(ZederiReports, KernelOrderCorrectionsAndGivenBandwidth) {
  struct Case {
    int nue, korder;
    std::optional<double> bw;
    Reports out;
    int korder_after;
    bool chosen;
  };
  const auto set = [](int k) { return std::make_pair(Condition::KernelOrder, k); };
  const auto plugin = std::make_pair(Condition::PluginBandwidth, 0);
  const Case cases[] = {
      {1, 4, 0.2, {set(3)}, 3, false},  // odd difference
      {0, 6, {}, {set(2)}, 2, true},    // nue + 6 without a bandwidth
      {0, 6, 0.2, {}, 6, false},        // accepted with one
      {1, 5, {}, {}, 5, true},          // nue + 4: the plug-in's pilot (5, 7)
      {2, 6, {}, {}, 6, true},          // and (6, 8)
      {0, 4, {}, {}, 4, true},
      {0, 0, 0.2, {set(2)}, 2, false},  // not above nue
      {2, 2, 0.2, {set(4)}, 4, false},
      {0, 8, 0.2, {set(2)}, 2, false},  // above 6
      {1, 3, {}, {}, 3, true},
      {3, 5, 0.2, {}, 5, false},
      {4, 6, 0.2, {}, 6, false},
      // A given bandwidth that is not positive: the plug-in takes over and
      // says so, and the kernel order is held to what the plug-in can serve.
      {0, 2, 0.0, {plugin}, 2, true},
      {0, 6, -1.0, {plugin, set(2)}, 2, true},
      {1, 5, 0.0, {plugin}, 5, true},
      {2, 6, -1.0, {plugin}, 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nue << "," << c.korder << " bw "
                                    << (c.bw ? *c.bw : -999.0));
    Call call = noisy(30);
    call.o.nue = c.nue;
    call.o.korder = c.korder;
    call.o.bandwidth = c.bw;
    call.run();
    EXPECT_EQ(call.reports, c.out);
    EXPECT_FALSE(call.r.failure);
    EXPECT_EQ(call.r.korder, c.korder_after);
    EXPECT_EQ(call.r.chosen, c.chosen);
    if (c.chosen) {
      EXPECT_GT(call.r.bandwidth, 0.0);
    } else {
      EXPECT_EQ(call.r.bandwidth, *c.bw);
    }
    EXPECT_TRUE(all_finite(call.est));
  }
}

// A NaN bandwidth counts as given, also for the orders the plug-in cannot
// serve: no report, and estimates that are not a number.
TEST(ZederiReports, NaNBandwidthCountsAsGiven) {
  for (const Kernel k : {Kernel{0, 2}, Kernel{4, 6}}) {
    SCOPED_TRACE(testing::Message() << k.nue << "," << k.korder);
    Call call = noisy(30);
    call.o.nue = k.nue;
    call.o.korder = k.korder;
    call.o.bandwidth = NAN;
    call.run();
    EXPECT_EQ(call.reports, Reports{});
    EXPECT_FALSE(call.r.failure);
    EXPECT_FALSE(call.r.chosen);
    EXPECT_EQ(call.r.korder, k.korder);
    EXPECT_TRUE(std::isnan(call.r.bandwidth));
    for (const double e : call.est) EXPECT_TRUE(std::isnan(e));
  }
}

// A condition that stops the estimate is returned and reported as the last
// report, after only the warning that led to it, and est is left as it was.
TEST(ZederiReports, FailuresAreReturnedAndReportedWithoutAnEstimate) {
  struct Case {
    const char* what;
    int nue, korder, n, ntt, m1;
    std::optional<double> bw;
    Reports out;
  };
  const auto r = [](Condition c) { return std::make_pair(c, 0); };
  const auto order = r(Condition::DerivativeOrder);
  const Case cases[] = {
      {"nue 5", 5, 7, 10, 2, 400, 0.3, {order}},
      {"nue -1", -1, 1, 10, 2, 400, 0.3, {order}},
      {"nue 3 without bw", 3, 5, 10, 2, 400, {}, {order}},
      {"nue 3 with bw 0", 3, 5, 10, 2, 400, 0.0, {r(Condition::PluginBandwidth), order}},
      {"n 2", 0, 2, 2, 2, 400, {}, {r(Condition::TooFewData)}},
      {"ntt 0", 0, 2, 10, 0, 400, {}, {r(Condition::NoOutputPoints)}},
      {"m1 9", 0, 2, 10, 2, 9, {}, {r(Condition::GridTooSmall)}},
      // The first condition wins; no kernel-order correction comes before it.
      {"nue 5, n 2", 5, 3, 2, 0, 9, 0.3, {order}},
      {"n 2, ntt 0, bad korder", 0, 3, 2, 0, 9, {}, {r(Condition::TooFewData)}},
      {"ntt 0, m1 9", 0, 2, 10, 0, 9, {}, {r(Condition::NoOutputPoints)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto t = testutil::uniform(c.n, 0.0, 0.1);
    Call call(t, std::vector<double>(c.n, 1.0), std::vector<double>(c.ntt, 0.3));
    call.o.nue = c.nue;
    call.o.korder = c.korder;
    call.o.grid_points = c.m1;
    call.o.bandwidth = c.bw;
    call.run();
    EXPECT_EQ(call.reports, c.out);
    ASSERT_TRUE(call.r.failure);
    EXPECT_EQ(*call.r.failure, c.out.back().first);
    EXPECT_TRUE(is_failure(*call.r.failure));
    EXPECT_EQ(call.est, std::vector<double>(c.ntt, kUnwritten));
    // check_parameter finds the conditions that need no correction first.
    const auto found = check_parameter(call.o, c.n, c.ntt);
    if (c.out.size() == 1) {
      EXPECT_EQ(found, call.r.failure);
    } else {
      EXPECT_FALSE(found);
    }
  }
  for (const Condition w : {Condition::KernelOrder, Condition::PluginBandwidth,
                            Condition::ExtrapolationBoth, Condition::FunctionalLeft,
                            Condition::MissingData, Condition::NoBandwidth}) {
    EXPECT_FALSE(is_failure(w));
  }
}

// The distinct design points an estimate needs: the kernel order (a kernel
// of order k is exact for polynomials of degree below k, k coefficients),
// one more for the plug-in (its pilot estimates the k-th derivative, which
// k points leave open), and never fewer than 3. One point fewer, in groups of ties: the
// failure TooFewDistinct alone (a kernel order corrected on the way is not
// reported), est unwritten; the points needed: an estimate.
TEST(ZederiReports, TooFewDistinctDesignPoints) {
  struct Case {
    int nue, korder;
    std::optional<double> bw;
    int need;
  };
  const Case cases[] = {
      {0, 2, {}, 3}, {1, 3, {}, 4}, {2, 4, {}, 5}, {0, 4, {}, 5},   {0, 2, 0.3, 3}, {1, 3, 0.3, 3},
      {2, 4, 0.3, 4}, {0, 6, 0.3, 6}, {3, 5, 0.3, 5}, {4, 6, 0.3, 6}, {1, 4, {}, 4},  {2, 6, 0.0, 7},
      {1, 5, {}, 6},  {0, 6, 0.0, 3},
  };
  for (const Case& c : cases) {
    for (const int distinct : {c.need - 1, c.need}) {
      SCOPED_TRACE(testing::Message() << "nue " << c.nue << ", korder " << c.korder << (c.bw ? ", given" : "")
                                      << ", " << distinct << " distinct points");
      std::vector<double> t, y;
      for (int i = 0; i < distinct; ++i) {
        for (int k = 0; k < 4; ++k) {
          t.push_back(i);
          y.push_back(std::sin(3.0 * i + k));
        }
      }
      Call call(t, y, {0.5 * (distinct - 1)});
      call.o.nue = c.nue;
      call.o.korder = c.korder;
      call.o.bandwidth = c.bw;
      call.run();
      if (distinct < c.need) {
        EXPECT_EQ(call.r.failure, Condition::TooFewDistinct);
        EXPECT_EQ(call.r.distinct_needed, c.need);
        EXPECT_EQ(call.reports, (Reports{{Condition::TooFewDistinct, c.need}}));
        EXPECT_EQ(call.est[0], kUnwritten);
      } else {
        EXPECT_FALSE(call.r.failure);
        EXPECT_TRUE(std::isfinite(call.est[0]));
      }
    }
  }
  // All points at one place: refused, not read beyond it.
  Call one({2.0, 2.0, 2.0, 2.0}, {1.0, 2.0, 3.0, 4.0}, {2.0});
  one.run();
  EXPECT_EQ(one.reports, (Reports{{Condition::TooFewDistinct, 3}}));
}

// Each condition has a name of its own: the Python binding maps the bits of
// each curve's conditions to its own by these names.
TEST(ZederiReports, EachConditionHasItsOwnName) {
  std::set<std::string> names;
  for (int c = 0; c <= static_cast<int>(Condition::UnreliableEnd); ++c) {
    const std::string name = condition_name(static_cast<Condition>(c));
    EXPECT_NE(name, "Unknown") << c;
    EXPECT_TRUE(names.insert(name).second) << name;
  }
}

TEST(ZederiReports, SmallestAllowedSizesRun) {
  Call three({0.0, 1.0, 2.0}, {1.0, 3.0, 2.0}, {1.0});
  three.run();
  EXPECT_EQ(three.reports, Reports{});
  EXPECT_TRUE(std::isfinite(three.est[0]));
  Call grid10 = noisy(20);
  grid10.o.grid_points = 10;
  grid10.run();
  EXPECT_EQ(grid10.reports, Reports{});
  EXPECT_TRUE(std::isfinite(grid10.r.bandwidth));
  EXPECT_TRUE(all_finite(grid10.est));
}

TEST(ZederiReports, ExtrapolationWarnings) {
  // Design 0..1 with 11 points: the extended range is [-0.05, 1.05].
  struct Case {
    std::vector<double> tt;
    Reports out;
  };
  const Case cases[] = {
      {{-0.06, 0.5, 1.06}, {{Condition::ExtrapolationBoth, 0}}},
      {{-0.06, 1.05}, {{Condition::ExtrapolationLeft, 0}}},
      {{-0.05, 1.2}, {{Condition::ExtrapolationRight, 0}}},
      {{-0.05, 1.05}, {}},
  };
  for (const Case& c : cases) {
    Call call(testutil::uniform(11, 0.0, 0.1), std::vector<double>(11, 2.0), c.tt);
    call.o.bandwidth = 0.3;
    call.run();
    EXPECT_EQ(call.reports, c.out) << c.tt.front() << " " << c.tt.back();
  }
}

TEST(ZederiReports, FunctionalIntervalWarningsAndDefaults) {
  struct Case {
    double fleft, fright;
    Reports out;
  };
  const Case cases[] = {
      {-0.1, 1.1, {{Condition::FunctionalBoth, 0}}},
      {-0.1, 0.5, {{Condition::FunctionalLeft, 0}}},
      {0.5, 1.06, {{Condition::FunctionalRight, 0}}},
      {-0.05, 1.05, {}},
  };
  for (const Case& c : cases) {
    Call call = noisy(11, {0.5});
    call.o.functional = Interval{c.fleft, c.fright};
    call.o.bandwidth = 0.3;
    call.run();
    EXPECT_EQ(call.reports, c.out) << c.fleft << " " << c.fright;
  }
  // No interval, or an empty or reversed one: the widened single-precision
  // 0.067 and 0.933 of the extended range [-0.05, 1.05], without a warning.
  // The plug-in bandwidth depends on the interval, so the estimate shows
  // which one was used.
  Call want = noisy(11, {0.3, 0.5, 0.7});
  want.o.functional = Interval{1.05 * 0.06700000166893005 + -0.05 * 0.9330000281333923,
                               1.05 * 0.9330000281333923 + -0.05 * 0.06700000166893005};
  want.run();
  Call other = noisy(11, {0.3, 0.5, 0.7});
  other.run();  // 10% to 90%
  ASSERT_NE(other.r.bandwidth, want.r.bandwidth);
  const std::optional<Interval> defaults[] = {std::nullopt, Interval{0.5, 0.5},
                                              Interval{0.9, 0.1}};
  for (const auto& f : defaults) {
    Call call = noisy(11, {0.3, 0.5, 0.7});
    call.o.functional = f;
    call.run();
    EXPECT_EQ(call.reports, Reports{});
    EXPECT_EQ(call.r.bandwidth, want.r.bandwidth);
    EXPECT_EQ(call.r.variance, want.r.variance);
    EXPECT_EQ(call.est, want.est);
  }
}

TEST(ZederiSequence, SmoothedSequenceCarriesTheFinalEstimate) {
  const std::vector<double> t = {0.0, 0.1, 0.3, 0.35, 0.6, 0.9, 1.0, 1.4};
  const std::vector<double> y = {1.0, 0.5, 2.0, 1.5, 0.0, -1.0, 0.2, 0.4};
  const std::vector<double> tt = {0.2, 0.7};
  Call call(t, y, tt);
  call.o.bandwidth = 0.4;
  call.run();
  // The design points smoothed as a function of their rank: no longer the
  // midpoints, but ascending, and the final estimate is made on it.
  ASSERT_EQ(call.ws.seq.size(), t.size() + 1);
  EXPECT_NE(std::vector<double>(call.ws.seq.begin(), call.ws.seq.end()), testutil::midpoints(t));
  EXPECT_TRUE(std::is_sorted(call.ws.seq.begin(), call.ws.seq.end()));
  EXPECT_GT(call.r.variance, 0.0);
  std::vector<double> direct(2);
  kernsmooth({t.data(), call.ws.seq.data(), 8}, y.data(), 0.4, Kernel{0, 2}, {tt.data(), 2},
             direct.data());
  EXPECT_EQ(call.est, direct);
}

TEST(ZederiSequence, SmoothOfTiedPointsIsPutInOrder) {
  // Flat stretches of tied design points: their smooth may come out a
  // rounding step lower after a point than before it; the sequence is
  // ascending all the same, as the smoother requires.
  const std::vector<double> t = {0, 0, 0, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3};
  const auto y = testutil::apply(testutil::uniform(13), [](double i) { return std::sin(1.3 * i); });
  Call call(t, y, {0.5, 2.5});
  call.run();
  EXPECT_TRUE(std::is_sorted(call.ws.seq.begin(), call.ws.seq.end()));
  EXPECT_TRUE(all_finite(call.est));
}

TEST(ZederiSequence, EquallySpacedDesignKeepsItsMidpoints) {
  // Equally spaced points are a straight line in their rank, smoothed at the
  // cell boundaries of the uniform design. Away from the ends the cells lie
  // symmetric about each of these points, so the step function of the cells
  // deviates from the line by an odd function that the symmetric kernel
  // integrates to zero: the sequence is the midpoints there, to rounding.
  // Within a bandwidth of the ends the boundary kernels leave a deviation of
  // order spacing / bandwidth times the spacing, a few percent of it here;
  // s[0] and s[n] stay near half a spacing outside the data.
  const int n = 60;
  const double step = 0.25;
  const auto t = testutil::uniform(n, 3.0, step);
  std::mt19937 gen(9);
  std::normal_distribution<double> e(0.0, 0.3);
  const auto y = testutil::apply(t, [&](double x) { return std::cos(x) + e(gen); });
  Call call(t, y, {4.0, 8.0, 12.0});
  call.run();
  const auto mid = testutil::midpoints(t);
  ASSERT_EQ(call.ws.seq.size(), mid.size());
  for (int i = 0; i <= n; ++i) {
    const bool middle = n / 4 <= i && i <= 3 * n / 4;
    EXPECT_NEAR(call.ws.seq[i], mid[i], middle ? 1e-12 : 0.1 * step) << i;
  }
}

TEST(ZederiSequence, NearTiesBesideWideGapsKeepTheSequenceSpanningTheData) {
  // A crowd of points a nanosecond apart in the middle and single points at
  // the ends: the smooth of the ranks would draw the ends of the sequence
  // into the crowd. The sequence must still begin at or before the first
  // point and end at or after the last, and the curve estimate, a weighted
  // mean of the observations with positive weights away from the ends,
  // stays within the data's range everywhere (up to a tenth of the range
  // for the boundary kernels at the ends; unguarded it went hundreds of
  // ranges out).
  for (const int crowd : {50, 1000}) {
    std::vector<double> t = {0.0};
    for (int i = 1; i <= crowd; ++i) t.push_back(0.5 + 1e-9 * i);
    t.push_back(1.0);
    const auto y = testutil::apply(testutil::uniform(crowd + 2), [](double i) {
      return 1.0 + std::fmod(i * 0.618034, 1.0);
    });
    Call call(t, y, testutil::uniform(101, 0.0, 0.01));
    call.run();
    const int n = crowd + 2;
    ASSERT_FALSE(call.r.failure);
    EXPECT_LE(call.ws.seq[0], t[0]) << crowd;
    EXPECT_GE(call.ws.seq[n], t[n - 1]) << crowd;
    const double lo = *std::min_element(y.begin(), y.end());
    const double hi = *std::max_element(y.begin(), y.end());
    for (std::size_t j = 0; j < call.tt.size(); ++j) {
      EXPECT_GE(call.est[j], lo - 0.1 * (hi - lo)) << crowd << " at " << call.tt[j];
      EXPECT_LE(call.est[j], hi + 0.1 * (hi - lo)) << crowd << " at " << call.tt[j];
    }
  }
}


TEST(ZederiWeights, DataWeightsGridAndTheVarianceOfTheInterval) {
  // Design 0..10, functional interval [1, 9]. Inside it alternating data of
  // size a, whose pseudo-residuals all square to 8 a^2 / 3; outside it
  // values that would change the variance if they were used.
  const auto t = testutil::uniform(11, 0.0, 1.0);
  const double a = 0.5;
  std::vector<double> y(11);
  for (int i = 0; i < 11; ++i) y[i] = (i % 2 ? a : -a);
  y[0] = 50.0;
  y[10] = -50.0;
  Stage s;
  s.c = {t.data(), y.data(), 11};
  s.fun = {1.0, 9.0};
  Workspace ws;
  ws.grid.resize(400);
  ws.gridw.resize(400);
  zweights(s, ws);
  // Design points 1..9 (0-based) belong to the interval.
  EXPECT_EQ(s.ilo, 1);
  EXPECT_EQ(s.ihi, 9);
  EXPECT_EQ(s.nfun, 9);
  EXPECT_NEAR(s.sigma2, 8 * a * a / 3, 1e-14);
  // The taper zones (8/13 long) hold no design point but the interval's
  // ends, which have weight 0 like the points outside.
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(data_weight(s, i), (i == 0 || i == 1 || i == 9 || i == 10) ? 0.0 : 1.0) << i;
  }
  // On a finer design (spacing 0.25) the taper zones hold points: the
  // weight rises from 0 at the interval's ends as the grid's does.
  const auto fine = testutil::uniform(41, 0.0, 0.25);
  const std::vector<double> zeros(41, 0.0);
  Stage f;
  f.c = {fine.data(), zeros.data(), 41};
  f.fun = {1.0, 9.0};
  zweights(f, ws);
  for (int i = 0; i < 41; ++i) {
    const double x = fine[i];
    const double vl = (x - 1.0) * 13.0 / 8.0, vr = (9.0 - x) * 13.0 / 8.0;
    double expect = (x > 1.0 && x < 9.0) ? 1.0 : 0.0;
    if (x >= 1.0 && x <= 9.0 && vl <= 1.0) expect = vl * vl * vl * (10 - 15 * vl + 6 * vl * vl);
    if (x >= 1.0 && x <= 9.0 && vr <= 1.0) expect = vr * vr * vr * (10 - 15 * vr + 6 * vr * vr);
    EXPECT_NEAR(data_weight(f, i), expect, 1e-15) << x;
  }
  // Grid: 400 points from 1 to 9; weight 0 at the ends, the taper within
  // 8/13 of either end, 1 in between.
  EXPECT_EQ(ws.grid[0], 1.0);
  EXPECT_NEAR(ws.grid[399], 9.0, 1e-14);
  EXPECT_NEAR(ws.grid[1] - ws.grid[0], 8.0 / 399, 1e-15);
  EXPECT_EQ(ws.gridw[0], 0.0);
  EXPECT_NEAR(ws.gridw[399], 0.0, 1e-12);
  EXPECT_EQ(ws.gridw[200], 1.0);
  const double v = (ws.grid[10] - 1.0) * 13.0 / 8.0;
  EXPECT_NEAR(ws.gridw[10], v * v * v * (10 - 15 * v + 6 * v * v), 1e-15);
  const double u = (9.0 - ws.grid[390]) * 13.0 / 8.0;
  EXPECT_NEAR(ws.gridw[390], u * u * u * (10 - 15 * u + 6 * u * u), 1e-15);
}

TEST(ZederiWeights, FewDesignPointsInTheIntervalUseAllPoints) {
  // Five equally spaced points, an interval that holds two of them: the
  // variance comes from all five. Their second differences are -5, 3.5 and
  // -5, and each pseudo-residual squares to one of them squared over 6 (the
  // ends extrapolated from their inner neighbours repeat the outer two):
  // (4 * 25 + 12.25) / (6 * 5).
  Call call({0, 1, 2, 3, 4}, {1.0, 4.0, 2.0, 3.5, 0.0}, {1.5});
  call.o.functional = Interval{0.5, 2.5};
  call.run();
  EXPECT_EQ(call.reports, Reports{});
  EXPECT_NEAR(call.r.variance, 112.25 / 30, 1e-14);
  EXPECT_FALSE(call.r.refined);
  EXPECT_TRUE(std::isfinite(call.r.bandwidth));
  EXPECT_TRUE(std::isfinite(call.est[0]));
}

TEST(ZederiPlugin, ConstantsOfThePairs) {
  // pnum = (korder!)^2 * int K^2 * (2 nue + 1) * vsum / ((korder-th moment)^2
  // * 2 (korder - nue) * n); infl = c^(2 / ((2k + 3)(2k + 1))) for c cells
  // (n without ties) times 1.1, times 1.1 per step of korder - nue above 2
  // or of nue (single precision).
  const int n = 250;
  const double vsum = 0.37;
  struct Case {
    Kernel k;
    double pnum, infl;
    int itmax;
  };
  const Case cases[] = {
      {{0, 2}, 15.0 * vsum / n, std::pow(n, 2.0 / 35) * 1.100000023841858, 15},
      {{0, 4}, 576 * 1.25 * vsum / (0.04762 * 0.04762 * 8 * n), std::pow(n, 2.0 / 99) * 1.21, 45},
      {{1, 3}, 36 * 2.143 * 3 * vsum / (0.4286 * 0.4286 * 4 * n), std::pow(n, 2.0 / 63) * 1.21, 28},
      {{2, 4}, 576 * 35.0 * 5 * vsum / (1.33 * 1.33 * 4 * n), std::pow(n, 2.0 / 99) * 1.32, 45},
      {{1, 5}, 14400 * 11.93 * 3 * vsum / (0.1515 * 0.1515 * 8 * n), std::pow(n, 2.0 / 143) * 1.32, 66},
      {{2, 6}, 518400 * 381.6 * 5 * vsum / (0.6293 * 0.6293 * 8 * n), std::pow(n, 2.0 / 195) * 1.43, 91},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.k.nue << "," << c.k.korder);
    const PluginConstants got = plugin_constants(c.k, n, n, vsum);
    EXPECT_NEAR(got.pnum, c.pnum, 1e-13 * c.pnum);
    EXPECT_NEAR(got.infl, c.infl, 1e-7);
    EXPECT_EQ(got.itmax, c.itmax);
    // The n points in 50 groups of ties: pnum from the points, infl from
    // the groups.
    const int k = c.k.korder;
    const PluginConstants tied = plugin_constants(c.k, n, 50, vsum);
    EXPECT_EQ(tied.pnum, got.pnum);
    EXPECT_NEAR(tied.infl, c.infl * std::pow(50.0 / n, 2.0 / ((2 * k + 3) * (2 * k + 1))), 1e-7);
  }
}

// The plug-ins of orders nue + 4 choose a bandwidth with their pilots
// (4,6), (5,7) and (6,8) and keep the order: a polynomial of degree korder
// - 1 with a small alternating wobble (so that the variance is not 0) has a
// vanishing korder-th derivative, the rule sees little curvature and
// smooths widely, and the estimate of the nue-th derivative is the
// polynomial's, at the ends too, to the wobble's share.
TEST(ZederiPlugin, OrdersNuePlusFourReproducePolynomialsOfDegreeKorderLessOne) {
  const int n = 400;
  const auto t = testutil::uniform(n, 0.0, 1.0 / (n - 1));
  const std::vector<double> tt = {0.0, 0.03, 0.2, 0.5, 0.8, 0.97, 1.0};
  for (const Kernel k : {Kernel{0, 4}, Kernel{1, 5}, Kernel{2, 6}}) {
    SCOPED_TRACE(testing::Message() << k.nue << "," << k.korder);
    const int deg = k.korder - 1;
    // p(t) = (2t - 0.7)^deg + t; its nue-th derivative below.
    const auto p = [deg](double v, int nue) {
      double c = 1.0;
      for (int j = 0; j < nue; ++j) c *= 2.0 * (deg - j);
      return c * std::pow(2.0 * v - 0.7, deg - nue) + (nue == 0 ? v : nue == 1 ? 1.0 : 0.0);
    };
    std::vector<double> y(n);
    for (int i = 0; i < n; ++i) y[i] = p(t[i], 0) + (i % 2 ? 1e-3 : -1e-3);
    Call call(t, y, tt);
    call.o.nue = k.nue;
    call.o.korder = k.korder;
    call.run();
    EXPECT_EQ(call.reports, Reports{});
    ASSERT_FALSE(call.r.failure);
    EXPECT_EQ(call.r.korder, k.korder);
    EXPECT_TRUE(call.r.chosen);
    for (std::size_t j = 0; j < tt.size(); ++j) {
      const double want = p(tt[j], k.nue);
      EXPECT_NEAR(call.est[j], want, 1e-2 * std::max(1.0, std::fabs(want)))
          << "at " << tt[j] << " bandwidth " << call.r.bandwidth;
    }
  }
}

TEST(ZederiPlugin, BandwidthBounds) {
  // Extended range of 21 points on [0, 1]: [-0.025, 1.025], so bwhi = 0.525
  // and bwlo = (1.05 / 21) * (korder - 1) * 0.6 in single precision.
  const double bwhi = 0.525;
  const double bwlo2 = (1.05 / 21) * 1 * 0.6000000238418579;
  // No design point in the functional interval: vsum = 0 gives bwlo.
  Call empty = noisy(21, {0.5});
  empty.o.functional = Interval{0.41, 0.44};
  empty.run();
  EXPECT_NEAR(empty.r.bandwidth, bwlo2, 1e-15);
  // Zero data: no noise and no curvature; the bandwidth stays finite at bwlo.
  Call still(testutil::uniform(21, 0.0, 0.05), std::vector<double>(21, 0.0), {0.5});
  still.run();
  EXPECT_NEAR(still.r.bandwidth, bwlo2, 1e-15);
  EXPECT_EQ(still.est[0], 0.0);
  // bwlo = range / cells * (korder - 1) * 0.6 would exceed bwhi = range / 2
  // on fewer than 1.2 * (korder - 1) cells, but the plug-in needs korder + 1
  // of them: n = 3 with korder 4 is refused before any bound is formed.
  Call three({0.0, 1.0, 2.0}, {0.0, 1.0, 5.0}, {1.0});
  three.o.nue = 2;
  three.o.korder = 4;
  three.run();
  EXPECT_EQ(three.r.failure, Condition::TooFewDistinct);
  EXPECT_EQ(three.reports, (Reports{{Condition::TooFewDistinct, 5}}));

  // Noise without curvature: the derivative estimate on the grid is 0 and
  // the rule's bandwidth is infinite; it is held at bwhi.
  const auto t = testutil::uniform(21, 0.0, 0.05);
  const std::vector<double> zero(21, 0.0);
  const double x = 0.5;
  Stage s;
  s.c = {t.data(), zero.data(), 21};
  s.ys = zero.data();
  s.tt = {&x, 1};
  s.k = {0, 2};
  s.fun = {0.1, 0.9};
  s.sleft = -0.025;
  s.sright = 1.025;
  s.bwlo = bwlo2;
  s.bwhi = bwhi;
  Workspace ws;
  const auto mid = testutil::midpoints(t);
  ws.seq.assign(mid.begin(), mid.end());
  ws.grid.resize(400);
  ws.gridw.resize(400);
  ws.gridest.resize(400);
  zweights(s, ws);
  s.vsum = 0.01;
  zplugin(s, ws);
  EXPECT_EQ(s.bw, bwhi);
  EXPECT_EQ(ws.gridest, std::vector<double>(400, 0.0));
}

// The plug-in's grid follows the curve's cells, within [53, grid_points]:
// a curve of 100 points gets 100, one of 30 the least grid, one of 10^3 the
// 400 asked for, or fewer if asked. A coarser grid estimates the same
// functional: for
// g(x) = x^2 + 1 on [0.1, 0.9] both grids give (M - 1) / M times the
// tapered integral of g^2 (the ends weigh 0, so the sums are trapezoid
// rules), to the trapezoid rule's error on the least grid across the
// tapers (the mean square on 53 points would be 1.6 % low).
TEST(ZederiPlugin, GridOfTheCurvesOwnCellsMeasuresTheSameFunctional) {
  const Options o;
  EXPECT_EQ(functional_grid_points(o, 100), 100);
  EXPECT_EQ(functional_grid_points(o, 30), 53);
  EXPECT_EQ(functional_grid_points(o, 1000), 400);
  Options few;
  few.grid_points = 20;
  EXPECT_EQ(functional_grid_points(few, 30), 20);
  const int asked = o.grid_points;
  const auto g2 = [](double x) { return (x * x + 1.0) * (x * x + 1.0); };
  // The tapered integral by the midpoint rule on 10^5 cells.
  double integral = 0.0;
  const int cells = 100000;
  for (int i = 0; i < cells; ++i) {
    const double x = 0.1 + 0.8 * (i + 0.5) / cells;
    const double v = std::min(x - 0.1, 0.9 - x) * 13.0 / 0.8;
    integral += (v < 1.0 ? taper(v) : 1.0) * g2(x) * (0.8 / cells);
  }
  const double want = integral * (asked - 1) / asked;
  const auto t = testutil::uniform(31, 0.0, 1.0 / 30);
  for (const int m1 : {functional_grid_points(o, 30), asked}) {
    SCOPED_TRACE(testing::Message() << m1 << " grid points");
    Stage s;
    s.c = {t.data(), t.data(), 31};
    s.fun = {0.1, 0.9};
    s.grid_asked = asked;
    Workspace ws;
    ws.grid.resize(m1);
    ws.gridw.resize(m1);
    zweights(s, ws);
    std::vector<double> g(m1);
    for (int j = 0; j < m1; ++j) g[j] = ws.grid[j] * ws.grid[j] + 1.0;
    EXPECT_NEAR(grid_functional(s, ws, g.data()), want, 2e-3 * want);
  }
}

// The bandwidth a result reports is the one the final smoothing used:
// min(max(bw, lo), hi) with the smoother's bounds on the sequence it ran
// on. A given bandwidth outside them is reported as clamped, naming the
// bound; a chosen one that ends at the plug-in's lower bound is reported,
// unless the variance is 0, which ZeroVariance reports; one at the upper
// bound is marked but not reported. Smoothing again with the reported
// bandwidth gives the same estimates (to the rounding of the method that
// the given value picks).
TEST(ZederiReports, BandwidthUsedAndItsBound) {
  const auto t21 = testutil::uniform(21, 0.0, 0.05);
  const auto rough = [](int n) {
    const auto t = testutil::uniform(n, 0.0, 1.0 / (n - 1));
    std::vector<double> y(n);
    for (int i = 0; i < n; ++i) y[i] = std::sin(3.0 * t[i]) + 0.05 * std::cos(77.0 * (i + 1));
    return Call(t, y, {0.2, 0.5, 0.9});
  };
  struct Case {
    const char* what;
    Call call;
    std::optional<double> given;
    int nue;
    Bound bound;
    Reports wanted;  // reports beyond those of the same call inside its bounds
  };
  std::vector<double> noise21(21), line21(21);
  for (int i = 0; i < 21; ++i) {
    noise21[i] = std::sin(91.0 * (i + 1));
    line21[i] = 2.0 * i;  // exact pseudo-residuals of 0
  }
  std::vector<Case> cases;
  cases.push_back({"given below", noisy(21), 1e-6, 0, Bound::Lower, {{Condition::BandwidthClamped, 1}}});
  cases.push_back({"given above", noisy(21), 100.0, 1, Bound::Upper, {{Condition::BandwidthClamped, 2}}});
  cases.push_back({"given inside", noisy(21), 0.2, 0, Bound::None, {}});
  cases.push_back({"chosen at lower", rough(5), std::nullopt, 2, Bound::Lower, {{Condition::BandwidthAtBound, 0}}});
  cases.push_back({"chosen at upper", Call(t21, noise21, {0.5}), std::nullopt, 0, Bound::Upper, {}});
  cases.push_back({"chosen, no noise", Call(testutil::uniform(21), line21, {10.0}), std::nullopt, 0, Bound::Lower,
                   {{Condition::ZeroVariance, 0}}});
  for (Case& c : cases) {
    Call& call = c.call;
    call.o.nue = c.nue;
    call.o.korder = c.nue + 2;
    call.o.bandwidth = c.given;
    call.run();
    ASSERT_FALSE(call.r.failure) << c.what;
    const int n = static_cast<int>(call.t.size());
    const Bounds b = smoother_bounds({call.t.data(), call.ws.seq.data(), n}, {c.nue, c.nue + 2});
    EXPECT_EQ(call.r.bound, c.bound) << c.what;
    const double* t = call.t.data();
    if (c.bound == Bound::Lower && c.given) {
      EXPECT_EQ(call.r.bandwidth, b.lo) << c.what;
    } else if (c.bound == Bound::Lower) {
      // The plug-in's own lower bound, (range / n) (korder - 1) 0.6f, over
      // the extended range.
      const double range = (1.5 * t[n - 1] - 0.5 * t[n - 2]) - (1.5 * t[0] - 0.5 * t[1]);
      EXPECT_EQ(call.r.bandwidth, (range / n) * (c.nue + 1) * 0.6000000238418579) << c.what;
    } else if (c.bound == Bound::Upper) {
      EXPECT_EQ(call.r.bandwidth, b.hi) << c.what;
    } else {
      EXPECT_EQ(call.r.bandwidth, *c.given) << c.what;
    }
    Reports extra;
    for (const auto& rep : call.reports) {
      if (rep.first == Condition::BandwidthClamped || rep.first == Condition::BandwidthAtBound ||
          rep.first == Condition::ZeroVariance)
        extra.push_back(rep);
    }
    EXPECT_EQ(extra, c.wanted) << c.what;
    // The reported bandwidth, given, gives the same estimates.
    Call again = call;
    again.o.bandwidth = call.r.bandwidth;
    again.run();
    EXPECT_EQ(again.r.bandwidth, call.r.bandwidth) << c.what;
    EXPECT_EQ(again.r.bound, Bound::None) << c.what;
    for (std::size_t j = 0; j < call.est.size(); ++j) {
      // A given bandwidth takes the same stages again: the same bits. A
      // chosen one took the plug-in's stages, whose variance may move the
      // smoothed sequence by rounding.
      if (c.given) {
        EXPECT_EQ(again.est[j], call.est[j]) << c.what << " at " << call.tt[j];
      } else {
        EXPECT_NEAR(again.est[j], call.est[j], 1e-12 * std::max(1.0, std::fabs(call.est[j])))
            << c.what << " at " << call.tt[j];
      }
    }
  }
}

// A gap of the design wider than the window: where the window lies inside
// one point's cell (or one group's), a derivative's kernel, of integral 0,
// weighs one value and gives exactly 0 with a standard error of 0; the call
// says so once. A window that reaches a second cell, and the curve itself,
// get no warning.
TEST(ZederiReports, WindowInsideOneCellOfAGap) {
  // 16 points 0.02 apart on [0, 0.3] and on [0.7, 1]: the cell of 0.3
  // reaches to about 0.5. Then 31 points on [0, 0.6] and one at 1: the
  // last cell reaches from about 0.8 to the sequence's end, 1.2.
  std::vector<double> t, tied, end_gap;
  for (int i = 0; i < 16; ++i) t.push_back(i * 0.02);
  tied = t;
  tied.insert(tied.end(), {0.3, 0.3});
  for (int i = 0; i < 16; ++i) {
    t.push_back(0.7 + i * 0.02);
    tied.push_back(0.7 + i * 0.02);
  }
  for (int i = 0; i <= 30; ++i) end_gap.push_back(i * 0.02);
  end_gap.push_back(1.0);
  const auto curve = [](const std::vector<double>& x) {
    return testutil::apply(x, [](double v) { return 1.0 + v * v + 0.3 * std::sin(7.0 * v); });
  };
  const Reports warned = {{Condition::WindowInOneCell, 0}};
  struct Case {
    const char* what;
    std::vector<double> t, tt;
    int nue;
    bool in_one_cell;
  };
  const std::vector<Case> cases = {
      {"inside the cell of 0.3", t, {0.4}, 1, true},
      {"second derivative", t, {0.4}, 2, true},
      {"across two cells", t, {0.2, 0.5, 0.8}, 1, false},
      {"inside a tied group's cell", tied, {0.4}, 1, true},
      {"the curve itself", t, {0.4}, 0, false},
      {"a boundary window beyond the data", end_gap, {1.18}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Call call(c.t, curve(c.t), c.tt);
    call.o.nue = c.nue;
    call.o.korder = c.nue + 2;
    call.o.bandwidth = 0.06;
    call.run();
    ASSERT_FALSE(call.r.failure);
    Reports got = call.reports;
    got.erase(std::remove_if(got.begin(), got.end(),
                             [](const auto& r) { return r.first != Condition::WindowInOneCell; }),
              got.end());
    EXPECT_EQ(got, c.in_one_cell ? warned : Reports{});
    if (!c.in_one_cell || c.tt.size() != 1) continue;
    std::vector<double> se(1, kUnwritten);
    ASSERT_TRUE(zstderr({call.t.data(), call.y.data(), static_cast<int>(call.t.size())},
                        {call.tt.data(), 1}, call.r, call.ws, Reporter(), se.data()));
    // A group's members share its cell: their weights sum to 0 to rounding.
    EXPECT_NEAR(call.est[0], 0.0, 1e-13);
    EXPECT_EQ(se[0], 0.0);
  }
  // The plug-in's bandwidth on a design with a wide gap: the estimates in
  // the gap whose windows see one cell are 0, and the call says so.
  std::vector<double> wide;
  for (int i = 0; i < 15; ++i) wide.push_back(i / 100.0);
  for (int i = 0; i < 15; ++i) wide.push_back(0.86 + i / 100.0);
  std::vector<double> tt;
  for (int j = 0; j <= 100; ++j) tt.push_back(j / 100.0);
  Call chosen(wide, curve(wide), tt);
  chosen.o.nue = 1;
  chosen.o.korder = 3;
  chosen.run();
  ASSERT_FALSE(chosen.r.failure);
  EXPECT_EQ(std::count(chosen.reports.begin(), chosen.reports.end(), warned[0]), 1);
  EXPECT_GT(std::count(chosen.est.begin(), chosen.est.end(), 0.0), 0);
}

TEST(ZederiPlugin, GappedDesignBandwidthFollowsTheUnitsAndTheOrigin) {
  // 37 equally spaced points with a gap of four spacings in the middle:
  // the floor of the derivative's bandwidth follows the gap. Like every
  // part of the rule it must measure the gap against the design's own
  // spacing, so that the bandwidth scales with t and ignores where t
  // starts.
  std::vector<double> t;
  for (int i = 0; i < 40; ++i) {
    if (i < 18 || i > 20) t.push_back(i / 39.0);
  }
  std::mt19937 gen(4);
  std::normal_distribution<double> e(0.0, 0.05);
  const auto y = testutil::apply(t, [&](double x) { return std::sin(3.0 * x) + e(gen); });
  for (int nue = 0; nue <= 2; ++nue) {
    SCOPED_TRACE(testing::Message() << "nue = " << nue);
    Call base(t, y, {0.5});
    base.o.nue = nue;
    base.o.korder = nue + 2;
    base.run();
    ASSERT_FALSE(base.r.failure);
    for (const auto& [scale, shift] : {std::pair<double, double>{1024.0, 0.0}, {0.01, 0.0}, {1.0, 1e4}}) {
      std::vector<double> ts(t.size());
      for (size_t i = 0; i < t.size(); ++i) ts[i] = t[i] * scale + shift;
      Call moved(ts, y, {0.5 * scale + shift});
      moved.o.nue = nue;
      moved.o.korder = nue + 2;
      moved.run();
      EXPECT_NEAR(moved.r.bandwidth, base.r.bandwidth * scale, 1e-9 * base.r.bandwidth * scale)
          << "scale " << scale << " shift " << shift;
    }
  }
}

// A variance adopted by the refinement must be positive, finite and below
// half the first estimate, from a form that keeps at least a tenth of the
// noise (tr(Q) / N); only curve estimates with a good fit are refined. The
// residuals are taken at the design points of the variance estimate, from
// the estimate there: here the smoothed values are 0, so the residuals are
// the observations themselves.
TEST(ZederiRefine, Decisions) {
  const auto t = testutil::uniform(21, 0.0, 0.05);
  // Alternating residuals of size a on a uniform design: every pseudo-residual
  // squared is 8 a^2 / 3, so the second estimate is exactly that.
  const double a = 0.3;
  std::vector<double> obs(21);
  for (int i = 0; i < 21; ++i) obs[i] = (i % 2 ? a : -a);
  // The decisions compare against the value the refinement computes itself;
  // resvar's own tests hold it to the formula.
  const double second = resvar(t.data(), obs.data(), 21).var;
  ASSERT_NEAR(second, 8 * a * a / 3, 1e-15);
  const auto mid = testutil::midpoints(t);
  struct Case {
    const char* what;
    double first, fitm;
    int nue;
    double smoothed;  // every value the estimate smooths
    double bw;
    bool adopted;
  };
  const Case cases[] = {
      {"ratio 2.5", 2.5 * second, 0.88, 0, 0.0, 0.08, true},
      {"ratio exactly 2", 2.0 * second, 0.88, 0, 0.0, 0.08, false},
      {"poor fit", 2.5 * second, 0.87, 0, 0.0, 0.08, false},
      {"a derivative", 2.5 * second, 0.95, 1, 0.0, 0.08, false},
      {"residuals not a number", 2.5 * second, 0.95, 0, NAN, 0.08, false},
      {"every window one point", 1e6 * second, 0.95, 0, 0.0, 0.01, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> smoothed(21, c.smoothed);
    Stage s;
    s.c = {t.data(), obs.data(), 21};
    s.ys = smoothed.data();
    s.k = {c.nue, c.nue + 2};
    s.bw = c.bw;
    s.fun = {0.0, 1.0};
    s.vlo = 0;
    s.vhi = 20;
    s.sigin = 0.0;  // the value before the first estimate
    s.sigma2 = c.first;
    s.fitm = c.fitm;
    Workspace ws;
    ws.seq.assign(mid.begin(), mid.end());
    const bool adopted = zrefine(s, ws);
    EXPECT_EQ(adopted, c.adopted);
    EXPECT_EQ(s.refined, c.adopted);
    if (c.adopted) {
      EXPECT_NEAR(s.sigma2, second, 1e-13);
      const double adopted_value = s.sigma2;
      EXPECT_FALSE(zrefine(s, ws));  // at most one adoption
      EXPECT_EQ(s.sigma2, adopted_value);
    } else {
      EXPECT_EQ(s.sigma2, c.first);
    }
  }
}

// Pure noise of unit variance: the refined variance is a form y'Qy / N
// whose expectation, the sum of its values at the unit vectors, is the
// share tr(Q) / N that the adoption tests (held to the dense form in the
// degrees-of-freedom tests). Taken through the refinement itself
// (residuals of the estimate, then their pseudo-residual variance), at the
// small samples where the form keeps 4 to 95 % of the noise, and with ties,
// whose members carry their group's mean.
TEST(ZederiRefine, VarianceOfPureNoiseHasTheShareAsExpectation) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> random(20);
  for (double& x : random) x = u(gen);
  std::sort(random.begin(), random.end());
  std::vector<double> tied = random;
  tied[5] = tied[4];
  tied[12] = tied[11] = tied[10];
  struct Case {
    const char* what;
    std::vector<double> t;
    int vlo, vhi;
    double bw;
  };
  const Case cases[] = {
      {"n = 8, h = 0.1", testutil::uniform(8, 0.0, 1.0 / 7), 0, 7, 0.1},
      {"n = 8, h = 0.15", testutil::uniform(8, 0.0, 1.0 / 7), 0, 7, 0.15},
      {"n = 12, h = 0.1", testutil::uniform(12, 0.0, 1.0 / 11), 0, 11, 0.1},
      {"random, the middle", random, 2, 17, 0.12},
      {"ties", tied, 1, 18, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int n = static_cast<int>(c.t.size());
    std::vector<double> seq = testutil::midpoints(c.t);
    share_group_cells(c.t.data(), n, seq.data());
    double expectation = 0.0;
    for (int i = 0; i < n; ++i) {
      std::vector<double> y(n, 0.0);
      y[i] = 1.0;
      std::vector<double> ys(n, 0.0);  // each member with its group's mean
      int lo = i, hi = i;
      while (lo > 0 && c.t[lo - 1] == c.t[i]) --lo;
      while (hi + 1 < n && c.t[hi + 1] == c.t[i]) ++hi;
      for (int j = lo; j <= hi; ++j) ys[j] = 1.0 / (hi - lo + 1);
      Stage s;
      s.c = {c.t.data(), y.data(), n};
      s.ys = ys.data();
      s.k = {0, 2};
      s.bw = c.bw;
      s.vlo = c.vlo;
      s.vhi = c.vhi;
      s.sigma2 = 1e300;
      s.sigin = 0.0;
      s.fitm = 1.0;
      Workspace ws;
      ws.seq.assign(seq.begin(), seq.end());
      zrefine(s, ws);
      expectation += s.sigin;
    }
    Stage s;
    const std::vector<double> zero(n, 0.0);
    s.c = {c.t.data(), zero.data(), n};
    s.k = {0, 2};
    s.bw = c.bw;
    s.vlo = c.vlo;
    s.vhi = c.vhi;
    Workspace ws;
    ws.seq.assign(seq.begin(), seq.end());
    const double share = refined_share(s, ws);
    EXPECT_LT(share, 0.96);
    EXPECT_NEAR(expectation, share, 1e-12 * share);
  }
}

// With a given bandwidth at its lower bound every window sees one
// observation and the residuals are 0: the first variance stays, and with
// it standard errors above 0.
TEST(ZederiRefine, AtTheLowerBoundTheFirstVarianceStays) {
  const auto t = testutil::uniform(12, 0.0, 1.0 / 11);
  std::mt19937 gen(3);
  std::normal_distribution<double> e(0.0, 0.02);
  const auto y = testutil::apply(t, [&](double x) { return std::sin(2 * M_PI * x) + e(gen); });
  Call call(t, y, {0.2, 0.5, 0.8});
  call.o.bandwidth = 1e-9;
  call.run();
  ASSERT_FALSE(call.r.failure);
  EXPECT_FALSE(call.r.refined);
  EXPECT_GT(call.r.variance, 0.0);
  std::vector<double> se(3);
  ASSERT_TRUE(zstderr({t.data(), y.data(), 12}, {call.tt.data(), 3}, call.r, call.ws, Reporter(),
                      se.data()));
  for (const double v : se) EXPECT_GT(v, 0.0);
}

// Ties in any order within their groups: the same refined variance, bit
// for bit, and so the same bandwidth and estimates.
TEST(ZederiRefine, TiesInAnyOrderGiveTheSameBits) {
  std::vector<double> t;
  for (int i = 0; i < 100; ++i) {
    for (int m = 0; m < 1 + i % 3; ++m) t.push_back(i / 99.0);
  }
  std::mt19937 gen(4);
  std::normal_distribution<double> e(0.0, 0.02);
  const auto y = testutil::apply(t, [&](double x) { return std::sin(40 * x) + e(gen); });
  Call call(t, y, {0.2, 0.5, 0.8});
  call.bwse.assign(3, kUnwritten);  // and the bandwidth's spread
  call.run();
  ASSERT_TRUE(call.r.refined);
  std::vector<double> other = y;
  for (std::size_t a = 0; a < t.size();) {
    std::size_t b = a;
    while (b + 1 < t.size() && t[b + 1] == t[a]) ++b;
    std::reverse(other.begin() + a, other.begin() + b + 1);
    a = b + 1;
  }
  ASSERT_NE(other, y);
  Call swapped(t, other, {0.2, 0.5, 0.8});
  swapped.bwse.assign(3, kUnwritten);
  swapped.run();
  EXPECT_TRUE(swapped.r.refined);
  EXPECT_EQ(swapped.r.variance, call.r.variance);
  EXPECT_EQ(swapped.r.bandwidth, call.r.bandwidth);
  EXPECT_EQ(swapped.est, call.est);
  EXPECT_GT(call.r.bwlogsd, 0.0);
  EXPECT_EQ(swapped.r.bwlogsd, call.r.bwlogsd);
  EXPECT_EQ(swapped.bwse, call.bwse);
}

TEST(ZederiRefine, WholeCallAdoptsAndEndsForAnyOutputPoints) {
  // A curve with strong curvature and little noise: pseudo-residuals carry
  // the curvature, so the residuals of the fit give a much smaller variance.
  const auto t = testutil::uniform(200, 0.0, 1.0 / 199);
  std::mt19937 gen(2);
  std::normal_distribution<double> e(0.0, 0.002);
  const auto y = testutil::apply(t, [&](double x) { return std::sin(40 * x) + e(gen); });
  Call call(t, y, testutil::uniform(101, 0.0, 0.01));
  call.run();
  const int lo = 20, cnt = 160;  // design points 0.1 .. 0.9
  ASSERT_NEAR(t[lo], 0.1, 0.003);
  const double first = resvar(t.data() + lo, y.data() + lo, cnt).var;
  EXPECT_TRUE(call.r.refined);
  EXPECT_LT(call.r.variance, first / 2);
  EXPECT_GT(call.r.variance, 0.0);
  EXPECT_TRUE(call.r.chosen);
  EXPECT_TRUE(all_finite(call.est));
  // The residuals come from the design points, so the output points change
  // neither the refinement nor the bandwidth: one point, or an infinite one
  // (whose estimate is not a number), gives the same.
  for (const std::vector<double>& tt : {std::vector<double>{0.5}, {0.05, 0.5, INFINITY}}) {
    Call other(t, y, tt);
    other.run();
    EXPECT_EQ(other.r.bandwidth, call.r.bandwidth);
    EXPECT_EQ(other.r.variance, call.r.variance);
    EXPECT_TRUE(other.r.refined);
  }
}

TEST(ZederiWorkspace, ReusedWorkspaceGivesTheSameBits) {
  // The gateway hands one workspace to every curve; what a longer curve or
  // a larger grid left in it must not reach the next estimate.
  // The bandwidth's spread is asked for too.
  Call fresh = noisy(25, {0.1, 0.5, 0.9}, 3);
  fresh.bwse.assign(3, kUnwritten);
  fresh.run();
  Call big = noisy(80, {0.3, 0.6}, 4);
  big.o.grid_points = 700;
  big.bwse.assign(2, kUnwritten);
  big.run();
  Call reused = noisy(25, {0.1, 0.5, 0.9}, 3);
  reused.bwse.assign(3, kUnwritten);
  reused.ws = big.ws;
  reused.run();
  EXPECT_EQ(reused.r.bandwidth, fresh.r.bandwidth);
  EXPECT_EQ(reused.r.variance, fresh.r.variance);
  EXPECT_EQ(reused.est, fresh.est);
  EXPECT_GT(fresh.r.bwlogsd, 0.0);
  EXPECT_EQ(reused.r.bwlogsd, fresh.r.bwlogsd);
  EXPECT_EQ(reused.bwse, fresh.bwse);
}

}  // namespace
