// The table of kernel orders with a plug-in rule, the defaults, and the
// per-curve choice of 'auto'.
#include "batch/korder.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "smoother/smoother.h"
#include "variance/variance.h"

namespace {

// The kernel orders with a plug-in rule, by derivative order, nue + 2
// first: an order joins its row once its plug-in exists (the rule's pilot
// for order k estimates the k-th derivative with order k + 2).
constexpr GmKorders kOrders[3] = {
    {2, {2, 4}},  // nue 0
    {2, {3, 5}},  // nue 1
    {2, {4, 6}},  // nue 2
};

// The orders 'auto' chooses among, by derivative order. The first
// derivative chooses between 3 and 5, order 5 blended into order 3 near the
// ends (gm_auto_order): so it is at or below order 3 in every setting of
// bench/sim/kernel_order/korder_deriv_blend.m. The second keeps order 4: the same choice
// left the median over those settings at order 4's (the rule gives order 6
// to few curves below 10^4 points) with a worst setting of 1.08 times its
// error. Order 6 stays available as a given order.
constexpr GmKorders kAutoOrders[3] = {
    {2, {2, 4}},  // nue 0
    {2, {3, 5}},  // nue 1
    {1, {4}},     // nue 2
};

// The derivative orders whose default is 'auto': the curve, where 'auto'
// was at most 1.13 times order 2's median error and 1.08 times its 90 %
// quantile in every setting of bench/sim/kernel_order/korder_auto.m, 0.84 times in the
// median over them (derivatives: see kAutoOrders).
constexpr bool kAutoByDefault[3] = {true, false, false};

// The distinct design points below which 'auto' keeps the curve at order
// 2. On 6 to 30 points order 4 gained at most 6 % in the median over the
// settings of bench/sim/kernel_order/korder_auto.m (40 replicates; 1.00 at 6-12 points,
// 0.95 at 16, 0.98 at 20, 0.94 at 30) while the guard let its losses
// through: a sharp peak at 30 equispaced points with 2 % noise 1.71 times
// order 2's median error, a growth spurt at 8 random points 1.33, at 20
// random points a 90 % quantile 1.29 times order 2's. From 40 points on
// no setting's median or 90 % quantile was above 1.19 times order 2's.
constexpr int kAutoMinDistinct = 40;

// Order 4's plug-in starts from order 2's bandwidth times kStartFactor
// n^(4/45): the rule's bandwidths fall like n^(-1/9) and n^(-1/5), and
// their ratio over order 2's was 1.7-1.9 n^(4/45) in the median on the
// curves of bench/sim/kernel_order/korder_auto.m (2.5 at 40 points, 3.9 at 10^4), at
// least 1.0 n^(4/45) in 90 % of them. The start stays below the rule's
// fixed point, which its steps then approach from below as they do from
// the rule's own start (twice the lower bound): from above they ended on
// another fixed point in some curves, up to 1.9 times the rule's
// bandwidth. The higher order's plug-in (order 4's, and order 5's from
// the rule's own start) stops once a step moves the bandwidth by at most
// kStepTolerance of itself. The rule runs 45 steps, which end within
// 1e-15 of the fixed point; at 1e-8 order 4 took 9-22 of them (its
// bandwidth at most 1.2e-8 from the rule's on the curves of
// bench/sim/kernel_order/korder_auto.m); at 1e-4 the bandwidth is within 1.5e-5 of the
// rule's in the median over 2000 sines of 100 points, no choice changed
// there nor in any replicate of bench/sim/kernel_order/korder_auto.m and korder_auto_deriv
// (20 per setting, n = 20 to 10^4: the same median and 90 % quantile of
// the error in every setting), and 10^4 curves of 100 points took 0.72
// (nue 0) and 0.46 (nue 1) of the time at 1e-8. At 1e-3 a choice
// changed.
constexpr double kStartFactor = 1.0;
constexpr double kStepTolerance = 1e-4;

// The design points from which the later orders of 'auto' take the first
// order's residual variance (its degrees of freedom and refined flag)
// instead of estimating and refining their own. The refinement's fit at
// every design point of the variance's interval was a third of 'auto's
// time at 10^6 points on one thread (0.39 s -> 0.24 s without it); on a
// curve this long it is adopted only where the pseudo-residuals see more
// than twice the noise of the fit's residuals. Below it every order runs
// as a call with that order does.
constexpr int kKnownVarianceFrom = 1 << 16;

// True when t[0..n-1] (non-decreasing) holds at least `need` distinct
// points; stops counting there.
bool distinct_at_least(const double* t, int n, int need) {
  int count = n > 0 ? 1 : 0;
  for (int i = 1; i < n && count < need; ++i) count += (t[i] != t[i - 1]) ? 1 : 0;
  return count >= need;
}

// Points per piece of the passes over the design points: fixed, so that
// the sums do not depend on the threads.
constexpr int kPiece = 1 << 16;

// Runs body(first, last) for the pieces of [lo, hi) through report (its
// threads where it has some); false when stopped.
bool for_pieces(const Reporter& report, int lo, int hi, const std::function<void(int, int, int)>& body) {
  const int pieces = hi > lo ? (hi - lo + kPiece - 1) / kPiece : 0;
  return report.run(pieces, [&](int p) { body(p, lo + p * kPiece, std::min(hi, lo + (p + 1) * kPiece)); });
}

// A reporter for one order's run: keeps its conditions in kept, asks the
// call's reporter whether to stop and runs its tasks through it.
struct Keeping {
  Reporter r;
  Keeping(const Reporter& call, std::vector<Report>& kept)
      : r([&kept](const Report& rep) { kept.push_back(rep); }, [&call] { return call.interrupted(); },
          [&call](int count, const Reporter::Task& task) { return call.run(count, task); },
          [&call] { return call.stopping(); }) {}
};

// What one order's run leaves for the choice.
struct Run {
  Result res;
  double err = 0.0;    // the estimated error
  double rss = 0.0;    // residual sum of squares over the middle points
  double trace = 0.0;  // their weights in their own fitted values
  bool usable = false;
  const double* fit = nullptr;  // the fitted values at the points of the FitSpan
};

// The design points [lo, hi) of a curve.
struct PointRange {
  int lo = 0;
  int hi = 0;
};

// The variance term of a run: the mean of the squared standard errors at
// up to kAutoSample design points of [lo, hi), spread evenly by rank.
bool variance_term(const Curve& c, PointRange range, Run& run, AutoSpace space, const Reporter& r) {
  const int lo = range.lo, hi = range.hi;
  Workspace& ws = space.ws;
  AutoWork& aw = space.aw;
  const int count = std::min(kAutoSample, hi - lo);
  aw.sample.resize(count);
  aw.se.resize(count);
  for (int j = 0; j < count; ++j) {
    const long long at = count > 1 ? lo + (static_cast<long long>(j) * (hi - 1 - lo)) / (count - 1) : lo;
    aw.sample[j] = c.t[at];
  }
  if (!zstderr(c, {aw.sample.data(), count}, run.res, ws, r, aw.se.data())) return false;
  double sum = 0.0;
  for (int j = 0; j < count; ++j) sum = sum + aw.se[j] * aw.se[j];
  const int k = run.res.korder;
  const int nue = run.res.nue;
  run.err = (sum / count) * (1.0 + (2.0 * nue + 1.0) / (2.0 * (k - nue)));
  return true;
}

// The design points whose fitted values Cp reads: the pieces (of kPiece
// points from the first) that hold a point of [lo, hi), whole, so that
// each is smoothed as it would be with every piece; fits[i - first] is the
// fit at point i.
struct FitSpan {
  int first = 0;
  int last = 0;
  std::size_t size() const { return static_cast<std::size_t>(last - first); }
};

FitSpan fit_span(int n, int lo, int hi) {
  if (hi <= lo) return FitSpan{};
  const int last = static_cast<int>(std::min<long long>(n, (static_cast<long long>(hi) + kPiece - 1) / kPiece * kPiece));
  return FitSpan{lo / kPiece * kPiece, last};
}

// The fitted values of a run at the design points of span into fit, then
// its residual sum of squares and trace over the design points [lo, hi).
bool cp_terms(const Curve& c, PointRange range, Run& run, AutoSpace space, double* fit, const Reporter& r) {
  const int lo = range.lo, hi = range.hi;
  const FitSpan span = fit_span(c.n, lo, hi);
  Workspace& ws = space.ws;
  AutoWork& aw = space.aw;
  // The curve's own fit with the kernel of the run's order less its
  // derivative order (a derivative's run is checked by the curve's fit at
  // its bandwidth).
  const Design d{c.t, ws.seq.data(), c.n};
  const Kernel k{0, run.res.korder - run.res.nue};
  const double h = run.res.bandwidth;
  const double* ys = has_ties(c.t, c.n) ? ws.ymean.data() : c.y;
  const std::function<bool()> stopping = [&r] { return r.stopping(); };
  if (!for_pieces(r, span.first, span.last, [&](int, int a, int b) {
        kernsmooth_polled(d, ys, h, k, {c.t + a, b - a}, {fit + (a - span.first), stopping});
      })) {
    return false;
  }
  const int pieces = hi > lo ? (hi - lo + kPiece - 1) / kPiece : 0;
  aw.sums.assign(2 * static_cast<std::size_t>(pieces), 0.0);
  if (!for_pieces(r, lo, hi, [&](int p, int a, int b) {
        double rss = 0.0;
        double trace = 0.0;
        for (int i = a; i < b; ++i) {
          const double e = c.y[i] - fit[i - span.first];
          rss = rss + e * e;
          trace = trace + kernweight_at(d, h, k, c.t[i], i);
        }
        aw.sums[2 * p] = rss;
        aw.sums[2 * p + 1] = trace;
      })) {
    return false;
  }
  for (int p = 0; p < pieces; ++p) {
    run.rss = run.rss + aw.sums[2 * p];
    run.trace = run.trace + aw.sums[2 * p + 1];
  }
  return true;
}

// The design points [lo, hi) within [left, right].
void points_within(const Curve& c, double left, double right, int& lo, int& hi) {
  lo = static_cast<int>(std::lower_bound(c.t, c.t + c.n, left) - c.t);
  hi = static_cast<int>(std::upper_bound(c.t, c.t + c.n, right) - c.t);
}

// How far, in standard deviations of the difference, Mallows' Cp must
// prefer another order to overrule the rule's choice. At 1 the guard let
// the sharp peak at 20 and 40 points through (error 1.27 x order 2's in the
// worst setting, 30 replicates of n = 20, 40, 100); at 0.5 the worst was
// 1.12 and no 90 % quantile above 1.14 x, at 0 (Cp alone) the worst 90 %
// quantile 1.29 x: Cp's own noise decides then.
constexpr double kCpMargin = 0.5;

// The order that Mallows' Cp prefers to the rule's choice `best` by more
// than kCpMargin standard deviations of the difference, or best.
int cp_check(const Run* runs, int count, int best, const FitSpan& span, PointRange range) {
  const int lo = range.lo, hi = range.hi;
  const int f = span.first;
  const double sigma2 = runs[0].res.variance;
  const auto cp = [&](int j) { return runs[j].rss + 2.0 * sigma2 * runs[j].trace; };
  int pick = best;
  double margin = 0.0;
  for (int j = 0; j < count; ++j) {
    if (j == best || !runs[j].usable) continue;
    double diff = 0.0;
    for (int i = lo; i < hi; ++i) {
      const double e = runs[j].fit[i - f] - runs[best].fit[i - f];
      diff = diff + e * e;
    }
    const double lead = cp(best) - cp(j) - kCpMargin * 2.0 * std::sqrt(sigma2 * diff);
    if (lead > margin) {
      pick = j;
      margin = lead;
    }
  }
  return pick;
}

// For a derivative, Cp only refuses the rule's choice of the higher order:
// the rule's choice `best` falls back to the first order when Cp of the
// curve's fit at best's bandwidth is higher than the first's by more than
// kCpMargin standard deviations of the difference. (Letting Cp also
// promote the higher order raised the worst setting's error to 2.1-2.4
// times order nue + 2's in bench/sim/kernel_order/korder_deriv_cp.m.)
int cp_refuse(const Run* runs, int best, const FitSpan& span, int lo, int hi) {
  const int f = span.first;
  if (best == 0 || !runs[best].usable) return best;
  const double sigma2 = runs[0].res.variance;
  const auto cp = [&](int j) { return runs[j].rss + 2.0 * sigma2 * runs[j].trace; };
  double diff = 0.0;
  for (int i = lo; i < hi; ++i) {
    const double e = runs[best].fit[i - f] - runs[0].fit[i - f];
    diff = diff + e * e;
  }
  return cp(best) - cp(0) > kCpMargin * 2.0 * std::sqrt(sigma2 * diff) ? 0 : best;
}

// Where a derivative's blend starts and ends, in bandwidths of the higher
// order from the nearer end of the design: order nue + 2 alone up to the
// first, nue + 4 alone from the second (its interior kernel from 1), a
// linear ramp between. Ramps from 1 to 1.5 and a step at 1 kept less of
// nue + 4's gain at 10^3-10^4 points (bench/sim/kernel_order/korder_deriv_blend.m); a ramp
// that starts further in keeps nue + 4's boundary kernels, which lose.
constexpr double kBlendFrom = 0.5;
constexpr double kBlendTo = 1.0;

}  // namespace

