// MATLAB's wording of the checks' errors, from their facts.
#include "mex/mex_texts.h"

#include <cstddef>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "batch/checks.h"

namespace {

// Rewords an error without touching its code, fault or facts. gm_mex_worded picks one of three
// functions by the error's code, for t, for dat or for the settings; these pick a sentence by
// fault and hand it to reworded, which returns a copy with the new text. An error that has no
// sentence here comes back as it came. The call's record supplies what the facts lack, such as
// sizes and nue.
const char* plural(std::ptrdiff_t k) { return k == 1 ? "" : "s"; }

// "3x4".
std::string size_text(std::size_t rows, std::size_t cols) {
  return std::to_string(rows) + "x" + std::to_string(cols);
}

// Element (row, column) of name, 1-based: "t(5)" of a vector, "t(2, 5)" of
// a matrix.
std::string element(const char* name, bool matrix, std::ptrdiff_t row, std::ptrdiff_t column) {
  // A vector's element is named by its column alone, so row may be -1 here: column 4 gives "t(5)".
  if (!matrix) return std::string(name) + "(" + std::to_string(column + 1) + ")";
  return std::string(name) + "(" + std::to_string(row + 1) + ", " + std::to_string(column + 1) + ")";
}

constexpr const char* kTransposedHint = " (a curve is a row of dat: pass it as dat.')";

// e with the text of a printf format.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
GmError reworded(GmError e, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  // e is the function's own copy, so the caller's error keeps its text. sizeof gives the buffer's
  // size only while text is an array; a longer text is cut.
  std::vsnprintf(e.text, sizeof e.text, format, args);
  va_end(args);
  return e;
}

GmError t_text(const GmError& e, const GmMexCall& c) {
  switch (e.fault) {
    case GmFault::NotFinite:
      // The row decides the form: -1 names t as a vector. The strings behind c_str() are
      // temporaries that live until the whole expression is done, so reworded can still read them.
      return reworded(e, "invalid input t (must be finite; %s is %s)", element("t", e.row >= 0, e.row, e.column).c_str(),
                      e.value > 0 ? "Inf" : "-Inf");
    case GmFault::NanInDesign:
      // With row 1, column 4 and a vector t, the text names t(5) and dat(2, 5).
      return reworded(e, "invalid input t (%s is NaN but %s is not: t may be NaN only where dat is)",
                      element("t", c.tmatrix, e.row, e.column).c_str(), element("dat", true, e.row, e.column).c_str());
    case GmFault::AllEqual:
      if (e.row < 0) return e;
      return reworded(e,
                      "invalid input t (the points of row %td must not all be equal: min(t(%td, :)) must be less "
                      "than max(t(%td, :)))",
                      e.row + 1, e.row + 1, e.row + 1);
    case GmFault::WrongCount:
      return reworded(e,
                      "t must be a vector of design points or a matrix with one row per curve (row of dat); got a %s "
                      "array for %zu curve%s",
                      size_text(c.t_rows, c.t_cols).c_str(), c.dat_rows, plural(static_cast<std::ptrdiff_t>(c.dat_rows)));
    default: return e;  // the counts: the same words
  }
}

GmError dat_text(const GmError& e, const GmMexCall& c) {
  const bool transposed = e.fault == GmFault::Transposed;
  if (e.fault == GmFault::NotFinite)
    return reworded(e, "invalid input dat (must not contain Inf; mark missing values with NaN)");
  // Must come before the last sentence below, which also matches a transposed dat but speaks of
  // the elements of a vector t.
  if (c.tmatrix && transposed)
    return reworded(e, "dat must have the size of t when t is a matrix (one row per curve); got a %s dat for a %s t%s",
                    size_text(c.dat_rows, c.dat_cols).c_str(), size_text(c.t_rows, c.t_cols).c_str(), kTransposedHint);
  if (c.tmatrix && e.fault == GmFault::WrongCount)
    return reworded(e, "dat must have one column per column of t; got %td column%s for %td", e.count, plural(e.count),
                    e.expected);
  // Only a vector t gets here with these faults, which differ in the hint alone: count 1 and
  // expected 50 read "got 1 column for 50 design points".
  if (transposed || e.fault == GmFault::WrongCount)
    return reworded(e, "dat must have one column per element of t; got %td column%s for %td design points%s", e.count,
                    plural(e.count), e.expected, transposed ? kTransposedHint : "");
  return e;
}

GmError setting_text(const GmError& e, const GmMexCall& c) {
  // Only NaN differs from itself; it becomes 0 because converting NaN to int is undefined.
  const int value = e.value == e.value ? static_cast<int>(e.value) : 0;
  switch (e.code) {
    case GmCode::BadTt:
      if (e.fault == GmFault::TooFew) return reworded(e, "tt must hold at least one output point; got none");
      return reworded(e, "invalid input tt (more than 2147483647 output points)");
    case GmCode::BadBin:
      return reworded(e,
                      "invalid input bin (must be a scalar or a vector of one bandwidth per curve; got %td bandwidth%s "
                      "for %td curve%s)",
                      e.count, plural(e.count), e.expected, plural(e.expected));
    case GmCode::BadNue: return reworded(e, "nue must be 0, 1 or 2 (the order of the derivative); got %d", value);
    case GmCode::BadKorder:
      return reworded(e, "korder must be 'auto' or a kernel order with a plug-in rule for nue = %d (%s); got %d", c.nue,
                      gm_korders_text(c.nue).c_str(), value);
    default: return e;
  }
}

}  // namespace

GmError gm_mex_worded(const GmError& e, const GmMexCall& call) {
  if (!e || e.fault == GmFault::None) return e;
  if (e.code == GmCode::BadT) return t_text(e, call);
  if (e.code == GmCode::BadDat) return dat_text(e, call);
  return setting_text(e, call);
}
