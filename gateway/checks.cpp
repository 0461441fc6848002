// The checks of t, the data, the bandwidths, the output points and the
// settings, with their texts in MATLAB's terms (1-based "t(2, 5)", sizes
// "3x4", dat, tt), Python's (0-based "t[1, 4]", shapes "(3, 4)", y, x) or
// the C++ library's (Python's but threads, korder and the views' strides),
// and the facts of each fault for a front end that words its own.
#include "gateway/checks.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gateway/korder.h"
#include "gateway/pool.h"

namespace {

// Python's and the C++ library's terms: 0-based, y, x, deriv, bandwidth.
bool py(GmLanguage lang) { return lang != GmLanguage::Matlab; }
bool cpp(GmLanguage lang) { return lang == GmLanguage::Cpp; }

// The name of the data and the way to mend a curve passed transposed.
const char* data_name(GmLanguage lang) { return py(lang) ? "y" : "dat"; }
const char* transposed_hint(GmLanguage lang) {
  if (cpp(lang)) return " (a curve is a row of y: swap the view's strides)";
  return py(lang) ? " (a curve is a row of y: transpose it or pass axis=)"
                  : " (a curve is a row of dat: pass it as dat.')";
}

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

// "3x4" or "(3, 4)".
std::string size_text(std::size_t rows, std::size_t cols, GmLanguage lang) {
  if (py(lang)) return "(" + std::to_string(rows) + ", " + std::to_string(cols) + ")";
  return std::to_string(rows) + "x" + std::to_string(cols);
}

// Element i of a shared t or (row, i) of a design per curve: "t(i)",
// "t(r, i)" 1-based, or "t[i]", "t[r, i]" 0-based.
std::string element(const char* name, bool matrix, std::size_t row, std::size_t i, GmLanguage lang) {
  const std::size_t base = py(lang) ? 0 : 1;
  // Held as std::string rather than as plain literals so that name + open below is a string
  // concatenation and not the addition of two char pointers.
  const std::string open = py(lang) ? "[" : "(";
  const std::string close = py(lang) ? "]" : ")";
  if (!matrix) return name + open + std::to_string(i + base) + close;
  return name + open + std::to_string(row + base) + ", " + std::to_string(i + base) + close;
}

// Meant for infinite x only: the sign alone picks the text, so a NaN would come out as minus
// infinity. check_element calls it after std::isinf.
const char* infinity_text(double x, GmLanguage lang) {
  if (py(lang)) return x > 0 ? "inf" : "-inf";
  return x > 0 ? "Inf" : "-Inf";
}

// Zero takes the plural too: "0 columns", "1 column", "2 columns".
const char* plural(std::size_t k) { return k == 1 ? "" : "s"; }

// Elements read between two questions to the host.
constexpr std::size_t kCheckBlock = std::size_t{1} << 18;

// Asks the host once per kCheckBlock elements read.
class Poll {
 public:
  // Keeps a reference, not a copy, so the GmStop passed in must outlive the Poll.
  explicit Poll(const GmStop& stop) : stop_(stop) {}
  // Counts k more elements read; true when the host said stop.
  bool read(std::size_t k) {
    done_ += k;
    if (done_ < kCheckBlock) return false;
    // The surplus over a block is dropped, not carried over, so one large k leads to a single
    // question. An empty stop_ counts as a host that never interrupts.
    done_ = 0;
    return stop_ && stop_();
  }

