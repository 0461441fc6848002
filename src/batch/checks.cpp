// The checks of t, the data, the bandwidths, the output points and the
// settings. Each error carries the facts of its fault (GmError) and a
// plain text in the terms of the typed entry: 0-based "t[1, 4]", shapes
// "(3, 4)", the names t, y, x, deriv, bandwidth, threads and korder. A
// front end with terms of its own words its text from the facts
// (mex/mex_texts.h for MATLAB's, the Python package for Python's).
#include "batch/checks.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "batch/korder.h"
#include "runtime/pool.h"

namespace {

// The facts of a fault (GmError): -1 or NaN where not known.
struct Facts {
  std::ptrdiff_t row = -1;
  std::ptrdiff_t column = -1;
  std::ptrdiff_t count = -1;
  std::ptrdiff_t expected = -1;
  double value = std::numeric_limits<double>::quiet_NaN();
};

std::ptrdiff_t signed_of(std::size_t k) { return static_cast<std::ptrdiff_t>(k); }

GmError told(GmError e, GmFault fault, const Facts& f) {
  e.fault = fault;
  e.row = f.row;
  e.column = f.column;
  e.count = f.count;
  e.expected = f.expected;
  e.value = f.value;
  return e;
}

// "(3, 4)".
std::string size_text(std::size_t rows, std::size_t cols) {
  return "(" + std::to_string(rows) + ", " + std::to_string(cols) + ")";
}

// Element i of a shared t or (row, i) of a matrix: "t[i]", "t[r, i]".
std::string element(const char* name, bool matrix, std::size_t row, std::size_t i) {
  if (!matrix) return std::string(name) + "[" + std::to_string(i) + "]";
  return std::string(name) + "[" + std::to_string(row) + ", " + std::to_string(i) + "]";
}

const char* infinity_text(double x) { return x > 0 ? "inf" : "-inf"; }

const char* plural(std::size_t k) { return k == 1 ? "" : "s"; }

// The way to mend a curve passed transposed.
constexpr const char* kTransposedHint = " (a curve is a row of y: swap the view's strides)";

// Elements read between two questions to the host.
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

// What the scan of t gathers about one row of the design.
struct RowScan {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  double last = -std::numeric_limits<double>::infinity();
  std::size_t count = 0;  // finite points
  bool sorted = true;
};

// What the scan of the design's values reads and fills (gm_check_design).
struct ScanOf {
  bool per_curve;
  const GmMatrixView* y;  // null: a shared t checked before any data
  Poll poll;
  GmDesignScan& out;
  bool stopped = false;  // the host said stop
};

// Element (row, i) of t, x not finite: Inf is an error, and NaN one unless
// y is NaN there too (for a shared t, in every curve); without y a NaN
// column is noted.
GmError check_element(ScanOf& c, std::size_t row, std::size_t i, double x) {
  const bool per_curve = c.per_curve;
  const GmMatrixView* y = c.y;
  if (std::isinf(x))
    return told(gm_fail(GmCode::BadT, "invalid input t (must be finite; %s is %s)",
                        element("t", per_curve, row, i).c_str(), infinity_text(x)),
                GmFault::NotFinite, {per_curve ? signed_of(row) : -1, signed_of(i), -1, -1, x});
  if (!std::isnan(x)) return GmError{};
  if (!y) {
    c.out.nan_columns.push_back(i);
    return GmError{};
  }
  const std::size_t first = per_curve ? row : 0;
  const std::size_t last = per_curve ? row + 1 : y->rows;
  for (std::size_t r = first; r < last; ++r) {
    if (!std::isnan(y->at(r, i)))
      return told(gm_fail(GmCode::BadT, "invalid input t (%s is nan but %s is not: t may be NaN only where y is)",
                          element("t", per_curve, row, i).c_str(), element("y", true, r, i).c_str()),
                  GmFault::NanInDesign, {signed_of(r), signed_of(i)});
  }
  c.stopped = c.poll.read(last - first);
  return GmError{};
}

GmError all_equal_text(bool per_curve, std::size_t row) {
  if (!per_curve)
    return gm_fail(GmCode::BadT,
                   "invalid input t (its points must not all be equal: min(t) must be less than max(t))");
  return gm_fail(GmCode::BadT,
                 "invalid input t (the points of row %zu must not all be equal: min(t[%zu, :]) must be less "
                 "than max(t[%zu, :]))",
                 row, row, row);
}

GmError all_equal(bool per_curve, std::size_t row) {
  return told(all_equal_text(per_curve, row), GmFault::AllEqual, {per_curve ? signed_of(row) : -1});
}

// The full scan of t's values (see gm_check_design).
GmError scan_design(const GmMatrixView& t, bool per_curve, const GmMatrixView* y, const GmStop& stop,
                    GmDesignScan& out) {
  const std::size_t rows = t.rows;
  std::vector<RowScan> scan(rows);
  ScanOf c{per_curve, y, Poll(stop), out};
  for (std::size_t i = 0; i < t.cols; ++i) {
    for (std::size_t d = 0; d < rows; ++d) {
      const double x = t.at(d, i);
      RowScan& s = scan[d];
      if (std::isfinite(x)) {
        s.sorted = s.sorted && !(x < s.last);
        s.last = x;
        s.lo = std::min(s.lo, x);
        s.hi = std::max(s.hi, x);
        ++s.count;
      } else if (GmError e = check_element(c, d, i, x)) {
        return e;
      }
      if (c.stopped) return gm_interrupted();
    }
    if (c.poll.read(rows)) return gm_interrupted();
  }
  out.sorted.resize(rows);
  out.mid.resize(rows);
  for (std::size_t d = 0; d < rows; ++d) {
    const RowScan& s = scan[d];
    // Fewer points leave fewer than 3 observations: a curve without estimate.
    if (s.count >= 3 && !(s.lo < s.hi)) return all_equal(per_curve, d);
    out.sorted[d] = s.sorted ? 1 : 0;
    out.mid[d] = (s.lo + s.hi) * 0.5;
  }
  return GmError{};
}

// The usual t: a shared vector of finite, non-decreasing points. Returns
// false at the first point that is not, or when the host said stop
// (stopped).
bool finite_and_sorted(const GmMatrixView& t, const GmStop& stop, bool& stopped, Pool* pool) {
  stopped = false;
  if (pool && pool->workers() > 1 && t.cols > kCheckBlock) {
    // In blocks on the pool's workers, each reading its points and the one
    // before its first; the answer is the same.
    const std::size_t blocks = (t.cols + kCheckBlock - 1) / kCheckBlock;
    std::vector<char> ok(blocks, 0);
    pool->run(blocks, [&t, &ok](std::size_t b, int) {
      const std::size_t from = b * kCheckBlock;
      const std::size_t to = std::min(t.cols, from + kCheckBlock);
      for (std::size_t i = from; i < to; ++i) {
        const double x = t.at(0, i);
        if (!std::isfinite(x) || (i > 0 && x < t.at(0, i - 1))) return;
      }
      ok[b] = 1;
    }, stop);
    stopped = pool->stopped();
    return !stopped && std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
  }
  for (std::size_t i = 0; i < t.cols; ++i) {
    const double x = t.at(0, i);
    if (!std::isfinite(x) || (i > 0 && x < t.at(0, i - 1))) return false;
    if ((i + 1) % kCheckBlock == 0 && stop && stop()) {
      stopped = true;
      return false;
    }
  }
  return true;
}

}  // namespace

