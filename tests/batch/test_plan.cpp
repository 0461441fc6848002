// The typed entry: the same curves through row-major, column-major and
// padded views, in one batch or several, on any number of threads, give
// the bits of the MEX-shaped call; a plan serves batch after batch as
// separate calls would; the error texts in Python's terms; the callbacks
// run on the calling thread only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mex/gmcore.h"
#include "mex/mex_texts.h"
#include "batch/plan.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::uint64_t bits(double x) {
  std::uint64_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

double from_bits(std::uint64_t b) {
  double x = 0.0;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// What one curve got: its estimates and standard errors at every output
// point, its bandwidth and record, and its conditions (what, value).
struct CurveResult {
  std::vector<std::uint64_t> est, se, bwse;
  std::uint64_t bw = 0;
  std::vector<std::uint64_t> info;
  std::vector<std::pair<int, int>> conditions;
  bool operator==(const CurveResult& o) const {
    return est == o.est && se == o.se && bwse == o.bwse && bw == o.bw && info == o.info &&
           conditions == o.conditions;
  }
};

std::vector<std::uint64_t> info_bits(const GmCurveInfo& c) {
  return {bits(c.bandwidth), c.chosen, static_cast<std::uint64_t>(c.bound), bits(c.variance),
          bits(c.dof),       bits(c.korder), bits(c.nobs), c.refined, bits(c.bwlogsd)};
}

// m noisy curves on n points with a few missing values; t shared
// (unsorted, with one NaN column where every curve is NaN) or one row per
// curve (each with its own points, unsorted in curve 2). Stored
// column-major, as the host passes them.
struct Fixture {
  std::size_t m = 10;
  std::size_t n = 60;
  bool per_curve = false;
  std::vector<double> t, y, x, bin;
  Fixture(bool each_curve, bool ascending_x) : per_curve(each_curve) {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.2);
    const std::size_t trows = per_curve ? m : 1;
    t.resize(trows * n);
    for (std::size_t d = 0; d < trows; ++d) {
      for (std::size_t i = 0; i < n; ++i) {
        const double u = static_cast<double>(i) + 0.3 * std::sin(1.7 * i + d);
        t[d + i * trows] = 10.0 * u / n;
      }
    }
    if (!per_curve) std::swap(t[5], t[40]);           // an unsorted shared t
    if (per_curve) std::swap(t[2 + 3 * m], t[2 + 50 * m]);  // an unsorted row
    y.resize(m * n);
    for (std::size_t r = 0; r < m; ++r) {
      for (std::size_t i = 0; i < n; ++i) {
        const double ti = t[(per_curve ? r : 0) + i * trows];
        y[r + i * m] = std::sin(ti * (1.0 + 0.1 * r)) + r + noise(rng);
      }
    }
    y[3 + 7 * m] = kNaN;
    for (std::size_t i = 0; i + 2 < n; ++i) y[8 + i * m] = kNaN;  // curve 8: too few observations
    if (!per_curve) {
      t[20] = kNaN;
      for (std::size_t r = 0; r < m; ++r) y[r + 20 * m] = kNaN;
    }
    if (ascending_x) {
      for (int j = 0; j < 23; ++j) x.push_back(0.5 + 0.4 * j);
    } else {
      x = {3.0, 1.0, 3.0, kNaN, 12.0, -1.0, 5.5, 0.2, 9.9, 1.0};
    }
    bin.resize(m);
    for (std::size_t r = 0; r < m; ++r) bin[r] = r % 3 == 0 ? 0.0 : 0.8 + 0.1 * r;
  }
  double y_at(std::size_t r, std::size_t i) const { return y[r + i * m]; }
  double t_at(std::size_t r, std::size_t i) const { return per_curve ? t[r + i * m] : t[i]; }
};