 private:
  const GmStop& stop_;
  std::size_t done_ = 0;
};

// What the scan of t gathers about one row of the design.
struct RowScan {
  // The infinities are neutral starts: the first finite point replaces both lo and hi, and no
  // point compares less than the initial last. A row without finite points keeps lo > hi.
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  double last = -std::numeric_limits<double>::infinity();
  std::size_t count = 0;  // finite points
  bool sorted = true;
};

// Element (row, i) of t, x not finite: Inf is an error, and NaN one unless
// y is NaN there too (for a shared t, in every curve); without y a NaN
// column is noted.
GmError check_element(bool per_curve, const GmMatrixView* y, std::size_t row, std::size_t i, double x,
                      GmLanguage lang, Poll& poll, bool& stopped, GmDesignScan& scan) {
  if (std::isinf(x))
    return told(gm_fail(GmCode::BadT, "invalid input t (must be finite; %s is %s)",
                        element("t", per_curve, row, i, lang).c_str(), infinity_text(x, lang)),
                GmFault::NotFinite, {per_curve ? signed_of(row) : -1, signed_of(i), -1, -1, x});
  if (!std::isnan(x)) return GmError{};
  if (!y) {
    scan.nan_columns.push_back(i);
    return GmError{};
  }
  const std::size_t first = per_curve ? row : 0;
  const std::size_t last = per_curve ? row + 1 : y->rows;
  for (std::size_t r = first; r < last; ++r) {
    if (!std::isnan(y->at(r, i)))
      return told(gm_fail(GmCode::BadT, "invalid input t (%s is %s but %s is not: t may be NaN only where %s is)",
                          element("t", per_curve, row, i, lang).c_str(), py(lang) ? "nan" : "NaN",
                          element(data_name(lang), true, r, i, lang).c_str(), data_name(lang)),
                  GmFault::NanInDesign, {signed_of(r), signed_of(i)});
  }
  stopped = poll.read(last - first);
  return GmError{};
}

GmError all_equal_text(bool per_curve, std::size_t row, GmLanguage lang) {
  if (!per_curve)
    return gm_fail(GmCode::BadT,
                   "invalid input t (its points must not all be equal: min(t) must be less than max(t))");
  const std::size_t k = py(lang) ? row : row + 1;
  if (py(lang))
    return gm_fail(GmCode::BadT,
                   "invalid input t (the points of row %zu must not all be equal: min(t[%zu, :]) must be less "
                   "than max(t[%zu, :]))",
                   k, k, k);
  return gm_fail(GmCode::BadT,
                 "invalid input t (the points of row %zu must not all be equal: min(t(%zu, :)) must be less than "
                 "max(t(%zu, :)))",
                 k, k, k);
}

GmError all_equal(bool per_curve, std::size_t row, GmLanguage lang) {
  return told(all_equal_text(per_curve, row, lang), GmFault::AllEqual, {per_curve ? signed_of(row) : -1});
}

// The full scan of t's values (see gm_check_design).
GmError scan_design(const GmMatrixView& t, bool per_curve, const GmMatrixView* y, GmLanguage lang,
                    const GmStop& stop, GmDesignScan& out) {
  const std::size_t rows = t.rows;
  std::vector<RowScan> scan(rows);
  Poll poll(stop);
  bool stopped = false;
  // Columns are the outer loop, so with several bad elements the one in the lowest column is
  // reported, and for a shared t nan_columns is filled in ascending order. The test for equal
  // points waits until every element has passed.
  for (std::size_t i = 0; i < t.cols; ++i) {
    for (std::size_t d = 0; d < rows; ++d) {
      const double x = t.at(d, i);
      RowScan& s = scan[d];
      if (std::isfinite(x)) {
        // Ties keep a row sorted. Points that are not finite never reach last, so 1, NaN, 2 counts
        // as sorted while 1, NaN, 0 does not.
        s.sorted = s.sorted && !(x < s.last);
        s.last = x;
        s.lo = std::min(s.lo, x);
        s.hi = std::max(s.hi, x);
        ++s.count;
      } else if (GmError e = check_element(per_curve, y, d, i, x, lang, poll, stopped, out)) {
        return e;
      }
      // Must follow the error test: check_element reports a stop with an empty GmError, which
      // would otherwise let the scan run on.
      if (stopped) return gm_interrupted();
    }
    if (poll.read(rows)) return gm_interrupted();
  }
  out.sorted.resize(rows);
  out.mid.resize(rows);
  for (std::size_t d = 0; d < rows; ++d) {
    const RowScan& s = scan[d];
    // Fewer points leave fewer than 3 observations: a curve without estimate.
    if (s.count >= 3 && !(s.lo < s.hi)) return all_equal(per_curve, d, lang);
    out.sorted[d] = s.sorted ? 1 : 0;
    // Middle of the finite range, for example 4 for points from 2 to 6. A row with no finite point
    // gives Inf - Inf, hence NaN.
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

GmError gm_check_count(std::size_t n, bool per_curve, GmLanguage) {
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

GmError gm_check_columns(const GmMatrixView& y, std::size_t n, GmLanguage lang) {
  if (y.cols == n) return GmError{};
  return told(
      gm_fail(GmCode::BadDat, "%s must have one column per element of t; got %zu column%s for %zu design points%s",
              data_name(lang), y.cols, plural(y.cols), n, y.rows == n ? transposed_hint(lang) : ""),
      y.rows == n ? GmFault::Transposed : GmFault::WrongCount, {-1, -1, signed_of(y.cols), signed_of(n)});
}

GmError gm_check_shape(const GmMatrixView& t, const GmMatrixView& y, GmLanguage lang) {
  if (t.rows == y.rows && t.cols == y.cols) return GmError{};
  const char* dat = data_name(lang);
  if (y.rows == t.cols && y.cols == t.rows)
    return told(
        gm_fail(GmCode::BadDat, "%s must have the %s of t when t %s (one row per curve); got a %s %s for a %s t%s",
                dat, py(lang) ? "shape" : "size", py(lang) ? "holds a design per curve" : "is a matrix",
                size_text(y.rows, y.cols, lang).c_str(), dat, size_text(t.rows, t.cols, lang).c_str(),
                transposed_hint(lang)),
        GmFault::Transposed, {});
  if (t.rows != y.rows)
    return told(gm_fail(GmCode::BadT,
                        "t must be a vector of design points or %s with one row per curve (row of %s); got a %s "
                        "array for %zu curve%s",
                        py(lang) ? "an array" : "a matrix", dat, size_text(t.rows, t.cols, lang).c_str(), y.rows,
                        plural(y.rows)),
                GmFault::WrongCount, {-1, -1, signed_of(t.rows), signed_of(y.rows)});
  return told(gm_fail(GmCode::BadDat, "%s must have one column per column of t; got %zu column%s for %zu", dat,
                      y.cols, plural(y.cols), t.cols),
              GmFault::WrongCount, {-1, -1, signed_of(y.cols), signed_of(t.cols)});
}

GmError gm_check_design(const GmMatrixView& t, bool per_curve, const GmMatrixView* y, GmLanguage lang,
                        const GmStop& stop, GmDesignScan& scan, Pool* pool) {
  scan = GmDesignScan{};
  if (!per_curve) {
    bool stopped = false;
    if (finite_and_sorted(t, stop, stopped, pool)) {
      if (!(t.at(0, 0) < t.at(0, t.cols - 1))) return all_equal(false, 0, lang);
      scan.sorted.assign(1, 1);
      scan.mid.assign(1, (t.at(0, 0) + t.at(0, t.cols - 1)) * 0.5);
      return GmError{};
    }
    if (stopped) return gm_interrupted();
  }
  return scan_design(t, per_curve, y, lang, stop, scan);
}

GmError gm_check_nan_columns(const std::vector<std::size_t>& nan_columns, const GmMatrixView& y,
                             GmLanguage lang, const GmStop& stop) {
  Poll poll(stop);
  for (const std::size_t i : nan_columns) {
    for (std::size_t r = 0; r < y.rows; ++r) {
      if (!std::isnan(y.at(r, i)))
        return told(gm_fail(GmCode::BadT, "invalid input t (%s is %s but %s is not: t may be NaN only where %s is)",
                            element("t", false, 0, i, lang).c_str(), py(lang) ? "nan" : "NaN",
                            element(data_name(lang), true, r, i, lang).c_str(), data_name(lang)),
                    GmFault::NanInDesign, {signed_of(r), signed_of(i)});
    }
    if (poll.read(y.rows)) return gm_interrupted();
  }
  return GmError{};
}

namespace {

GmError inf_in_data_text(GmLanguage lang) {
  if (py(lang)) return gm_fail(GmCode::BadDat, "invalid input y (must not contain inf; mark missing values with NaN)");
  return gm_fail(GmCode::BadDat, "invalid input dat (must not contain Inf; mark missing values with NaN)");
}

// Inf at element (r, i) of y.
GmError inf_in_data(GmLanguage lang, const GmMatrixView& y, std::size_t r, std::size_t i) {
  return told(inf_in_data_text(lang), GmFault::NotFinite, {signed_of(r), signed_of(i), -1, -1, y.at(r, i)});
}

// True when y's elements lie side by side without gaps (row- or
// column-major): they are then read as one run, block by block.
bool contiguous(const GmMatrixView& y) {
  // Cast to signed to match the strides, which may be negative; such a layout is not taken as one
  // run. A 3x4 array qualifies with row and column strides 1 and 3, or 4 and 1. With a single
  // column or row the other stride is never used, so it is not tested.
  const auto rows = static_cast<std::ptrdiff_t>(y.rows);
  const auto cols = static_cast<std::ptrdiff_t>(y.cols);
  return (y.row_stride == 1 && (y.col_stride == rows || cols <= 1)) ||
         (y.col_stride == 1 && (y.row_stride == cols || rows <= 1));
}

}  // namespace

GmError gm_check_values(const GmMatrixView& y, GmLanguage lang, const GmStop& stop) {
  if (contiguous(y)) {
    const std::size_t count = y.rows * y.cols;
    for (std::size_t lo = 0; lo < count; lo += kCheckBlock) {
      const std::size_t hi = std::min(count, lo + kCheckBlock);
      for (std::size_t k = lo; k < hi; ++k) {
        if (std::isinf(y.data[k])) {
          // Element k of the run: column-major (row_stride 1) or row-major.
          const bool by_column = y.row_stride == 1 && y.rows > 1;
          return by_column ? inf_in_data(lang, y, k % y.rows, k / y.rows)
                           : inf_in_data(lang, y, k / y.cols, k % y.cols);
        }
      }
      if (hi - lo == kCheckBlock && stop && stop()) return gm_interrupted();
    }
    return GmError{};
  }
  Poll poll(stop);
  for (std::size_t i = 0; i < y.cols; ++i) {
    for (std::size_t r = 0; r < y.rows; ++r) {
      if (std::isinf(y.at(r, i))) return inf_in_data(lang, y, r, i);
    }
    if (poll.read(y.rows)) return gm_interrupted();
  }
  return GmError{};
}

GmError gm_check_bandwidth(const GmBandwidth& b, std::size_t m, GmLanguage lang) {
  if (b.kind != GmBandwidth::Kind::PerCurve || b.values.size == m) return GmError{};
  return told(gm_fail(GmCode::BadBin,
                      "invalid input %s (must be a scalar or a vector of one bandwidth per curve; got %zu "
                      "bandwidth%s for %zu curve%s)",
                      py(lang) ? "bandwidth" : "bin", b.values.size, plural(b.values.size), m, plural(m)),
              GmFault::WrongCount, {-1, -1, signed_of(b.values.size), signed_of(m)});
}

GmError gm_check_settings(const GmSettings& s) {
  const bool p = py(s.language);
  if (!(s.deriv == 0 || s.deriv == 1 || s.deriv == 2))
    return told(gm_fail(GmCode::BadNue, "%s must be 0, 1 or 2 (the order of the derivative); got %d",
                        p ? "deriv" : "nue", s.deriv),
                GmFault::OutOfRange, {-1, -1, -1, -1, static_cast<double>(s.deriv)});
  if (s.threads < 0)
    return told(gm_fail(GmCode::BadThreads,
                        "%s must be 0 (GMSMOOTH_NUM_THREADS, else every hardware thread) or a positive number of "
                        "threads; got %d",
                        p && !cpp(s.language) ? "workers" : "threads", s.threads),
                GmFault::OutOfRange, {-1, -1, -1, -1, static_cast<double>(s.threads)});
  return gm_check_korder(s.korder, s.deriv, s.language);
}

GmError gm_check_korder(const GmKernelOrder& k, int nue, GmLanguage lang) {
  if (k.kind != GmKernelOrder::Kind::Given || gm_korder_allowed(nue, k.order)) return GmError{};
  const GmKorders a = gm_korders(nue);
  std::string orders;
  for (int j = 0; j < a.count; ++j) {
    orders += (j == 0 ? "" : j + 1 == a.count ? " or " : ", ") + std::to_string(a.order[j]);
  }
  const bool p = py(lang);
  return told(gm_fail(GmCode::BadKorder, "%s must be %s or a kernel order with a plug-in rule for %s = %d (%s); got %d",
                      p && !cpp(lang) ? "order" : "korder", cpp(lang) ? "automatic" : "'auto'", p ? "deriv" : "nue",
                      nue, orders.c_str(), k.order),
              GmFault::OutOfRange, {-1, -1, -1, -1, static_cast<double>(k.order)});
}

GmError gm_check_points(std::size_t nx, GmLanguage lang) {
  const char* name = py(lang) ? "x" : "tt";
  if (nx == 0)
    return told(gm_fail(GmCode::BadTt, "%s must hold at least one output point; got none", name), GmFault::TooFew,
                {-1, -1, 0, 1});
  if (nx > static_cast<std::size_t>(INT_MAX))
    return told(gm_fail(GmCode::BadTt, "invalid input %s (more than 2147483647 output points)", name),
                GmFault::TooMany, {-1, -1, signed_of(nx), INT_MAX});
  return GmError{};
}
