// Degrees of freedom of the residual variance: the sparse forms against the
// dense matrices of the variance as a quadratic form, and values worked out
// by hand; the cell weights of one estimate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "estimator/estimator.h"
#include "estimator/stages.h"
#include "smoother/smoother.h"
#include "testutil.h"
#include "variance/dof.h"
#include "variance/variance.h"

namespace {

using Matrix = std::vector<std::vector<double>>;

// The matrix A of n * resvar(t, y) = y'Ay, read off resvar by polarization.
Matrix resvar_matrix(const std::vector<double>& t) {
  const int n = static_cast<int>(t.size());
  const auto f = [&](const std::vector<double>& y) { return n * resvar(t.data(), y.data(), n).var; };
  std::vector<double> e(n, 0.0);
  std::vector<double> diag(n);
  for (int i = 0; i < n; ++i) {
    e[i] = 1.0;
    diag[i] = f(e);
    e[i] = 0.0;
  }
  Matrix a(n, std::vector<double>(n));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (i == j) {
        a[i][i] = diag[i];
        continue;
      }
      e[i] = e[j] = 1.0;
      a[i][j] = (f(e) - diag[i] - diag[j]) / 2;
      e[i] = e[j] = 0.0;
    }
  }
  return a;
}

// tr(A)^2 / tr(A^2) of a symmetric matrix.
double dense_dof(const Matrix& a) {
  double tr = 0.0, tr2 = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    tr += a[i][i];
    for (size_t j = 0; j < a.size(); ++j) tr2 += a[i][j] * a[j][i];
  }
  return tr * tr / tr2;
}

// The degrees of freedom of resvar's form, stored and streamed, which must
// agree to rounding.
double form_dof_of(const std::vector<double>& t) {
  QuadForm f;
  const int n = static_cast<int>(t.size());
  resvar_form(t.data(), n, f);
  std::vector<double> alpha;
  const double streamed = resvar_dof(t.data(), n, alpha);
  const double stored = form_dof(f);
  EXPECT_NEAR(streamed, stored, 1e-13 * stored);
  return stored;
}

std::vector<double> random_design(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> t(n);
  for (double& v : t) v = u(gen);
  std::sort(t.begin(), t.end());
  return t;
}

TEST(VarianceDof, PseudoResidualFormMatchesTheDenseForm) {
  const std::vector<std::vector<double>> designs = {
      {0, 1, 2},
      {0, 0.1, 0.5, 0.6, 1.4, 1.5, 3},
      random_design(15, 3),
      {0, 0, 1, 2, 2, 2, 3, 4, 4},      // groups inside and at the right end
      {0, 0, 0, 1, 2, 3.5, 3.5},        // groups at both ends
      {0, 1, 1, 2, 3, 4, 5, 5, 5, 6},   // the end points' neighbours in one group
      {0, 0.5, 0.5, 0.5, 0.5, 2, 2.5},  // a large group beside the ends
  };
  for (const auto& t : designs) {
    SCOPED_TRACE(testing::PrintToString(t));
    const double want = dense_dof(resvar_matrix(t));
    EXPECT_NEAR(form_dof_of(t), want, 1e-12 * want);
  }
}

TEST(VarianceDof, WorkedOutValues) {
  // Equally spaced: every pseudo-residual is (y[i-1] - 2 y[i] + y[i+1]) /
  // sqrt(6), the ends repeat those of points 1 and n - 2; neighbours at lag
  // 1 and 2 have inner products -2/3 and 1/6, and tr(A) = n. For m = n - 2
  // >= 5 interior terms, tr(A^2) = m + 6 + 8 (m + 1) / 9 + m / 18; for n = 5,
  // 9 + 32/9 + 2/9 = 115/9.
  EXPECT_NEAR(form_dof_of(testutil::uniform(5)), 25.0 / (115.0 / 9.0), 1e-13);
  EXPECT_NEAR(form_dof_of(testutil::uniform(9, 2.0, 0.25)), 81.0 / 20.5, 1e-13);
  const double m = 998;
  EXPECT_NEAR(form_dof_of(testutil::uniform(1000)),
              1e6 / (m + 6 + 8 * (m + 1) / 9 + m / 18), 1e-9);
  // Only groups: each group's sample variance, counted once per member,
  // has one degree of freedom less than the group's members.
  EXPECT_NEAR(form_dof_of({0, 0, 1, 1}), 2.0, 1e-14);
  // Groups of 3 and 4: sum 3 s1^2 + 4 s2^2 of sample variances with 2 and
  // 3 degrees of freedom, tr(A) = 3 + 4, tr(A^2) = 9/4 * 2 + 16/9 * 3.
  EXPECT_NEAR(form_dof_of({0, 0, 0, 1, 1, 1, 1}), 49.0 / (4.5 + 16.0 / 3), 1e-13);
}

