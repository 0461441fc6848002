// For the coverage benchmark only (bench/band_coverage.m), until gmsmooth
// returns the degrees of freedom itself: dof = band_dof(t, dat, nue[, bw]), each
// curve's (row's) degrees of freedom of its residual variance, as the
// estimator works them out with the gateway's options (kernel order
// nue + 2, plug-in bandwidth, variance and functional on the middle 80 %
// of the range; bw, when given, the bandwidth of every curve). t: n
// ascending design points; dat: m x n, no NaN.
#include "mex.h"

#include <vector>

#include "estimator/estimator.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs < 3 || nrhs > 4 || nlhs > 1) {
    mexErrMsgIdAndTxt("band_dof:nargin", "usage: dof = band_dof(t, dat, nue[, bw])");
  }
  for (int k = 0; k < nrhs; ++k) {
    if (!mxIsDouble(prhs[k]) || mxIsComplex(prhs[k]) || mxIsSparse(prhs[k])) {
      mexErrMsgIdAndTxt("band_dof:badInput", "band_dof: input %d must be a real double array", k + 1);
    }
  }
  const int n = static_cast<int>(mxGetNumberOfElements(prhs[0]));
  const mwSize m = mxGetM(prhs[1]);
  if (n < 3 || static_cast<int>(mxGetN(prhs[1])) != n) {
    mexErrMsgIdAndTxt("band_dof:badDat", "band_dof: dat must have one column per element of t (n >= 3)");
  }
  const double* t = mxGetPr(prhs[0]);
  const double* dat = mxGetPr(prhs[1]);
  Options o;
  o.nue = static_cast<int>(mxGetScalar(prhs[2]));
  o.korder = o.nue + 2;
  o.functional = Interval{t[0] + (t[n - 1] - t[0]) * 0.1, t[0] + (t[n - 1] - t[0]) * 0.9};
  o.grid_points = 400;
  o.dof = true;
  if (nrhs == 4) o.bandwidth = mxGetScalar(prhs[3]);
  plhs[0] = mxCreateDoubleMatrix(m, 1, mxREAL);
  double* dof = mxGetPr(plhs[0]);
  Workspace ws;
  std::vector<double> y(n);
  double est = 0.0;
  const Reporter quiet = [](const Report&) {};
  for (mwSize r = 0; r < m; ++r) {
    for (int i = 0; i < n; ++i) y[i] = dat[r + static_cast<std::size_t>(i) * m];
    const Result res = zederi({t, y.data(), n}, {t, 1}, o, ws, quiet, &est);
    dof[r] = res.dof;
  }
}
