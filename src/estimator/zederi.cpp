// Estimator entry: checks and corrections of the options, interpolation
// sequence, bandwidth bounds, warnings, the order of the stages and the
// final estimate.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>

#include "estimator/estimator.h"
#include "estimator/stages.h"
#include "variance/stretches.h"

namespace {

constexpr int kLeastGridAsked = 10;  // the fewest grid points the options may ask for
// The fewest points of a grid that follows the curve's cells: the tapers of
// the functional's weights reach a thirteenth of the interval in from each
// end, and four grid spacings across each keep the small-sample
// simulations' figures as on the 400-point grid (grids of 10 to 20 points,
// under two spacings across each taper, moved the error at n = 8 by up to
// 9 %).
constexpr int kLeastGrid = 4 * 13 + 1;
constexpr double kBwloFactor = 0.6000000238418579;  // 0.6 in single precision
constexpr double kFuncOuter = 0.06700000166893005;  // 0.067 in single precision
constexpr double kFuncInner = 0.9330000281333923;   // 0.933 in single precision

// True when the plug-in rule can choose a bandwidth for kernel k: it has
// the rule's constants (nue <= 2, korder <= nue + 4), and so its pilot
// (korder, korder + 2) is in the table.
bool plugin_knows(const Kernel& k) { return plugin_factors(k).known; }

// The kernel order after the corrections: nue + 2 when korder - nue is odd,
// when it exceeds 4 without a given bandwidth and the plug-in rule has no
// constants for it (orders nue + 6), or when it lies outside nue + 1..6;
// each correction is reported.
int corrected_korder(const Options& o, bool given, const Reporter& report) {
  int korder = o.korder;
  const auto reset = [&] {
    korder = o.nue + 2;
    report({Condition::KernelOrder, korder});
  };
  if ((korder - o.nue) % 2 != 0) reset();
  if (korder > 4 && !given && !plugin_knows({o.nue, korder})) reset();
  if (korder > 6 || korder <= o.nue) reset();
  return korder;
}

// The number of distinct points among t[0..n-1] (non-decreasing), counted
// in blocks through run (side by side where it offers threads); -1 when
// run was stopped. The count is exact in a double.
int distinct_points(const double* t, int n, const TaskRunner& run) {
  std::array<double, 1> count{1.0};
  const bool done = block_sums<1>(1, n, run, count, [t](int a, int b, double* sum) {
    int changes = 0;
    for (int i = a; i < b; ++i) changes += (t[i] != t[i - 1]) ? 1 : 0;
    sum[0] = sum[0] + changes;
  });
  return done ? static_cast<int>(count[0]) : -1;
}

// The interpolation sequence of midpoints, extended by half a spacing at
// the ends (in chunks through the host), with each group of ties sharing
// its cell evenly; the range and the plug-in's bandwidth bounds. Reads
// s.cells. False when stopped.
bool prepare(Stage& s, Workspace& ws) {
  const double* t = s.c.t;
  const int n = s.c.n;
  s.sleft = 1.5 * t[0] - 0.5 * t[1];
  s.sright = 1.5 * t[n - 1] - 0.5 * t[n - 2];
  ws.seq.resize(static_cast<std::size_t>(n) + 1);
  double* seq = ws.seq.data();
  const bool filled = for_chunks(s.host, {t, n}, [t, seq](const Points& part, int first) {
    for (int i = std::max(first, 1); i < first + part.n; ++i) seq[i] = (t[i - 1] + t[i]) * 0.5;
  });
  if (!filled) return false;
  ws.seq[0] = s.sleft;
  ws.seq[n] = s.sright;
  // A group of ties owns the cell from midpoint to midpoint, shared evenly
  // (s.cells: the groups, as zederi counted them).
  if (s.cells < n) share_group_cells(t, n, seq);
  s.bwhi = (s.sright - s.sleft) * 0.5;
  // The lower bound is a multiple of the mean spacing of the cells that the
  // smoothings see: with ties one per group, since a window narrower than
  // a group's cell holds that group alone, however many members it has.
  s.bwlo = ((s.sright - s.sleft) / s.cells) * (s.k.korder - 1) * kBwloFactor;
  return true;
}

// The one warning for a range that reaches beyond the data on the left, the
// right or both sides, if it does.
void warn_sides(bool left, bool right, Condition l, Condition r, Condition both,
                const Reporter& report) {
  if (left || right) report({left && right ? both : left ? l : r});
}

// Output points beyond the extended range, and a functional interval
// beyond it: at most one warning each.
void warn_ranges(const Stage& s, const Reporter& report) {
  warn_sides(s.tt.x[0] < s.sleft, s.tt.x[s.tt.n - 1] > s.sright, Condition::ExtrapolationLeft,
             Condition::ExtrapolationRight, Condition::ExtrapolationBoth, report);
  warn_sides(s.fun.left < s.sleft, s.fun.right > s.sright, Condition::FunctionalLeft,
             Condition::FunctionalRight, Condition::FunctionalBoth, report);
}

// The observations in a canonical order, each group of equal design points
// sorted by value, so that no sum over a group depends on the order in
// which the caller gave its members; and the observations that the
// smoothings use, each member of a group by the group's mean. Without ties
// both are the observations as given.
struct Observations {
  const double* y;
  const double* ys;
};

Observations canonical(const Curve& c, bool tied, Workspace& ws) {
  const double* t = c.t;
  if (!tied) return {c.y, c.y};
  ws.ycanon.assign(c.y, c.y + c.n);
  ws.ymean.resize(c.n);
  for (int first = 0; first < c.n;) {
    int last = first;
    while (last + 1 < c.n && t[last + 1] == t[first]) ++last;
    double* g = ws.ycanon.data();
    // Values that are not numbers go last, so that the order is strict.
    std::sort(g + first, g + last + 1, [](double a, double b) {
      return a < b || (std::isnan(b) && !std::isnan(a));
    });
    double sum = 0.0;
    for (int i = first; i <= last; ++i) sum = sum + g[i];
    const double mean = sum / (last - first + 1);
    for (int i = first; i <= last; ++i) ws.ymean[i] = mean;
    first = last + 1;
  }
  return {ws.ycanon.data(), ws.ymean.data()};
}

// The kernel and the bandwidth the call uses: the corrected orders, and a
// given bandwidth that is not positive (NaN counts as given) replaced by
// the plug-in's; the orders that the plug-in has no constants for are kept
// away from it. Returns the failure when the derivative order cannot be
// estimated that way.
std::optional<Condition> choose_kernel(const Options& o, Stage& s, const Reporter& report) {
  s.given = o.bandwidth.has_value();
  s.k = {o.nue, corrected_korder(o, s.given, report)};
  if (s.given && *o.bandwidth <= 0.0) {
    report({Condition::PluginBandwidth});
    s.given = false;
    if (s.k.nue > 2) {
      report({Condition::DerivativeOrder});
      return Condition::DerivativeOrder;
    }
    if (s.k.korder > 4 && !plugin_knows(s.k)) {
      s.k.korder = s.k.nue + 2;
      report({Condition::KernelOrder, s.k.korder});
    }
  }
  if (s.given) s.bw = *o.bandwidth;
  return std::nullopt;
}

// The first index j in [from, end) with v[j] > x (above) or v[j] >= x (not
// above), v ascending; end when there is none. Gallops from `from`, so that
// ascending searches cost the logarithm of each step, not of the array.
int gallop(const double* v, int from, int end, double x, bool above) {
  const auto past = [x, above](double e) { return above ? e > x : !(e < x); };
  std::ptrdiff_t lo = from;
  std::ptrdiff_t step = 1;
  while (lo < end && !past(v[lo])) {
    const std::ptrdiff_t next = std::min<std::ptrdiff_t>(lo + step, end);
    if (next == end || past(v[next])) {
      const double* first = v + lo + 1;
      return static_cast<int>(std::partition_point(first, v + next,
                                                   [&past](double e) { return !past(e); }) - v);
    }
    lo = next;
    step = step * 2;
  }
  return static_cast<int>(lo);
}

// True when the window of some output point of s.tt, smoothed with
// bandwidth h on the sequence seq[0..n], lies inside the cell of one design
// point, or of one group of equal points: every weight of that estimate is
// on one value (the group's mean), and a derivative's kernel, whose
// integral is 0, gives exactly 0 there, with a standard error of 0. The
// windows are the smoother's: 2h wide, centred at the point, moved inside
// the ends of the sequence. The points are ascending, and so are their
// windows' ends: both ends' cells are searched onwards from the previous
// point's, in chunks through the host, at a cost of the points and the
// logarithm of the cells between neighbouring points. False also when
// stopped.
bool window_in_one_cell(Stage& s, const double* seq, double h) {
  const double* t = s.c.t;
  const int n = s.c.n;
  if (!(h > 0.0)) return false;
  std::atomic<bool> found{false};
  const bool done = for_chunks(s.host, s.tt, [&](const Points& part, int) {
    int cell = 0;
    int top = 1;
    for (int j = 0; j < part.n && !found.load(std::memory_order_relaxed); ++j) {
      const double x = part.x[j];
      double lo = x - h;
      double hi = h + x;
      if (seq[0] + h > x) {
        lo = seq[0];
        hi = 2.0 * h + seq[0];
      }
      if (h + x > seq[n]) {
        lo = seq[n] - 2.0 * h;
        hi = seq[n];
      }
      if (!(lo < hi)) continue;  // a point that is not a number
      // Cells first..last cover [lo, hi]: seq[first] <= lo < seq[first + 1],
      // seq[last] < hi <= seq[last + 1].
      cell = std::max(0, gallop(seq, cell, n + 1, lo, true) - 1);
      const int first = std::min(cell, n - 1);
      top = gallop(seq, std::max(top, first + 1), n + 1, hi, false);
      const int last = std::min(top, n) - 1;
      if (last <= first || t[first] == t[last]) found.store(true, std::memory_order_relaxed);
    }
  });
  if (!done) s.stopped = true;
  return done && found.load();
}

// The predicted spread of log s.bw, and the estimates' spread from it at
// s.tt into s.bwse (0 where the bandwidth is held).
void spread_of_bandwidth(Stage& s, Workspace& ws, double h) {
  s.bwlogsd = bandwidth_logsd(s, ws);
  if (s.stopped) return;
  if (s.bwlogsd == 0.0) {
    std::fill(s.bwse, s.bwse + s.tt.n, 0.0);
    return;
  }
  if (!bandwidth_slope(s, ws, h, s.bwse)) return;
  for (int j = 0; j < s.tt.n; ++j) s.bwse[j] = std::abs(s.bwse[j]) * s.bwlogsd;
}

// The stages from the weights to the final estimate at s.tt; each is left
// out once the host has asked to stop.
void run_stages(Stage& s, Workspace& ws, const Reporter& report, double* est) {
  if (!s.stopped) zweights(s, ws);
  if (!s.stopped && 10 * s.nfun < s.c.n) report({Condition::SparseInterval});
  // Noise-free data (a constant curve, over all its points, needs no
  // warning for it).
  if (!s.stopped && s.sigma2 == 0.0 && !s.given &&
      trapezoid_variance(s.c.t, s.c.y, s.c.n, stage_runner(s)) > 0.0) {
    report({Condition::ZeroVariance});
  }
  if (!s.stopped) {
    do {
      zfunctional(s, ws);
      if (!s.stopped && !s.given) zplugin(s, ws);
    } while (!s.stopped && zrefine(s, ws));
  }
  // The final estimate runs, and picks its method and chunks, with the
  // bandwidth clamped to the smoother's bounds: the one reported, so that
  // a call given that bandwidth repeats the estimate bit for bit.
  const Design design{s.c.t, ws.seq.data(), s.c.n};
  const double h = clamp_bandwidth(design, s.k, s.bw);
  if (!s.stopped) data_pass(s, ws, {design, s.ys, h, s.k}, s.tt, est);
  // A derivative whose window sees one observation says nothing there.
  if (!s.stopped && s.k.nue > 0 && window_in_one_cell(s, ws.seq.data(), h)) {
    report({Condition::WindowInOneCell});
  }
  // A refined variance got its degrees of freedom when it was adopted.
  if (!s.stopped && s.want_dof && !s.refined) s.dof = variance_dof(s, ws);
  if (!s.stopped && s.bwse) spread_of_bandwidth(s, ws, h);
}

// The bandwidth the final estimate used (clamped as every smoothing
// clamps it, on the sequence it ran on) and where it lies. A given one
// moved to a bound is reported; a chosen one at the plug-in's lower bound
// is reported unless the variance is 0 (ZeroVariance has said so, or the
// curve is constant); a chosen one at the upper bound is marked only.
void report_bandwidth(const Stage& s, const Workspace& ws, const Reporter& report, Result& r) {
  const Bounds b = smoother_bounds({s.c.t, ws.seq.data(), s.c.n}, s.k);
  r.bandwidth = clamp_bandwidth(b, s.bw);
  const bool moved = r.bandwidth != s.bw && !std::isnan(s.bw);
  if (moved) r.bound = (r.bandwidth == b.hi) ? Bound::Upper : Bound::Lower;
  if (s.given) {
    if (moved) report({Condition::BandwidthClamped, r.bound == Bound::Lower ? 1 : 2});
    return;
  }
  if (!moved && s.bw >= s.bwhi) r.bound = Bound::Upper;
  if (!moved && s.bw <= s.bwlo && s.bw < s.bwhi) r.bound = Bound::Lower;
  if (r.bound == Bound::Lower && s.sigma2 > 0.0) report({Condition::BandwidthAtBound});
}

}  // namespace

