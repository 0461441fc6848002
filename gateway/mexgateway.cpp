// MEX entry of gmsmooth: reads the host's arrays, runs the host-free gateway
// work and reports its error, with its identifier, to the host.
#include "mex.h"

#include <cstdio>
#include <string>

#include "gateway/gmcore.h"

namespace {

GmArray describe(const mxArray* a) {
  GmArray d;
  d.rows = mxGetM(a);
  d.cols = mxGetN(a);
  d.ndims = mxGetNumberOfDimensions(a);
  d.realdouble = mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a);
  d.data = d.realdouble ? mxGetPr(a) : nullptr;
  return d;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  GmError err;
  {
    GmArray in[kMaxInputs];
    for (int i = 0; i < nrhs && i < kMaxInputs; ++i) in[i] = describe(prhs[i]);
    // The host always provides plhs[0], also for nlhs = 0, and returns what
    // is put there as ans.
    const GmCreate create = [plhs](int pos, std::size_t rows, std::size_t cols) {
      plhs[pos] = mxCreateDoubleMatrix(rows, cols, mxREAL);
      return mxGetPr(plhs[pos]);
    };
    // Each message is one line on standard output: a blank, then its text.
    const GmSink sink = [](const GmMessage& m) {
      const std::string line = " " + gm_message_text(m) + "\n";
      std::fputs(line.c_str(), stdout);
    };
    err = gmsmooth_run(nlhs, nrhs, in, create, sink);
  }
  // Raised only here, after everything above has been released: raising
  // leaves this function without running destructors. The text is passed
  // as an argument, not as the format, so that a '%' in it stays as it is.
  if (err) mexErrMsgIdAndTxt(err.id, "%s", err.text);
}
