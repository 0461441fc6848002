// Variance refinement from the residuals of the estimate at the design points.
#include <cmath>

#include "estimator/stages.h"
#include "variance/variance.h"

namespace {

constexpr double kGoodFit = 0.8799999952316284;  // 0.88 in single precision

// The least share of the noise, tr(Q) / N, that a refined form must keep
// to be adopted. Below, the residuals have followed the observations
// closely (at the lower bound of the bandwidth they are 0): dividing by the
// share would more than double both the estimate's own spread and the
// curve's bias left in the residuals, which is what the refinement is there
// to remove; the first estimate is the safer one.
constexpr double kLeastShare = 0.5;

// The share is worked out only where the residuals' variance is below
// kGate times the first estimate: above, the corrected value could fall
// below half the first one only with a share above 2 kGate = 1.1, where
// the residuals would keep a tenth more than the noise (shares measured
// on uniform and random designs stay within 1.006).
constexpr double kGate = 0.55;

}  // namespace

bool zrefine(Stage& s, Workspace& ws) {
  // Only for a curve estimate with a good fit, whose variance was estimated
  // in this call and not yet refined.
  if (s.refined || s.sigma2 == s.sigin || s.fitm < kGoodFit || s.k.nue > 0) return false;
  const int count = s.vhi - s.vlo + 1;
  const double* t = s.c.t + s.vlo;

  // The residuals at the design points the first estimate used: each
  // observation minus the estimate with the current bandwidth there, kept
  // where the rank design was (zfunctional sets it afresh).
  ws.useq.resize(static_cast<std::size_t>(s.c.n) + 1);
  double* res = ws.useq.data();
  if (!smooth_pass(s, {{s.c.t, ws.seq.data(), s.c.n}, s.ys, s.bw, s.k}, {t, count}, res)) {
    return false;
  }
  const double* y = s.c.y + s.vlo;
  for (int i = 0; i < count; ++i) res[i] = y[i] - res[i];

  const ResidualVariance rv = resvar(t, res, count, nullptr, stage_runner(s));
  if (s.stopped) return false;
  // The residuals' variance estimates sigma^2 times the share of the noise
  // that the residuals keep: divided by it, it is unbiased for a curve the
  // estimate reproduces.
  if (rv.has_fit) s.fitm = rv.fit;
  if (!(rv.var > 0.0) || !(rv.var < kGate * s.sigma2)) return false;
  const double share = refined_share(s, ws);
  if (s.stopped) return false;
  s.sigin = rv.var / share;
  // Adopt only a positive, finite estimate below half the first one, from
  // a form that keeps enough of the noise.
  if (!(share >= kLeastShare) || !(s.sigin > 0.0) || !std::isfinite(s.sigin)) return false;
  if (s.sigma2 / s.sigin <= 2.0) return false;
  s.sigma2 = s.sigin;
  // The form of the variance adopted needs the sequence and the bandwidth
  // of this first estimate, which the next pass replaces.
  if (s.want_dof) s.dof = refined_dof(s, ws);
  s.refined = true;
  return true;
}
