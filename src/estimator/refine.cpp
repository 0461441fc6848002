// Variance refinement from the residuals of the estimate at the design points.
#include <cmath>

#include "estimator/stages.h"
#include "variance/variance.h"

namespace {

constexpr double kGoodFit = 0.8799999952316284;  // 0.88 in single precision

// The least share of the noise, tr(Q) / N of the refined form Q, for a
// refined variance to be adopted. Below it the fit has followed the
// observations (at the lower bound of the bandwidth every window sees one
// and the residuals are 0; on 8 equispaced points at h = 0.1 the share is
// 0.04): the residuals' variance would understate sigma^2 tenfold or more
// in expectation, and the form has almost no degrees of freedom.
constexpr double kLeastShare = 0.1;

}  // namespace

bool zrefine(Stage& s, Workspace& ws) {
  // Only for a curve estimate with a good fit, whose variance was estimated
  // in this call and not yet refined.
  if (s.known || s.refined || s.sigma2 == s.sigin || s.fitm < kGoodFit || s.k.nue > 0) return false;
  const int count = s.vhi - s.vlo + 1;
  const double* t = s.c.t + s.vlo;

  // The residuals at the design points the first estimate used: each
  // observation minus the estimate with the current bandwidth there
  // (clamped, as the final estimate runs it), kept where the rank design
  // was (zfunctional sets it afresh).
  s.tree_ready = false;  // ws.useq may hold the tree's sums
  ws.useq.resize(static_cast<std::size_t>(s.c.n) + 1);
  double* res = ws.useq.data();
  const Design design{s.c.t, ws.seq.data(), s.c.n};
  if (!smooth_pass(s, {design, s.ys, clamp_bandwidth(design, s.k, s.bw), s.k}, {t, count}, res)) {
    return false;
  }
  const double* y = s.c.y + s.vlo;
  if (!for_chunks(s.host, {t, count}, [y, res](const Points& part, int first) {
        for (int i = first; i < first + part.n; ++i) res[i] = y[i] - res[i];
      })) {
    s.stopped = true;
    return false;
  }

  const ResidualVariance rv = resvar(t, res, count, nullptr, stage_runner(s));
  if (s.stopped) return false;
  s.sigin = rv.var;
  if (rv.has_fit) s.fitm = rv.fit;
  // Adopt only a positive, finite estimate below half the first one, from
  // a form that keeps enough of the noise (its share is worked out only
  // for an estimate that would otherwise be adopted).
  if (!(s.sigin > 0.0) || !std::isfinite(s.sigin) || s.sigma2 / s.sigin <= 2.0) return false;
  const double share = refined_share(s, ws);
  if (s.stopped || !(share >= kLeastShare)) return false;
  s.sigma2 = s.sigin;
  // The form of the variance adopted needs the sequence and the bandwidth
  // of this first estimate, which the next pass replaces.
  if (s.want_dof) s.dof = refined_dof(s, ws);
  s.refined = true;
  return true;
}
