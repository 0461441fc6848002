// The values of the typed entry (batch/plan.h): error codes and errors,
// strided views of the caller's arrays, callbacks, settings, the design,
// bandwidths, batches, the per-curve information, the outputs and the kept
// workers. The plan and the batch engine under it (curves, points, checks,
// kernel orders) share them; the engine includes this header, not the
// plan's. Host-free: nothing here writes to stdout or ends the process.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "estimator/report.h"
#include "runtime/release.h"
#include "smoother/design.h"

// ---------------------------------------------------------------------------
// Errors as values.

// What went wrong; Ok when nothing did. Each code has one identifier.
enum class GmCode {
  Ok,
  Nargin,        // gmsmooth:nargin (the MEX-shaped call only)
  Nargout,       // gmsmooth:nargout (the MEX-shaped call only)
  BadT,          // gmsmooth:badT
  BadDat,        // gmsmooth:badDat
  BadTt,         // gmsmooth:badTt
  BadNue,        // gmsmooth:badNue
  BadBin,        // gmsmooth:badBin
  BadThreads,    // gmsmooth:badThreads (settings.threads below 0)
  BadKorder,     // gmsmooth:badKorder (a kernel order the derivative has no plug-in for)
  BadOption,     // gmsmooth:badOption (a name-value option: unknown name, no value; MEX only)
  BadOutput,     // gmsmooth:badOutput (an output view missing or too small)
  NotReady,      // gmsmooth:notReady (smooth before set_design / set_points)
  OutOfMemory,   // gmsmooth:outOfMemory
  Interrupted,   // gmsmooth:interrupted (the stop check said stop)
  Internal,      // gmsmooth:internal (a system failure other than memory)
};

// The identifier of a code, such as "gmsmooth:badT"; null for Ok.
const char* gm_error_id(GmCode code);

// The kind of fault a check found, for a front end that words its own text
// from the error's facts.
enum class GmFault {
  None,         // not told (the MEX-shaped call's own checks, memory, stop)
  TooFew,       // count below expected (design or output points)
  TooMany,      // count above expected
  NotFinite,    // value (Inf) at (row, column)
  NanInDesign,  // t is NaN at column where the data's row is not
  AllEqual,     // the points of a design row (row; -1 for a shared t) are all equal
  Transposed,   // the data has the transposed shape of what was expected
  WrongCount,   // count (columns, rows or bandwidths) where expected were needed
  OutOfRange,   // value is none of the allowed settings
  Missing,      // no place for an output (arg), or the plan step not yet done
};

// Why a call was rejected, or Ok. The text names the argument, says what
// is wrong and what was expected, in this entry's terms: 0-based indices
// "t[1, 4]", shapes "(3, 4)", the names t, y, x, deriv, bandwidth, threads
// and korder; it never starts with the function's name. A front end with
// terms of its own (MATLAB's dat and 1-based indices, Python's axes)
// words its text from the code and the facts. Held in place, not on the heap (trivially destructible), so that
// the MEX entry can raise it without running destructors.
// The facts (fault, arg, row, column, value, count, expected) are set by the
// checks of the typed entry where they are known: -1 or NaN where not,
// row and column 0-based.
struct GmError {
  GmCode code = GmCode::Ok;
  const char* id = nullptr;  // gm_error_id(code): null when the call succeeded
  char text[256] = {};
  GmFault fault = GmFault::None;
  const char* arg = nullptr;  // the output or plan step of Missing; null: the code's argument
  std::ptrdiff_t row = -1;
  std::ptrdiff_t column = -1;
  std::ptrdiff_t count = -1;
  std::ptrdiff_t expected = -1;
  double value = std::numeric_limits<double>::quiet_NaN();
  explicit operator bool() const { return id != nullptr; }
};
using GmStatus = GmError;

// ---------------------------------------------------------------------------
// Views.

// A read-only rows x cols matrix: element (r, i) at data[r * row_stride +
// i * col_stride]. Row-major: row_stride = cols, col_stride = 1;
// column-major: row_stride = 1, col_stride = rows. data is read only where
// rows * cols > 0.
struct GmMatrixView {
  const double* data = nullptr;
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::ptrdiff_t row_stride = 0;
  std::ptrdiff_t col_stride = 0;
  static GmMatrixView row_major(const double* d, std::size_t rows, std::size_t cols) {
    return {d, rows, cols, static_cast<std::ptrdiff_t>(cols), 1};
  }
  static GmMatrixView column_major(const double* d, std::size_t rows, std::size_t cols) {
    return {d, rows, cols, 1, static_cast<std::ptrdiff_t>(rows)};
  }
  double at(std::size_t r, std::size_t i) const {
    return data[static_cast<std::ptrdiff_t>(r) * row_stride + static_cast<std::ptrdiff_t>(i) * col_stride];
  }
};