// The MEX-shaped call of f's curves first..first+count-1, each curve's result.
std::vector<CurveResult> by_gateway(const Fixture& f, int nue, bool given_bw, std::size_t first,
                                    std::size_t count) {
  std::vector<double> y(count * f.n), t(f.per_curve ? count * f.n : f.n), bin(count);
  for (std::size_t r = 0; r < count; ++r) {
    for (std::size_t i = 0; i < f.n; ++i) y[r + i * count] = f.y_at(first + r, i);
    if (f.per_curve)
      for (std::size_t i = 0; i < f.n; ++i) t[r + i * count] = f.t_at(first + r, i);
    bin[r] = f.bin[first + r];
  }
  if (!f.per_curve) t = f.t;
  const double nuev = nue;
  GmArray in[kMaxInputs];
  in[kInT] = GmArray{t.data(), f.per_curve ? count : 1, f.n};
  in[kInDat] = GmArray{y.data(), count, f.n};
  in[kInTt] = GmArray{f.x.data(), f.x.size(), 1};
  in[kInNue] = GmArray{&nuev, 1, 1};
  in[kInBin] = GmArray{bin.data(), count, 1};
  std::vector<double> out[kMaxCreated];
  const GmCreate create = [&out](int pos, std::size_t rows, std::size_t cols) {
    out[pos].assign(rows * cols, -7.0);
    return out[pos].data();
  };
  std::vector<CurveResult> res(count);
  const GmSink sink = [&res](const GmMessage& m) {
    res[m.curve].conditions.push_back({static_cast<int>(m.report.what), m.report.value});
  };
  std::vector<GmCurveInfo> info;
  const GmError err = gmsmooth_run(4, given_bw ? 5 : 4, in, create, sink, {}, nullptr, &info);
  EXPECT_FALSE(err) << err.text;
  for (std::size_t r = 0; r < count && !err; ++r) {
    for (std::size_t j = 0; j < f.x.size(); ++j) {
      res[r].est.push_back(bits(out[kOutEst][r + j * count]));
      res[r].se.push_back(bits(out[kOutSe][r + j * count]));
      res[r].bwse.push_back(bits(out[kOutBwse][r + j * count]));
    }
    res[r].bw = bits(out[kOutBw][r]);
    res[r].info = info_bits(info[r]);
  }
  return res;
}

// How the plan's inputs and outputs are laid out.
struct Layout {
  const char* name;
  bool row_major;
  std::ptrdiff_t pad;                 // extra elements per row (row-major) or column
  std::vector<std::size_t> batches;   // curves per batch, in turn
  int threads;
  bool bwse_transposed = false;       // bwse laid out the other way (row- for column-major)
};

// A matrix of rows x cols in the layout, with a stride's padding.
struct Strided {
  std::vector<double> v;
  std::ptrdiff_t rs = 0, cs = 0;
  Strided(std::size_t rows, std::size_t cols, const Layout& l, double fill) {
    if (l.row_major) {
      rs = static_cast<std::ptrdiff_t>(cols) + l.pad;
      cs = 1;
    } else {
      rs = 1;
      cs = static_cast<std::ptrdiff_t>(rows) + l.pad;
    }
    const auto size = rs * static_cast<std::ptrdiff_t>(rows) + cs * static_cast<std::ptrdiff_t>(cols);
    v.assign(static_cast<std::size_t>(size), fill);
  }
  double& at(std::size_t r, std::size_t i) { return v[r * rs + i * cs]; }
  GmMatrixView view(std::size_t r0, std::size_t rows, std::size_t cols) const {
    return {v.data() + r0 * rs, rows, cols, rs, cs};
  }
  GmOutMatrix out(std::size_t r0) { return {v.data() + r0 * rs, rs, cs}; }
};

