// The estimator: checks, corrections and messages, the interpolation
// sequence, weights, plug-in bounds and constants, the refinement's decisions
// and the variance function.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <random>
#include <string>

#include "estimator/estimator.h"
#include "estimator/zstate.h"
#include "smoother/smoother.h"
#include "testutil.h"
#include "variance/variance.h"

namespace {

// One call of the estimator with all of its parameters, as the gateway sets
// them unless a test changes them.
struct Call {
  std::vector<double> t, obs, tt;
  int hetero = 0, nue = 0, korder = 2, keepmid = 0, bgiven = 0, m1 = 400;
  double fleft = 0, fright = 0, sigma2 = 0, bw = 0;
  std::vector<double> sseq, wdat, wgrid, est;

  Call(std::vector<double> t_, std::vector<double> obs_, std::vector<double> tt_)
      : t(std::move(t_)), obs(std::move(obs_)), tt(std::move(tt_)) {
    const size_t n = t.size();
    fleft = t[0] + (t[n - 1] - t[0]) * 0.1;
    fright = t[0] + (t[n - 1] - t[0]) * 0.9;
    sseq.assign(n + 1, 0.0);
    sseq[0] = 1.0;
    wdat.assign(5 * (n + 1), 0.0);
  }
  void given(double b) {
    bgiven = 1;
    bw = b;
  }
  int n() const { return static_cast<int>(t.size()); }
  double w(int col, int row) const { return wdat[(col - 1) * (t.size() + 1) + row]; }
  void run() {
    wgrid.assign(3 * std::max(m1, 0), 0.0);
    est.assign(tt.size(), 0.0);
    const int n = static_cast<int>(t.size());
    const int ntt = static_cast<int>(tt.size());
    zederi(t.data(), obs.data(), n, tt.data(), ntt, hetero, nue, korder, keepmid, bgiven, m1,
           fleft, fright, sseq.data(), sigma2, wdat.data(), wgrid.data(), bw, est.data());
  }
  std::string output() {
    return testutil::stdout_of([this] { run(); });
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

TEST(ZederiMessages, KernelOrderCorrectionsAndGivenBandwidth) {
  struct Case {
    int nue, korder;
    bool given;
    double bw;
    const char* out;
    int korder_after, bgiven_after;
  };
  const char* kSet = " zederi: Kernel order not allowed, set to  ";
  const char* kPlugin = " zederi: Plug-in bandwidth is used\n";
  const Case cases[] = {
      {1, 4, true, 0.2, "3\n", 3, 1},   // odd difference
      {0, 6, false, 0, "2\n", 2, 0},    // above 4 without a bandwidth
      {0, 6, true, 0.2, "", 6, 1},      // accepted with one
      {0, 0, true, 0.2, "2\n", 2, 1},   // not above nue
      {2, 2, true, 0.2, "4\n", 4, 1},
      {0, 8, true, 0.2, "2\n", 2, 1},   // above 6
      {1, 3, false, 0, "", 3, 0},
      {3, 5, true, 0.2, "", 5, 1},
      {4, 6, true, 0.2, "", 6, 1},
  };
  for (const Case& c : cases) {
    Call call = noisy(30);
    call.nue = c.nue;
    call.korder = c.korder;
    if (c.given) call.given(c.bw);
    const std::string out = call.output();
    const std::string want = *c.out ? std::string(kSet) + c.out : std::string();
    EXPECT_EQ(out, want) << c.nue << "," << c.korder;
    EXPECT_EQ(call.korder, c.korder_after);
    EXPECT_EQ(call.bgiven, c.bgiven_after);
  }
  // A non-positive given bandwidth: the plug-in takes over and says so, and
  // the kernel order is held to what the plug-in can serve.
  Call zero = noisy(30);
  zero.given(0.0);
  EXPECT_EQ(zero.output(), kPlugin);
  EXPECT_EQ(zero.bgiven, 0);
  EXPECT_GT(zero.bw, 0.0);
  Call high = noisy(30);
  high.korder = 6;
  high.given(-1.0);
  EXPECT_EQ(high.output(), std::string(kPlugin) + kSet + "2\n");
  EXPECT_EQ(high.korder, 2);
  // A NaN bandwidth counts as given.
  Call nan = noisy(30);
  nan.given(NAN);
  EXPECT_EQ(nan.output(), "");
  EXPECT_EQ(nan.bgiven, 1);
}

// Fatal conditions end the process with status 0 after their message; the
// message goes to standard output, sent to the error stream here so that the
// death test can read it.
TEST(ZederiDeathTest, FatalConditionsStopTheProcess) {
  struct Case {
    const char* what;
    int nue, n, ntt, m1;
    bool given;
    double bw;
    const char* message;
  };
  const Case cases[] = {
      {"nue 5", 5, 10, 2, 400, true, 0.3, "^ zederi: Order of derivative not allowed\n$"},
      {"nue -1", -1, 10, 2, 400, true, 0.3, "^ zederi: Order of derivative not allowed\n$"},
      {"nue 3 without bw", 3, 10, 2, 400, false, 0, "^ zederi: Order of derivative not allowed\n$"},
      {"nue 3 with bw 0", 3, 10, 2, 400, true, 0,
       "^ zederi: Plug-in bandwidth is used\n zederi: Order of derivative not allowed\n$"},
      {"n 2", 0, 2, 2, 400, false, 0, "^ zederi: Number of data too small\n$"},
      {"ntt 0", 0, 10, 0, 400, false, 0, "^ zederi: No output points\n$"},
      {"m1 9", 0, 10, 2, 9, false, 0, "^ zederi: Variable M1 is choosen too small\n$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto t = testutil::uniform(c.n, 0.0, 0.1);
    Call call(t, std::vector<double>(c.n, 1.0), std::vector<double>(c.ntt, 0.3));
    call.nue = c.nue;
    call.korder = c.nue + 2;
    call.m1 = c.m1;
    if (c.given) call.given(c.bw);
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          call.run();
          fprintf(stderr, "returned");
        },
        testing::ExitedWithCode(0), c.message);
  }
}

TEST(ZederiMessages, SmallestAllowedSizesRun) {
  Call three({0.0, 1.0, 2.0}, {1.0, 3.0, 2.0}, {1.0});
  EXPECT_EQ(three.output(), "");
  EXPECT_TRUE(std::isfinite(three.est[0]));
  Call grid10 = noisy(20);
  grid10.m1 = 10;
  EXPECT_EQ(grid10.output(), "");
  EXPECT_TRUE(std::isfinite(grid10.bw));
}

TEST(ZederiMessages, ExtrapolationWarnings) {
  // Design 0..1 with 11 points: the extended range is [-0.05, 1.05].
  struct Case {
    std::vector<double> tt;
    const char* out;
  };
  const Case cases[] = {
      {{-0.06, 0.5, 1.06}, " zederi: Extrapolation at both boundaries not optimized\n"},
      {{-0.06, 1.05}, " zederi: Extrapolation at left boundary not optimized\n"},
      {{-0.05, 1.2}, " zederi: Extrapolation at right boundary not optimized\n"},
      {{-0.05, 1.05}, ""},
  };
  for (const Case& c : cases) {
    Call call(testutil::uniform(11, 0.0, 0.1), std::vector<double>(11, 2.0), c.tt);
    call.given(0.3);
    EXPECT_EQ(call.output(), c.out);
  }
}

TEST(ZederiMessages, FunctionalIntervalWarningsAndDefaults) {
  struct Case {
    double fleft, fright;
    const char* out;
  };
  const Case cases[] = {
      {-0.1, 1.1, " zederi warning: Estimate functional outside boundaries\n"},
      {-0.1, 0.5, " zederi warning: Estimate functional outside left boundary\n"},
      {0.5, 1.06, " zederi warning: Estimate functional outside right boundary\n"},
      {-0.05, 1.05, ""},
  };
  for (const Case& c : cases) {
    Call call = noisy(11, {0.5});
    call.fleft = c.fleft;
    call.fright = c.fright;
    call.given(0.3);
    EXPECT_EQ(call.output(), c.out);
    EXPECT_EQ(call.fleft, c.fleft);
  }
  // fleft = fright: both replaced with the widened single-precision 0.067 and
  // 0.933 on the extended range [-0.05, 1.05].
  Call call = noisy(11, {0.5});
  call.fleft = call.fright = 0.5;
  call.given(0.3);
  EXPECT_EQ(call.output(), "");
  EXPECT_EQ(call.fleft, 1.05 * 0.06700000166893005 + -0.05 * 0.9330000281333923);
  EXPECT_EQ(call.fright, 1.05 * 0.9330000281333923 + -0.05 * 0.06700000166893005);
}

TEST(ZederiSequence, MidpointsKeptOrSmoothed) {
  const std::vector<double> t = {0.0, 0.1, 0.3, 0.35, 0.6, 0.9, 1.0, 1.4};
  const std::vector<double> y = {1.0, 0.5, 2.0, 1.5, 0.0, -1.0, 0.2, 0.4};
  const std::vector<double> tt = {0.2, 0.7};
  const auto mid = testutil::midpoints(t);  // s(0) = sleft, s(n) = sright
  Call kept(t, y, tt);
  kept.keepmid = 1;
  kept.given(0.4);
  kept.sigma2 = -3.0;
  EXPECT_EQ(kept.output(), "");
  EXPECT_EQ(kept.sseq, mid);
  EXPECT_EQ(kept.sigma2, -3.0);  // no variance estimate on the early path
  std::vector<double> direct(2);
  const int n = 8, ntt = 2, nue = 0, korder = 2, locbw = 0;
  const double bw = 0.4;
  kernsmooth(t.data(), y.data(), n, bw, nue, korder, locbw, mid.data(), tt.data(), ntt,
             direct.data());
  EXPECT_EQ(kept.est, direct);

  Call smoothed(t, y, tt);
  smoothed.given(0.4);
  smoothed.run();
  EXPECT_NE(smoothed.sseq, mid);
  EXPECT_TRUE(std::is_sorted(smoothed.sseq.begin(), smoothed.sseq.end()));
  EXPECT_GT(smoothed.sigma2, 0.0);
}

TEST(ZederiSequence, SuppliedSequenceWithGivenBandwidthRunsOnlyTheFinalEstimate) {
  const auto t = testutil::uniform(10, 0.0, 1.0);
  const std::vector<double> y = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3};
  std::vector<double> s = {-1, 0.2, 1.7, 2.5, 3.5, 4.1, 5.5, 6.5, 7.5, 8.6, 10.0};
  Call call(t, y, {-3.0, 4.0, 12.0});  // would warn about extrapolation
  call.sseq = s;
  call.given(1.5);
  call.sigma2 = 0.0;
  EXPECT_EQ(call.output(), "");
  EXPECT_EQ(call.sseq, s);
  EXPECT_EQ(call.sigma2, 0.0);
  EXPECT_EQ(call.wdat, std::vector<double>(55, 0.0));
}

TEST(ZederiWeights, DataWeightsGridAndGivenVariance) {
  Call call(testutil::uniform(11, 0.0, 1.0), std::vector<double>(11, 1.0), {5.0});
  call.fleft = 1.0;
  call.fright = 9.0;
  call.sigma2 = 0.7;
  call.given(2.0);
  call.run();
  // The taper zones (8/13 long) hold no design point but the interval's ends.
  for (int i = 1; i <= 11; ++i) {
    const double ti = i - 1;
    EXPECT_EQ(call.w(1, i), (ti == 0 || ti == 1 || ti == 9 || ti == 10) ? 0.0 : 1.0) << ti;
    EXPECT_EQ(call.w(4, i), 0.7);
  }
  EXPECT_EQ(call.sigma2, 0.7);
  // Grid: 400 points from 1 to 9; weight 0 at the ends, the taper within
  // 8/13 of either end, 1 in between.
  const double* grid = call.wgrid.data();
  const double* gw = grid + 400;
  EXPECT_EQ(grid[0], 1.0);
  EXPECT_NEAR(grid[399], 9.0, 1e-14);
  EXPECT_EQ(gw[0], 0.0);
  EXPECT_NEAR(gw[399], 0.0, 1e-12);
  EXPECT_EQ(gw[200], 1.0);
  const double v = (grid[10] - 1.0) * 13.0 / 8.0;
  EXPECT_NEAR(gw[10], v * v * v * (10 - 15 * v + 6 * v * v), 1e-15);
}

TEST(ZederiPlugin, ConstantsOfTheThreePairs) {
  const int n = 250;
  const double vsum = 0.37;
  const PluginConstants a = plugin_constants(0, 2, n, vsum);
  EXPECT_NEAR(a.pnum, 15.0 * vsum / n, 1e-15);
  EXPECT_NEAR(a.infl, std::pow(n, 2.0 / 35) * 1.100000023841858, 1e-14);
  EXPECT_EQ(a.itmax, 15);
  const PluginConstants b = plugin_constants(1, 3, n, vsum);
  EXPECT_NEAR(b.pnum, 36 * 2.143 * 3 * vsum / (0.4286 * 0.4286 * 4 * n), 1e-13);
  EXPECT_NEAR(b.infl, std::pow(n, 2.0 / 63) * 1.21, 1e-7);
  EXPECT_EQ(b.itmax, 28);
  const PluginConstants c = plugin_constants(2, 4, n, vsum);
  EXPECT_NEAR(c.pnum, 576 * 35.0 * 5 * vsum / (1.33 * 1.33 * 4 * n), 1e-11);
  EXPECT_NEAR(c.infl, std::pow(n, 2.0 / 99) * 1.32, 1e-7);
  EXPECT_EQ(c.itmax, 45);
}

TEST(ZederiPlugin, BandwidthBounds) {
  // Extended range of 21 points on [0, 1]: [-0.025, 1.025], so bwhi = 0.525
  // and bwlo = (1.05 / 21) * (korder - 1) * 0.6 in single precision.
  const double bwhi = 0.525;
  const double bwlo2 = (1.05 / 21) * 1 * 0.6000000238418579;
  // No design point in the functional interval: vsum = 0 gives bwlo.
  Call empty = noisy(21, {0.5});
  empty.fleft = 0.41;
  empty.fright = 0.44;
  empty.run();
  EXPECT_NEAR(empty.bw, bwlo2, 1e-15);
  // Zero data with a given variance: the derivative estimate is 0 and the
  // rule gives bwhi.
  Call zeros(testutil::uniform(21, 0.0, 0.05), std::vector<double>(21, 0.0), {0.5});
  zeros.sigma2 = 0.01;
  zeros.run();
  EXPECT_NEAR(zeros.bw, bwhi, 1e-15);
  // Zero data with an estimated variance: no noise and no curvature; the
  // bandwidth stays finite at bwlo.
  Call still(testutil::uniform(21, 0.0, 0.05), std::vector<double>(21, 0.0), {0.5});
  still.run();
  EXPECT_NEAR(still.bw, bwlo2, 1e-15);
  EXPECT_EQ(still.est[0], 0.0);
  // n = 3 with korder 4: bwlo = 0.6 * range exceeds bwhi = 0.5 * range.
  Call three({0.0, 1.0, 2.0}, {0.0, 1.0, 5.0}, {1.0});
  three.nue = 2;
  three.korder = 4;
  three.run();
  EXPECT_EQ(three.bw, (2.5 - (-0.5)) * 0.5);  // (sright - sleft) / 2
}

// A variance adopted by the refinement must be finite and below half the
// first estimate; only curve estimates with a good fit are refined.
TEST(ZederiRefine, Decisions) {
  const auto t = testutil::uniform(21, 0.0, 0.05);
  // Alternating residuals of size a on a uniform design: every pseudo-residual
  // squared is 8 a^2 / 3, so the second estimate is exactly that.
  const double a = 0.3;
  std::vector<double> obs(21);
  for (int i = 0; i < 21; ++i) obs[i] = (i % 2 ? a : -a);
  double second;
  {
    std::vector<double> pres(21);
    double fitm = 0;
    resvar(t.data(), obs.data(), 21, pres.data(), fitm, second);
  }
  const std::vector<double> tt = testutil::uniform(41, -0.5, 0.05);  // -0.5 .. 1.5
  struct Case {
    double first, fitm;
    int nue;
    double sigin;
    bool adopted;
  };
  const Case cases[] = {
      {2.5 * second, 0.88, 0, 0.0, true},    // ratio 2.5
      {2.0 * second, 0.88, 0, 0.0, false},   // ratio exactly 2
      {2.5 * second, 0.87, 0, 0.0, false},   // poor fit
      {2.5 * second, 0.95, 1, 0.0, false},   // a derivative
      {2.5 * second, 0.95, 0, 2.5 * second, false},  // variance was given
  };
  for (const Case& c : cases) {
    Call call(t, obs, tt);
    int korder = 2, bgiven = 1;
    double sigma2 = c.first, bw = 0.1;
    double fleft = 0.0, fright = 1.0;
    call.wgrid.assign(1200, 0.0);
    call.est.assign(tt.size(), 0.0);  // residuals are the observations
    ZState z{call.t.data(), call.obs.data(), 21, call.tt.data(), 41, 0, c.nue, korder, 0,
             bgiven, 400, fleft, fright, call.sseq.data(), sigma2, call.wdat.data(),
             call.wgrid.data(), bw, call.est.data()};
    z.ilo = 1;
    z.ihi = 21;
    z.fitm = c.fitm;
    z.sigin = c.sigin;
    EXPECT_EQ(zrefine(z), c.adopted) << c.first / second << " " << c.fitm << " " << c.nue;
    EXPECT_EQ(sigma2, c.adopted ? second : c.first);
    if (c.adopted) {
      for (int i = 1; i <= 21; ++i) EXPECT_EQ(z.wcol(4)[i], second);
      EXPECT_FALSE(zrefine(z));  // at most one adoption
    }
  }
}

TEST(ZederiRefine, WholeCallAdoptsAtMostOnceAndEndsForAnyOutputPoints) {
  // A curve with strong curvature and little noise: pseudo-residuals carry
  // the curvature, so the residuals of the fit give a much smaller variance.
  const auto t = testutil::uniform(200, 0.0, 1.0 / 199);
  std::mt19937 gen(2);
  std::normal_distribution<double> e(0.0, 0.002);
  const auto y = testutil::apply(t, [&](double x) { return std::sin(40 * x) + e(gen); });
  Call call(t, y, testutil::uniform(101, 0.0, 0.01));
  call.run();
  std::vector<double> pres(200);
  double fitm = 0, first = 0;
  const int lo = 20, cnt = 160;  // design points 0.1 .. 0.9
  ASSERT_NEAR(t[lo], 0.1, 0.003);
  resvar(t.data() + lo, y.data() + lo, cnt, pres.data(), fitm, first);
  EXPECT_LT(call.sigma2, first / 2);
  for (int i = 1; i <= 200; ++i) ASSERT_EQ(call.w(4, i), call.sigma2);
  // An infinite output point has an estimate that is not a number; it never
  // turns into an adopted variance, and the call ends.
  Call inf(t, y, {0.05, 0.5, INFINITY});
  inf.run();
  EXPECT_TRUE(std::isfinite(inf.bw));
  EXPECT_TRUE(std::isfinite(inf.sigma2));
}

TEST(ZederiVariance, FewDesignPointsInTheIntervalUseAllPoints) {
  // Four equally spaced points: the interval from 10% to 90% holds two.
  const std::vector<double> t = {0, 1, 2, 3};
  const std::vector<double> y = {1.0, 4.0, 2.0, 3.5};
  Call call(t, y, {1.5});
  call.run();
  std::vector<double> pres(4);
  double fitm = 0, var = 0;
  resvar(t.data(), y.data(), 4, pres.data(), fitm, var);
  EXPECT_EQ(call.sigma2, var);
  EXPECT_TRUE(std::isfinite(call.bw));
}

TEST(ZederiVariance, VarianceFunctionFromSquaredPseudoResiduals) {
  // Alternating data on a uniform design: every squared pseudo-residual is
  // 8 a^2 / 3, so the variance function is that constant everywhere, also in
  // rows outside the interval, whatever the work array held before.
  const double a = 0.5;
  const auto t = testutil::uniform(40, 0.0, 1.0 / 39);
  std::vector<double> y(40);
  for (int i = 0; i < 40; ++i) y[i] = (i % 2 ? a : -a);
  Call call(t, y, {0.3, 0.6});
  call.hetero = 1;
  call.sigma2 = 5.0;  // ignored: the variance function is always estimated
  std::fill(call.wdat.begin(), call.wdat.end(), NAN);
  call.run();
  const double want = 8 * a * a / 3;
  EXPECT_NEAR(call.sigma2, want, 1e-14);
  for (int i = 1; i <= 40; ++i) EXPECT_NEAR(call.w(4, i), want, 1e-13) << i;
  EXPECT_TRUE(std::isfinite(call.bw));
}

}  // namespace
