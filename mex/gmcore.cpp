// The MEX-shaped call: the host's arguments checked in the order that
// decides which of two faults a call reports, then smoothed through a plan
// (batch/plan.h) made for the call on the host's kept workers.
#include "mex/gmcore.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "batch/checks.h"
#include "mex/mex_texts.h"

namespace {

const GmCode kBadCode[kMaxInputs] = {GmCode::BadT, GmCode::BadDat, GmCode::BadTt, GmCode::BadNue, GmCode::BadBin};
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

GmError check_class(const GmArray* in, int pos) {
  if (!in[pos].realdouble) return gm_fail(kBadCode[pos], "%s", kClassMessage[pos]);
  if (in[pos].ndims > 2) return gm_fail(kBadCode[pos], "%s", kDimsMessage[pos]);
  return GmError{};
}

std::size_t numel(const GmArray& a) { return a.rows * a.cols; }
std::size_t longer(const GmArray& a) { return std::max(a.rows, a.cols); }
std::size_t shorter(const GmArray& a) { return std::min(a.rows, a.cols); }

// The positional inputs of a call: those before the first char argument
// from position kInNue on (the options' first name), all when there is none.
int positional(int nrhs, const GmArray* in) {
  for (int i = kInNue; i < nrhs && i < kMaxArgs; ++i) {
    if (in[i].ischar) return i;
  }
  return nrhs;
}

GmError check_counts(int nlhs, int nrhs, int npos) {
  if (nrhs > kMaxArgs)
    return gm_fail(GmCode::Nargin, "too many inputs: gmsmooth takes at most %d (5 and name-value options); got %d",
                   static_cast<int>(kMaxArgs), nrhs);
  if (npos < 3)
    return gm_fail(GmCode::Nargin, "not enough inputs: gmsmooth takes 3 to 5 (t, dat, tt, nue, bin); got %d",
                npos < 0 ? 0 : npos);
  if (npos > 5)
    return gm_fail(GmCode::Nargin, "too many inputs: gmsmooth takes 3 to 5 (t, dat, tt, nue, bin); got %d", npos);
  // No output named (nlhs = 0) still returns the estimates, as ans.
  if (nlhs > kMaxNargout)
    return gm_fail(GmCode::Nargout, "too many outputs: gmsmooth returns at most 4 (est, bw, se, info); got %d",
                nlhs);
  if (nlhs < 0) return gm_fail(GmCode::Nargout, "invalid number of outputs: %d", nlhs);
  return GmError{};
}

// What the checks leave for the plan.
struct Checked {
  GmMatrixView t;    // the design rows: 1 x n for a vector t, m x n for a matrix
  GmMatrixView dat;  // m x n
  bool tmatrix = false;
  GmVectorView tt;
  int nue = 0;
  GmBandwidth bandwidth;
  GmKernelOrder korder;
};

GmError check_tt(const GmArray& tt, Checked& c) {
  if (numel(tt) == 0)
    return gm_fail(GmCode::BadTt, "tt must hold at least one output point; got an empty %zux%zu array", tt.rows,
                tt.cols);
  if (shorter(tt) != 1)
    return gm_fail(GmCode::BadTt, "tt must be a vector of output points; got a %zux%zu array", tt.rows, tt.cols);
  // The count as the plan checks it, here in the call's order of checks.
  if (GmError e = gm_check_points(longer(tt))) return e;
  c.tt = GmVectorView{tt.data, longer(tt), 1};
  return GmError{};
}

// nue: empty counts as 0; of a longer array the first element counts; it
// must be 0, 1 or 2 exactly.
GmError check_nue(const GmArray& nue, Checked& c) {
  c.nue = 0;
  if (numel(nue) == 0) return GmError{};
  const double v = nue.data[0];
  if (!(v == 0.0 || v == 1.0 || v == 2.0))
    return gm_fail(GmCode::BadNue, "nue must be 0, 1 or 2 (the order of the derivative); got %s",
                gm_number_text(v).c_str());
  c.nue = static_cast<int>(v);
  return GmError{};
}

GmError check_bin(const GmArray& bin, Checked& c) {
  const std::size_t m = c.dat.rows;
  if (numel(bin) == 1 || m == 1) {
    // One bandwidth for every curve; a single curve takes the first
    // element of bin whatever its shape, and 0 (plug-in) when it is empty.
    c.bandwidth = GmBandwidth::one(numel(bin) > 0 ? bin.data[0] : 0.0);
  } else if (numel(bin) == m && (shorter(bin) == 1 || m == 0)) {
    c.bandwidth = GmBandwidth::per_curve({bin.data, m, 1});
  } else {
    return gm_fail(GmCode::BadBin,
                "invalid input bin (must be a scalar or a vector of one bandwidth per curve; got a %zux%zu array "
                "for %zu curves)",
                bin.rows, bin.cols, m);
  }
  return GmError{};
}

// The shapes of t and dat: t a vector of n points, or a matrix of the size
// of dat (more than one row and column); n of them at least 3.
GmError check_shapes(const GmArray& t, const GmArray& dat, Checked& c) {
  c.tmatrix = shorter(t) > 1;
  const GmMatrixView tv = GmMatrixView::column_major(t.data, t.rows, t.cols);
  c.dat = GmMatrixView::column_major(dat.data, dat.rows, dat.cols);
  if (c.tmatrix) {
    if (GmError e = gm_check_shape(tv, c.dat)) return e;
  }
  const std::size_t n = c.tmatrix ? t.cols : numel(t);
  if (GmError e = gm_check_count(n, c.tmatrix)) return e;
  if (GmError e = gm_check_columns(c.dat, n)) return e;
  c.t = c.tmatrix ? tv : GmMatrixView{t.data, 1, n, 0, 1};
  return GmError{};
}

// The checks that read every value of t and dat, in the call's order: t
// point by point (Inf, or NaN where dat is not), rows whose points are all
// equal, then Inf in dat.
GmError check_values_in_order(const Checked& c, const GmStop& stop) {
  GmDesignScan scan;
  if (GmError e = gm_check_design(c.t, c.tmatrix, &c.dat, stop, scan)) return e;
  return gm_check_values(c.dat, stop);
}

// a's text in lower case (the names and 'auto' are matched in any case).
std::string lower_text(const GmArray& a) {
  std::string s(a.text);
  for (char& ch : s) ch = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
  return s;
}

// The value of 'korder': 'auto', or a kernel order with a plug-in rule for
// the call's nue, as one real double.
GmError check_korder(const GmArray& v, Checked& c) {
  if (v.ischar) {
    if (!v.cut && v.rows <= 1 && lower_text(v) == "auto") {
      c.korder = GmKernelOrder::automatic();
      return GmError{};
    }
    return gm_fail(GmCode::BadKorder, "korder must be 'auto' or a kernel order (a number); got '%s%s'", v.text,
                   v.cut ? "..." : "");
  }
  if (!v.realdouble || v.ndims > 2 || numel(v) != 1)
    return gm_fail(GmCode::BadKorder, "korder must be 'auto' or a kernel order (one real double number)");
  const double k = v.data[0];
  const GmKernelOrder given = GmKernelOrder::given(k >= 0 && k <= 100 && k == std::floor(k) ? static_cast<int>(k) : -1);
  if (GmError e = gm_check_korder(given, c.nue)) {
    if (given.order >= 0) return e;
    return gm_fail(GmCode::BadKorder, "korder must be 'auto' or a kernel order (a whole number); got %s",
                   gm_number_text(k).c_str());
  }
  c.korder = given;
  return GmError{};
}

// The name-value options in[npos .. nrhs - 1]: pairs of a name (one row of
// text) and its value.
GmError check_options(int nrhs, int npos, const GmArray* in, Checked& c) {
  for (int i = npos; i < nrhs; i += 2) {
    const GmArray& name = in[i];
    if (!name.ischar || name.rows > 1)
      return gm_fail(GmCode::BadOption, "invalid option name at input %d (must be text, such as 'korder')", i + 1);
    if (i + 1 == nrhs)
      return gm_fail(GmCode::BadOption, "option '%s%s' has no value (options come in name-value pairs)", name.text,
                     name.cut ? "..." : "");
    if (name.cut || lower_text(name) != "korder")
      return gm_fail(GmCode::BadOption, "unknown option '%s%s' (gmsmooth takes 'korder')", name.text,
                     name.cut ? "..." : "");
    if (GmError e = check_korder(in[i + 1], c)) return e;
  }
  return GmError{};
}

// The checks of tt, nue and bin, then the options.
GmError check_later(int nrhs, int npos, const GmArray* in, Checked& c) {
  if (GmError e = check_class(in, kInTt)) return e;
  if (GmError e = check_tt(in[kInTt], c)) return e;
  if (npos >= 4) {
    if (GmError e = check_class(in, kInNue)) return e;
    if (GmError e = check_nue(in[kInNue], c)) return e;
  }
  if (npos == 5) {
    if (GmError e = check_class(in, kInBin)) return e;
    if (GmError e = check_bin(in[kInBin], c)) return e;
  }
  return check_options(nrhs, npos, in, c);
}

// The call's checks, in its order: the counts, the classes and shapes of
// t and dat, the values of t and dat, then tt, nue and bin. The values of
// t and dat are read here only when a later check fails (to report the
// earlier fault where there is one); otherwise the plan's own checks read
// them once, and in_call_order picks the fault this order reports first.
GmError check(int nlhs, int nrhs, const GmArray* in, Checked& c, const GmStop& stop) {
  if (nrhs > kMaxArgs) return check_counts(nlhs, nrhs, nrhs);
  const int npos = positional(nrhs, in);
  if (GmError e = check_counts(nlhs, nrhs, npos)) return e;
  if (GmError e = check_class(in, kInT)) return e;
  if (GmError e = check_class(in, kInDat)) return e;
  if (GmError e = check_shapes(in[kInT], in[kInDat], c)) return e;
  if (GmError later = check_later(nrhs, npos, in, c)) {
    if (GmError e = check_values_in_order(c, stop)) return e;
    return later;
  }
  return GmError{};
}

// A fault that the plan's checks of t and dat found, as the call's order
// reports it: the plan reads t before dat and Inf in a shared t before
// NaN, so of two faults the call may name another.
GmError in_call_order(const GmError& e, const Checked& c, const GmStop& stop) {
  if (e.code != GmCode::BadT && e.code != GmCode::BadDat) return e;
  const GmError first = check_values_in_order(c, stop);
  return first ? first : e;
}

// What the texts in MATLAB's terms need to know of the call.
GmMexCall call_of(int nrhs, const GmArray* in, const Checked& c) {
  GmMexCall call;
  if (nrhs > kInDat) {
    call.t_rows = in[kInT].rows;
    call.t_cols = in[kInT].cols;
    call.dat_rows = in[kInDat].rows;
    call.dat_cols = in[kInDat].cols;
    call.tmatrix = shorter(in[kInT]) > 1;
  }
  call.nue = c.nue;
  return call;
}

// What the host keeps for the call: its workers and the records of the
// curves (either may be null).
struct Kept {
  GmWorkers* workers;
  std::vector<GmCurveInfo>* info;
};

// The call's work, with its errors in the checks' terms.
GmError run(int nlhs, int nrhs, const GmArray* in, const GmCallbacks& cb, Kept kept, Checked& c);

}  // namespace

