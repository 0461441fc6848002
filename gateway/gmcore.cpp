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
  // t is a matrix of one design per curve, stored like dat (row r for
  // curve r); otherwise a vector, the one design of every curve.
  bool tmatrix = false;
  // Per row of the design (one for a vector t): whether its finite points
  // are non-decreasing, and the middle of their range.
  std::vector<unsigned char> sorted;
  std::vector<double> mid;
  std::size_t design_rows() const { return tmatrix ? m : 1; }
  std::size_t row_of(std::size_t curve) const { return tmatrix ? curve : 0; }
};

// The error of a call that the host stopped.
GmError interrupted() { return fail("gmsmooth:interrupted", "interrupted: the call was stopped by the user"); }

// Elements of t or dat checked between two questions to the host.
constexpr std::size_t kCheckBlock = std::size_t{1} << 18;

// Asks the host once per kCheckBlock elements read.
class Poll {
 public:
  explicit Poll(const GmStop& stop) : stop_(stop) {}
  // Counts k more elements read; true when the host said stop.
  bool read(std::size_t k) {
    done_ += k;
    if (done_ < kCheckBlock) return false;
    done_ = 0;
    return stop_ && stop_();
  }

 private:
  const GmStop& stop_;
  std::size_t done_ = 0;
};

GmError check_counts(int nlhs, int nrhs) {
  if (nrhs < 3)
    return fail("gmsmooth:nargin", "not enough inputs: gmsmooth takes 3 to 5 (t, dat, tt, nue, bin); got %d",
                nrhs < 0 ? 0 : nrhs);
  if (nrhs > 5)
    return fail("gmsmooth:nargin", "too many inputs: gmsmooth takes 3 to 5 (t, dat, tt, nue, bin); got %d", nrhs);
  // No output named (nlhs = 0) still returns the estimates, as ans.
  if (nlhs > kMaxNargout)
    return fail("gmsmooth:nargout", "too many outputs: gmsmooth returns at most 4 (est, bw, se, info); got %d",
                nlhs);
  if (nlhs < 0) return fail("gmsmooth:nargout", "invalid number of outputs: %d", nlhs);
  return GmError{};
}

// The shapes of t and dat: t a vector of n points, or a matrix of the size
// of dat (more than one row and column); n of them at least 3.
GmError check_shapes(const GmArray& t, const GmArray& dat, Plan& p) {
  p.tmatrix = shorter(t) > 1;
  if (p.tmatrix && (t.rows != dat.rows || t.cols != dat.cols)) {
    if (dat.rows == t.cols && dat.cols == t.rows)
      return fail("gmsmooth:badDat",
                  "dat must have the size of t when t is a matrix (one row per curve); got a %zux%zu dat for a "
                  "%zux%zu t (a curve is a row of dat: pass it as dat.')",
                  dat.rows, dat.cols, t.rows, t.cols);
    if (t.rows != dat.rows)
      return fail("gmsmooth:badT",
                  "t must be a vector of design points or a matrix with one row per curve (row of dat); got a "
                  "%zux%zu array for %zu curve%s",
                  t.rows, t.cols, dat.rows, dat.rows == 1 ? "" : "s");
    return fail("gmsmooth:badDat", "dat must have one column per column of t; got %zu column%s for %zu", dat.cols,
                dat.cols == 1 ? "" : "s", t.cols);
  }
  const std::size_t n = p.tmatrix ? t.cols : numel(t);
  if (n < 3) {
    if (p.tmatrix) return fail("gmsmooth:badT", "t must have at least 3 design points per row; got %zu", n);
    return fail("gmsmooth:badT", "t must have at least 3 design points; got %zu", n);
  }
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
  return GmError{};
}

// What the checks of t gather about one row of the design.
struct RowScan {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  double last = -std::numeric_limits<double>::infinity();
  std::size_t count = 0;  // finite points
  bool sorted = true;
};

// "t(i)" or "t(r, i)", 1-based, for the error texts.
std::string t_element(const Plan& p, std::size_t row, std::size_t i) {
  if (!p.tmatrix) return "t(" + std::to_string(i + 1) + ")";
  return "t(" + std::to_string(row + 1) + ", " + std::to_string(i + 1) + ")";
}