GmError gm_check_count(std::size_t n, bool per_curve) {
  const Facts few{-1, -1, signed_of(n), 3};
  if (n < 3) {
    if (per_curve)
      return told(gm_fail(GmCode::BadT, "t must have at least 3 design points per row; got %zu", n), GmFault::TooFew,
                  few);
    return told(gm_fail(GmCode::BadT, "t must have at least 3 design points; got %zu", n), GmFault::TooFew, few);
  }
  if (n > static_cast<std::size_t>(INT_MAX) - 1)
    return told(gm_fail(GmCode::BadT, "t must have at most 2147483646 design points; got %zu", n), GmFault::TooMany,
                {-1, -1, signed_of(n), INT_MAX - 1});
  return GmError{};
}

GmError gm_check_columns(const GmMatrixView& y, std::size_t n) {
  if (y.cols == n) return GmError{};
  return told(
      gm_fail(GmCode::BadDat, "y must have one column per element of t; got %zu column%s for %zu design points%s",
              y.cols, plural(y.cols), n, y.rows == n ? kTransposedHint : ""),
      y.rows == n ? GmFault::Transposed : GmFault::WrongCount, {-1, -1, signed_of(y.cols), signed_of(n)});
}

GmError gm_check_shape(const GmMatrixView& t, const GmMatrixView& y) {
  if (t.rows == y.rows && t.cols == y.cols) return GmError{};
  if (y.rows == t.cols && y.cols == t.rows)
    return told(gm_fail(GmCode::BadDat,
                        "y must have the shape of t when t holds a design per curve (one row per curve); got a %s "
                        "y for a %s t%s",
                        size_text(y.rows, y.cols).c_str(), size_text(t.rows, t.cols).c_str(), kTransposedHint),
                GmFault::Transposed, {-1, -1, signed_of(y.rows), signed_of(t.rows)});
  if (t.rows != y.rows)
    return told(gm_fail(GmCode::BadT,
                        "t must be a vector of design points or an array with one row per curve (row of y); got a "
                        "%s array for %zu curve%s",
                        size_text(t.rows, t.cols).c_str(), y.rows, plural(y.rows)),
                GmFault::WrongCount, {-1, -1, signed_of(t.rows), signed_of(y.rows)});
  return told(gm_fail(GmCode::BadDat, "y must have one column per column of t; got %zu column%s for %zu",
                      y.cols, plural(y.cols), t.cols),
              GmFault::WrongCount, {-1, -1, signed_of(y.cols), signed_of(t.cols)});
}

