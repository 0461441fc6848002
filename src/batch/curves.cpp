// The per-curve loop: every curve of a checked batch is smoothed by the
// estimator at the output points, with missing values left out.
#include "batch/curves.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <thread>
#include <vector>

#include "estimator/estimator.h"
#include "batch/korder.h"
#include "batch/points.h"
#include "runtime/pool.h"

namespace {

constexpr int kGridPoints = 400;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// Work storage for one curve at a time, sized for the full design.
struct GmCurveWork {
  WorkArray<double> est, se, obs, tc, pts;
  // The output points in the curve's frame: pts, or tc itself when they
  // are the curve's design points (made by into_frame for each curve).
  const double* points = nullptr;
  WorkArray<double> bwse;  // the estimates' spread from the bandwidth's, when asked and not in place
  WorkArray<int> order;  // the sorted order of a row of t given unsorted
  Workspace ws;
  AutoWork choice;  // the runs of the orders that 'auto' chooses among
  int n, npts;
  bool with_se, direct, with_bwse;
  // est and se are left empty when the results take the estimates directly,
  // bwse when they take the spread directly or it is not asked for.
  GmCurveWork(int n_, int npts_, bool with_se_, bool direct_, bool with_bwse_)
      : est(direct_ ? 0 : npts_), se(with_se_ && !direct_ ? npts_ : 0), obs(n_), tc(n_),
        bwse(with_bwse_ ? npts_ : 0), n(n_), npts(npts_), with_se(with_se_), direct(direct_),
        with_bwse(with_bwse_) {}
  bool fits(int n_, int npts_, bool with_se_, bool direct_, bool with_bwse_) const {
    return n == n_ && npts == npts_ && with_se == with_se_ && direct == direct_ && with_bwse == with_bwse_;
  }
};

GmWorkStore::GmWorkStore() = default;
GmWorkStore::~GmWorkStore() = default;

void GmWorkStore::release(Releaser* releaser) {
  for (auto& w : per_worker) {
    if (releaser) releaser->release(std::move(w));
    w.reset();
  }
  per_worker.clear();
}

namespace {

// The coordinates a curve is estimated in: relative to its first usable
// design point and scaled by the power of two 2^-scale that brings its
// range into [0.5, 1). A shift changes neither the bandwidth nor the
// derivatives, and a power of two scales exactly, so the estimates and the
// bandwidth map back exactly and do not depend on the time origin.
struct Frame {
  double origin = 0.0;
  int scale = 0;
  double to(double x) const { return std::ldexp(x - origin, -scale); }
};

Frame frame_of(const double* t, int nc) {
  Frame f;
  f.origin = t[0];
  std::frexp(t[nc - 1] - t[0], &f.scale);
  return f;
}

// The curve's observations relative to the middle of their range c, scaled
// by the power of two 2^-e that brings their largest magnitude into
// [0.5, 1). Kernel weights sum to 1 for the curve and to 0 for its
// derivatives, so the estimates of y are those of the scaled values times
// 2^e, plus c for the curve; a constant curve becomes exactly 0, and its
// derivatives come out exactly 0. Each y - c rounds to a unit of c's
// magnitude, so when c lies far beyond the magnitude of most values (a few
// huge ones set the range) c is 0 instead: an estimate then rounds with the
// values in its window, not with values far from it.
struct Level {
  double c = 0.0;
  int e = 0;
};

// The arrays of a long curve are copied and transformed in pieces of this
// many points, side by side where the host's runner offers threads. Every
// element is computed as it would be alone, and minima and maxima do not
// depend on the order, so the results are those of one pass.
constexpr int kPiece = 1 << 16;

// The number of pieces of [0, count).
int pieces_of(int count) { return (count + kPiece - 1) / kPiece; }

// Runs body(first, last) for the pieces of [0, count) through report's
// runner (on the calling thread for a single piece); false when stopped.
bool by_pieces(const Reporter& report, int count, const std::function<void(int, int)>& body) {
  const int pieces = pieces_of(count);
  if (pieces <= 1) {
    body(0, count);
    return true;
  }
  return report.run(pieces, [&](int k) { body(k * kPiece, std::min(count, (k + 1) * kPiece)); });
}

// The biased binary exponent of x, sign aside (0 for zero and subnormal
// numbers).
int exponent_field(double x) {
  std::uint64_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return static_cast<int>((b >> 52) & 0x7ff);
}

// A value rounds to a unit of the middle of the range c once it lies more
// than this many binary orders below c: its rounding then exceeds its own
// more than 2^10-fold.
constexpr int kCentreOrders = 10;

enum class Centre { Middle, Zero, Stopped };

// The centre of y[0..nc-1] (tiny: the least nonzero magnitude): Zero when
// at most a quarter of the nonzero values lie within kCentreOrders binary
// orders of the middle c or above (a few large values set the range), so
// that the others would round to units of c; Middle otherwise. Zeros are
// left out: noise-free data with exact zeros keep their centre.
Centre choose_centre(const double* y, int nc, const Reporter& report, double c, double tiny) {
  const int ec = exponent_field(c);
  // No value lies that far below c: most data end here.
  if (!(tiny > 0.0) || ec <= exponent_field(tiny) + kCentreOrders) return Centre::Middle;
  const int pieces = pieces_of(nc);
  std::vector<int> near(pieces, 0), nonzero(pieces, 0);
  const auto count = [&](int a, int b) {
    int k = 0;
    int z = 0;
    for (int i = a; i < b; ++i) {
      k += (exponent_field(y[i]) + kCentreOrders >= ec) ? 1 : 0;
      z += (y[i] != 0.0) ? 1 : 0;
    }
    near[a / kPiece] = k;
    nonzero[a / kPiece] = z;
  };
  if (!by_pieces(report, nc, count)) return Centre::Stopped;
  const long long k = std::accumulate(near.begin(), near.end(), 0LL);
  const long long z = std::accumulate(nonzero.begin(), nonzero.end(), 0LL);
  return 4 * k <= z ? Centre::Zero : Centre::Middle;
}

// Centres and scales y[0..nc-1] as Level says; false when stopped.
bool center_values(double* y, int nc, const Reporter& report, Level& lv) {
  const int pieces = pieces_of(nc);
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> lo(pieces, y[0]), hi(pieces, y[0]), big(pieces, 0.0), small(pieces, inf);
  // Each piece folds into locals and stores its result once: the pieces'
  // slots share cache lines, which threads writing them for every element
  // would pass back and forth.
  const auto range = [&](int a, int b) {
    double l = y[0];
    double h = y[0];
    double m = inf;
    for (int i = a; i < b; ++i) {
      l = std::min(l, y[i]);
      h = std::max(h, y[i]);
      const double v = std::fabs(y[i]);
      if (v > 0.0) m = std::min(m, v);
    }
    lo[a / kPiece] = l;
    hi[a / kPiece] = h;
    small[a / kPiece] = m;
  };
  if (!by_pieces(report, nc, range)) return false;
  const double low = *std::min_element(lo.begin(), lo.end());
  const double high = *std::max_element(hi.begin(), hi.end());
  lv.c = low * 0.5 + high * 0.5;
  const double tiny = *std::min_element(small.begin(), small.end());
  const Centre centre = choose_centre(y, nc, report, lv.c, tiny);
  if (centre == Centre::Stopped) return false;
  if (centre == Centre::Zero) lv.c = 0.0;
  const double c = lv.c;
  const auto shift = [&](int a, int b) {
    double m = 0.0;
    for (int i = a; i < b; ++i) {
      y[i] = y[i] - c;
      m = std::max(m, std::fabs(y[i]));
    }
    big[a / kPiece] = m;
  };
  if (!by_pieces(report, nc, shift)) return false;
  const double largest = *std::max_element(big.begin(), big.end());
  if (largest == 0.0) return true;
  std::frexp(largest, &lv.e);
  return by_pieces(report, nc, [&](int a, int b) {
    for (int i = a; i < b; ++i) y[i] = std::ldexp(y[i], -lv.e);
  });
}

// Curve r and its row of t: the element of column i at t[i * stride].
struct CurveRow {
  std::size_t r = 0;
  const double* t = nullptr;
  std::ptrdiff_t stride = 0;
};

// Copies curve r's usable observations (those that are numbers) and their
// design points into w.obs and w.tc, taking the columns of its row column(k)
// for k in [0, count). Returns their count, -1 when stopped.
template <class Column>
int copy_columns(const GmJob& p, const CurveRow& row, int count, const Column& column, GmCurveWork& w,
                 const Reporter& report) {
  const std::size_t r = row.r;
  const double* const trow = row.t;
  const std::ptrdiff_t stride = row.stride;
  const int pieces = pieces_of(count);
  std::vector<int> first(pieces + 1, 0);  // usable points before each piece
  const auto y = [&p, r](int i) { return p.y.at(r, static_cast<std::size_t>(i)); };
  const auto count_piece = [&](int a, int b) {
    int k = 0;
    for (int j = a; j < b; ++j) k += std::isnan(y(column(j))) ? 0 : 1;
    first[a / kPiece + 1] = k;
  };
  if (!by_pieces(report, count, count_piece)) return -1;
  for (int k = 0; k < pieces; ++k) first[k + 1] += first[k];
  const auto copy = [&](int a, int b) {
    int at = first[a / kPiece];
    for (int j = a; j < b; ++j) {
      const int i = column(j);
      if (std::isnan(y(i))) continue;
      w.obs[at] = y(i);
      w.tc[at] = trow[static_cast<std::ptrdiff_t>(i) * stride];
      ++at;
    }
  };
  if (!by_pieces(report, count, copy)) return -1;
  return first[pieces];
}

// Copies curve r's usable observations and their design points, in the
// order of the design points (equal ones in the order given): a row of a
// matrix t that is not sorted is sorted here, a vector t that is not
// sorted has its order, shared by every curve, in order. Returns their
// count, -1 when stopped.
int copy_curve(const GmJob& p, std::size_t r, GmCurveWork& w, const Reporter& report) {
  const std::size_t row = p.per_curve ? r : 0;
  const double* trow = p.t.data + static_cast<std::ptrdiff_t>(row) * p.t.row_stride;
  const std::ptrdiff_t stride = p.t.col_stride;
  const WorkArray<int>* sorted_order = nullptr;
  if (!p.sorted[row]) {
    sorted_order = p.order;
    if (p.per_curve) {
      const GmStop stop = [&report] { return report.interrupted(); };
      if (!stable_order(trow, stride, p.n, w.order, stop)) return -1;
      sorted_order = &w.order;
    }
  }
  const CurveRow curve{r, trow, stride};
  if (!sorted_order) return copy_columns(p, curve, p.n, [](int j) { return j; }, w, report);
  const int* at = sorted_order->data();
  return copy_columns(p, curve, static_cast<int>(sorted_order->size()), [at](int j) { return at[j]; }, w,
                      report);
}

// What every curve of a batch shares: the checked job (its distinct output
// points, ascending, with each given point's place among them) and where
// the results go.
struct Call {
  const GmJob& p;
  const GmJobOut& out;
  // One curve whose output points are finite, ascending and distinct: the
  // points are x itself, and the estimates and standard errors go straight
  // into the results, which lie side by side (no sorted points then).
  bool direct = false;
  // No output point is finite: the one point in pts, at the middle of each
  // curve's design, serves only to choose the bandwidth.
  bool placeholder = false;
  Call(const GmJob& job, const GmJobOut& o)
      : p(job), out(o), direct(job.direct), placeholder(job.placeholder),
        direct_bwse(job.direct && o.bwse.data && o.bwse.col_stride == 1) {}
  // The spread from the bandwidth goes straight into its results too, when
  // they lie side by side.
  bool direct_bwse = false;
  // x itself: the output points are finite, ascending and distinct.
  bool as_given() const { return p.sorted_points == nullptr; }
  const double* points() const { return as_given() ? p.x : p.sorted_points->pts.data(); }
  int npoints() const { return as_given() ? p.nx : static_cast<int>(p.sorted_points->pts.size()); }
  // The place among points() of the j-th output point given (-1: none).
  int place(int j) const { return as_given() ? j : p.sorted_points->where[j]; }
  double* est(std::size_t r, int j) const { return at(out.est, r, j); }
  double* se(std::size_t r, int j) const { return at(out.se, r, j); }
  double* bwse(std::size_t r, int j) const { return at(out.bwse, r, j); }
  static double* at(const GmOutMatrix& v, std::size_t r, int j) {
    return v.data + static_cast<std::ptrdiff_t>(r) * v.row_stride + static_cast<std::ptrdiff_t>(j) * v.col_stride;
  }
};

// Estimates curve r (its nc usable observations in w.obs at w.tc, in the
// frame f, centred and scaled) at the points w.points into w.est; returns the
// result, with the bandwidth in the frame's units.
Result run_curve(const Call& call, std::size_t r, int nc, const Frame& f, GmCurveWork& w,
                 const Reporter& report) {
  const GmJob& p = call.p;
  const double* tc = w.tc.data();
  Options o;
  o.nue = p.nue;
  const bool automatic = p.korder.kind == GmKernelOrder::Kind::Auto;
  o.korder = automatic ? p.nue + 2 : p.korder.order;
  const GmBandwidth& b = p.bandwidth;
  if (b.kind != GmBandwidth::Kind::Automatic) {
    o.bandwidth = std::ldexp(b.kind == GmBandwidth::Kind::PerCurve ? b.values.at(r) : b.value, -f.scale);
  }
  o.functional = Interval{tc[0] + (tc[nc - 1] - tc[0]) * 0.1, tc[0] + (tc[nc - 1] - tc[0]) * 0.9};
  o.grid_points = kGridPoints;
  // The standard errors' variance comes with its degrees of freedom.
  o.dof = call.out.se.data != nullptr || call.out.info != nullptr;
  const Curve c{tc, w.obs.data(), nc};
  const Points x{w.points, call.npoints()};
  double* const est = call.direct ? call.est(r, 0) : w.est.data();
  double* const bwse = !call.out.bwse.data ? nullptr : call.direct_bwse ? call.bwse(r, 0) : w.bwse.data();
  // 'auto' chooses the order where the plug-in chooses the bandwidth (a
  // given one below or at 0 asks the plug-in); a given bandwidth keeps
  // order nue + 2.
  const bool chosen_bw = !o.bandwidth || *o.bandwidth <= 0.0;
  w.choice.blended = false;
  const Result res = automatic && chosen_bw ? gm_auto_order(c, x, o, {w.ws, w.choice}, report, {est, bwse})
                                            : zederi(c, x, o, w.ws, report, {est, bwse});
  if (res.chosen && std::isnan(res.bandwidth)) {
    // Values whose squares leave the range of double precision even after
    // scaling; say so instead of returning NaN without a word.
    report({Condition::NoBandwidth});
  }
  return res;
}

// How a curve's estimates map back from its frame: estimates of the nue-th
// derivative scale with 2^(e - nue * scale), and the curve's own get the
// level of the data back; a curve not estimated has none.
struct Back {
  int exponent = 0;
  double level = 0.0;
  bool estimated = false;
};

// Curve r's row of the results from its estimates and standard errors in
// the frame, NaN where it has none (all of them unless b.estimated); false
// when stopped. overflow turns true when an estimate or a standard error at
// a finite output point is not finite: the data being finite, its value
// lies beyond the range of double precision.
bool results_back(const Call& call, std::size_t r, const GmCurveWork& w, const Back& b, const Reporter& report,
                  bool& overflow) {
  const GmJob& p = call.p;
  const bool estimated = b.estimated;
  const bool with_se = call.out.se.data != nullptr;
  const bool with_bwse = call.out.bwse.data != nullptr;
  std::atomic<bool> beyond{false};
  const bool done = by_pieces(report, p.nx, [&](int a, int z) {
    bool piece_beyond = false;
    for (int j = a; j < z; ++j) {
      const int k = call.place(j);
      const bool known = estimated && k >= 0;
      double* const est = call.est(r, j);
      const double frame_est = call.direct ? *est : (known ? w.est[k] : 0.0);
      const double e = known ? std::ldexp(frame_est, b.exponent) + b.level : kNaN;
      *est = e;
      piece_beyond = piece_beyond || (known && !std::isfinite(e));
      // The bandwidth's share of the spread: NaN with the estimate, or
      // where the frame's value leaves the range (none is reported: se is).
      if (with_bwse) {
        double* const bwsep = call.bwse(r, j);
        const double frame_bwse = call.direct_bwse ? *bwsep : (known ? w.bwse[k] : 0.0);
        *bwsep = (known && !std::isnan(e)) ? std::ldexp(frame_bwse, b.exponent) : kNaN;
      }
      if (!with_se) continue;
      // A NaN estimate has a NaN standard error.
      double* const sep = call.se(r, j);
      const double frame_se = call.direct ? *sep : (known ? w.se[k] : 0.0);
      const double se = (known && !std::isnan(e)) ? std::ldexp(frame_se, b.exponent) : kNaN;
      *sep = se;
      piece_beyond = piece_beyond || (known && !std::isfinite(se));
    }
    if (piece_beyond) beyond.store(true, std::memory_order_relaxed);
  });
  overflow = beyond.load();
  return done;
}

// Whether the output points are the curve's nc design points tc, bit for
// bit (then they are in its frame what tc becomes), in same; false when
// stopped.
bool points_are_design(const Call& call, int nc, const double* tc, const Reporter& report, bool& same) {
  same = false;
  if (call.placeholder || call.npoints() != nc) return true;
  const double* given = call.points();
  std::atomic<bool> differ{false};
  const bool done = by_pieces(report, nc, [&](int a, int b) {
    if (std::memcmp(given + a, tc + a, sizeof(double) * static_cast<std::size_t>(b - a)) != 0) {
      differ.store(true, std::memory_order_relaxed);
    }
  });
  same = done && !differ.load();
  return done;
}

// A curve's frame and the level of its values in it.
struct InFrame {
  Frame f;
  Level lv;
};

// Curve r's nc design points and the output points in the curve's frame
// in.f, and its values centred and scaled as in.lv says; false when stopped.
// Output points that are the design points take no array of their own.
bool into_frame(const Call& call, std::size_t r, int nc, GmCurveWork& w, const Reporter& report, InFrame& in) {
  Frame& f = in.f;
  Level& lv = in.lv;
  f = frame_of(w.tc.data(), nc);
  bool shared = false;
  if (!points_are_design(call, nc, w.tc.data(), report, shared)) return false;
  double* tc = w.tc.data();
  const Frame frame = f;
  if (!by_pieces(report, nc, [tc, frame](int a, int b) {
        for (int i = a; i < b; ++i) tc[i] = frame.to(tc[i]);
      })) {
    return false;
  }
  if (shared) {
    w.points = tc;
  } else {
    const double* given = call.points();
    w.pts.resize(static_cast<std::size_t>(call.npoints()));
    double* pts = w.pts.data();
    if (!by_pieces(report, call.npoints(), [given, pts, frame](int a, int b) {
          for (int j = a; j < b; ++j) pts[j] = frame.to(given[j]);
        })) {
      return false;
    }
    if (call.placeholder) pts[0] = frame.to(call.p.mid[call.p.per_curve ? r : 0]);
    w.points = pts;
  }
  return center_values(w.obs.data(), nc, report, lv);
}

// The ends of a derivative's estimate that rest on too little or too much
// of the data. Near an end the smoother keeps its window of 2 h at the end
// of the interpolation sequence, [s(0), s(0) + 2 h] on the left, and every
// output point x < s(0) + h uses it with a boundary kernel. That window is
// unreliable when it holds fewer than korder + 2 distinct design points
// (the boundary kernel, a polynomial of degree korder, then leaves at most
// one degree of freedom to average noise) or more than half of them (the
// estimate at the end is then a low-order fit to most of the curve, whose
// derivative peaks at an end whatever the data do). The zone of an
// unreliable end is the part of its boundary region inside the data: its
// width is s(0) + h - t(1) on the left (at least 0), and 0 at a reliable
// end. Reads the curve's nc ascending design points t (ties allowed) and
// the bandwidth h, in any one frame; counts the distinct points in pieces
// through report's runner.
struct EndZones {
  double left = 0.0;
  double right = 0.0;
};

// The distinct points among t[a..b-1] (each group of ties counted at its
// first member, t ascending), in pieces through report's runner; on the
// calling thread, one after the other, when the runner stopped.
int distinct_in(const Reporter& report, const double* t, int a, int b) {
  const auto firsts = [t](int lo, int hi) {
    int k = 0;
    for (int i = lo; i < hi; ++i) k += (i == 0 || t[i] != t[i - 1]) ? 1 : 0;
    return k;
  };
  const int count = std::max(0, b - a);
  std::vector<int> part(static_cast<std::size_t>(pieces_of(count)) + 1, 0);
  const bool done = by_pieces(report, count, [&](int lo, int hi) {
    part[static_cast<std::size_t>(lo / kPiece)] = firsts(a + lo, a + hi);
  });
  if (!done) return firsts(a, a + count);
  int k = 0;
  for (const int c : part) k += c;
  return k;
}

EndZones end_zones(const double* t, int nc, double h, int korder, const Reporter& report) {
  EndZones z;
  if (nc < 2 || !(h > 0.0)) return z;
  const double sleft = 1.5 * t[0] - 0.5 * t[1];
  const double sright = 1.5 * t[nc - 1] - 0.5 * t[nc - 2];
  const double lend = sleft + 2.0 * h;
  const double rend = sright - 2.0 * h;
  // The points are ascending: those in the left end's window are a prefix,
  // those in the right end's a suffix.
  const int left_past = static_cast<int>(std::upper_bound(t, t + nc, lend) - t);
  const int right_from = static_cast<int>(std::lower_bound(t, t + nc, rend) - t);
  const int distinct = distinct_in(report, t, 0, nc);
  const int in_left = distinct_in(report, t, 0, left_past);
  const int in_right = distinct_in(report, t, right_from, nc);
  const auto unreliable = [&](int held) { return held < korder + 2 || 2 * held > distinct; };
  if (unreliable(in_left)) z.left = std::max(0.0, sleft + h - t[0]);
  if (unreliable(in_right)) z.right = std::max(0.0, t[nc - 1] - (sright - h));
  return z;
}

// The zones of a blend: those of the ends' own order (ends), each widened
// to the higher order's (hi) where that reaches past half the higher
// order's bandwidth h, into the ramp where its estimate has weight.
EndZones blend_zones(const EndZones& hi, const EndZones& ends, double h) {
  EndZones z = ends;
  if (hi.left > 0.5 * h) z.left = std::max(z.left, hi.left);
  if (hi.right > 0.5 * h) z.right = std::max(z.right, hi.right);
  return z;
}

// The sides (1 left, 2 right) on which an output point lies in a zone.
int sides_in_zones(const EndZones& z, const double* t, int nc, const double* x, int nx) {
  int sides = 0;
  for (int j = 0; j < nx && sides != 3; ++j) {
    if (z.left > 0.0 && x[j] < t[0] + z.left) sides |= 1;
    if (z.right > 0.0 && x[j] > t[nc - 1] - z.right) sides |= 2;
  }
  return sides;
}

// What curve r's estimate used, in the units of the call: bw already
// mapped back, the variance from the frame's values scaled by 2^-lv.e.
GmCurveInfo info_of(const Result& res, double bw, int nc, const Level& lv) {
  GmCurveInfo info;
  info.bandwidth = bw;
  info.chosen = res.chosen;
  info.bound = res.bound;
  info.variance = std::ldexp(res.variance, 2 * lv.e);
  info.dof = res.dof;
  info.korder = res.korder;
  info.nobs = nc;
  info.refined = res.refined;
  info.bwlogsd = res.bwlogsd;
  info.unreliable_left = 0.0;
  info.unreliable_right = 0.0;
  info.korder_ends = res.korder;
  info.bandwidth_ends = bw;
  return info;
}

// Curve r from start to finish: its usable observations, its frame, the
// estimate, and its row of the results. Returns false when it was stopped.
bool one_curve(const Call& call, std::size_t r, GmCurveWork& w, const Reporter& report) {
  const GmJob& p = call.p;
  // Copy the curve, leaving out missing observations with their points.
  const int nc = copy_curve(p, r, w, report);
  if (nc < 0) return false;
  // Fewer than 3 usable observations, or all at one design point: the
  // estimator is not asked (it says how many distinct points it needs for
  // the others).
  bool estimated = nc >= kMinDistinctPoints && w.tc[0] < w.tc[nc - 1];
  if (!estimated) report({Condition::MissingData, kMinDistinctPoints});
  double bw = kNaN;
  InFrame in;
  Frame& f = in.f;
  Level& lv = in.lv;
  if (estimated) {
    if (!into_frame(call, r, nc, w, report, in)) return false;
    const Result res = run_curve(call, r, nc, f, w, report);
    if (res.failure == Condition::Interrupted) return false;
    // A curve the estimator turned down has a row of NaN; one of too few
    // distinct design points (in its frame) counts as missing data.
    estimated = !res.failure;
    if (res.failure == Condition::TooFewDistinct) report({Condition::MissingData, res.distinct_needed});
    if (estimated) bw = std::ldexp(res.bandwidth, f.scale);
    // A derivative's ends: their zones and, when output points lie in one,
    // a warning.
    EndZones zones;
    const bool blended = estimated && w.choice.blended;
    if (estimated && p.nue > 0) {
      zones = end_zones(w.tc.data(), nc, res.bandwidth, res.korder, report);
      // A blend's ends are the first order's; the higher order's zone
      // counts where it reaches into the ramp, past half its bandwidth.
      if (blended) zones = blend_zones(zones, end_zones(w.tc.data(), nc, w.choice.ends.bandwidth,
                                                        w.choice.ends.korder, report), res.bandwidth);
      const int sides = call.placeholder ? 0 : sides_in_zones(zones, w.tc.data(), nc, w.points, call.npoints());
      if (sides != 0) report({Condition::UnreliableEnd, sides});
    }
    if (estimated && call.out.info) {
      call.out.info[r] = info_of(res, bw, nc, lv);
      call.out.info[r].unreliable_left = std::ldexp(zones.left, f.scale);
      call.out.info[r].unreliable_right = std::ldexp(zones.right, f.scale);
      if (blended) {
        call.out.info[r].korder_ends = w.choice.ends.korder;
        call.out.info[r].bandwidth_ends = std::ldexp(w.choice.ends.bandwidth, f.scale);
      }
    }
    if (estimated && call.out.se.data) {
      const Curve c{w.tc.data(), w.obs.data(), nc};
      const Points x{w.points, call.npoints()};
      if (!gm_blend_stderr(c, x, res, {w.ws, w.choice}, report, call.direct ? call.se(r, 0) : w.se.data())) {
        return false;
      }
    }
  }
  const Back back{lv.e - p.nue * f.scale, p.nue == 0 ? lv.c : 0.0, estimated};
  bool overflow = false;
  if (!results_back(call, r, w, back, report, overflow)) return false;
  // A curve without a bandwidth has been reported already.
  if (overflow && !std::isnan(bw)) report({Condition::Overflow});
  if (call.out.bw.data) call.out.bw.data[static_cast<std::ptrdiff_t>(r) * call.out.bw.stride] = bw;
  return true;
}

// The work of a call is counted in design and output points. A single
// curve below kOneCurveWork runs on the calling thread alone: its passes
// are too short to split. Several curves below kParallelWork in all run
// there too: handing them out would cost more than it gains.
constexpr double kOneCurveWork = 2e4;
constexpr double kParallelWork = 3e3;
// From this many points a single curve's passes split well enough over the
// threads that fewer than kFewLong such curves run faster one after the
// other, each on all threads, than side by side.
constexpr double kLongCurve = 1e5;
constexpr std::size_t kFewLong = 5;
// From this many points a curve's work memory (some 32 to 80 bytes a
// point) takes 20 ms and more to give back to the system; it is
// handed to the releaser's thread instead, so that the call, and above all
// a stopped call, returns without waiting for it.
constexpr double kReleaseApart = 4e6;

// How a call shares its work out over the threads.
enum class Sharing { OneThread, CurvesSideBySide, ChunksOfEachCurve };

// Side by side, k curves take about the time of ceil(k / threads) curves on
// one thread (on 15 threads: 29 curves of 1000 points 6 ms against 73 ms on
// one thread); one curve's chunks divide its time by 1.3 at 10^4 points and
// by 2.5 to 4 from 10^5 on, so curves go side by side, except a single
// curve and up to 4 long ones, whose passes are split.
Sharing sharing_of(std::size_t m, double per_curve, int threads) {
  if (threads <= 1) return Sharing::OneThread;
  if (m == 1) return per_curve < kOneCurveWork ? Sharing::OneThread : Sharing::ChunksOfEachCurve;
  if (static_cast<double>(m) * per_curve < kParallelWork) return Sharing::OneThread;
  if (per_curve >= kLongCurve && m < kFewLong) return Sharing::ChunksOfEachCurve;
  return Sharing::CurvesSideBySide;
}

// The curves one after the other on the calling thread, each pass's chunks
// on the pool when there is one.
bool curves_in_turn(const Call& call, const GmSink& sink, const GmStop& stop, Pool* pool, GmCurveWork& w) {
  Reporter::Runner runner;
  Reporter::Stop task_stop;  // a chunk's check on whichever thread runs it
  if (pool) {
    runner = [pool, &stop](int count, const Reporter::Task& task) {
      pool->run(static_cast<std::size_t>(count), [&task](std::size_t i, int) { task(static_cast<int>(i)); },
                stop);
      return !pool->stopped();
    };
    task_stop = [pool] { return pool->stopped(); };
  }
  for (std::size_t r = 0; r < call.p.m; ++r) {
    if (stop && stop()) return false;
    const Reporter report([&sink, r](const Report& rep) { sink({rep, r}); }, stop, runner, task_stop);
    if (!one_curve(call, r, w, report)) return false;
  }
  return true;
}

// The workspace of worker k of store for this call: the one kept when it
// fits, else a new one.
GmCurveWork& work_of(GmWorkStore& store, std::size_t k, const Call& call) {
  std::unique_ptr<GmCurveWork>& w = store.per_worker[k];
  const bool with_se = call.out.se.data != nullptr;
  const bool with_bwse = call.out.bwse.data != nullptr && !call.direct_bwse;
  if (!w || !w->fits(call.p.n, call.npoints(), with_se, call.direct, with_bwse)) {
    w.reset();  // the old one goes before the new one is made
    w = std::make_unique<GmCurveWork>(call.p.n, call.npoints(), with_se, call.direct, with_bwse);
  }
  return *w;
}

// The messages of curves run side by side, handed to the sink in curve
// order while the curves run, so that those kept at a time are the
// messages of the curves run after the first one still running, some 2^16
// at most (where 10^7 curves each report a condition, keeping all until
// the end took some 450 MiB). Each worker passes on the messages and the number of every curve it
// has run (those without messages 64 at a time); the calling thread, in the pool's poll (every 2 ms), takes them,
// marks the curves as run (one bit a curve) and hands on, merging the
// workers' queues, the messages of the curves below the first one not yet
// run. A curve's messages come from one worker, in the order reported, and
// stay together. A worker runs its curves in ascending order (the pool
// hands out ascending indices), so that each queue is in curve order; were
// one not, the messages would be kept to the end and sorted there.
class InOrder {
 public:
  InOrder(std::size_t curves, int workers)
      : lanes_(static_cast<std::size_t>(workers)), queues_(lanes_.size()), run_((curves + 63) / 64) {}

