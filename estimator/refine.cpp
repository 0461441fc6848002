// Variance refinement from the residuals of the final estimate.
#include <cmath>

#include "estimator/stages.h"
#include "variance/variance.h"

namespace {

constexpr double kGoodFit = 0.8799999952316284;  // 0.88 in single precision

}  // namespace

bool zrefine(Stage& s, Workspace& ws, const double* est) {
  // Only for a curve estimate with a good fit, whose variance was estimated
  // in this call and not yet refined.
  if (s.refined || s.sigma2 == s.sigin || s.fitm < kGoodFit || s.k.nue > 0) return false;
  // Residuals need an output point on either side of each design point.
  const int ntt = s.tt.n;
  if (ntt < 2) return false;

  // The residuals at the design points of the functional interval that the
  // output points cover: observation minus the estimate interpolated
  // linearly between the output points around it.
  const double* t = s.c.t;
  const double* tt = s.tt.x;
  const double tlo = (s.fun.left < tt[0]) ? tt[0] : s.fun.left;
  const double thi = (s.fun.right > tt[ntt - 1]) ? tt[ntt - 1] : s.fun.right;
  ws.scratch.resize(s.c.n);
  double* res = ws.scratch.data();
  int nres = 0;
  int ifirst = -1;
  int j = 1;  // the output point above the design point
  for (int i = s.ilo; i <= s.ihi; ++i) {
    const double ti = t[i];
    if (!(tlo <= ti && ti <= thi)) continue;
    if (ifirst < 0) ifirst = i;
    while (j < ntt - 1 && tt[j] < ti) ++j;
    res[nres] = ((est[j] - est[j - 1]) * (tt[j] - ti)) / (tt[j] - tt[j - 1]) +
                (s.c.y[i] - est[j]);
    ++nres;
  }
  // Pseudo-residuals need three points.
  if (nres < 3) return false;

  const ResidualVariance rv = resvar(t + ifirst, res, nres);
  s.sigin = rv.var;
  if (rv.has_fit) s.fitm = rv.fit;
  const double ratio = s.sigma2 / s.sigin;
  // Adopt only a finite estimate below half the first one.
  if (ratio <= 2.0 || !std::isfinite(s.sigin)) return false;
  s.sigma2 = s.sigin;
  s.refined = true;
  return true;
}