// f's curves through one plan, batch after batch as the layout says.
std::vector<CurveResult> by_plan(const Fixture& f, int nue, bool given_bw, const Layout& l) {
  Strided y(f.m, f.n, l, 0.0), t(f.m, f.n, l, 0.0);
  for (std::size_t r = 0; r < f.m; ++r)
    for (std::size_t i = 0; i < f.n; ++i) {
      y.at(r, i) = f.y_at(r, i);
      t.at(r, i) = f.t_at(r, i);
    }
  const std::size_t nx = f.x.size();
  Layout bl = l;
  bl.row_major = l.bwse_transposed ? !l.row_major : l.row_major;
  Strided est(f.m, nx, l, -7.0), se(f.m, nx, l, -7.0), bwse(f.m, nx, bl, -7.0);
  std::vector<double> bw(2 * f.m, -7.0), bins(3 * f.m, 0.0);
  for (std::size_t r = 0; r < f.m; ++r) bins[3 * r] = f.bin[r];
  std::vector<GmCurveInfo> info(f.m);
  std::vector<CurveResult> res(f.m);
  GmSettings s;
  s.deriv = nue;
  s.se = true;
  s.info = true;
  s.threads = l.threads;
  GmPlan plan(s);
  const GmVectorView shared{f.t.data(), f.n, 1};
  EXPECT_FALSE(plan.set_design(f.per_curve ? GmDesign::each_curve() : GmDesign::shared(shared)));
  // x through a stride of 2.
  std::vector<double> x2(2 * nx, 99.0);
  for (std::size_t j = 0; j < nx; ++j) x2[2 * j] = f.x[j];
  EXPECT_FALSE(plan.set_points({x2.data(), nx, 2}));
  std::size_t r0 = 0;
  for (const std::size_t k : l.batches) {
    GmBatch b;
    b.y = y.view(r0, k, f.n);
    if (f.per_curve) b.t = t.view(r0, k, f.n);
    if (given_bw) b.bandwidth = GmBandwidth::per_curve({bins.data() + 3 * r0, k, 3});
    GmOutputs o;
    o.est = est.out(r0);
    o.se = se.out(r0);
    o.bwse = bwse.out(r0);
    o.bw = {bw.data() + 2 * r0, 2};
    o.info = info.data() + r0;
    GmCallbacks cb;
    cb.sink = [&res, r0](const GmMessage& m) {
      if (m.report.what != Condition::NumThreads)
        res[r0 + m.curve].conditions.push_back({static_cast<int>(m.report.what), m.report.value});
    };
    const GmError err = plan.smooth(b, o, cb);
    EXPECT_FALSE(err) << err.text;
    r0 += k;
  }
  EXPECT_EQ(r0, f.m);
  for (std::size_t r = 0; r < f.m; ++r) {
    for (std::size_t j = 0; j < nx; ++j) {
      res[r].est.push_back(bits(est.at(r, j)));
      res[r].se.push_back(bits(se.at(r, j)));
      res[r].bwse.push_back(bits(bwse.at(r, j)));
    }
    res[r].bw = bits(bw[2 * r]);
    res[r].info = info_bits(info[r]);
  }
  return res;
}

const std::vector<Layout>& layouts() {
  static const std::vector<Layout> l = {
      {"column-major, one batch", false, 0, {10}, 0},
      {"row-major, one batch, 1 thread", true, 0, {10}, 1},
      {"row-major, ten batches of one", true, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 3},
      {"padded column-major, batches of 4, 1 and 5", false, 3, {4, 1, 5}, 2},
      {"padded row-major, batches of 1 and 9", true, 5, {1, 9}, 0},
      // One curve's estimates side by side, its spread from the bandwidth not.
      {"row-major, batches of one, bwse column-major", true, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 2, true},
  };
  return l;
}

TEST(Plan, LayoutsBatchesAndThreadsGiveTheBitsOfTheMexShapedCall) {
  for (const bool per_curve : {false, true}) {
    for (const bool ascending_x : {false, true}) {
      const Fixture f(per_curve, ascending_x);
      for (const int nue : {0, 2}) {
        for (const bool given : {false, true}) {
          const std::vector<CurveResult> want = by_gateway(f, nue, given, 0, f.m);
          ASSERT_EQ(want.size(), f.m);
          // The fixture must exercise what it claims: estimates, a curve
          // without one, conditions.
          EXPECT_TRUE(std::isfinite(from_bits(want[0].bw)));
          EXPECT_TRUE(std::isnan(from_bits(want[8].bw)));
          for (const Layout& l : layouts()) {
            const std::vector<CurveResult> got = by_plan(f, nue, given, l);
            for (std::size_t r = 0; r < f.m; ++r)
              EXPECT_TRUE(got[r] == want[r]) << l.name << ", curve " << r << ", per_curve " << per_curve
                                             << ", ascending x " << ascending_x << ", nue " << nue
                                             << ", given bandwidths " << given;
          }
        }
      }
    }
  }
}

// One curve's estimates, se and bwse at the output points x (ascending),
// through the MEX-shaped call, as bits.
std::vector<std::uint64_t> one_curve_at(const std::vector<double>& t, const std::vector<double>& y,
                                        const std::vector<double>& x, int nue) {
  const double nuev = nue;
  GmArray in[kMaxInputs];
  in[kInT] = GmArray{t.data(), 1, t.size()};
  in[kInDat] = GmArray{y.data(), 1, y.size()};
  in[kInTt] = GmArray{x.data(), 1, x.size()};
  in[kInNue] = GmArray{&nuev, 1, 1};
  std::vector<double> out[kMaxCreated];
  const GmCreate create = [&out](int pos, std::size_t rows, std::size_t cols) {
    out[pos].assign(rows * cols, -7.0);
    return out[pos].data();
  };
  std::vector<GmCurveInfo> info;
  const GmError err = gmsmooth_run(4, 4, in, create, [](const GmMessage&) {}, {}, nullptr, &info);
  EXPECT_FALSE(err) << err.text;
  std::vector<std::uint64_t> b;
  for (const int pos : {kOutEst, kOutSe, kOutBwse})
    for (const double v : out[pos]) b.push_back(bits(v));
  return b;
}