  // Keeps a message of curve, on worker k while it runs curve.
  void keep(int k, const GmMessage& m) { lanes_[static_cast<std::size_t>(k)].messages.push_back(m); }

  // On worker k before it runs curve: while more than kMostKept messages
  // wait to be handed on (or this worker's share of them has not been taken
  // yet), a curve beyond the first one not yet run waits, the calling thread
  // handing on meanwhile, so that the messages kept stay few where the
  // calling thread hands them on slower than the curves report them. The
  // wait ends after kMostWait whatever, so that it never hangs on a curve
  // that no worker has taken yet. A run without messages never waits.
  void wait_for_room(int k, std::size_t curve, bool calling, const GmSink& sink, Pool& pool) {
    const std::atomic<std::size_t>& passed = lanes_[static_cast<std::size_t>(k)].count;
    const std::size_t share = kMostKept / lanes_.size();
    const auto full = [&] {
      return (!room_.load(std::memory_order_relaxed) || passed.load(std::memory_order_relaxed) > share) &&
             curve > first_seen_.load(std::memory_order_relaxed);
    };
    if (!full()) return;
    const auto until = std::chrono::steady_clock::now() + kMostWait;
    while (full() && !pool.stopped() && std::chrono::steady_clock::now() < until) {
      if (calling) {
        hand_on(sink);
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(20));
      }
    }
  }