// Element (row, i) of t: Inf is an error, and NaN one unless dat is NaN
// there too (for a vector t, in every curve).
GmError check_t_element(const Plan& p, std::size_t row, std::size_t i, double x, Poll& poll, bool& stopped) {
  if (std::isinf(x))
    return fail("gmsmooth:badT", "invalid input t (must be finite; %s is %s)", t_element(p, row, i).c_str(),
                x > 0 ? "Inf" : "-Inf");
  if (!std::isnan(x)) return GmError{};
  const std::size_t first = p.tmatrix ? row : 0;
  const std::size_t last = p.tmatrix ? row + 1 : p.m;
  for (std::size_t r = first; r < last; ++r) {
    if (!std::isnan(p.dat[r + i * p.m]))
      return fail("gmsmooth:badT", "invalid input t (%s is NaN but dat(%zu, %zu) is not: t may be NaN only where dat is)",
                  t_element(p, row, i).c_str(), r + 1, i + 1);
  }
  stopped = poll.read(last - first);
  return GmError{};
}

// The full scan of t's values (see check_design).
GmError scan_design(Plan& p, const GmStop& stop) {
  const std::size_t rows = p.design_rows();
  std::vector<RowScan> scan(rows);
  Poll poll(stop);
  bool stopped = false;
  for (std::size_t i = 0; i < static_cast<std::size_t>(p.n); ++i) {
    for (std::size_t d = 0; d < rows; ++d) {
      const double x = p.t[d + i * rows];
      RowScan& s = scan[d];
      if (std::isfinite(x)) {
        s.sorted = s.sorted && !(x < s.last);
        s.last = x;
        s.lo = std::min(s.lo, x);
        s.hi = std::max(s.hi, x);
        ++s.count;
      } else if (GmError e = check_t_element(p, d, i, x, poll, stopped)) {
        return e;
      }
      if (stopped) return interrupted();
    }
    if (poll.read(rows)) return interrupted();
  }
  p.sorted.resize(rows);
  p.mid.resize(rows);
  for (std::size_t d = 0; d < rows; ++d) {
    const RowScan& s = scan[d];
    // Fewer points leave fewer than 3 observations: a curve without estimate.
    if (s.count >= 3 && !(s.lo < s.hi)) {
      if (!p.tmatrix) return fail("gmsmooth:badT", "invalid input t (its points must not all be equal: min(t) must be less than max(t))");
      return fail("gmsmooth:badT",
                  "invalid input t (the points of row %zu must not all be equal: min(t(%zu, :)) must be less than "
                  "max(t(%zu, :)))",
                  d + 1, d + 1, d + 1);
    }
    p.sorted[d] = s.sorted ? 1 : 0;
    p.mid[d] = (s.lo + s.hi) * 0.5;
  }
  return GmError{};
}

// The usual t: a vector of finite, non-decreasing points. Returns false
// at the first point that is not, or when the host said stop (stopped).
bool finite_and_sorted(const Plan& p, const GmStop& stop, bool& stopped) {
  stopped = false;
  for (int i = 0; i < p.n; ++i) {
    if (!std::isfinite(p.t[i]) || (i > 0 && p.t[i] < p.t[i - 1])) return false;
    if ((i + 1) % kCheckBlock == 0 && stop && stop()) {
      stopped = true;
      return false;
    }
  }
  return true;
}

// The values of t, row by row of the design: finite, or NaN where dat is
// NaN; a row of at least 3 finite points spans a range. Notes which rows
// are sorted and the middle of each row's range. t and dat may hold
// billions of values: the host is asked between blocks. A vector t that is
// finite and sorted takes one quick pass; any other t the full scan.
GmError check_design(Plan& p, const GmStop& stop) {
  if (!p.tmatrix) {
    bool stopped = false;
    if (finite_and_sorted(p, stop, stopped)) {
      if (!(p.t[0] < p.t[p.n - 1]))
        return fail("gmsmooth:badT", "invalid input t (its points must not all be equal: min(t) must be less than max(t))");
      p.sorted.assign(1, 1);
      p.mid.assign(1, (p.t[0] + p.t[p.n - 1]) * 0.5);
      return GmError{};
    }
    if (stopped) return interrupted();
  }
  return scan_design(p, stop);
}