// A read-only vector: element i at data[i * stride].
struct GmVectorView {
  const double* data = nullptr;
  std::size_t size = 0;
  std::ptrdiff_t stride = 1;
  double at(std::size_t i) const { return data[static_cast<std::ptrdiff_t>(i) * stride]; }
};

// A writable matrix whose shape the call knows (m curves x its points):
// element (r, j) at data[r * row_stride + j * col_stride]. Null data: the
// output is made through GmCallbacks::create (column-major) or, for bw,
// not written.
struct GmOutMatrix {
  double* data = nullptr;
  std::ptrdiff_t row_stride = 0;
  std::ptrdiff_t col_stride = 0;
};

// A writable vector of one value per curve: element r at data[r * stride].
struct GmOutVector {
  double* data = nullptr;
  std::ptrdiff_t stride = 1;
};

// ---------------------------------------------------------------------------
// Conditions, stop check, output allocation.

// A condition of curve (0-based, within the batch) for the host to show.
struct GmMessage {
  Report report;
  std::size_t curve = 0;
};
using GmSink = std::function<void(const GmMessage&)>;

// The text of a message: the estimator's text (with the new kernel order
// for KernelOrder) or, for the conditions of a curve's data, a text that
// names the curve.
std::string gm_message_text(const GmMessage& m);

// The host's interrupt check: true once the user has asked to stop.
using GmStop = std::function<bool()>;

// Output positions of GmCreate.
// create sees kOutEst..kOutSe and kOutBwse (the host puts the last into
// info), so positions below kMaxCreated.
enum GmOutput {
  kOutEst = 0,
  kOutBw = 1,
  kOutSe = 2,
  kMaxOutputs = 3,
  kOutInfo = 3,
  kMaxNargout = 4,
  kOutBwse = 4,
  kMaxCreated = 5
};

// Creates output pos (kOutEst, kOutBw, kOutSe or kOutBwse) as a rows x cols double
// matrix and returns its data, column by column (may be null when
// rows * cols = 0). It may throw std::bad_alloc: the call then fails with
// OutOfMemory.
using GmCreate = std::function<double*(int pos, std::size_t rows, std::size_t cols)>;

// Like GmCreate, in a layout of the host's choice: the view of a rows x
// cols matrix (of bw, element r at data[r * row_stride]); null data as
// GmCreate's null. Used instead of create when given.
using GmCreateView = std::function<GmOutMatrix(int pos, std::size_t rows, std::size_t cols)>;

// What the plan calls back, all on the thread that calls smooth (or
// set_design / set_points): sink with each condition as it arises, in curve
// order, a condition of the whole batch (NumThreads) first with curve 0;
// stop, when given, throughout the work (the checks, the sorts, between
// curves, between and within the chunks of every pass); create for each
// output whose view has no data, only after every check has passed, so
// that a failed check leaves nothing created. Nothing else is called back.
struct GmCallbacks {
  GmSink sink;
  GmStop stop;
  GmCreate create;
  GmCreateView create_view;
};

// ---------------------------------------------------------------------------
// Settings, design, batches, outputs.

// The kernel order of the estimates. Default: the default of each
// derivative (gm_default_korder: Auto for the curve, nue + 2 for
// derivatives). Given: that order, one
// of gm_korders(nue) (others are rejected, BadKorder). Auto: per curve
// whose bandwidth the plug-in chooses, the order that gm_auto_order takes
// (batch/korder.h: the smaller estimated error, checked by Cp, among 2
// and 4 for the curve and 3 and 5, blended into 3 near the ends, for the
// first derivative; 4 for the second; a curve with a given bandwidth gets
// order nue + 2); it costs one plug-in and estimate per order that can be
// chosen.
struct GmKernelOrder {
  enum class Kind { Default, Auto, Given };
  Kind kind = Kind::Default;
  int order = 0;  // Given
  static GmKernelOrder automatic() { return {Kind::Auto, 0}; }
  static GmKernelOrder given(int k) { return {Kind::Given, k}; }
};

struct GmSettings {
  int deriv = 0;       // order of the derivative: 0, 1 or 2
  GmKernelOrder korder;  // the kernel order (default: 'auto' for nue 0, else nue + 2)
  bool se = false;     // standard errors of the estimates
  bool info = false;   // a GmCurveInfo per curve (its dof comes with it)
  int threads = 0;     // 0: GMSMOOTH_NUM_THREADS if valid, else all hardware threads
                       // (at most the hardware threads either way)
};

// The design: one vector t of n points shared by every curve, or per curve,
// each batch then bringing its own t of the batch's shape (row r for curve
// r). A shared t is viewed, not copied: it must stay alive and unchanged
// while the plan uses it.
struct GmDesign {
  bool per_curve = false;
  GmVectorView t;  // the shared design (unused per curve)
  static GmDesign shared(GmVectorView t) { return {false, t}; }
  static GmDesign each_curve() { return {true, {}}; }
};