GmError gmsmooth_run(int nlhs, int nrhs, const GmArray* in, const GmCreate& create,
                     const GmSink& sink, const GmStop& stop, GmWorkers* workers,
                     std::vector<GmCurveInfo>* info) {
  Checked c;
  const GmError e = run(nlhs, nrhs, in, GmCallbacks{sink, stop, create, {}}, Kept{workers, info}, c);
  return gm_mex_worded(e, call_of(nrhs, in, c));
}

namespace {

GmError run(int nlhs, int nrhs, const GmArray* in, const GmCallbacks& cb, Kept kept, Checked& c) {
  const GmStop& stop = cb.stop;
  std::vector<GmCurveInfo>* info = kept.info;
  if (GmError e = check(nlhs, nrhs, in, c, stop)) return e;
  GmSettings settings;
  settings.deriv = c.nue;
  settings.korder = c.korder;
  settings.se = nlhs >= 3;
  settings.info = nlhs >= 4 && info;
  GmOutputs out;
  out.want_bw = nlhs >= 2;
  if (settings.info) {
    try {
      info->assign(c.dat.rows, GmCurveInfo{});
    } catch (const std::bad_alloc&) {
      return gm_fail(GmCode::OutOfMemory, "out of memory (curves: %zu, design points: %zu, output points: %zu)",
                     c.dat.rows, c.t.cols, c.tt.size);
    }
    out.info = info->data();
    out.want_bwse = true;
  }
  // The checks above leave to the plan only those of the values of t and dat.
  GmPlan plan(settings, kept.workers);
  const GmDesign design = c.tmatrix ? GmDesign::each_curve() : GmDesign::shared({c.t.data, c.t.cols, 1});
  if (GmError e = plan.set_design(design, cb)) return in_call_order(e, c, stop);
  if (GmError e = plan.set_points(c.tt, cb)) return e;
  const GmError e = plan.smooth({c.dat, c.bandwidth, c.tmatrix ? c.t : GmMatrixView{}}, out, cb);
  return e ? in_call_order(e, c, stop) : e;
}

}  // namespace
