// The MEX-shaped call of gmsmooth: nlhs/nrhs, column-major host arrays and
// MATLAB's error texts, as a thin host-free layer over the typed entry
// (gateway/plan.h). The MEX entry, the tests, the fuzzers and the refactor
// driver call gmsmooth_run; a new front end should use GmPlan instead.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gateway/plan.h"

// Argument positions. Of the outputs (GmOutput, plan.h) kMaxOutputs counts
// the matrices made through GmCreate; the fourth output, info, reaches the
// host as one GmCurveInfo per curve.
// After the positional ones (at most kMaxInputs), name-value options may
// follow, started by the first char argument from position kInNue on: at
// most kMaxArgs arguments in all.
enum GmInput { kInT = 0, kInDat = 1, kInTt = 2, kInNue = 3, kInBin = 4, kMaxInputs = 5, kMaxArgs = 25 };

// One host argument as the host describes it. data points to rows * cols
// doubles stored column by column; it is read only when realdouble is true,
// ndims is 2 and rows * cols > 0.
struct GmArray {
  const double* data = nullptr;
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::size_t ndims = 2;
  bool realdouble = true;  // a real, full (not sparse), double array
  // A char array (realdouble false): its characters, cut to the first
  // sizeof text - 1 (cut true when there were more), for an option's name
  // or value; rows as the host gives them (a name is one row).
  bool ischar = false;
  bool cut = false;
  char text[32] = {};
};

// Checks nlhs, nrhs and in[0 .. min(nrhs, kMaxArgs) - 1] (the positional
// inputs t, dat, tt, nue, bin, then name-value options from the first char
// argument at position kInNue or later: 'korder' with 'auto' or an order
// of gm_korders(nue); names and 'auto' in any case; the last of a repeated
// name counts), creates the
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
// The call runs through a GmPlan made for it on workers (the plan's own
// threads when it is null), GMSMOOTH_NUM_THREADS of them when that holds a positive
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
