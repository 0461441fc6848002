// Argument checks and the per-curve loop: every row of dat is smoothed by the
// estimator at the output points, with missing values left out.
#include "gateway/gmcore.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstdarg>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <vector>

#include "estimator/estimator.h"
#include "gateway/points.h"
#include "gateway/pool.h"

namespace {

constexpr int kGridPoints = 400;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const char* const kBadId[kMaxInputs] = {"gmsmooth:badT", "gmsmooth:badDat", "gmsmooth:badTt",
                                         "gmsmooth:badNue", "gmsmooth:badBin"};
const char* const kClassMessage[kMaxInputs] = {
    "invalid input t (must be a real, full, double array)",
    "invalid input dat (must be a real, full, double array)",
    "invalid input tt (must be a real, full, double array)",
    "invalid input nue (must be a real, full, double array)",
    "invalid input bin (must be a real, full, double array)"};
const char* const kDimsMessage[kMaxInputs] = {
    "invalid input t (must not have more than 2 dimensions)",
    "invalid input dat (must not have more than 2 dimensions)",
    "invalid input tt (must not have more than 2 dimensions)",
    "invalid input nue (must not have more than 2 dimensions)",
    "invalid input bin (must not have more than 2 dimensions)"};

// An error with its identifier and a printf-formatted text. The host adds
// nothing to the text in MATLAB and "gmsmooth: " in front of it in Octave,
// so the texts neither start with the function's name nor need it.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
GmError fail(const char* id, const char* format, ...) {
  GmError e;
  e.id = id;
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(e.text, sizeof e.text, format, args);
  va_end(args);
  return e;
}

GmError check_class(const GmArray* in, int pos) {
  if (!in[pos].realdouble) return fail(kBadId[pos], "%s", kClassMessage[pos]);
  if (in[pos].ndims > 2) return fail(kBadId[pos], "%s", kDimsMessage[pos]);
  return GmError{};
}

std::size_t numel(const GmArray& a) { return a.rows * a.cols; }
std::size_t longer(const GmArray& a) { return std::max(a.rows, a.cols); }
std::size_t shorter(const GmArray& a) { return std::min(a.rows, a.cols); }

// Everything the per-curve loop needs, as the checks leave it.
struct Plan {
  const double* t = nullptr;
  const double* dat = nullptr;
  const double* tt = nullptr;
  const double* bin = nullptr;  // per-curve bandwidths, or null
  double bwsingle = 0.0;        // the bandwidth of every curve when bin is null
  bool bgiven = false;
  std::size_t m = 0;
  int n = 0;
  int ntt = 0;
  int nue = 0;
};

// The error of a call that the host stopped.
GmError interrupted() { return fail("gmsmooth:interrupted", "interrupted: the call was stopped by the user"); }

// Elements of t or dat checked between two questions to the host.
constexpr std::size_t kCheckBlock = std::size_t{1} << 18;

GmError check(int nlhs, int nrhs, const GmArray* in, Plan& p, const GmStop& stop) {
  if (nrhs < 3)
    return fail("gmsmooth:nargin", "not enough inputs: gmsmooth takes 3 to 5 (t, dat, tt, nue, bin); got %d",
                nrhs < 0 ? 0 : nrhs);
  if (nrhs > 5)
    return fail("gmsmooth:nargin", "too many inputs: gmsmooth takes 3 to 5 (t, dat, tt, nue, bin); got %d", nrhs);
  // No output named (nlhs = 0) still returns the estimates, as ans.
  if (nlhs > 3)
    return fail("gmsmooth:nargout", "too many outputs: gmsmooth returns at most 3 (est, bw, se); got %d",
                nlhs);
  if (nlhs < 0) return fail("gmsmooth:nargout", "invalid number of outputs: %d", nlhs);

  if (GmError e = check_class(in, kInT)) return e;
  if (GmError e = check_class(in, kInDat)) return e;
  const GmArray& t = in[kInT];
  const GmArray& dat = in[kInDat];
  if (shorter(t) > 1)
    return fail("gmsmooth:badT", "t must be a vector of design points; got a %zux%zu array", t.rows, t.cols);
  const std::size_t n = numel(t);
  if (n < 3) return fail("gmsmooth:badT", "t must have at least 3 design points; got %zu", n);
  // The estimator's work arrays hold n + 1 rows, and it smooths n + 1 points.
  if (n > static_cast<std::size_t>(INT_MAX) - 1)
    return fail("gmsmooth:badT", "t must have at most 2147483646 design points; got %zu", n);
  if (dat.cols != n) {
    // A single curve passed as a column is the usual slip: say how to mend it.
    return fail("gmsmooth:badDat", "dat must have one column per element of t; got %zu column%s for %zu design points%s",
                dat.cols, dat.cols == 1 ? "" : "s", n,
                dat.rows == n ? " (a curve is a row of dat: pass it as dat.')" : "");
  }
  p.t = t.data;
  p.n = static_cast<int>(n);
  p.m = dat.rows;
  p.dat = dat.data;
  // t and dat may hold billions of values: the host is asked between blocks.
  for (int i = 0; i < p.n; ++i) {
    if (!std::isfinite(p.t[i]) || (i > 0 && p.t[i] < p.t[i - 1]))
      return fail("gmsmooth:badT", "invalid input t (must be finite and non-decreasing)");
    if ((i + 1) % kCheckBlock == 0 && stop && stop()) return interrupted();
  }
  if (!(p.t[0] < p.t[p.n - 1]))
    return fail("gmsmooth:badT", "invalid input t (t(1) must be less than t(end))");
  for (std::size_t k = 0; k < numel(dat); ++k) {
    if (std::isinf(p.dat[k]))
      return fail("gmsmooth:badDat", "invalid input dat (must not contain Inf; mark missing values with NaN)");
    if ((k + 1) % kCheckBlock == 0 && stop && stop()) return interrupted();
  }

  if (GmError e = check_class(in, kInTt)) return e;
  const GmArray& tt = in[kInTt];
  if (numel(tt) == 0)
    return fail("gmsmooth:badTt", "tt must hold at least one output point; got an empty %zux%zu array", tt.rows,
                tt.cols);
  if (shorter(tt) != 1)
    return fail("gmsmooth:badTt", "tt must be a vector of output points; got a %zux%zu array", tt.rows, tt.cols);
  if (longer(tt) > static_cast<std::size_t>(INT_MAX))
    return fail("gmsmooth:badTt", "invalid input tt (more than 2147483647 output points)");
  p.tt = tt.data;
  p.ntt = static_cast<int>(longer(tt));

  p.nue = 0;
  if (nrhs >= 4) {
    if (GmError e = check_class(in, kInNue)) return e;
    if (numel(in[kInNue]) > 0) {
      const double v = in[kInNue].data[0];
      // Truncated toward zero, only 0, 1 and 2 are allowed; this also keeps
      // NaN, Inf and values beyond the integer range out.
      if (!(v > -1.0 && v < 3.0)) return fail("gmsmooth:badNue", "invalid nue. make sure nue = {0,1,2}");
      p.nue = static_cast<int>(v);
    }
  }

  p.bgiven = nrhs == 5;
  if (p.bgiven) {
    if (GmError e = check_class(in, kInBin)) return e;
    const GmArray& bin = in[kInBin];
    if (numel(bin) == 1 || p.m == 1) {
      // One bandwidth for every curve; a single curve takes the first
      // element of bin whatever its shape, and 0 (plug-in) when it is empty.
      p.bwsingle = numel(bin) > 0 ? bin.data[0] : 0.0;
    } else if (numel(bin) == p.m && (shorter(bin) == 1 || p.m == 0)) {
      p.bin = bin.data;
    } else {
      return fail("gmsmooth:badBin",
                  "invalid input bin (must be a scalar or a vector of one bandwidth per curve; got a %zux%zu array "
                  "for %zu curves)",
                  bin.rows, bin.cols, p.m);
    }
  }
  return GmError{};
}

// True when tt[0..ntt-1] are finite and strictly ascending.
bool ascending(const double* tt, int ntt) {
  for (int j = 0; j < ntt; ++j) {
    if (!std::isfinite(tt[j]) || (j > 0 && !(tt[j - 1] < tt[j]))) return false;
  }
  return ntt > 0;
}

// Work storage for one curve at a time, sized for the full design.
struct Work {
  WorkArray<double> est, se, obs, tc, pts;
  Workspace ws;
  // est and se are left empty when the results take the estimates directly.
  Work(int n, int npts, bool with_se, bool direct)
      : est(direct ? 0 : npts), se(with_se && !direct ? npts : 0), obs(n), tc(n), pts(npts) {}
};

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

// Copies curve r's usable observations (those that are numbers) and their
// design points into w.obs and w.tc; returns their count, -1 when stopped.
int copy_curve(const Plan& p, std::size_t r, Work& w, const Reporter& report) {
  const int pieces = pieces_of(p.n);
  std::vector<int> first(pieces + 1, 0);  // usable points before each piece
  const auto y = [&p, r](int i) { return p.dat[r + static_cast<std::size_t>(i) * p.m]; };
  const auto count = [&](int a, int b) {
    int k = 0;
    for (int i = a; i < b; ++i) k += std::isnan(y(i)) ? 0 : 1;
    first[a / kPiece + 1] = k;
  };
  if (!by_pieces(report, p.n, count)) return -1;
  for (int k = 0; k < pieces; ++k) first[k + 1] += first[k];
  const auto copy = [&](int a, int b) {
    int at = first[a / kPiece];
    for (int i = a; i < b; ++i) {
      if (std::isnan(y(i))) continue;
      w.obs[at] = y(i);
      w.tc[at] = p.t[i];
      ++at;
    }
  };
  if (!by_pieces(report, p.n, copy)) return -1;
  return first[pieces];
}

// What every curve of a call shares: the plan, the distinct output points
// (ascending) with each given point's place among them, and where the
// results go.
struct Call {
  const Plan& p;
  std::vector<double> pts;
  std::vector<int> where;
  double* estout;
  double* bwout;  // null when not asked for
  double* seout;  // null when not asked for
  // One curve whose output points are finite, ascending and distinct: the
  // points are tt itself, and the estimates and standard errors go straight
  // into the results (pts and where stay empty).
  bool direct = false;
  const double* points() const { return direct ? p.tt : pts.data(); }
  int npoints() const { return direct ? p.ntt : static_cast<int>(pts.size()); }
};

// Estimates curve r (its nc usable observations in w.obs at w.tc, in the
// frame f, centred and scaled) at the points w.pts into w.est; returns the
// result, with the bandwidth in the frame's units.
Result run_curve(const Call& call, std::size_t r, int nc, const Frame& f, Work& w,
                 const Reporter& report) {
  const Plan& p = call.p;
  const double* tc = w.tc.data();
  Options o;
  o.nue = p.nue;
  o.korder = p.nue + 2;
  if (p.bgiven) o.bandwidth = std::ldexp(p.bin ? p.bin[r] : p.bwsingle, -f.scale);
  o.functional = Interval{tc[0] + (tc[nc - 1] - tc[0]) * 0.1, tc[0] + (tc[nc - 1] - tc[0]) * 0.9};
  o.grid_points = kGridPoints;
  // The standard errors' variance comes with its degrees of freedom.
  o.dof = call.seout != nullptr;
  const Result res = zederi({tc, w.obs.data(), nc}, {w.pts.data(), call.npoints()}, o, w.ws, report,
                            call.direct ? call.estout : w.est.data());
  if (res.chosen && std::isnan(res.bandwidth)) {
    // Values whose squares leave the range of double precision even after
    // scaling; say so instead of returning NaN without a word.
    report({Condition::NoBandwidth});
  }
  return res;
}

// How a curve's estimates map back from its frame: estimates of the nue-th
// derivative scale with 2^(e - nue * scale), and the curve's own get the
// level of the data back.
struct Back {
  int exponent = 0;
  double level = 0.0;
};

// Curve r's row of the results from its estimates and standard errors in
// the frame, NaN where it has none (all of them unless estimated); false
// when stopped. overflow turns true when an estimate or a standard error at
// a finite output point is not finite: the data being finite, its value
// lies beyond the range of double precision.
bool results_back(const Call& call, std::size_t r, const Work& w, bool estimated, const Back& b,
                  const Reporter& report, bool& overflow) {
  const Plan& p = call.p;
  std::atomic<bool> beyond{false};
  const bool done = by_pieces(report, p.ntt, [&](int a, int z) {
    bool piece_beyond = false;
    for (int j = a; j < z; ++j) {
      const int k = call.direct ? j : call.where[j];
      const std::size_t at = r + static_cast<std::size_t>(j) * p.m;
      const bool known = estimated && k >= 0;
      const double frame_est = call.direct ? call.estout[at] : (known ? w.est[k] : 0.0);
      const double e = known ? std::ldexp(frame_est, b.exponent) + b.level : kNaN;
      call.estout[at] = e;
      piece_beyond = piece_beyond || (known && !std::isfinite(e));
      if (!call.seout) continue;
      // A NaN estimate has a NaN standard error.
      const double frame_se = call.direct ? call.seout[at] : (known ? w.se[k] : 0.0);
      const double se = (known && !std::isnan(e)) ? std::ldexp(frame_se, b.exponent) : kNaN;
      call.seout[at] = se;
      piece_beyond = piece_beyond || (known && !std::isfinite(se));
    }
    if (piece_beyond) beyond.store(true, std::memory_order_relaxed);
  });
  overflow = beyond.load();
  return done;
}

// Curve r's nc design points and the output points in the curve's frame
// f, and its values centred and scaled as lv says; false when stopped.
bool into_frame(const Call& call, int nc, Work& w, const Reporter& report, Frame& f, Level& lv) {
  f = frame_of(w.tc.data(), nc);
  double* tc = w.tc.data();
  const Frame frame = f;
  if (!by_pieces(report, nc, [tc, frame](int a, int b) {
        for (int i = a; i < b; ++i) tc[i] = frame.to(tc[i]);
      })) {
    return false;
  }
  const double* given = call.points();
  double* pts = w.pts.data();
  if (!by_pieces(report, call.npoints(), [given, pts, frame](int a, int b) {
        for (int j = a; j < b; ++j) pts[j] = frame.to(given[j]);
      })) {
    return false;
  }
  return center_values(w.obs.data(), nc, report, lv);
}

// Curve r from start to finish: its usable observations, its frame, the
// estimate, and its row of the results. Returns false when it was stopped.
bool one_curve(const Call& call, std::size_t r, Work& w, const Reporter& report) {
  const Plan& p = call.p;
  // Copy the curve, leaving out missing observations with their points.
  const int nc = copy_curve(p, r, w, report);
  if (nc < 0) return false;
  bool estimated = nc >= 3 && w.tc[0] < w.tc[nc - 1];
  if (!estimated) report({Condition::MissingData});
  double bw = kNaN;
  Level lv;
  Frame f;
  if (estimated) {
    if (!into_frame(call, nc, w, report, f, lv)) return false;
    const Result res = run_curve(call, r, nc, f, w, report);
    if (res.failure == Condition::Interrupted) return false;
    // A curve the estimator turned down has a row of NaN.
    estimated = !res.failure;
    if (estimated) bw = std::ldexp(res.bandwidth, f.scale);
    if (estimated && call.seout) {
      const Curve c{w.tc.data(), w.obs.data(), nc};
      const Points x{w.pts.data(), call.npoints()};
      if (!zstderr(c, x, res, w.ws, report, call.direct ? call.seout : w.se.data())) return false;
    }
  }
  const Back back{lv.e - p.nue * f.scale, p.nue == 0 ? lv.c : 0.0};
  bool overflow = false;
  if (!results_back(call, r, w, estimated, back, report, overflow)) return false;
  // A curve without a bandwidth has been reported already.
  if (overflow && !std::isnan(bw)) report({Condition::Overflow});
  if (call.bwout) call.bwout[r] = bw;
  return true;
}

// The threads a call may use: GMSMOOTH_NUM_THREADS when it holds a positive
// whole number (decimal digits, blanks around them allowed), at most the
// machine's hardware threads; else the hardware threads, and a value that
// is not such a number is a bad setting, to be reported.
struct Threads {
  int count = 1;
  bool bad_setting = false;
};

Threads thread_count() {
  const unsigned hw = std::thread::hardware_concurrency();
  const int hardware = hw == 0 ? 1 : static_cast<int>(std::min(hw, 4096u));
  Threads t{hardware, false};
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
bool curves_in_turn(const Call& call, const GmSink& sink, const GmStop& stop, Pool* pool) {
  Work w(call.p.n, call.npoints(), call.seout != nullptr, call.direct);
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

// The curves side by side on the pool, one workspace per worker, made by
// the worker when it takes its first curve (so that a call of few curves
// holds no more workspaces than it uses). The messages are kept with their
// curve and handed to sink in curve order once all curves have run.
bool curves_side_by_side(const Call& call, const GmSink& sink, const GmStop& stop, Pool& pool) {
  const int workers = pool.workers();
  std::vector<std::unique_ptr<Work>> work(workers);
  std::vector<std::vector<GmMessage>> kept(workers);
  const auto task = [&](std::size_t curve, int k) {
    if (!work[k]) {
      work[k] = std::make_unique<Work>(call.p.n, call.npoints(), call.seout != nullptr, call.direct);
    }
    const Reporter report([&kept, k, curve](const Report& rep) { kept[k].push_back({rep, curve}); },
                          [&pool] { return pool.stopped(); });
    one_curve(call, curve, *work[k], report);
  };
  pool.run(call.p.m, task, stop);
  if (pool.stopped()) return false;
  std::vector<GmMessage> all;
  for (auto& v : kept) all.insert(all.end(), v.begin(), v.end());
  std::stable_sort(all.begin(), all.end(),
                   [](const GmMessage& a, const GmMessage& b) { return a.curve < b.curve; });
  for (const GmMessage& m : all) sink(m);
  return true;
}

// Returns false when the host asked to stop.
bool run_curves(const Plan& p, double* const out[kMaxOutputs], const GmSink& sink, const GmStop& stop,
                GmWorkers& workers) {
  Call call{p, {}, {}, out[kOutEst], out[kOutBw], out[kOutSe]};
  call.direct = p.m == 1 && ascending(p.tt, p.ntt);
  if (!call.direct && !distinct_points(p.tt, p.ntt, call.pts, call.where, stop)) return false;
  if (call.npoints() == 0) {
    // No finite output point: the estimates are all NaN, but the curve's
    // bandwidth is still chosen; the estimator needs one point to do so.
    call.pts.push_back((p.t[0] + p.t[p.n - 1]) * 0.5);
  }
  const Threads threads = thread_count();
  if (threads.bad_setting) sink({{Condition::NumThreads, threads.count}, 0});
  const double per_curve = static_cast<double>(p.n) + call.npoints();
  switch (sharing_of(p.m, per_curve, threads.count)) {
    case Sharing::OneThread: return curves_in_turn(call, sink, stop, nullptr);
    case Sharing::CurvesSideBySide: return curves_side_by_side(call, sink, stop, workers.pool(threads.count));
    case Sharing::ChunksOfEachCurve: return curves_in_turn(call, sink, stop, &workers.pool(threads.count));
  }
  return true;
}

}  // namespace

std::string gm_message_text(const GmMessage& m) {
  const std::string curve = "gmsmooth warning: curve " + std::to_string(m.curve + 1);
  switch (m.report.what) {
    case Condition::MissingData:
      return curve + " has fewer than 3 usable observations, its estimates are NaN";
    case Condition::NoBandwidth:
      return curve + ": no bandwidth could be chosen (values beyond the range of double "
                     "precision), its estimates are NaN";
    case Condition::Overflow:
      return curve + ": estimates or standard errors beyond the range of double precision (Inf or NaN)";
    case Condition::NumThreads:
      return "gmsmooth warning: GMSMOOTH_NUM_THREADS is not a positive whole number; it is ignored";
    case Condition::ZeroVariance:
    case Condition::SparseInterval:
      return curve + std::string(condition_text(m.report.what)).substr(16);
    case Condition::KernelOrder:
      return std::string(condition_text(m.report.what)) + " " + std::to_string(m.report.value);
    default:
      return condition_text(m.report.what);
  }
}

GmWorkers::GmWorkers() = default;
GmWorkers::~GmWorkers() = default;

Pool& GmWorkers::pool(int threads) {
  if (!pool_ || threads != threads_) {
    pool_.reset();  // its threads end before new ones start
    pool_ = std::make_unique<Pool>(threads);
    threads_ = threads;
  }
  return *pool_;
}

GmError gmsmooth_run(int nlhs, int nrhs, const GmArray* in, const GmCreate& create,
                     const GmSink& sink, const GmStop& stop, GmWorkers* workers) {
  Plan p;
  if (GmError e = check(nlhs, nrhs, in, p, stop)) return e;
  try {
    GmWorkers own;
    double* out[kMaxOutputs] = {nullptr, nullptr, nullptr};
    out[kOutEst] = create(kOutEst, p.m, static_cast<std::size_t>(p.ntt));
    if (nlhs >= 2) out[kOutBw] = create(kOutBw, p.m, 1);
    if (nlhs >= 3 && stop && stop()) return interrupted();  // the host fills each output with zeros
    if (nlhs >= 3) out[kOutSe] = create(kOutSe, p.m, static_cast<std::size_t>(p.ntt));
    if (p.m == 0) return GmError{};
    if (!run_curves(p, out, sink, stop, workers ? *workers : own)) {
      return interrupted();
    }
  } catch (const std::bad_alloc&) {
    return fail("gmsmooth:outOfMemory", "out of memory (curves: %zu, design points: %d, output points: %d)", p.m,
                p.n, p.ntt);
  } catch (const std::exception& e) {
    // Nothing else is expected (a system resource that failed, such as a
    // lock); the host is told instead of being ended.
    return fail("gmsmooth:internal", "the call failed: %s", e.what());
  }
  return GmError{};
}
