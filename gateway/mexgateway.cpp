// MEX entry of gmsmooth: reads the host's arrays, runs the host-free gateway
// work and reports its error to the host.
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
  GmArray in[kMaxInputs];
  for (int i = 0; i < nrhs && i < kMaxInputs; ++i) in[i] = describe(prhs[i]);
  const GmCreate create = [plhs](int pos, std::size_t rows, std::size_t cols) {
    plhs[pos] = mxCreateDoubleMatrix(rows, cols, mxREAL);
    return mxGetPr(plhs[pos]);
  };
  // Each message is one line on standard output: a blank, then its text.
  const GmSink sink = [](const GmMessage& m) {
    const std::string line = " " + gm_message_text(m) + "\n";
    std::fputs(line.c_str(), stdout);
  };
  const char* err = gmsmooth_run(nlhs, nrhs, in, create, sink);
  // Raised only here, after the work above has released everything it held.
  if (err) mexErrMsgTxt(err);
}