TEST(Plan, OutputPointsThatAreTheDesignPointsGiveTheBitsOfAnyOtherPoints) {
  // At the design points themselves the curve's own points serve as the
  // output points. Each estimate depends on its own point alone, so x
  // with one more point beyond the data must give the same bits at x's
  // points. The cases: x = t; x = the usable points (one observation is
  // missing); x as many points as are usable, but not they.
  const std::size_t n = 50;
  std::vector<double> t(n), y(n);
  for (std::size_t i = 0; i < n; ++i) {
    t[i] = 0.3 + static_cast<double>(i) / 7.0;
    y[i] = std::sin(t[i]) + 0.1 * std::cos(37.0 * t[i]);
  }
  std::vector<double> y_gap = y;
  y_gap[3] = kNaN;
  std::vector<double> usable = t, other = t;
  usable.erase(usable.begin() + 3);
  other.erase(other.begin() + 4);
  struct Case {
    const char* name;
    const std::vector<double>& y;
    const std::vector<double>& x;
  };
  for (const Case& c : {Case{"x = t", y, t}, Case{"x = the usable points", y_gap, usable},
                        Case{"x = as many other points", y_gap, other}}) {
    std::vector<double> more = c.x;
    more.push_back(t.back() + 1.0);
    for (const int nue : {0, 1}) {
      const std::vector<std::uint64_t> got = one_curve_at(t, c.y, c.x, nue);
      const std::vector<std::uint64_t> wide = one_curve_at(t, c.y, more, nue);
      const std::size_t nx = c.x.size();
      ASSERT_EQ(got.size(), 3 * nx);
      for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t j = 0; j < nx; ++j)
          EXPECT_EQ(got[k * nx + j], wide[k * (nx + 1) + j]) << c.name << ", nue " << nue << ", output " << k
                                                             << ", point " << j;
    }
  }
}

TEST(Plan, TwoBatchesOfOnePlanEqualTwoSeparateCalls) {
  // One curve (whose results the estimator may write in place), then six,
  // with the plug-in's bandwidths, then with given ones: the kept
  // workspaces change size between the batches.
  const Fixture f(false, true);
  GmSettings s;
  s.deriv = 1;
  s.se = true;
  s.info = true;
  GmPlan plan(s);
  ASSERT_FALSE(plan.set_design(GmDesign::shared({f.t.data(), f.n, 1})));
  ASSERT_FALSE(plan.set_points({f.x.data(), f.x.size(), 1}));
  const std::size_t nx = f.x.size();
  struct Part {
    std::size_t first, count;
    bool given;
  };
  for (const Part& p : {Part{4, 1, false}, Part{0, 6, false}, Part{2, 7, true}}) {
    const std::vector<CurveResult> want = by_gateway(f, 1, p.given, p.first, p.count);
    std::vector<double> est(p.count * nx), se(p.count * nx), bwse(p.count * nx), bw(p.count);
    std::vector<GmCurveInfo> info(p.count);
    std::vector<CurveResult> got(p.count);
    GmBatch b;
    b.y = {f.y.data() + p.first, p.count, f.n, 1, static_cast<std::ptrdiff_t>(f.m)};
    if (p.given) b.bandwidth = GmBandwidth::per_curve({f.bin.data() + p.first, p.count, 1});
    GmOutputs o;
    o.est = {est.data(), static_cast<std::ptrdiff_t>(nx), 1};
    o.se = {se.data(), static_cast<std::ptrdiff_t>(nx), 1};
    o.bwse = {bwse.data(), static_cast<std::ptrdiff_t>(nx), 1};
    o.bw = {bw.data(), 1};
    o.info = info.data();
    GmCallbacks cb;
    cb.sink = [&got](const GmMessage& m) {
      if (m.report.what != Condition::NumThreads)
        got[m.curve].conditions.push_back({static_cast<int>(m.report.what), m.report.value});
    };
    ASSERT_FALSE(plan.smooth(b, o, cb));
    for (std::size_t r = 0; r < p.count; ++r) {
      for (std::size_t j = 0; j < nx; ++j) {
        got[r].est.push_back(bits(est[r * nx + j]));
        got[r].se.push_back(bits(se[r * nx + j]));
        got[r].bwse.push_back(bits(bwse[r * nx + j]));
      }
      got[r].bw = bits(bw[r]);
      got[r].info = info_bits(info[r]);
      EXPECT_TRUE(got[r] == want[r]) << "batch from curve " << p.first << ", curve " << r;
    }
  }
}