double gm_blend_weight(const Curve& c, double h, double x) {
  const double d = std::min(x - c.t[0], c.t[c.n - 1] - x) / h;
  if (!(d > kBlendFrom)) return 0.0;
  if (d >= kBlendTo) return 1.0;
  return (d - kBlendFrom) / (kBlendTo - kBlendFrom);
}

void gm_blend(const Curve& c, double h, const Points& tt, const double* lo, const double* hi, double* out) {
  for (int j = 0; j < tt.n; ++j) {
    const double w = gm_blend_weight(c, h, tt.x[j]);
    out[j] = w <= 0.0 ? lo[j] : w >= 1.0 ? hi[j] : (1.0 - w) * lo[j] + w * hi[j];
  }
}

GmKorders gm_korders(int nue) { return nue >= 0 && nue <= 2 ? kOrders[nue] : GmKorders{}; }

bool gm_korder_allowed(int nue, int k) {
  const GmKorders a = gm_korders(nue);
  return std::find(a.order, a.order + a.count, k) != a.order + a.count;
}

GmKernelOrder gm_default_korder(int nue) {
  if (nue >= 0 && nue <= 2 && kAutoByDefault[nue]) return GmKernelOrder::automatic();
  return GmKernelOrder::given(nue + 2);
}

GmKernelOrder gm_resolve_korder(const GmKernelOrder& k, int nue) {
  return k.kind == GmKernelOrder::Kind::Default ? gm_default_korder(nue) : k;
}