// dat holds no Inf; the host is asked after every block of kCheckBlock.
GmError check_dat(const Plan& p, const GmStop& stop) {
  const std::size_t count = p.m * static_cast<std::size_t>(p.n);
  for (std::size_t lo = 0; lo < count; lo += kCheckBlock) {
    const std::size_t hi = std::min(count, lo + kCheckBlock);
    for (std::size_t k = lo; k < hi; ++k) {
      if (std::isinf(p.dat[k]))
        return fail("gmsmooth:badDat", "invalid input dat (must not contain Inf; mark missing values with NaN)");
    }
    if (hi - lo == kCheckBlock && stop && stop()) return interrupted();
  }
  return GmError{};
}

GmError check_tt(const GmArray& tt, Plan& p) {
  if (numel(tt) == 0)
    return fail("gmsmooth:badTt", "tt must hold at least one output point; got an empty %zux%zu array", tt.rows,
                tt.cols);
  if (shorter(tt) != 1)
    return fail("gmsmooth:badTt", "tt must be a vector of output points; got a %zux%zu array", tt.rows, tt.cols);
  if (longer(tt) > static_cast<std::size_t>(INT_MAX))
    return fail("gmsmooth:badTt", "invalid input tt (more than 2147483647 output points)");
  p.tt = tt.data;
  p.ntt = static_cast<int>(longer(tt));
  return GmError{};
}

// x as the host shows a number: NaN, Inf, -Inf, or the shorter of 15 and 17
// significant digits that reads back as x (1.7, not 1.6999999999999999).
std::string number_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", x);
  if (std::strtod(buf, nullptr) != x) std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

// nue: empty counts as 0; of a longer array the first element counts; it
// must be 0, 1 or 2 exactly.
GmError check_nue(const GmArray& nue, Plan& p) {
  p.nue = 0;
  if (numel(nue) == 0) return GmError{};
  const double v = nue.data[0];
  if (!(v == 0.0 || v == 1.0 || v == 2.0))
    return fail("gmsmooth:badNue", "nue must be 0, 1 or 2 (the order of the derivative); got %s",
                number_text(v).c_str());
  p.nue = static_cast<int>(v);
  return GmError{};
}

GmError check_bin(const GmArray& bin, Plan& p) {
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
  return GmError{};
}