TEST(Plan, ConstantCurvesThroughStridedViewsAreExact) {
  // Kernel weights sum to 1 for the curve and to 0 for its derivatives:
  // the estimate of a constant is the constant, its derivative exactly 0.
  const std::size_t m = 3, n = 40, rs = 45;
  std::vector<double> t(m * rs), y(m * rs);
  for (std::size_t r = 0; r < m; ++r)
    for (std::size_t i = 0; i < n; ++i) {
      t[r * rs + i] = 1e3 + i * (1.0 + 0.2 * r) + 0.1 * std::cos(3.0 * i);
      y[r * rs + i] = 2.5 * (r + 1);
    }
  const std::vector<double> x = {1005.0, 1010.5, 1020.0};
  for (const int nue : {0, 1, 2}) {
    GmSettings s;
    s.deriv = nue;
    GmPlan plan(s);
    ASSERT_FALSE(plan.set_design(GmDesign::each_curve()));
    ASSERT_FALSE(plan.set_points({x.data(), x.size(), 1}));
    std::vector<double> est(m * 3, -1.0);
    GmBatch b;
    b.y = {y.data(), m, n, static_cast<std::ptrdiff_t>(rs), 1};
    b.t = {t.data(), m, n, static_cast<std::ptrdiff_t>(rs), 1};
    b.bandwidth = GmBandwidth::one(6.0);
    GmOutputs o;
    o.est = {est.data(), 1, static_cast<std::ptrdiff_t>(m)};
    ASSERT_FALSE(plan.smooth(b, o));
    for (std::size_t r = 0; r < m; ++r)
      for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(est[r + j * m], nue == 0 ? 2.5 * (r + 1) : 0.0);
  }
}

// One fault of the typed entry with its text in MATLAB's terms (worded by
// the MEX front end from the error's facts) and in the entry's own; no
// text of its own where the two are the same.
struct Fault {
  const char* what;
  GmCode code;
  const char* matlab;
  const char* cpp = nullptr;
};

// The identifier that every fault of a code carries, in both terms.
const char* expected_id(GmCode code) {
  static const std::pair<GmCode, const char*> ids[] = {
      {GmCode::BadT, "gmsmooth:badT"},           {GmCode::BadDat, "gmsmooth:badDat"},
      {GmCode::BadTt, "gmsmooth:badTt"},         {GmCode::BadNue, "gmsmooth:badNue"},
      {GmCode::BadBin, "gmsmooth:badBin"},       {GmCode::BadThreads, "gmsmooth:badThreads"},
      {GmCode::BadOutput, "gmsmooth:badOutput"}, {GmCode::NotReady, "gmsmooth:notReady"},
  };
  for (const auto& [c, id] : ids)
    if (c == code) return id;
  return "";
}