Result gm_auto_order(const Curve& c, const Points& tt, const Options& o, AutoSpace space,
                     const Reporter& report, Estimates out) {
  Workspace& ws = space.ws;
  AutoWork& aw = space.aw;
  double* const est = out.est;
  double* const bwse = out.bwse;
  const GmKorders orders = o.nue >= 0 && o.nue <= 2 ? kAutoOrders[o.nue] : GmKorders{};
  // A curve of few distinct points keeps the first order alone.
  const bool few = o.nue == 0 && !distinct_at_least(c.t, c.n, kAutoMinDistinct);
  const int count = few ? 1 : std::max(1, orders.count);
  const std::size_t np = static_cast<std::size_t>(tt.n);
  const std::size_t ns = static_cast<std::size_t>(c.n) + 1;
  aw.blended = false;
  aw.est.resize(np * (count - 1));
  if (bwse) aw.bwse.resize(np * (count - 1));
  aw.seq.resize(ns * (count - 1));
  // Cp looks at the curve's fit on the middle 80 % of its range; the
  // curve's estimated error is taken there too, a derivative's over all of
  // the range.
  const double range = c.t[c.n - 1] - c.t[0];
  int mlo = 0;
  int mhi = c.n;
  points_within(c, c.t[0] + 0.1 * range, c.t[c.n - 1] - 0.1 * range, mlo, mhi);
  const FitSpan span = fit_span(c.n, mlo, mhi);
  // The last order's fitted values go where its rank design was, which no
  // one reads once its run has ended.
  if (count > 1) aw.fit.resize(span.size() * (count - 1));
  const int lo = o.nue == 0 ? mlo : 0;
  const int hi = o.nue == 0 ? mhi : c.n;
  Run runs[3];
  for (int j = 0; j < count; ++j) {
    aw.kept[j].clear();
    const Keeping keep(report, aw.kept[j]);
    Options oj = o;
    oj.korder = orders.count > 0 ? orders.order[j] : o.nue + 2;
    // The residual variance depends on the order only through the
    // refinement's fit, a pass over the design: on a long curve the later
    // orders take the first order's, as Cp does.
    if (j > 0 && runs[0].usable && c.n >= kKnownVarianceFrom) {
      oj.variance = Options::KnownVariance{runs[0].res.variance, runs[0].res.dof, runs[0].res.refined};
    }
    if (j > 0 && runs[0].usable) {
      oj.plugin_tolerance = kStepTolerance;
      if (oj.korder == 4) {
        oj.plugin_start = kStartFactor * runs[0].res.bandwidth * std::pow(static_cast<double>(c.n), 4.0 / 45.0);
      }
    }
    double* e = j == 0 ? est : aw.est.data() + np * (j - 1);
    double* b = bwse ? (j == 0 ? bwse : aw.bwse.data() + np * (j - 1)) : nullptr;
    Run& run = runs[j];
    run.res = zederi(c, tt, oj, ws, keep.r, {e, b});
    if (run.res.failure || count == 1) {
      // The first order's failure is the call's; another's leaves it out.
      if (j == 0 || run.res.failure == Condition::Interrupted) {
        for (const Report& rep : aw.kept[j]) report(rep);
        return run.res;
      }
      continue;
    }
    run.usable = std::isfinite(run.res.bandwidth) && run.res.korder == oj.korder;
    bool done = !run.usable || variance_term(c, {lo, hi}, run, space, keep.r);
    if (done && run.usable) {
      if (j == count - 1 && ws.useq.size() < span.size()) ws.useq.resize(span.size());
      double* fit = j < count - 1 ? aw.fit.data() + span.size() * j : ws.useq.data();
      run.fit = fit;
      done = cp_terms(c, {mlo, mhi}, run, space, fit, keep.r);
    }
    if (!done) {
      Result stopped = run.res;
      stopped.failure = Condition::Interrupted;
      report({Condition::Interrupted});
      return stopped;
    }
    if (j < count - 1) std::copy(ws.seq.begin(), ws.seq.begin() + ns, aw.seq.begin() + ns * j);
  }
  int best = 0;
  for (int j = 1; j < count; ++j) {
    if (runs[j].usable && runs[j].err < runs[best].err) best = j;
  }
  if (mhi > mlo && runs[0].usable) {
    best = o.nue == 0 ? cp_check(runs, count, best, span, {mlo, mhi}) : cp_refuse(runs, best, span, mlo, mhi);
  }
  // A derivative's higher order keeps the first order near the ends: the
  // estimates and spreads blend there, the first run's sequence stays in
  // aw.seq for its standard errors.
  if (best > 0 && o.nue > 0) {
    const double h = runs[best].res.bandwidth;
    gm_blend(c, h, tt, est, aw.est.data() + np * (best - 1), est);
    if (bwse) gm_blend(c, h, tt, bwse, aw.bwse.data() + np * (best - 1), bwse);
    aw.blended = true;
    aw.ends = runs[0].res;
    for (const Report& rep : aw.kept[0]) report(rep);
    for (const Report& rep : aw.kept[best]) report(rep);
    return runs[best].res;
  }
  // The chosen run's results, sequence and conditions.
  if (best > 0) {
    std::copy(aw.est.begin() + np * (best - 1), aw.est.begin() + np * best, est);
    if (bwse) std::copy(aw.bwse.begin() + np * (best - 1), aw.bwse.begin() + np * best, bwse);
  }
  if (best < count - 1) std::copy(aw.seq.begin() + ns * best, aw.seq.begin() + ns * (best + 1), ws.seq.begin());
  for (const Report& rep : aw.kept[best]) report(rep);
  return runs[best].res;
}

bool gm_blend_stderr(const Curve& c, const Points& tt, const Result& res, AutoSpace space,
                     const Reporter& report, double* se) {
  Workspace& ws = space.ws;
  AutoWork& aw = space.aw;
  if (!zstderr(c, tt, res, ws, report, se)) return false;
  if (!aw.blended) return true;
  const std::size_t ns = static_cast<std::size_t>(c.n) + 1;
  aw.seq.resize(2 * ns);
  // The higher order's sequence is kept behind the first's while the first
  // order's standard errors are made.
  std::copy(ws.seq.begin(), ws.seq.begin() + ns, aw.seq.begin() + ns);
  std::copy(aw.seq.begin(), aw.seq.begin() + ns, ws.seq.begin());
  aw.se.resize(static_cast<std::size_t>(tt.n));
  const bool done = zstderr(c, tt, aw.ends, ws, report, aw.se.data());
  std::copy(aw.seq.begin() + ns, aw.seq.begin() + 2 * ns, ws.seq.begin());
  if (!done) return false;
  gm_blend(c, res.bandwidth, tt, aw.se.data(), se, se);
  return true;
}
