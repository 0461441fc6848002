// Variance refinement from the residuals of the final estimate, and the
// variance function for errors whose variance changes along the curve.
//
// Refinement: wdat column 3 rows 1..nres hold the residuals, column 4 rows
// 1..nres their pseudo-residuals (scratch, refilled when a variance is
// adopted). Variance function: column 2 rows 1..n the squared
// pseudo-residuals, column 3 rows 1..n a copy of t, column 4 the variance.
#include <cmath>

#include "estimator/zstate.h"
#include "smoother/powers.h"
#include "smoother/smoother.h"
#include "variance/variance.h"

namespace {

constexpr double kGoodFit = 0.8799999952316284;   // 0.88 in single precision
constexpr double kVarBandwidth = 0.20000000298023224;  // 0.2 in single precision

}  // namespace

bool zrefine(ZState& z) {
  if (z.refined || z.sigma2 == z.sigin || z.fitm < kGoodFit || z.hetero != 0 ||
      z.nue > 0) {
    return false;
  }
  // Residuals need an output point on either side of each design point.
  if (z.ntt < 2) return false;

  const double* t = z.t;
  const double* tt = z.tt;
  const double* est = z.est;
  const double tlo = (z.fleft < tt[0]) ? tt[0] : z.fleft;
  const double thi = (z.fright > tt[z.ntt - 1]) ? tt[z.ntt - 1] : z.fright;

  double* res = z.wcol(3) + 1;
  int nres = 0;
  int ifirst = 0;
  int j = 1;  // 0-based index of the upper output point of the interval
  for (int i = z.ilo; i <= z.ihi; ++i) {
    const double ti = t[i - 1];
    if (!(tlo <= ti && ti <= thi)) continue;
    if (ifirst == 0) ifirst = i;
    while (j < z.ntt - 1 && tt[j] < ti) ++j;
    res[nres] = ((est[j] - est[j - 1]) * (tt[j] - ti)) / (tt[j] - tt[j - 1]) +
                (z.obs[i - 1] - est[j]);
    ++nres;
  }
  // Pseudo-residuals need three points.
  if (nres < 3) return false;

  resvar(t + (ifirst - 1), res, nres, z.wcol(4) + 1, z.fitm, z.sigin);
  const double ratio = z.sigma2 / z.sigin;
  // Adopt only a finite estimate below half the first one.
  if (ratio <= 2.0 || !std::isfinite(z.sigin)) return false;
  z.sigma2 = z.sigin;
  fillvar(z.wcol(4) + 1, z.n, z.sigma2);
  z.refined = true;
  return true;
}

void zvarfun(ZState& z) {
  const int n = z.n;
  const double* t = z.t;
  double* w2 = z.wcol(2);
  double* w3 = z.wcol(3);
  double* w4 = z.wcol(4);
  resvar(t, z.obs, n, w2 + 1, z.fitm, z.sigma2);

  double bvar = (powdd(static_cast<double>(z.nfun), -0.2) *
                 (z.sseq[z.ihi] - z.sseq[z.ilo - 1])) *
                kVarBandwidth;
  if (bvar < z.bwlo) bvar = z.bwlo;
  for (int i = 1; i <= n; ++i) {
    w3[i] = t[i - 1];
    w2[i] = w2[i] * w2[i];
  }
  // Rows outside the functional interval carry zero weight; give them the
  // overall estimate so that no stale content reaches the functional sum.
  fillvar(w4 + 1, n, z.sigma2);
  static constexpr int kNue = 0;
  const int order = z.korder - z.nue;
  kernsmooth(t, w2 + 1, n, bvar, kNue, order, kLocbw, z.sseq, w3 + z.ilo, z.nfun,
             w4 + z.ilo);
}