// Runs the fault's call; returns its error and, for MATLAB's texts, the
// call's arguments as the MEX function would have them.
std::pair<GmError, GmMexCall> provoke(const Fault& fault) {
  const std::string w = fault.what;
  std::vector<double> t = {0, 1, 2, 3, 4, 5};
  std::vector<double> y = {1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6};  // 2 x 6, row-major
  std::vector<double> x = {0.5, 2.5};
  GmSettings s;
  if (w == "deriv") s.deriv = 3;
  if (w == "threads") s.threads = -2;
  GmPlan plan(s);
  GmDesign d = GmDesign::shared({t.data(), 6, 1});
  if (w == "short t") d.t.size = 2;
  if (w == "inf in t") t[4] = -kInf;
  if (w == "equal t") t = {1, 1, 1, 1, 1, 1};
  if (w == "nan in t") t[2] = kNaN;
  const bool per_curve = w.rfind("per curve", 0) == 0;
  if (per_curve) d = GmDesign::each_curve();
  GmMexCall call{1, d.t.size, 2, 6, per_curve, s.deriv};
  if (w == "smooth before points") {
    if (GmError e = plan.set_design(d)) return {e, call};
    return {plan.smooth({GmMatrixView::row_major(y.data(), 2, 6), {}, {}}, {}), call};
  }
  if (GmError e = plan.set_design(d)) return {e, call};
  GmVectorView xv{x.data(), w == "empty x" ? 0u : 2u, 1};
  if (GmError e = plan.set_points(xv)) return {e, call};
  GmBatch b;
  b.y = GmMatrixView::row_major(y.data(), 2, 6);
  std::vector<double> tm = {0, 1, 2, 3, 4, 5, 0, 2, 4, 6, 8, 10};
  b.t = GmMatrixView::row_major(tm.data(), 2, 6);
  if (w == "y columns") b.y = GmMatrixView::column_major(y.data(), 6, 2);
  if (w == "inf in y") y[7] = kInf;
  if (w == "per curve transposed") b.y = GmMatrixView::row_major(y.data(), 6, 2);
  if (w == "per curve rows") b.t = GmMatrixView::row_major(tm.data(), 1, 6);
  if (w == "per curve inf") tm[8] = kInf;
  if (w == "per curve equal") std::fill(tm.begin() + 6, tm.end(), 3.0);
  if (w == "per curve nan") tm[3] = kNaN;
  const double bins[] = {1.0, 2.0, 3.0};
  if (w == "bandwidths") b.bandwidth = GmBandwidth::per_curve({bins, 3, 1});
  std::vector<double> est(12);
  GmOutputs o;
  if (w != "no est") o.est = {est.data(), 2, 1};
  if (per_curve) call = GmMexCall{b.t.rows, b.t.cols, b.y.rows, b.y.cols, true, s.deriv};
  else call.dat_rows = b.y.rows, call.dat_cols = b.y.cols;
  return {plan.smooth(b, o), call};
}

TEST(Plan, ErrorsNameTheFaultInTheFrontEndsTerms) {
  const Fault faults[] = {
      {"deriv", GmCode::BadNue, "nue must be 0, 1 or 2 (the order of the derivative); got 3",
       "deriv must be 0, 1 or 2 (the order of the derivative); got 3"},
      {"threads", GmCode::BadThreads,
       "threads must be 0 (GMSMOOTH_NUM_THREADS, else every hardware thread) or a positive number of threads; got -2"},
      {"short t", GmCode::BadT, "t must have at least 3 design points; got 2"},
      {"inf in t", GmCode::BadT, "invalid input t (must be finite; t(5) is -Inf)",
       "invalid input t (must be finite; t[4] is -inf)"},
      {"equal t", GmCode::BadT,
       "invalid input t (its points must not all be equal: min(t) must be less than max(t))"},
      {"nan in t", GmCode::BadT,
       "invalid input t (t(3) is NaN but dat(1, 3) is not: t may be NaN only where dat is)",
       "invalid input t (t[2] is nan but y[0, 2] is not: t may be NaN only where y is)"},
      {"empty x", GmCode::BadTt, "tt must hold at least one output point; got none",
       "x must hold at least one output point; got none"},
      {"smooth before points", GmCode::NotReady, "the plan has no output points yet: set it before smoothing"},
      {"y columns", GmCode::BadDat,
       "dat must have one column per element of t; got 2 columns for 6 design points (a curve is a row of dat: "
       "pass it as dat.')",
       "y must have one column per element of t; got 2 columns for 6 design points (a curve is a row of y: "
       "swap the view's strides)"},
      {"inf in y", GmCode::BadDat, "invalid input dat (must not contain Inf; mark missing values with NaN)",
       "invalid input y (must not contain inf; mark missing values with NaN)"},
      {"per curve transposed", GmCode::BadDat,
       "dat must have the size of t when t is a matrix (one row per curve); got a 6x2 dat for a 2x6 t (a curve "
       "is a row of dat: pass it as dat.')",
       "y must have the shape of t when t holds a design per curve (one row per curve); got a (6, 2) y for a "
       "(2, 6) t (a curve is a row of y: swap the view's strides)"},
      {"per curve rows", GmCode::BadT,
       "t must be a vector of design points or a matrix with one row per curve (row of dat); got a 1x6 array "
       "for 2 curves",
       "t must be a vector of design points or an array with one row per curve (row of y); got a (1, 6) array "
       "for 2 curves"},
      {"per curve inf", GmCode::BadT, "invalid input t (must be finite; t(2, 3) is Inf)",
       "invalid input t (must be finite; t[1, 2] is inf)"},
      {"per curve equal", GmCode::BadT,
       "invalid input t (the points of row 2 must not all be equal: min(t(2, :)) must be less than max(t(2, :)))",
       "invalid input t (the points of row 1 must not all be equal: min(t[1, :]) must be less than max(t[1, :]))"},
      {"per curve nan", GmCode::BadT,
       "invalid input t (t(1, 4) is NaN but dat(1, 4) is not: t may be NaN only where dat is)",
       "invalid input t (t[0, 3] is nan but y[0, 3] is not: t may be NaN only where y is)"},
      {"bandwidths", GmCode::BadBin,
       "invalid input bin (must be a scalar or a vector of one bandwidth per curve; got 3 bandwidths for 2 "
       "curves)",
       "invalid input bandwidth (must be a scalar or a vector of one bandwidth per curve; got 3 bandwidths for "
       "2 curves)"},
      {"no est", GmCode::BadOutput, "no place for the estimates: give est or create"},
  };
  for (const Fault& f : faults) {
    const auto [e, call] = provoke(f);
    ASSERT_TRUE(e) << f.what;
    EXPECT_EQ(e.code, f.code) << f.what;
    EXPECT_STREQ(e.id, expected_id(f.code)) << f.what;
    EXPECT_STREQ(e.text, f.cpp ? f.cpp : f.matlab) << f.what;
    const GmError m = gm_mex_worded(e, call);
    EXPECT_EQ(m.code, e.code) << f.what;
    EXPECT_STREQ(m.id, e.id) << f.what;
    EXPECT_STREQ(m.text, f.matlab) << f.what;
  }
}