GmError gm_check_design(const GmMatrixView& t, bool per_curve, const GmMatrixView* y, const GmStop& stop,
                        GmDesignScan& scan, Pool* pool) {
  scan = GmDesignScan{};
  if (!per_curve) {
    bool stopped = false;
    if (finite_and_sorted(t, stop, stopped, pool)) {
      if (!(t.at(0, 0) < t.at(0, t.cols - 1))) return all_equal(false, 0);
      scan.sorted.assign(1, 1);
      scan.mid.assign(1, (t.at(0, 0) + t.at(0, t.cols - 1)) * 0.5);
      return GmError{};
    }
    if (stopped) return gm_interrupted();
  }
  return scan_design(t, per_curve, y, stop, scan);
}

GmError gm_check_nan_columns(const std::vector<std::size_t>& nan_columns, const GmMatrixView& y,
                             const GmStop& stop) {
  Poll poll(stop);
  for (const std::size_t i : nan_columns) {
    for (std::size_t r = 0; r < y.rows; ++r) {
      if (!std::isnan(y.at(r, i)))
        return told(gm_fail(GmCode::BadT, "invalid input t (%s is nan but %s is not: t may be NaN only where y is)",
                            element("t", false, 0, i).c_str(), element("y", true, r, i).c_str()),
                    GmFault::NanInDesign, {signed_of(r), signed_of(i)});
    }
    if (poll.read(y.rows)) return gm_interrupted();
  }
  return GmError{};
}

namespace {

// Inf at element (r, i) of y.
GmError inf_in_data(const GmMatrixView& y, std::size_t r, std::size_t i) {
  return told(gm_fail(GmCode::BadDat, "invalid input y (must not contain inf; mark missing values with NaN)"), GmFault::NotFinite, {signed_of(r), signed_of(i), -1, -1, y.at(r, i)});
}

// True when y's elements lie side by side without gaps (row- or
// column-major): they are then read as one run, block by block.
bool contiguous(const GmMatrixView& y) {
  const auto rows = static_cast<std::ptrdiff_t>(y.rows);
  const auto cols = static_cast<std::ptrdiff_t>(y.cols);
  return (y.row_stride == 1 && (y.col_stride == rows || cols <= 1)) ||
         (y.col_stride == 1 && (y.row_stride == cols || rows <= 1));
}

}  // namespace

