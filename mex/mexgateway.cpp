// MEX entry of gmsmooth: reads the host's arrays, runs the host-free gateway
// work, issues its warnings through the host's warning mechanism and
// reports its error, with its identifier, to the host. The host's Ctrl-C
// stops the work between curves and between chunks of every pass.
#include "mex.h"

#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "batch/checks.h"
#include "mex/gmcore.h"
#include "mex/warnings.h"

#ifdef MATLAB_MEX_FILE
// MATLAB's own interrupt check, in libut.
extern "C" bool utIsInterruptPending();
#else
// Octave's interrupt state, in liboctave: above 0 while a Ctrl-C waits.
#include <octave/quit.h>
#endif

namespace {

// What is still alive when an error or a warning leaves this function
// without running destructors must own nothing.
static_assert(std::is_trivially_destructible<GmError>::value, "GmError must own nothing");
static_assert(std::is_trivially_destructible<GmWarnings>::value, "GmWarnings must own nothing");
static_assert(std::is_trivially_destructible<GmWarning>::value, "GmWarning must own nothing");

GmArray describe(const mxArray* a) {
  GmArray d;
  d.rows = mxGetM(a);
  d.cols = mxGetN(a);
  d.ndims = mxGetNumberOfDimensions(a);
  d.realdouble = mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a);
  d.data = d.realdouble ? mxGetPr(a) : nullptr;
  // An option's name or text value, copied into d (cut to fit; a
  // character beyond ASCII as '?'), column by column as the host stores it.
  d.ischar = mxIsChar(a);
  if (d.ischar) {
    const std::size_t count = mxGetNumberOfElements(a);
    const mxChar* c = mxGetChars(a);
    const std::size_t keep = count < sizeof d.text ? count : sizeof d.text - 1;
    for (std::size_t i = 0; i < keep && c; ++i) {
      d.text[i] = static_cast<unsigned>(c[i]) < 128u ? static_cast<char>(c[i]) : '?';
    }
    d.cut = keep < count;
  }
  return d;
}

// True once the user has pressed Ctrl-C. Only reads the host's state: the
// host handles the interrupt itself once the call has ended.
bool interrupt_pending() {
#ifdef MATLAB_MEX_FILE
  return utIsInterruptPending();
#else
  return octave_interrupt_state > 0;
#endif
}

// Ends an interrupted call, with everything released, as the host ends any
// other work on Ctrl-C: no partial result reaches the caller, and nothing is
// printed but what the host prints for an interrupt.
void leave_interrupted(int nlhs, mxArray* plhs[], const GmError& err) {
#ifdef MATLAB_MEX_FILE
  // MATLAB handles the pending interrupt once the function returns. The
  // outputs are dropped, so that a partly filled result can never be
  // assigned.
  for (int k = 0; k < (nlhs > 1 ? nlhs : 1); ++k) {
    if (plhs[k]) mxDestroyArray(plhs[k]);
    plhs[k] = nullptr;
  }
  (void)err;
#else
  // Octave's interrupt, thrown as at any point where Octave checks for one:
  // the call returns nothing, try/catch does not stop it, and the session
  // goes back to its prompt. Should the interrupt be no longer pending, the
  // call still fails rather than return a partial result.
  (void)nlhs;
  (void)plhs;
  OCTAVE_QUIT;
  mexErrMsgIdAndTxt(err.id, "%s", err.text);
#endif
}

// Runs make, which creates host arrays, and returns what it returns.
// Octave reports an array it cannot allocate by raising its own error
// ("failed to allocate N bytes"), an exception that unwinds through the
// caller's frames; it is thrown on as std::bad_alloc, so that the call
// fails as out of memory with its own text. MATLAB ends the MEX call itself
// when an mxCreate function fails, with its own out-of-memory error.
template <class Make>
auto host_allocated(Make make) -> decltype(make()) {
#ifdef MATLAB_MEX_FILE
  return make();
#else
  try {
    return make();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    throw std::bad_alloc();
  }
#endif
}

// The worker threads of the session: started by the first call that needs
// them and kept for the next ones, so that a call starts no threads. They
// end when the host clears the module (or the session ends).
std::unique_ptr<GmWorkers>& session_workers() {
  static std::unique_ptr<GmWorkers> workers;
  return workers;
}

void end_session_workers() { session_workers().reset(); }

// The session's workers, made on the first call; null when there is no
// memory for them (the call then makes its own).
GmWorkers* workers_of_session() {
  std::unique_ptr<GmWorkers>& workers = session_workers();
  if (!workers) {
    try {
      workers = std::make_unique<GmWorkers>();
      mexAtExit(end_session_workers);
    } catch (const std::bad_alloc&) {
    }
  }
  return workers.get();
}

