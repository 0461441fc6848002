// The kernel order as a setting of the typed entry: the table of orders
// and its checks in Python's terms, and 'auto' on many threads (curves side
// by side, and the passes of one long curve split) giving the bits of one
// thread, ties included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "batch/korder.h"
#include "batch/plan.h"

namespace {

std::uint64_t bits(double x) {
  std::uint64_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

struct Outcome {
  GmError error;
  std::vector<std::uint64_t> est, se, bwse, bw, korder, ends;  // ends: korder_ends, bandwidth_ends
};

// m curves (row-major) on the shared design t, estimated at t with the
// given settings: every output's bits.
Outcome smooth(const std::vector<double>& t, const std::vector<double>& y, std::size_t m, GmSettings s) {
  const std::size_t n = t.size();
  s.se = true;
  s.info = true;
  GmPlan plan(s);
  Outcome r;
  r.error = plan.set_design(GmDesign::shared({t.data(), n, 1}));
  if (!r.error) r.error = plan.set_points({t.data(), n, 1});
  if (r.error) return r;
  std::vector<double> est(m * n), se(m * n), bwse(m * n), bw(m);
  std::vector<GmCurveInfo> info(m);
  GmOutputs out;
  const auto rows = static_cast<std::ptrdiff_t>(n);
  out.est = {est.data(), rows, 1};
  out.se = {se.data(), rows, 1};
  out.bwse = {bwse.data(), rows, 1};
  out.bw = {bw.data(), 1};
  out.info = info.data();
  r.error = plan.smooth({GmMatrixView::row_major(y.data(), m, n), GmBandwidth::automatic(), {}}, out);
  for (double v : est) r.est.push_back(bits(v));
  for (double v : se) r.se.push_back(bits(v));
  for (double v : bwse) r.bwse.push_back(bits(v));
  for (double v : bw) r.bw.push_back(bits(v));
  for (const GmCurveInfo& c : info) {
    r.korder.push_back(bits(c.korder));
    r.ends.push_back(bits(c.korder_ends));
    r.ends.push_back(bits(c.bandwidth_ends));
  }
  return r;
}

TEST(KernelOrder, OrdersWithAPluginRuleOnly) {
  // The given orders each derivative has a plug-in rule for; the others
  // are rejected with the argument's name in Python's terms.
  const std::vector<double> t = {0.0, 0.5, 1.0, 1.5}, y = {1.0, 2.0, 0.5, 1.0};
  struct Case {
    int deriv;
    GmKernelOrder k;
    const char* text;  // empty: accepted
  };
  const Case cases[] = {
      {0, GmKernelOrder{}, ""},
      {0, GmKernelOrder::automatic(), ""},
      {0, GmKernelOrder::given(2), ""},
      {0, GmKernelOrder::given(4), ""},
      {0, GmKernelOrder::given(6), "korder must be automatic or a kernel order with a plug-in rule for deriv = 0 (2 or 4); got 6"},
      {0, GmKernelOrder::given(3), "korder must be automatic or a kernel order with a plug-in rule for deriv = 0 (2 or 4); got 3"},
      {1, GmKernelOrder::given(3), ""},
      {1, GmKernelOrder::given(5), ""},
      {1, GmKernelOrder::given(4), "korder must be automatic or a kernel order with a plug-in rule for deriv = 1 (3 or 5); got 4"},
      {1, GmKernelOrder::given(7), "korder must be automatic or a kernel order with a plug-in rule for deriv = 1 (3 or 5); got 7"},
      {2, GmKernelOrder::given(4), ""},
      {2, GmKernelOrder::given(6), ""},
      {2, GmKernelOrder::given(2), "korder must be automatic or a kernel order with a plug-in rule for deriv = 2 (4 or 6); got 2"},
  };
  for (const Case& c : cases) {
    GmSettings s;
    s.deriv = c.deriv;
    s.korder = c.k;
    const Outcome r = smooth(t, y, 1, s);
    const std::string got = r.error ? std::string(r.error.id) + ": " + r.error.text : "";
    EXPECT_EQ(got, *c.text ? std::string("gmsmooth:badKorder: ") + c.text : "") << c.deriv << " " << c.k.order;
  }
  // Every order of the table has its pilot's kernel (order + 2) in the
  // kernel table, and the first is nue + 2, the default.
  for (int nue = 0; nue <= 2; ++nue) {
    const GmKorders a = gm_korders(nue);
    ASSERT_GE(a.count, 1);
    EXPECT_EQ(a.order[0], nue + 2);
    const GmKernelOrder d = gm_resolve_korder(GmKernelOrder{}, nue);
    EXPECT_TRUE(d.kind == GmKernelOrder::Kind::Auto || (d.kind == GmKernelOrder::Kind::Given && d.order == nue + 2));
    for (int j = 0; j < a.count; ++j) EXPECT_TRUE(supported(Kernel{a.order[j], a.order[j] + 2}));
  }
}

TEST(KernelOrder, AutoGivesTheBitsOfOneThread) {
  // Many short curves side by side, some of them sharp (order 2 chosen)
  // and some smooth (order 4), with ties in the design; then one long
  // curve whose passes are split over the threads.
  std::mt19937_64 gen(7);
  std::normal_distribution<double> noise(0.0, 1.0);
  const int n = 60;
  std::vector<double> t(n);
  for (int i = 0; i < n; ++i) t[i] = std::floor(i * 0.9) / 50.0;  // ties every tenth point
  const std::size_t m = 80;
  std::vector<double> y(m * n);
  std::vector<double> kinds;
  for (std::size_t r = 0; r < m; ++r) {
    for (int i = 0; i < n; ++i) {
      const double u = (t[i] - 0.6) / 0.03;
      const double f = r % 2 ? std::exp(-u * u / 2.0) : std::sin(6.0 * t[i] + 0.7);
      y[r * n + i] = f + (r % 2 ? 0.1 : 0.02) * noise(gen);
    }
  }
  GmSettings s;
  s.korder = GmKernelOrder::automatic();
  s.threads = 1;
  const Outcome one = smooth(t, y, m, s);
  ASSERT_FALSE(one.error) << one.error.text;
  s.threads = 4;
  const Outcome four = smooth(t, y, m, s);
  EXPECT_TRUE(one.est == four.est && one.se == four.se && one.bwse == four.bwse && one.bw == four.bw &&
              one.korder == four.korder);
  bool two = false, four_seen = false;
  for (std::uint64_t k : one.korder) {
    two = two || k == bits(2.0);
    four_seen = four_seen || k == bits(4.0);
  }
  EXPECT_TRUE(two && four_seen);

  const int nl = 150000;
  std::vector<double> tl(nl), yl(nl);
  for (int i = 0; i < nl; ++i) {
    tl[i] = (i + 0.5) / nl;
    yl[i] = std::sin(6.0 * tl[i]) + 0.1 * noise(gen);
  }
  s.threads = 1;
  const Outcome l1 = smooth(tl, yl, 1, s);
  s.threads = 4;
  const Outcome l4 = smooth(tl, yl, 1, s);
  ASSERT_FALSE(l1.error);
  EXPECT_TRUE(l1.est == l4.est && l1.se == l4.se && l1.bwse == l4.bwse && l1.bw == l4.bw);
  EXPECT_EQ(l1.korder[0], bits(4.0));

  // The first derivative of the long curve: order 5 blended into order 3
  // near the ends, the same bits on 4 threads.
  s.deriv = 1;
  s.threads = 1;
  const Outcome d1 = smooth(tl, yl, 1, s);
  s.threads = 4;
  const Outcome d4 = smooth(tl, yl, 1, s);
  ASSERT_FALSE(d1.error);
  EXPECT_TRUE(d1.est == d4.est && d1.se == d4.se && d1.bwse == d4.bwse && d1.bw == d4.bw &&
              d1.ends == d4.ends);
  EXPECT_EQ(d1.korder[0], bits(5.0));
  EXPECT_EQ(d1.ends[0], bits(3.0));
}

}  // namespace