// The weights of the estimate at x on a design with the midpoint sequence,
// inside, at the boundary kernels and beyond the data: those of kerndirect,
// read off unit vectors, bit for bit, and none missing.
TEST(CellWeights, AreTheDirectMethodsWeights) {
  const auto t = random_design(40, 8);
  const auto s = testutil::midpoints(t);
  const Design d{t.data(), s.data(), 40};
  for (const Kernel& k : supported_kernels()) {
    const Bounds b = smoother_bounds(d, k);
    const double h = std::min(std::max(0.15, b.lo), b.hi);
    for (const double x : {t[0], 0.05, t[20], 0.97, t[39], 1.2}) {
      std::vector<double> w;
      const int first = kernweights(d, h, k, x, w);
      std::vector<double> e(40, 0.0);
      for (int j = 0; j < 40; ++j) {
        e[j] = 1.0;
        double want = 0.0;
        kerndirect(d, e.data(), h, k, {&x, 1}, &want);
        e[j] = 0.0;
        const bool inside = j >= first && j < first + static_cast<int>(w.size());
        EXPECT_EQ(inside ? w[j - first] : 0.0, want) << k << " x " << x << " j " << j;
      }
    }
  }
}

// The refined variance n * resvar(t_w, r) with residuals r = (E - S) y of
// the estimate with bandwidth bw on the sequence s at the points vlo..vhi:
// its matrix M'AM, with S read off the smoothing of unit vectors (each
// member of a group of ties smoothed as its group's mean).
Matrix refined_matrix(const std::vector<double>& t, const std::vector<double>& s, int vlo, int vhi,
                      double bw, const Kernel& k) {
  const int n = static_cast<int>(t.size());
  const int cnt = vhi - vlo + 1;
  const Design d{t.data(), s.data(), n};
  Matrix m(cnt, std::vector<double>(n, 0.0));
  for (int j = 0; j < n; ++j) {
    std::vector<double> e(n, 0.0);
    int lo = j, hi = j;
    while (lo > 0 && t[lo - 1] == t[j]) --lo;
    while (hi < n - 1 && t[hi + 1] == t[j]) ++hi;
    for (int i = lo; i <= hi; ++i) e[i] = 1.0 / (hi - lo + 1);
    std::vector<double> est(cnt);
    kerndirect(d, e.data(), bw, k, {t.data() + vlo, cnt}, est.data());
    for (int p = 0; p < cnt; ++p) m[p][j] = (vlo + p == j ? 1.0 : 0.0) - est[p];
  }
  const Matrix a = resvar_matrix(std::vector<double>(t.begin() + vlo, t.begin() + vhi + 1));
  Matrix q(n, std::vector<double>(n, 0.0));
  for (int p = 0; p < cnt; ++p) {
    for (int r = 0; r < cnt; ++r) {
      if (a[p][r] == 0.0) continue;
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) q[i][j] += m[p][i] * a[p][r] * m[r][j];
      }
    }
  }
  return q;
}

TEST(VarianceDof, RefinedFormAndShareMatchTheDenseForm) {
  struct Case {
    const char* what;
    std::vector<double> t;
    int vlo, vhi;
    double bw;
  };
  std::vector<double> tied = random_design(30, 5);
  tied[7] = tied[8] = tied[9] = tied[6];
  tied[20] = tied[19];
  tied[29] = tied[28];
  const Case cases[] = {
      {"uniform, all points", testutil::uniform(12, 0.0, 1.0 / 11), 0, 11, 0.25},
      {"random, the middle", random_design(25, 2), 3, 21, 0.2},
      {"random, a window past the ends", random_design(25, 9), 2, 22, 0.6},
      {"ties inside and at the end", tied, 4, 29, 0.15},
      {"narrow windows", random_design(40, 4), 4, 35, 0.03},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int n = static_cast<int>(c.t.size());
    const std::vector<double> y(n, 0.0);
    Stage st;
    st.c = {c.t.data(), y.data(), n};
    st.k = {0, 2};
    st.bw = c.bw;
    st.vlo = c.vlo;
    st.vhi = c.vhi;
    Workspace ws;
    std::vector<double> seq = testutil::midpoints(c.t);
    share_group_cells(c.t.data(), n, seq.data());
    ws.seq.resize(seq.size());
    std::copy(seq.begin(), seq.end(), ws.seq.data());
    const double h = clamp_bandwidth({c.t.data(), seq.data(), n}, st.k, c.bw);
    const Matrix q = refined_matrix(c.t, seq, c.vlo, c.vhi, h, st.k);
    const double want = dense_dof(q);
    EXPECT_NEAR(refined_dof(st, ws), want, 1e-10 * want);
    // The share of the noise the refined variance keeps: tr(Q) / N.
    double tr = 0.0;
    for (int i = 0; i < n; ++i) tr += q[i][i];
    const double share = tr / (c.vhi - c.vlo + 1);
    EXPECT_NEAR(refined_share(st, ws), share, 1e-12 * share);
  }
}

}  // namespace