  // On worker k once curve has run. A curve with messages is passed on at
  // once, one without them with the next kBatch.
  void ran(int k, std::size_t curve) {
    Lane& lane = lanes_[static_cast<std::size_t>(k)];
    lane.ran.push_back(curve);
    if (lane.messages.empty() && lane.ran.size() < kBatch) return;
    std::lock_guard<std::mutex> lock(lane.mutex);
    if (!lane.messages.empty()) {
      lane.passed.insert(lane.passed.end(), lane.messages.begin(), lane.messages.end());
      lane.messages.clear();
      lane.count.store(lane.passed.size(), std::memory_order_relaxed);
    }
    lane.curves.insert(lane.curves.end(), lane.ran.begin(), lane.ran.end());
    lane.ran.clear();
  }

  // On the calling thread: hands on what has been passed on, during the run
  // or (all) once every curve has run.
  void hand_on(const GmSink& sink, bool all = false) {
    for (std::size_t k = 0; k < lanes_.size(); ++k) {
      Lane& lane = lanes_[k];
      std::lock_guard<std::mutex> lock(lane.mutex);
      Queue& q = queues_[k];
      for (const GmMessage& m : lane.passed) {
        ordered_ = ordered_ && m.curve >= q.last;
        q.last = m.curve;
        q.items.push_back(m);
      }
      lane.passed.clear();
      lane.count.store(0, std::memory_order_relaxed);
      for (const std::size_t c : lane.curves) run_[c / 64] |= std::uint64_t{1} << (c % 64);
      lane.curves.clear();
    }
    while (first_ / 64 < run_.size() && ((run_[first_ / 64] >> (first_ % 64)) & 1U)) ++first_;
    first_seen_.store(first_, std::memory_order_relaxed);
    if (ordered_) {
      merge(sink, all ? std::numeric_limits<std::size_t>::max() : first_);
    } else if (all) {
      sort_all(sink);
    }
    std::size_t kept = 0;
    for (const Queue& q : queues_) kept += q.items.size() - q.pos;
    room_.store(!ordered_ || kept < kMostKept, std::memory_order_relaxed);  // unordered: kept to the end
  }