// The bandwidths of a batch: chosen by the plug-in rule for every curve
// (Automatic), one given value for all (One), or one per curve (PerCurve,
// element r of values for curve r). A given value <= 0 lets the plug-in
// choose, with the condition PluginBandwidth; one outside the smoother's
// bounds is set to the bound, with BandwidthClamped.
struct GmBandwidth {
  enum class Kind { Automatic, One, PerCurve };
  Kind kind = Kind::Automatic;
  double value = 0.0;     // One
  GmVectorView values;    // PerCurve: one per curve of the batch
  static GmBandwidth automatic() { return {}; }
  static GmBandwidth one(double h) { return {Kind::One, h, {}}; }
  static GmBandwidth per_curve(GmVectorView v) { return {Kind::PerCurve, 0.0, v}; }
};

// A batch of m curves: row r of y is curve r at the n design points (NaN
// marks a missing observation); t only for a plan whose design is per
// curve, of y's shape, NaN only where y is NaN.
struct GmBatch {
  GmMatrixView y;
  GmBandwidth bandwidth;
  GmMatrixView t;
};

// What each curve's estimate used (the fourth output of the MEX function):
// the bandwidth (bw's value), whether the plug-in chose it, where it lies
// against its bounds (Result::bound), the residual variance and its degrees
// of freedom in the units of y squared, the kernel order used (with 'auto'
// the one chosen for the curve), the observations
// used (NaN ones left out), whether the variance refinement was adopted. A
// curve that was not estimated (fewer than 3 usable observations) keeps
// these defaults: NaN, false and Bound::None.
struct GmCurveInfo {
  double bandwidth = std::numeric_limits<double>::quiet_NaN();
  bool chosen = false;
  Bound bound = Bound::None;
  double variance = std::numeric_limits<double>::quiet_NaN();
  double dof = std::numeric_limits<double>::quiet_NaN();
  double korder = std::numeric_limits<double>::quiet_NaN();
  double nobs = std::numeric_limits<double>::quiet_NaN();
  bool refined = false;
  // The predicted standard deviation of log(bandwidth) from sample to
  // sample: 0 for a given bandwidth or one at a bound.
  double bwlogsd = std::numeric_limits<double>::quiet_NaN();
  // The widths of the zones at the left and the right end of the data
  // (from the first and the last usable design point inward) whose
  // derivative estimates are unreliable: the window there holds fewer than
  // korder + 2 distinct design points or more than half of them. 0 at a
  // reliable end and for the curve itself (nue 0).
  double unreliable_left = std::numeric_limits<double>::quiet_NaN();
  double unreliable_right = std::numeric_limits<double>::quiet_NaN();
  // The kernel order and bandwidth of the estimates near the ends: korder
  // and bandwidth, except where 'auto' gave a derivative order nue + 4 and
  // blended it into order nue + 2 (with this bandwidth) near the ends.
  double korder_ends = std::numeric_limits<double>::quiet_NaN();
  double bandwidth_ends = std::numeric_limits<double>::quiet_NaN();
};

// Where a batch's results go, for its m curves and the plan's nx points:
// est (m x nx) always, made through create when its data is null; bw (m)
// when its data is given or, with want_bw, made through create as m x 1;
// se (m x nx) when settings.se, likewise; info (m records) when
// settings.info and given. Views must not overlap one another or the inputs.
struct GmOutputs {
  GmOutMatrix est;
  GmOutVector bw;
  bool want_bw = false;  // make bw through create when bw.data is null
  GmOutMatrix se;
  GmCurveInfo* info = nullptr;
  // With settings.info: the estimates' spread that the bandwidth's spread
  // adds (m x nx, |d est / d log h| * bwlogsd), when its data is given or,
  // with want_bwse, made through create at kOutBwse.
  GmOutMatrix bwse;
  bool want_bwse = false;
};

// ---------------------------------------------------------------------------
// Kept threads.

class Pool;

// Worker threads kept from one call to the next, so that a call starts no
// threads, and the thread that gives a long call's work memory back to the
// system after the call has returned: a host front end keeps one for its
// session (and ends it before the module is unloaded) and lends it to its
// plans. One call at a time may use it, on the thread that makes the call.
class GmWorkers {
 public:
  GmWorkers();
  // Releases what it holds, ends and joins the threads (in a forked
  // process, leaves the threads it inherited alone).
  ~GmWorkers();
  GmWorkers(const GmWorkers&) = delete;
  GmWorkers& operator=(const GmWorkers&) = delete;
  // A pool of up to `threads` workers: the one kept, when it was made for
  // the same count in this process, else a new one (a process forked from
  // the one that made them has none of the kept threads). May hold fewer
  // workers than asked for when the system cannot start more threads.
  Pool& pool(int threads);
  // Where a call hands the work memory that takes long to give back.
  Releaser& releaser() { return releaser_; }

 private:
  Releaser releaser_;
  std::unique_ptr<Pool> pool_;
  int threads_ = 0;
};