TEST(Plan, OfTwoFaultsTheMexShapedCallReportsTheFirstInItsOrder) {
  // The call's order: t point by point (Inf, or NaN where dat is not),
  // rows all equal, Inf in dat, then tt, nue, bin. The plan reads in
  // another order (Inf in a shared t before NaN, before any dat); the call
  // must still name the fault its own order meets first.
  struct Case {
    const char* name;
    std::size_t trows;
    std::vector<std::pair<std::size_t, double>> t_set, dat_set;  // (column-major index, value)
    bool tt_empty;
    double nue;
    const char* want;
  };
  const Case cases[] = {
      {"NaN before Inf in t", 1, {{1, kNaN}, {4, kInf}}, {}, false, 0,
       "gmsmooth:badT: invalid input t (t(2) is NaN but dat(1, 2) is not: t may be NaN only where dat is)"},
      {"all equal with a NaN", 1, {{0, 1}, {1, 1}, {2, kNaN}, {3, 1}, {4, 1}, {5, 1}}, {}, false, 0,
       "gmsmooth:badT: invalid input t (t(3) is NaN but dat(1, 3) is not: t may be NaN only where dat is)"},
      {"Inf in dat, NaN at the end of t", 1, {{5, kNaN}}, {{0, kInf}}, false, 0,
       "gmsmooth:badT: invalid input t (t(6) is NaN but dat(1, 6) is not: t may be NaN only where dat is)"},
      {"Inf in dat, tt empty", 1, {}, {{3, kInf}}, true, 0,
       "gmsmooth:badDat: invalid input dat (must not contain Inf; mark missing values with NaN)"},
      {"NaN in t, nue 3", 1, {{2, kNaN}}, {}, false, 3,
       "gmsmooth:badT: invalid input t (t(3) is NaN but dat(1, 3) is not: t may be NaN only where dat is)"},
      {"matrix t: Inf in row 2 before NaN in row 1", 2, {{6, kNaN}, {3, kInf}}, {}, false, 0,
       "gmsmooth:badT: invalid input t (must be finite; t(2, 2) is Inf)"},
  };
  for (const Case& c : cases) {
    std::vector<double> t(c.trows * 6), dat(12), tt = {2.5};
    for (std::size_t i = 0; i < 6; ++i) {
      for (std::size_t r = 0; r < c.trows; ++r) t[r + i * c.trows] = i + 10.0 * r;
      dat[2 * i] = std::sin(i);
      dat[2 * i + 1] = std::cos(i);
    }
    for (const auto& [k, v] : c.t_set) t[k] = v;
    for (const auto& [k, v] : c.dat_set) dat[k] = v;
    GmArray in[kMaxInputs];
    in[kInT] = GmArray{t.data(), c.trows, 6};
    in[kInDat] = GmArray{dat.data(), 2, 6};
    in[kInTt] = GmArray{tt.data(), c.tt_empty ? 0u : 1u, 1};
    in[kInNue] = GmArray{&c.nue, 1, 1};
    int creates = 0;
    const GmCreate create = [&creates](int, std::size_t, std::size_t) -> double* {
      ++creates;
      return nullptr;
    };
    const GmError e = gmsmooth_run(1, 4, in, create, {});
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(std::string(e.id) + ": " + e.text, c.want) << c.name;
    EXPECT_EQ(creates, 0) << c.name;
  }
}