GmError gm_check_values(const GmMatrixView& y, const GmStop& stop) {
  if (contiguous(y)) {
    const std::size_t count = y.rows * y.cols;
    for (std::size_t lo = 0; lo < count; lo += kCheckBlock) {
      const std::size_t hi = std::min(count, lo + kCheckBlock);
      for (std::size_t k = lo; k < hi; ++k) {
        if (std::isinf(y.data[k])) {
          // Element k of the run: column-major (row_stride 1) or row-major.
          const bool by_column = y.row_stride == 1 && y.rows > 1;
          return by_column ? inf_in_data(y, k % y.rows, k / y.rows)
                           : inf_in_data(y, k / y.cols, k % y.cols);
        }
      }
      if (hi - lo == kCheckBlock && stop && stop()) return gm_interrupted();
    }
    return GmError{};
  }
  Poll poll(stop);
  for (std::size_t i = 0; i < y.cols; ++i) {
    for (std::size_t r = 0; r < y.rows; ++r) {
      if (std::isinf(y.at(r, i))) return inf_in_data(y, r, i);
    }
    if (poll.read(y.rows)) return gm_interrupted();
  }
  return GmError{};
}

GmError gm_check_bandwidth(const GmBandwidth& b, std::size_t m) {
  if (b.kind != GmBandwidth::Kind::PerCurve || b.values.size == m) return GmError{};
  return told(gm_fail(GmCode::BadBin,
                      "invalid input bandwidth (must be a scalar or a vector of one bandwidth per curve; got %zu "
                      "bandwidth%s for %zu curve%s)",
                      b.values.size, plural(b.values.size), m, plural(m)),
              GmFault::WrongCount, {-1, -1, signed_of(b.values.size), signed_of(m)});
}

GmError gm_check_settings(const GmSettings& s) {
  if (!(s.deriv == 0 || s.deriv == 1 || s.deriv == 2))
    return told(gm_fail(GmCode::BadNue, "deriv must be 0, 1 or 2 (the order of the derivative); got %d", s.deriv),
                GmFault::OutOfRange, {-1, -1, -1, -1, static_cast<double>(s.deriv)});
  if (s.threads < 0)
    return told(gm_fail(GmCode::BadThreads,
                        "threads must be 0 (GMSMOOTH_NUM_THREADS, else every hardware thread) or a positive number "
                        "of threads; got %d",
                        s.threads),
                GmFault::OutOfRange, {-1, -1, -1, -1, static_cast<double>(s.threads)});
  return gm_check_korder(s.korder, s.deriv);
}

std::string gm_korders_text(int nue) {
  const GmKorders a = gm_korders(nue);
  std::string orders;
  for (int j = 0; j < a.count; ++j) {
    orders += (j == 0 ? "" : j + 1 == a.count ? " or " : ", ") + std::to_string(a.order[j]);
  }
  return orders;
}

GmError gm_check_korder(const GmKernelOrder& k, int nue) {
  if (k.kind != GmKernelOrder::Kind::Given || gm_korder_allowed(nue, k.order)) return GmError{};
  return told(gm_fail(GmCode::BadKorder,
                      "korder must be automatic or a kernel order with a plug-in rule for deriv = %d (%s); got %d", nue,
                      gm_korders_text(nue).c_str(), k.order),
              GmFault::OutOfRange, {-1, -1, -1, -1, static_cast<double>(k.order)});
}

GmError gm_check_points(std::size_t nx) {
  if (nx == 0)
    return told(gm_fail(GmCode::BadTt, "x must hold at least one output point; got none"), GmFault::TooFew,
                {-1, -1, 0, 1});
  if (nx > static_cast<std::size_t>(INT_MAX))
    return told(gm_fail(GmCode::BadTt, "invalid input x (more than 2147483647 output points)"),
                GmFault::TooMany, {-1, -1, signed_of(nx), INT_MAX});
  return GmError{};
}