namespace {

// zederi works out the degrees of freedom only when asked, and then those
// of the variance it used: the pseudo-residuals' of the points 0.1 .. 0.9,
// or, where the refinement was adopted, fewer.
TEST(VarianceDof, ZederiGivesThoseOfTheVarianceUsed) {
  const int n = 200;
  const auto t = testutil::uniform(n, 0.0, 1.0 / (n - 1));
  std::mt19937 gen(2);
  std::normal_distribution<double> e(0.0, 0.002);
  struct Case {
    const char* what;
    double freq, noise;
    bool refined;
  };
  const Case cases[] = {{"noisy", 2 * M_PI, 50.0, false}, {"refined", 40.0, 1.0, true}};
  const std::vector<double> mid(t.begin() + 20, t.begin() + 180);  // 0.1 .. 0.9
  const double pseudo = form_dof_of(mid);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto y = testutil::apply(t, [&](double x) { return std::sin(c.freq * x) + c.noise * e(gen); });
    Options o;
    o.functional = Interval{0.1, 0.9};
    Workspace ws;
    std::vector<double> est(3);
    const std::vector<double> tt = {0.2, 0.5, 0.8};
    const Reporter quiet = [](const Report&) {};
    Result r = zederi({t.data(), y.data(), n}, {tt.data(), 3}, o, ws, quiet, est.data());
    EXPECT_TRUE(std::isnan(r.dof));
    o.dof = true;
    const double variance = r.variance;
    r = zederi({t.data(), y.data(), n}, {tt.data(), 3}, o, ws, quiet, est.data());
    EXPECT_EQ(r.variance, variance);
    ASSERT_EQ(r.refined, c.refined);
    if (c.refined) {
      EXPECT_LT(r.dof, pseudo);
      EXPECT_GT(r.dof, 0.5 * pseudo);
    } else {
      EXPECT_NEAR(r.dof, pseudo, 1e-13 * pseudo);
    }
  }
}

}  // namespace

namespace {

// Beyond the cost zederi states, a refined variance gets the pseudo-residual
// form's degrees of freedom, which it then matches to O(window^-2).
TEST(VarianceDof, RefinedBeyondTheBudgetIsThePseudoResidualForm) {
  const int n = 3000;
  const auto t = testutil::uniform(n, 0.0, 1.0 / (n - 1));
  const std::vector<double> y(n, 0.0);
  Stage st;
  st.c = {t.data(), y.data(), n};
  st.k = {0, 2};
  st.bw = 0.3;
  st.vlo = 300;
  st.vhi = 2699;
  Workspace ws;
  const auto seq = testutil::midpoints(t);
  ws.seq.resize(seq.size());
  std::copy(seq.begin(), seq.end(), ws.seq.data());
  EXPECT_EQ(refined_dof(st, ws), variance_dof(st, ws));
}

}  // namespace

namespace {

// The chain of a long design's terms runs in blocks through the host's
// runner: in any order of the blocks the same bits, and a stop among them
// ends the call as interrupted.
TEST(VarianceDof, LongDesignsGiveTheSameBitsInAnyOrderAndStop) {
  const int n = 300000;  // some four blocks of the chain in the interval
  const auto t = random_design(n, 11);
  std::vector<double> y(n);
  for (int i = 0; i < n; ++i) y[i] = std::sin(6 * t[i]) + 0.1 * std::cos(1e4 * t[i]);
  Options o;
  o.functional = Interval{t[0] + (t[n - 1] - t[0]) * 0.1, t[0] + (t[n - 1] - t[0]) * 0.9};
  o.dof = true;
  const std::vector<double> tt = {0.5};
  std::vector<double> est(1);
  Workspace ws;
  const Result plain = zederi({t.data(), y.data(), n}, {tt.data(), 1}, o, ws, Reporter(), est.data());
  ASSERT_TRUE(std::isfinite(plain.dof));
  ASSERT_FALSE(plain.refined);  // the pseudo-residual form, in blocks
  const Reporter::Runner backwards = [](int count, const Reporter::Task& task) {
    for (int i = count - 1; i >= 0; --i) task(i);
    return true;
  };
  const Reporter reversed({}, [] { return false; }, backwards);
  const Result r = zederi({t.data(), y.data(), n}, {tt.data(), 1}, o, ws, reversed, est.data());
  EXPECT_EQ(r.dof, plain.dof);

  // A runner that stops at its last run: the one of the dof, which comes
  // after every pass of the estimate.
  int runs = 0, stop_at = 0;
  const Reporter::Runner counting = [&](int count, const Reporter::Task& task) {
    ++runs;
    if (stop_at > 0 && runs >= stop_at) return false;
    for (int i = 0; i < count; ++i) task(i);
    return true;
  };
  const Reporter counted({}, [] { return false; }, counting);
  zederi({t.data(), y.data(), n}, {tt.data(), 1}, o, ws, counted, est.data());
  stop_at = runs;
  runs = 0;
  const Result stopped = zederi({t.data(), y.data(), n}, {tt.data(), 1}, o, ws, counted, est.data());
  EXPECT_EQ(stopped.failure, Condition::Interrupted);
}

}  // namespace