GmError check(int nlhs, int nrhs, const GmArray* in, Plan& p, const GmStop& stop) {
  if (GmError e = check_counts(nlhs, nrhs)) return e;
  if (GmError e = check_class(in, kInT)) return e;
  if (GmError e = check_class(in, kInDat)) return e;
  if (GmError e = check_shapes(in[kInT], in[kInDat], p)) return e;
  if (GmError e = check_design(p, stop)) return e;
  if (GmError e = check_dat(p, stop)) return e;
  if (GmError e = check_class(in, kInTt)) return e;
  if (GmError e = check_tt(in[kInTt], p)) return e;
  if (nrhs >= 4) {
    if (GmError e = check_class(in, kInNue)) return e;
    if (GmError e = check_nue(in[kInNue], p)) return e;
  }
  p.bgiven = nrhs == 5;
  if (p.bgiven) {
    if (GmError e = check_class(in, kInBin)) return e;
    if (GmError e = check_bin(in[kInBin], p)) return e;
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
  WorkArray<int> order;  // the sorted order of a row of t given unsorted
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
// design points into w.obs and w.tc, taking the columns of its row column(k)
// for k in [0, count): t's element of column i is trow[i * stride]. Returns
// their count, -1 when stopped.
template <class Column>
int copy_columns(const Plan& p, std::size_t r, const double* trow, std::size_t stride, int count,
                 const Column& column, Work& w, const Reporter& report) {
  const int pieces = pieces_of(count);
  std::vector<int> first(pieces + 1, 0);  // usable points before each piece
  const auto y = [&p, r](int i) { return p.dat[r + static_cast<std::size_t>(i) * p.m]; };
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
      w.tc[at] = trow[static_cast<std::size_t>(i) * stride];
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
int copy_curve(const Plan& p, const WorkArray<int>& order, std::size_t r, Work& w, const Reporter& report) {
  const double* trow = p.tmatrix ? p.t + r : p.t;
  const std::size_t stride = p.tmatrix ? p.m : 1;
  const WorkArray<int>* sorted_order = nullptr;
  if (!p.sorted[p.row_of(r)]) {
    sorted_order = &order;
    if (p.tmatrix) {
      const GmStop stop = [&report] { return report.interrupted(); };
      if (!stable_order(trow, stride, p.n, w.order, stop)) return -1;
      sorted_order = &w.order;
    }
  }
  if (!sorted_order) return copy_columns(p, r, trow, stride, p.n, [](int j) { return j; }, w, report);
  const int* at = sorted_order->data();
  return copy_columns(p, r, trow, stride, static_cast<int>(sorted_order->size()), [at](int j) { return at[j]; },
                      w, report);
}

// The distinct output points of a call in ascending order, and the place
// of each given point among them.
struct SortedPoints {
  std::vector<double> pts;
  std::vector<int> where;
};

// What every curve of a call shares: the plan, the distinct output points
// (ascending) with each given point's place among them, and where the
// results go.
struct Call {
  const Plan& p;
  SortedPoints sorted;
  double* estout;
  double* bwout;  // null when not asked for
  double* seout;  // null when not asked for
  GmCurveInfo* infoout = nullptr;  // null when not asked for
  // One curve whose output points are finite, ascending and distinct: the
  // points are tt itself, and the estimates and standard errors go straight
  // into the results (pts and where stay empty).
  bool direct = false;
  // No output point is finite: the one point in pts, at the middle of each
  // curve's design, serves only to choose the bandwidth.
  bool placeholder = false;
  // The order of a vector t that is not sorted (see copy_curve).
  WorkArray<int> order;
  const double* points() const { return direct ? p.tt : sorted.pts.data(); }
  int npoints() const { return direct ? p.ntt : static_cast<int>(sorted.pts.size()); }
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
      const int k = call.direct ? j : call.sorted.where[j];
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
bool into_frame(const Call& call, std::size_t r, int nc, Work& w, const Reporter& report, Frame& f,
                Level& lv) {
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
  if (call.placeholder) pts[0] = frame.to(call.p.mid[call.p.row_of(r)]);
  return center_values(w.obs.data(), nc, report, lv);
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
  return info;
}

// Curve r from start to finish: its usable observations, its frame, the
// estimate, and its row of the results. Returns false when it was stopped.
bool one_curve(const Call& call, std::size_t r, Work& w, const Reporter& report) {
  const Plan& p = call.p;
  // Copy the curve, leaving out missing observations with their points.
  const int nc = copy_curve(p, call.order, r, w, report);
  if (nc < 0) return false;
  bool estimated = nc >= 3 && w.tc[0] < w.tc[nc - 1];
  if (!estimated) report({Condition::MissingData});
  double bw = kNaN;
  Level lv;
  Frame f;
  if (estimated) {
    if (!into_frame(call, r, nc, w, report, f, lv)) return false;
    const Result res = run_curve(call, r, nc, f, w, report);
    if (res.failure == Condition::Interrupted) return false;
    // A curve the estimator turned down has a row of NaN.
    estimated = !res.failure;
    if (estimated) bw = std::ldexp(res.bandwidth, f.scale);
    if (estimated && call.infoout) call.infoout[r] = info_of(res, bw, nc, lv);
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
// From this many points a curve's work memory (some 60 bytes a point with
// standard errors) takes 20 ms and more to give back to the system; it is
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
bool curves_in_turn(const Call& call, const GmSink& sink, const GmStop& stop, Pool* pool, Work& w) {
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

// The same with a workspace of its own, handed to apart (when given) at
// the end, so that the call need not wait for its release.
bool curves_in_turn(const Call& call, const GmSink& sink, const GmStop& stop, Pool* pool,
                    Releaser* apart) {
  auto work = std::make_unique<Work>(call.p.n, call.npoints(), call.seout != nullptr, call.direct);
  const bool done = curves_in_turn(call, sink, stop, pool, *work);
  if (apart) apart->release(std::move(work));
  return done;
}

// The curves side by side on the pool, one workspace per worker, made by
// the worker when it takes its first curve (so that a call of few curves
// holds no more workspaces than it uses). The messages are kept with their
// curve and handed to sink in curve order once all curves have run.
bool curves_side_by_side(const Call& call, const GmSink& sink, const GmStop& stop, Pool& pool,
                         Releaser* apart) {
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
  if (apart) {
    for (auto& w : work) apart->release(std::move(w));
  }
  if (pool.stopped()) return false;
  std::vector<GmMessage> all;
  for (auto& v : kept) all.insert(all.end(), v.begin(), v.end());
  std::stable_sort(all.begin(), all.end(),
                   [](const GmMessage& a, const GmMessage& b) { return a.curve < b.curve; });
  for (const GmMessage& m : all) sink(m);
  return true;
}

// Returns false when the host asked to stop. With a releaser (that of
// kept workers), the work memory of long curves goes back to the system
// on its thread.
bool run_curves(const Plan& p, double* const out[kMaxOutputs], GmCurveInfo* info, const GmSink& sink,
                const GmStop& stop, GmWorkers& workers, Releaser* releaser) {
  Call call{p, {}, out[kOutEst], out[kOutBw], out[kOutSe], info, false, false, {}};
  call.direct = p.m == 1 && ascending(p.tt, p.ntt);
  if (!call.direct && !distinct_points(p.tt, p.ntt, call.sorted.pts, call.sorted.where, stop)) return false;
  if (call.npoints() == 0) {
    // No finite output point: the estimates are all NaN, but the curve's
    // bandwidth is still chosen; the estimator needs one point to do so.
    call.sorted.pts.push_back(p.mid[0]);
    call.placeholder = true;
  }
  // A vector t that is not sorted: one sort serves every curve.
  if (!p.tmatrix && !p.sorted[0] && !stable_order(p.t, 1, p.n, call.order, stop)) return false;
  const Threads threads = thread_count();
  if (threads.bad_setting) sink({{Condition::NumThreads, threads.count}, 0});
  const double per_curve = static_cast<double>(p.n) + call.npoints();
  Releaser* apart = per_curve >= kReleaseApart ? releaser : nullptr;
  bool done = true;
  switch (sharing_of(p.m, per_curve, threads.count)) {
    case Sharing::OneThread: done = curves_in_turn(call, sink, stop, nullptr, apart); break;
    case Sharing::CurvesSideBySide:
      done = curves_side_by_side(call, sink, stop, workers.pool(threads.count), apart);
      break;
    case Sharing::ChunksOfEachCurve:
      done = curves_in_turn(call, sink, stop, &workers.pool(threads.count), apart);
      break;
  }
  if (apart) {
    struct CallArrays {
      SortedPoints sorted;
      WorkArray<int> order;
    };
    try {
      apart->release(std::make_unique<CallArrays>(CallArrays{std::move(call.sorted), std::move(call.order)}));
    } catch (const std::bad_alloc&) {
      // Released with the call.
    }
  }
  return done;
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
    case Condition::BandwidthAtBound:
      return curve + std::string(condition_text(m.report.what)).substr(16);
    case Condition::BandwidthClamped:
      return curve + ": the given bandwidth lies outside its bounds; it is set to the " +
             (m.report.value == 1 ? "lower" : "upper") + " bound";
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
                     const GmSink& sink, const GmStop& stop, GmWorkers* workers,
                     std::vector<GmCurveInfo>* info) {
  Plan p;
  if (GmError e = check(nlhs, nrhs, in, p, stop)) return e;
  // The memory of the last call is back with the system before this one
  // takes its own.
  if (workers) workers->releaser().wait();
  try {
    GmWorkers own;
    double* out[kMaxOutputs] = {nullptr, nullptr, nullptr};
    out[kOutEst] = create(kOutEst, p.m, static_cast<std::size_t>(p.ntt));
    if (nlhs >= 2) out[kOutBw] = create(kOutBw, p.m, 1);
    if (nlhs >= 3 && stop && stop()) return interrupted();  // the host fills each output with zeros
    if (nlhs >= 3) out[kOutSe] = create(kOutSe, p.m, static_cast<std::size_t>(p.ntt));
    GmCurveInfo* infoout = nullptr;
    if (nlhs >= 4 && info) {
      info->assign(p.m, GmCurveInfo{});
      infoout = info->data();
    }
    if (p.m == 0) return GmError{};
    if (!run_curves(p, out, infoout, sink, stop, workers ? *workers : own,
                    workers ? &workers->releaser() : nullptr)) {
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