 private:
  // A worker's messages of the curve it runs and the curves it has run, and
  // what it has passed on (under mutex; count: the size of passed); apart in
  // memory from the other workers'.
  struct alignas(64) Lane {
    std::vector<GmMessage> messages;
    std::vector<std::size_t> ran;  // curves run, not yet passed on
    std::mutex mutex;
    std::vector<GmMessage> passed;
    std::vector<std::size_t> curves;
    std::atomic<std::size_t> count{0};
  };
  // The messages taken from a worker, not yet handed on: items from pos on.
  struct Queue {
    std::vector<GmMessage> items;
    std::size_t pos = 0;
    std::size_t last = 0;
  };

  // Hands on the messages of the curves below end, curve by curve, from
  // the queue whose next curve is the lowest.
  void merge(const GmSink& sink, std::size_t end) {
    for (;;) {
      Queue* low = nullptr;
      for (Queue& q : queues_)
        if (q.pos < q.items.size() && q.items[q.pos].curve < end &&
            (!low || q.items[q.pos].curve < low->items[low->pos].curve))
          low = &q;
      if (!low) break;
      const std::size_t curve = low->items[low->pos].curve;
      while (low->pos < low->items.size() && low->items[low->pos].curve == curve) sink(low->items[low->pos++]);
    }
    for (Queue& q : queues_) {
      if (q.pos < 4096 || 2 * q.pos < q.items.size()) continue;
      q.items.erase(q.items.begin(), q.items.begin() + static_cast<std::ptrdiff_t>(q.pos));
      q.pos = 0;
    }
  }

