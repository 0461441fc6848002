// Host-free gateway work: the argument checks and the per-curve loop of the
// gmsmooth module, over plain dimensions and pointers. The MEX entry and the
// tests and fuzzers all call gmsmooth_run.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "estimator/report.h"
#include "gateway/release.h"
#include "smoother/design.h"

// Argument positions.
enum GmInput { kInT = 0, kInDat = 1, kInTt = 2, kInNue = 3, kInBin = 4, kMaxInputs = 5 };
// kMaxOutputs counts the matrices made through GmCreate; the fourth output,
// info, reaches the host as one GmCurveInfo per curve.
enum GmOutput { kOutEst = 0, kOutBw = 1, kOutSe = 2, kMaxOutputs = 3, kOutInfo = 3, kMaxNargout = 4 };

// One host argument as the host describes it. data points to rows * cols
// doubles stored column by column; it is read only when realdouble is true,
// ndims is 2 and rows * cols > 0.
struct GmArray {
  const double* data = nullptr;
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::size_t ndims = 2;
  bool realdouble = true;  // a real, full (not sparse), double array
};

// Creates output pos (kOutEst, kOutBw or kOutSe) as a rows x cols double matrix and
// returns its data (column by column; may be null when rows * cols = 0).
using GmCreate = std::function<double*(int pos, std::size_t rows, std::size_t cols)>;

// What the estimate of one curve used, for the fourth output: the bandwidth
// (bw's value), whether the plug-in chose it, where it lies against its
// bounds (Result::bound), the residual variance and its degrees of freedom
// in the units of dat squared, the kernel order, the observations used (NaN
// ones left out), whether the variance refinement was adopted. A curve
// that was not estimated (fewer than 3 usable observations) keeps these
// defaults: NaN, false and Bound::None.
struct GmCurveInfo {
  double bandwidth = std::numeric_limits<double>::quiet_NaN();
  bool chosen = false;
  Bound bound = Bound::None;
  double variance = std::numeric_limits<double>::quiet_NaN();
  double dof = std::numeric_limits<double>::quiet_NaN();
  double korder = std::numeric_limits<double>::quiet_NaN();
  double nobs = std::numeric_limits<double>::quiet_NaN();
  bool refined = false;
};

// A condition of curve (0-based) for the host to show.
struct GmMessage {
  Report report;
  std::size_t curve = 0;
};
using GmSink = std::function<void(const GmMessage&)>;

// The host's interrupt check: true once the user has asked to stop.
using GmStop = std::function<bool()>;

// The text of a message: the estimator's text (with the new kernel order
// for KernelOrder) or, for the conditions of a curve's data, a text that
// names the curve.
std::string gm_message_text(const GmMessage& m);

// Why a call was rejected: the host's error identifier ("gmsmooth:badT" and
// so on) and a text that names the argument, says what is wrong and what was
// expected. The text is held in place, not on the heap, so that the MEX entry
// can raise it (which leaves the entry without running destructors) with
// nothing left to release.
struct GmError {
  const char* id = nullptr;  // null when the call succeeded
  char text[256] = {};
  explicit operator bool() const { return id != nullptr; }
};

class Pool;

// Worker threads kept from one call to the next, so that a call starts no
// threads, and the thread that gives a long call's work memory back to the
// system after the call has returned: a host front end keeps one for its
// session (and ends it before the module is unloaded). One call at a time
// may use it, on the thread that makes the call.
class GmWorkers {
 public:
  GmWorkers();
  ~GmWorkers();  // releases what it holds, ends and joins the threads
  GmWorkers(const GmWorkers&) = delete;
  GmWorkers& operator=(const GmWorkers&) = delete;
  // A pool of up to `threads` workers: the one kept, when it was made for
  // the same count, else a new one. May hold fewer workers than asked for
  // when the system cannot start more threads.
  Pool& pool(int threads);
  // Where a call hands the work memory that takes long to give back.
  Releaser& releaser() { return releaser_; }

 private:
  Releaser releaser_;
  std::unique_ptr<Pool> pool_;
  int threads_ = 0;
};

// Checks nlhs, nrhs and in[0 .. min(nrhs, kMaxInputs) - 1], creates the
// outputs through create and fills them: row r of the estimates holds curve
// r (row r of dat, at the points of t or, when t is a matrix of dat's size,
// of row r of t; sorted with them where t is not, equal points in the
// order given) at the output points in the order of tt; element r of the
// bandwidths holds the bandwidth used for it; with nlhs >= 3, element
// (r, j) of the third output holds the standard error of estimate (r, j),
// NaN where the estimate is NaN; with nlhs = 4 and info given, info is
// resized to m and (*info)[r] describes curve r (GmCurveInfo), for the
// host to build its fourth output from. nlhs = 0 (no output named by the
// caller) creates the estimates all the same, which the host returns as
// ans. Returns an empty GmError on success, otherwise the reason (nothing
// has been computed then). Each curve's warnings go to sink as they arise,
// in curve order; a condition of the whole call (NumThreads) comes first,
// with curve 0. stop, when given, is polled on the calling thread only,
// throughout the call: in the checks of t and dat, the sorts of the output
// points and of t, between curves, and between and within the chunks of
// every pass;
// once it says stop the call ends with the error gmsmooth:interrupted,
// having released everything it held.
//
// Threads: create, sink and stop are called on the calling thread only.
// The work runs on the threads of workers (a pool made for this call when
// it is null), GMSMOOTH_NUM_THREADS of them when that holds a positive
// whole number (at most the hardware threads), else one per hardware
// thread. Never ends the process: a failure of the system (memory, a
// thread that cannot start) is an error with its identifier or runs on
// fewer threads, with the same results. The work memory of a long curve
// (some 10^6 points and up) is given back to the system on a thread of
// workers after the call has returned, success or not; the next call on
// the same workers first waits for that.
GmError gmsmooth_run(int nlhs, int nrhs, const GmArray* in, const GmCreate& create,
                     const GmSink& sink, const GmStop& stop = {}, GmWorkers* workers = nullptr,
                     std::vector<GmCurveInfo>* info = nullptr);