int distinct_points_needed(const Kernel& k, bool plugin) {
  return std::max(kMinDistinctPoints, plugin ? k.korder + 1 : k.korder);
}

int functional_grid_points(const Options& o, int cells) {
  return std::min(o.grid_points, std::max(cells, kLeastGrid));
}

std::optional<Condition> check_parameter(const Options& o, int n, int npoints) {
  if (o.nue < 0 || o.nue > 4) return Condition::DerivativeOrder;
  if (o.nue > 2 && !o.bandwidth) return Condition::DerivativeOrder;
  if (n <= 2) return Condition::TooFewData;
  if (npoints < 1) return Condition::NoOutputPoints;
  if (o.grid_points < kLeastGridAsked) return Condition::GridTooSmall;
  return std::nullopt;
}

Result zederi(const Curve& c, const Points& tt, const Options& o, Workspace& ws,
              const Reporter& report, Estimates out) {
  double* const est = out.est;
  double* const bwse = out.bwse;
  Result r;
  if (const auto f = check_parameter(o, c.n, tt.n)) {
    report({*f});
    r.failure = f;
    return r;
  }
  Stage s;
  s.c = c;
  s.tt = tt;
  s.host = &report;
  s.want_dof = o.dof || bwse;
  s.start = o.plugin_start;
  s.tolerance = o.plugin_tolerance;
  s.bwse = bwse;
  // The kernel first without its reports: a design of too few distinct
  // points for that kernel's estimate gets none, and no other word. The
  // groups of ties counted here are the sequence's cells.
  const Reporter quiet;
  if (!choose_kernel(o, s, quiet)) {
    s.cells = distinct_points(c.t, c.n, stage_runner(s));
    if (s.stopped) {
      report({Condition::Interrupted});
      r.failure = Condition::Interrupted;
      return r;
    }
    const int need = distinct_points_needed(s.k, !s.given);
    if (s.cells < need) {
      report({Condition::TooFewDistinct, need});
      r.failure = Condition::TooFewDistinct;
      r.distinct_needed = need;
      return r;
    }
  }
  if (const auto f = choose_kernel(o, s, report)) {
    r.failure = f;
    return r;
  }
  s.stopped = !prepare(s, ws);
  s.grid_asked = o.grid_points;
  const std::size_t m1 = static_cast<std::size_t>(functional_grid_points(o, s.cells));
  ws.grid.resize(m1);
  ws.gridw.resize(m1);
  ws.gridest.resize(m1);
  if (o.functional && o.functional->left < o.functional->right) {
    s.fun = *o.functional;
  } else {
    s.fun.left = s.sright * kFuncOuter + s.sleft * kFuncInner;
    s.fun.right = s.sright * kFuncInner + s.sleft * kFuncOuter;
  }
  warn_ranges(s, report);

  // The groups of ties counted above tell whether there are any.
  const Observations obs = canonical(c, s.cells < c.n, ws);
  s.c.y = obs.y;
  s.ys = obs.ys;
  run_stages(s, ws, report, est);
  if (s.stopped) {
    report({Condition::Interrupted});
    r.failure = Condition::Interrupted;
    return r;
  }
  r.nue = s.k.nue;
  r.korder = s.k.korder;
  r.chosen = !s.given;
  report_bandwidth(s, ws, report, r);
  r.variance = s.sigma2;
  r.refined = s.refined;
  r.dof = s.dof;
  if (bwse) r.bwlogsd = s.bwlogsd;
  return r;
}