  void sort_all(const GmSink& sink) {
    std::vector<GmMessage> all;
    for (Queue& q : queues_)
      all.insert(all.end(), q.items.begin() + static_cast<std::ptrdiff_t>(q.pos), q.items.end());
    std::stable_sort(all.begin(), all.end(),
                     [](const GmMessage& a, const GmMessage& b) { return a.curve < b.curve; });
    for (const GmMessage& m : all) sink(m);
  }

  static constexpr std::size_t kBatch = 64;
  static constexpr std::size_t kMostKept = std::size_t{1} << 16;
  static constexpr std::chrono::milliseconds kMostWait{100};

  std::vector<Lane> lanes_;
  // For the workers, on a line of their own: first_, and whether fewer than
  // kMostKept messages waited after the last hand-on.
  alignas(64) std::atomic<std::size_t> first_seen_{0};
  std::atomic<bool> room_{true};
  // The calling thread's alone:
  alignas(64) std::size_t first_ = 0;  // the first curve not known to have run
  std::vector<Queue> queues_;
  std::vector<std::uint64_t> run_;  // bit c: curve c has run
  bool ordered_ = true;             // every queue in curve order
};

// The curves side by side on the pool, one workspace per worker, made by
// the worker when it takes its first curve (so that a call of few curves
// holds no more workspaces than it uses). The messages reach sink in curve
// order, while the curves run (InOrder).
bool curves_side_by_side(const Call& call, const GmSink& sink, const GmStop& stop, Pool& pool,
                         GmWorkStore& store) {
  const int workers = pool.workers();
  if (store.per_worker.size() < static_cast<std::size_t>(workers)) store.per_worker.resize(workers);
  InOrder messages(call.p.m, workers);
  const auto task = [&](std::size_t curve, int k) {
    messages.wait_for_room(k, curve, k == workers - 1, sink, pool);
    GmCurveWork& w = work_of(store, static_cast<std::size_t>(k), call);
    const Reporter report([&messages, k, curve](const Report& rep) { messages.keep(k, {rep, curve}); },
                          [&pool] { return pool.stopped(); });
    one_curve(call, curve, w, report);
    messages.ran(k, curve);
  };
  const Pool::Poll poll = [&] {
    messages.hand_on(sink);
    return stop && stop();
  };
  pool.run(call.p.m, task, poll);
  if (pool.stopped()) return false;
  messages.hand_on(sink, true);
  return true;
}

}  // namespace