// The fourth output from the curves' records: a 1x1 struct whose fields
// are m x 1 columns, row r for curve r, and bwse, the m x p estimates'
// spread from the bandwidth's (an empty m x 0 matrix when not made); bound
// is a cell of char, '' for a bandwidth inside its bounds; unreliable is
// m x 2, the widths of the unreliable zones at the left and the right end;
// korderends and bwends the order and bandwidth used near the ends.
mxArray* info_struct(const std::vector<GmCurveInfo>& info, mxArray* bwse) {
  static const char* const names[] = {"bandwidth", "chosen", "bound",   "variance", "dof",
                                      "korder",    "nobs",   "refined", "bwlogsd",  "bwse",
                                      "unreliable", "korderends", "bwends"};
  const mwSize m = info.size();
  mxArray* s = mxCreateStructMatrix(1, 1, 13, const_cast<const char**>(names));
  const auto column = [&](int field, double GmCurveInfo::*value) {
    mxArray* a = mxCreateDoubleMatrix(m, 1, mxREAL);
    double* d = mxGetPr(a);
    for (mwSize r = 0; r < m; ++r) d[r] = info[r].*value;
    mxSetFieldByNumber(s, 0, field, a);
  };
  const auto flags = [&](int field, bool GmCurveInfo::*value) {
    mxArray* a = mxCreateLogicalMatrix(m, 1);
    mxLogical* l = mxGetLogicals(a);
    for (mwSize r = 0; r < m; ++r) l[r] = info[r].*value;
    mxSetFieldByNumber(s, 0, field, a);
  };
  column(0, &GmCurveInfo::bandwidth);
  flags(1, &GmCurveInfo::chosen);
  mxArray* bound = mxCreateCellMatrix(m, 1);
  for (mwSize r = 0; r < m; ++r) {
    const Bound b = info[r].bound;
    mxSetCell(bound, r, mxCreateString(b == Bound::Lower ? "lower" : b == Bound::Upper ? "upper" : ""));
  }
  mxSetFieldByNumber(s, 0, 2, bound);
  column(3, &GmCurveInfo::variance);
  column(4, &GmCurveInfo::dof);
  column(5, &GmCurveInfo::korder);
  column(6, &GmCurveInfo::nobs);
  flags(7, &GmCurveInfo::refined);
  column(8, &GmCurveInfo::bwlogsd);
  mxSetFieldByNumber(s, 0, 9, bwse ? bwse : mxCreateDoubleMatrix(m, 0, mxREAL));
  mxArray* zones = mxCreateDoubleMatrix(m, 2, mxREAL);
  double* z = mxGetPr(zones);
  for (mwSize r = 0; r < m; ++r) {
    z[r] = info[r].unreliable_left;
    z[m + r] = info[r].unreliable_right;
  }
  mxSetFieldByNumber(s, 0, 10, zones);
  column(11, &GmCurveInfo::korder_ends);
  column(12, &GmCurveInfo::bandwidth_ends);
  return s;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  GmError err;
  GmWarnings warnings;
  {
    GmArray in[kMaxArgs];
    for (int i = 0; i < nrhs && i < kMaxArgs; ++i) in[i] = describe(prhs[i]);
    // The host always provides plhs[0], also for nlhs = 0, and returns what
    // is put there as ans.
    // The bandwidth's share of the spread goes into the info struct.
    mxArray* bwse = nullptr;
    const GmCreate create = [plhs, &bwse](int pos, std::size_t rows, std::size_t cols) {
      mxArray*& a = pos == kOutBwse ? bwse : plhs[pos];
      a = host_allocated([rows, cols] { return mxCreateDoubleMatrix(rows, cols, mxREAL); });
      return mxGetPr(a);
    };
    const GmSink sink = [&warnings](const GmMessage& m) { warnings.add(m); };
    std::vector<GmCurveInfo> info;
    err = gmsmooth_run(nlhs, nrhs, in, create, sink, interrupt_pending, workers_of_session(), &info);
    if (!err && nlhs >= 4) {
      try {
        plhs[kOutInfo] = host_allocated([&info, bwse] { return info_struct(info, bwse); });
      } catch (const std::bad_alloc&) {
        // What was made of it goes with the call's other host arrays.
        err = gm_fail(GmCode::OutOfMemory, "out of memory (curves: %zu, for the info struct)", info.size());
      }
    }
  }
  // Everything below runs after the block above has released all it held:
  // raising an error, and issuing a warning that the user has turned into
  // an error, leave this function without running destructors. Texts are
  // passed as arguments, not as formats, so that a '%' in them stays as it is.
  if (err && std::strcmp(err.id, "gmsmooth:interrupted") == 0) {
    leave_interrupted(nlhs, plhs, err);
    return;
  }
  const std::size_t curves = nrhs > 1 ? mxGetM(prhs[1]) : 0;
  for (int k = 0; k < warnings.count(); ++k) {
    const GmWarning w = warnings.warning(k, curves);
    mexWarnMsgIdAndTxt(w.id, "%s", w.text);
  }
  if (err) mexErrMsgIdAndTxt(err.id, "%s", err.text);
}