TEST(Plan, CallbacksRunOnTheCallingThreadOnly) {
  // Curves side by side on 4 threads, and one long curve whose passes are
  // split over them: every sink, stop and create call on this thread.
  struct Case {
    std::size_t m, n;
  };
  for (const Case c : {Case{64, 400}, Case{1, 200000}}) {
    std::vector<double> t(c.n), y(c.m * c.n);
    for (std::size_t i = 0; i < c.n; ++i) t[i] = static_cast<double>(i);
    for (std::size_t k = 0; k < y.size(); ++k) y[k] = std::sin(0.37 * k) + 0.001 * (k % 7);
    const std::vector<double> x = {-5.0, 0.25 * c.n, 0.5 * c.n};  // beyond the data: a condition per curve
    GmSettings s;
    s.threads = 4;
    s.se = true;
    GmPlan plan(s);
    ASSERT_FALSE(plan.set_design(GmDesign::shared({t.data(), c.n, 1})));
    ASSERT_FALSE(plan.set_points({x.data(), x.size(), 1}));
    const std::thread::id caller = std::this_thread::get_id();
    int sinks = 0, stops = 0, creates = 0, elsewhere = 0;
    std::vector<double> out[kMaxCreated];
    GmCallbacks cb;
    cb.sink = [&](const GmMessage&) { ++sinks, elsewhere += std::this_thread::get_id() != caller; };
    cb.stop = [&] {
      ++stops, elsewhere += std::this_thread::get_id() != caller;
      return false;
    };
    cb.create = [&](int pos, std::size_t rows, std::size_t cols) {
      ++creates, elsewhere += std::this_thread::get_id() != caller;
      out[pos].resize(rows * cols);
      return out[pos].data();
    };
    GmOutputs o;
    o.want_bw = true;
    ASSERT_FALSE(plan.smooth({GmMatrixView::column_major(y.data(), c.m, c.n), {}, {}}, o, cb));
    EXPECT_EQ(elsewhere, 0) << c.m << " curves";
    EXPECT_EQ(creates, 3);
    EXPECT_GE(sinks, static_cast<int>(c.m));
    EXPECT_GT(stops, 0);
  }
}

TEST(Plan, AFailedCheckCreatesNothingAndAStopEndsTheBatch) {
  std::vector<double> t = {0, 1, 2, 3, 4, 5, 6, 7}, y(3 * 8, 1.0), x = {2.0, 3.0};
  y[13] = kInf;
  GmPlan plan;
  ASSERT_FALSE(plan.set_design(GmDesign::shared({t.data(), 8, 1})));
  ASSERT_FALSE(plan.set_points({x.data(), 2, 1}));
  int creates = 0;
  std::vector<double> est;
  GmCallbacks cb;
  cb.create = [&](int, std::size_t rows, std::size_t cols) {
    ++creates;
    est.resize(rows * cols);
    return est.data();
  };
  const GmBatch b{GmMatrixView::row_major(y.data(), 3, 8), {}, {}};
  EXPECT_EQ(plan.smooth(b, {}, cb).code, GmCode::BadDat);
  EXPECT_EQ(creates, 0);
  // A stop that says stop at once ends the batch with Interrupted; the
  // plan then serves the next batch as usual.
  y[13] = 1.0;
  cb.stop = [] { return true; };
  EXPECT_EQ(plan.smooth(b, {}, cb).code, GmCode::Interrupted);
  cb.stop = {};
  ASSERT_FALSE(plan.smooth(b, {}, cb));
  for (const double e : est) EXPECT_EQ(e, 1.0);
}

}  // namespace
