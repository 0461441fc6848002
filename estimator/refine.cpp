// Variance refinement from the residuals of the estimate at the design points.
#include <cmath>

#include "estimator/stages.h"
#include "variance/variance.h"

namespace {

constexpr double kGoodFit = 0.8799999952316284;  // 0.88 in single precision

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
  s.sigin = rv.var;
  if (rv.has_fit) s.fitm = rv.fit;
  const double ratio = s.sigma2 / s.sigin;
  // Adopt only a finite estimate below half the first one.
  if (ratio <= 2.0 || !std::isfinite(s.sigin)) return false;
  s.sigma2 = s.sigin;
  // The form of the variance adopted needs the sequence and the bandwidth
  // of this first estimate, which the next pass replaces.
  if (s.want_dof) s.dof = refined_dof(s, ws);
  s.refined = true;
  return true;
}