bool gm_release_apart(int n, int npoints) { return static_cast<double>(n) + npoints >= kReleaseApart; }

GmThreads gm_thread_count(int requested) {
  const unsigned hw = std::thread::hardware_concurrency();
  const int hardware = hw == 0 ? 1 : static_cast<int>(std::min(hw, 4096u));
  GmThreads t{hardware, false};
  if (requested > 0) {
    t.count = std::min(requested, hardware);
    return t;
  }
  // GMSMOOTH_NUM_THREADS: decimal digits, blanks around them allowed.
  const char* c = std::getenv("GMSMOOTH_NUM_THREADS");
  if (!c) return t;
  const auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
  while (blank(*c)) ++c;
  const char* const digits = c;
  long k = 0;
  for (; *c >= '0' && *c <= '9'; ++c) k = std::min(k * 10 + (*c - '0'), 1L << 30);
  const bool number = c != digits;
  while (blank(*c)) ++c;
  if (!number || *c != '\0' || k < 1) {
    t.bad_setting = true;
    return t;
  }
  t.count = static_cast<int>(std::min<long>(k, hardware));
  return t;
}

bool gm_run_curves(const GmJob& job, const GmJobOut& out, const GmCallbacks& cb, GmWorkers& workers, int threads,
                   GmWorkStore& store) {
  const GmSink& sink = cb.sink;
  const GmStop& stop = cb.stop;
  const Call call(job, out);
  const double per_curve = static_cast<double>(job.n) + call.npoints();
  if (store.per_worker.empty()) store.per_worker.resize(1);
  switch (sharing_of(job.m, per_curve, threads)) {
    case Sharing::OneThread: return curves_in_turn(call, sink, stop, nullptr, work_of(store, 0, call));
    case Sharing::CurvesSideBySide:
      return curves_side_by_side(call, sink, stop, workers.pool(threads), store);
    case Sharing::ChunksOfEachCurve:
      return curves_in_turn(call, sink, stop, &workers.pool(threads), work_of(store, 0, call));
  }
  return true;
}
